# Checks one built manual page: groff must read it without a warning (the warnings about
# lines it cannot break or adjust aside), and the rendered text must hold no markdown that
# pandoc left unconverted. Usage: cmake -DGROFF=groff -DPAGE=sortcall.1 -P check_man_page.cmake
execute_process(COMMAND ${GROFF} -man -t -ww -Wbreak -z -Tutf8 ${PAGE}
                RESULT_VARIABLE result ERROR_VARIABLE warnings)
if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
  message(FATAL_ERROR "groff reads ${PAGE} with warnings:\n${warnings}")
endif()

execute_process(COMMAND ${GROFF} -man -t -Tutf8 -P-cbou ${PAGE}
                RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "groff cannot render ${PAGE}")
endif()
foreach(leftover "```" "<!--" "|---" "\n:   " "**")
  string(FIND "${text}" "${leftover}" at)
  if(NOT at EQUAL -1)
    string(SUBSTRING "${text}" ${at} 80 context)
    message(FATAL_ERROR "${PAGE} shows unconverted markdown \"${leftover}\": ${context}")
  endif()
endforeach()
string(FIND "${text}" "NAME" at)
if(at EQUAL -1)
  message(FATAL_ERROR "${PAGE} has no NAME section")
endif()
