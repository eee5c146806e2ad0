# Which headers each library shows to the targets that link it.
#
#   qalvoren_headers(<target> <folder>
#                    [PUBLIC header...]
#                    [INTERNAL header...])
#
# Once per target, from the CMakeLists.txt that holds its headers. Headers
# are named relative to that folder and are included as "<folder>/<name>"
# (the folder may be nested: ui/qt). At configure time the function makes
# two include roots in the build tree, each holding links to the source
# headers and nothing else:
#   include/<target>/public/<folder>/    the PUBLIC headers
#   include/<target>/internal/<folder>/  the PUBLIC and INTERNAL headers
# and then
# - the public root becomes a PUBLIC include directory of <target> (an
#   INTERFACE one for an INTERFACE library): whoever links <target> sees
#   those headers and no others of the folder;
# - the internal root becomes a PRIVATE include directory of <target>, so
#   the library's own sources include any header of their folder;
# - <target>_internal, an INTERFACE target, links <target> and adds the
#   internal root, for the tests, fuzz targets and benchmarks that look at
#   the library's internals.
# A header in neither list cannot be included as "<folder>/<name>" at all,
# and a header moved from PUBLIC to INTERNAL leaves no stale link behind:
# the roots are made afresh on every configure.
#
#   qalvoren_include_probe(NAME <name> LINKS <target>... HEADER <header>
#                          [EXPECT_FAIL])
#
# adds the CTest test layers_<name>, which builds a one-line source that
# includes <header> in a target linking only the LINKS targets. With
# EXPECT_FAIL the test passes only if the compiler cannot find the header
# (not when the build breaks for another reason); without it, only if the
# source builds. The probe targets are left out of the default build.

function(qalvoren_headers target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "PUBLIC;INTERNAL")
  if(arg_UNPARSED_ARGUMENTS OR NOT TARGET ${target}
     OR (NOT arg_PUBLIC AND NOT arg_INTERNAL))
    message(FATAL_ERROR
      "usage: qalvoren_headers(<existing target> <folder> "
      "[PUBLIC header...] [INTERNAL header...]), got ${ARGV}")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${root})
  _qalvoren_link_headers(${root}/public/${folder} ${arg_PUBLIC})
  _qalvoren_link_headers(${root}/internal/${folder} ${arg_PUBLIC}
                         ${arg_INTERNAL})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root}/public)
  else()
    # Its own sources take every header from the internal root only, so
    # each header has one path in them.
    target_include_directories(${target} INTERFACE ${root}/public
                               PRIVATE ${root}/internal)
  endif()
  add_library(${target}_internal INTERFACE)
  target_link_libraries(${target}_internal INTERFACE ${target})
  target_include_directories(${target}_internal INTERFACE ${root}/internal)
endfunction()

# Links each header (relative to the calling folder) into `dir`.
function(_qalvoren_link_headers dir)
  file(MAKE_DIRECTORY ${dir})
  foreach(header IN LISTS ARGN)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
    if(NOT EXISTS ${source})
      message(FATAL_ERROR "qalvoren_headers: no header ${source}")
    endif()
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${source} ${dir}/${name} SYMBOLIC COPY_ON_ERROR)
    if(NOT IS_SYMLINK ${dir}/${name})
      # Where links cannot be made the header is copied: configure again
      # when it changes, or the build would read an old copy.
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    endif()
  endforeach()
endfunction()

function(qalvoren_include_probe)
  cmake_parse_arguments(PARSE_ARGV 0 arg "EXPECT_FAIL" "NAME;HEADER" "LINKS")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_NAME OR NOT arg_HEADER
     OR NOT arg_LINKS)
    message(FATAL_ERROR
      "usage: qalvoren_include_probe(NAME name LINKS target... "
      "HEADER header [EXPECT_FAIL]), got ${ARGV}")
  endif()
  set(probe layers_${arg_NAME})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/include_probes/${probe}.cc)
  file(CONFIGURE OUTPUT ${source}
       CONTENT "#include \"${arg_HEADER}\"\n" @ONLY)
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${probe} PRIVATE ${arg_LINKS})

  add_test(NAME ${probe}
           COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR}
                   --target ${probe})
  # Builds in the one build tree must not overlap.
  set_tests_properties(${probe} PROPERTIES RESOURCE_LOCK build_tree
                                           TIMEOUT 120)
  if(arg_EXPECT_FAIL)
    # GCC: "a/b.h: No such file or directory"; Clang: "'a/b.h' file not
    # found". Matching the output rather than the exit status keeps a build
    # broken in some other way from passing.
    string(REGEX REPLACE "([.+])" "\\\\\\1" header "${arg_HEADER}")
    set_tests_properties(${probe} PROPERTIES PASS_REGULAR_EXPRESSION
      "${header}'?:? (No such file or directory|file not found)")
  endif()
endfunction()
