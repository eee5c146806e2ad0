# The Windows program's tests (Windows builds only).
#
# win32_window_test starts the real qalvoren.exe and drives it from outside.
# Cross-built, it runs under the emulator (Wine) on a private X server with a
# window manager, through window_x11.sh, which runs any command there (needs
# xvfb, xauth, openbox and x11-utils). Wine needs a prepared prefix in
# WINEPREFIX (tools/wine-prefix); one Wine desktop at a time, hence the lock.
add_executable(win32_window_test win32_window_test.cc win32_window_driver.cc
                                 win32_window_driver.h
                                 win32_window_inprocess_test.cc)
target_link_libraries(win32_window_test PRIVATE qalvoren_win32_window_internal
                      GTest::gtest_main)
target_include_directories(win32_window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
add_dependencies(win32_window_test qalvoren)

if(CMAKE_CROSSCOMPILING)
  add_test(NAME win32_window_test
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/window_x11.sh
            ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:win32_window_test>)
else()
  add_test(NAME win32_window_test COMMAND win32_window_test)
endif()
set_tests_properties(win32_window_test PROPERTIES
  ENVIRONMENT "QALVOREN_EXE=$<TARGET_FILE:qalvoren>"
  RESOURCE_LOCK wine_desktop
  TIMEOUT 300)

# The version record and the manifest, read back from the built program with
# the resource compiler, on the build machine.
if(CMAKE_RC_COMPILER MATCHES "windres")
  add_test(NAME win32_resources_test
    COMMAND ${CMAKE_COMMAND} -DWINDRES=${CMAKE_RC_COMPILER}
            -DPROGRAM=$<TARGET_FILE:qalvoren> -DVERSION=${PROJECT_VERSION}
            -DDESCRIPTION=Qalvoren -DPRODUCT=Qalvoren -DICON_SIZES=4
            -P ${CMAKE_CURRENT_SOURCE_DIR}/win32_resources_test.cmake)
endif()
