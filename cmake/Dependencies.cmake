# Third-party libraries, as targets: ICU (Linux only: Windows converts with
# its own code page 936), nlohmann-json, CLI11, Threads and, for the tests,
# GoogleTest.
#
# Natively these come from Debian's packages. A cross build cannot use their
# CMake configs: they put /usr/include on the include path, which would mix
# the host's C library headers into a Windows build. The two header-only
# libraries are exposed instead through a folder that holds only their own
# headers, and GoogleTest is built from Debian's sources.
find_package(Threads REQUIRED)

if(NOT WIN32)
  find_package(ICU REQUIRED COMPONENTS uc)
endif()

if(NOT CMAKE_CROSSCOMPILING)
  find_package(nlohmann_json 3 REQUIRED)
  find_package(CLI11 REQUIRED)
  if(QALVOREN_BUILD_TESTS)
    find_package(GTest REQUIRED)
  endif()
  return()
endif()

set(QALVOREN_HOST_INCLUDE /usr/include
    CACHE PATH "Where the host's header-only libraries are installed")
set(qalvoren_deps_include ${PROJECT_BINARY_DIR}/deps/include)

# Copies one library's header folder (only that) into the build tree.
function(qalvoren_stage_headers folder)
  set(source ${QALVOREN_HOST_INCLUDE}/${folder})
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "${source} not found (install the Debian package)")
  endif()
  file(COPY ${source} DESTINATION ${qalvoren_deps_include})
endfunction()

qalvoren_stage_headers(nlohmann)
qalvoren_stage_headers(CLI)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${qalvoren_deps_include})
add_library(CLI11::CLI11 INTERFACE IMPORTED)
set_target_properties(CLI11::CLI11 PROPERTIES
  INTERFACE_INCLUDE_DIRECTORIES ${qalvoren_deps_include})

if(QALVOREN_BUILD_TESTS)
  set(QALVOREN_GOOGLETEST_SOURCE /usr/src/googletest
      CACHE PATH "GoogleTest's sources (Debian package googletest)")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QALVOREN_GOOGLETEST_SOURCE}
                   ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own build defines the GTest:: aliases the tests link.
endif()
