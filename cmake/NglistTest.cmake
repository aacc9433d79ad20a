# nglist_test(NAME src... [LIBS lib...]): one GoogleTest executable, registered with CTest.
# Unit tests link the engine (which links the platform) unless LIBS says otherwise. Nothing is
# made when BUILD_TESTING is off.
function(nglist_test name)
  if(NOT BUILD_TESTING)
    return()
  endif()
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${name} ${T_UNPARSED_ARGUMENTS})
  target_compile_options(${name} PRIVATE ${NGLIST_WARNINGS})
  if(T_LIBS)
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  else()
    target_link_libraries(${name} PRIVATE engine GTest::gtest GTest::gtest_main)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Where the programs and the sources are, for the end-to-end tests (the environment variables
  # NGLIST_BIN and NGLIST_SOURCE override them).
  target_compile_definitions(${name} PRIVATE NGLIST_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                                             NGLIST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# nglist_sources(target src...): adds sources of a subfolder to a library target with warnings on.
function(nglist_sources target)
  target_sources(${target} PRIVATE ${ARGN})
endfunction()
