# What `cmake --install` and the Debian package put on a machine: the programs, the engine as
# one static library with its public headers and a CMake package configuration
# (find_package(nglist) gives the target nglist::engine), and the manual pages (docs/ installs
# those when pandoc built them).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS nglist sortcall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET recload)
  install(TARGETS recload RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# The engine is built as one library per layer; a program outside the project links one
# archive that holds them all, and the platform beneath them: every static library of ours that
# the target `engine` links, followed through the layers, so that a new layer joins by itself.
function(nglist_static_closure root out)
  set(queue ${root})
  set(seen)
  set(archives)
  while(queue)
    list(POP_FRONT queue item)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
    if(NOT TARGET ${item} OR item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${item})
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND archives ${item})
    endif()
    get_target_property(links ${item} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${out} ${archives} PARENT_SCOPE)
endfunction()

nglist_static_closure(engine nglist_engine_layers)
set(nglist_engine_objects)
foreach(layer IN LISTS nglist_engine_layers)
  list(APPEND nglist_engine_objects $<TARGET_OBJECTS:${layer}>)
endforeach()
add_library(nglist_engine STATIC ${nglist_engine_objects})
set_target_properties(nglist_engine PROPERTIES LINKER_LANGUAGE CXX OUTPUT_NAME nglist-engine
                                               EXPORT_NAME engine)
target_include_directories(nglist_engine INTERFACE
                           $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
target_compile_features(nglist_engine INTERFACE cxx_std_20)
# The record manager beneath the engine keeps its files in SQLite and hashes owner names with
# libsodium, so a program that links the engine links both.
target_link_libraries(nglist_engine INTERFACE SQLite::SQLite3 PkgConfig::SODIUM)
if(NGLIST_SANITIZE)
  # Instrumented objects need the sanitizer run time in every program that links them.
  target_link_options(nglist_engine INTERFACE -fsanitize=address,undefined)
endif()

install(TARGETS nglist_engine EXPORT nglistTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
# A stripped install (cmake --install --strip, and the package) leaves the debugging sections
# out of the archive too, which are most of its size.
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:nglist_engine>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/engine/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${CMAKE_BINARY_DIR}/generated/nglist/version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/nglist)

set(nglist_config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/nglist)
install(EXPORT nglistTargets NAMESPACE nglist:: DESTINATION ${nglist_config_dir})
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/nglistConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/nglistConfig.cmake
                              INSTALL_DESTINATION ${nglist_config_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/nglistConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/nglistConfig.cmake ${CMAKE_BINARY_DIR}/nglistConfigVersion.cmake
        DESTINATION ${nglist_config_dir})

# The Debian package (cpack -G DEB in the build directory): everything above under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nglist)
set(CPACK_PACKAGE_CONTACT "nglist maintainers <nglist@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "reconciles a bulletin board's newsgroups with its news feed; sort/merge engine")
set(CPACK_PACKAGE_DESCRIPTION
    "nglist compares a news feed's active list with the groups a bulletin board carries and
writes the groups carried but not supplied and those supplied but not carried. It does its
list work with its own sort/merge engine, which comes with it as the program sortcall, as a
static library with headers and a CMake package configuration, and with manual pages of its
command language.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
find_program(NGLIST_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(NGLIST_DPKG_SHLIBDEPS)
  # The shared libraries the programs load, with the versions they need.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libsqlite3-0, libsodium23")
endif()
# What a program built against the library needs besides.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libsqlite3-dev, libsodium-dev, pkg-config")
include(CPack)

if(BUILD_TESTING)
  add_subdirectory(${CMAKE_SOURCE_DIR}/tests/install ${CMAKE_BINARY_DIR}/tests/install)
endif()
