# The window's tests: the same Qt Test binary offscreen (window_test) and on
# a private Xvfb with openbox (window_test_x11, needs xvfb, openbox and
# x11-utils).
add_executable(window_test window_test.cc)
set_target_properties(window_test PROPERTIES AUTOMOC ON)
find_package(Qt6 REQUIRED COMPONENTS Test)
target_link_libraries(window_test PRIVATE qalvoren_qt_window_internal Qt6::Test)
target_include_directories(window_test PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

# The offscreen platform's screen comes from a configuration file: 1024x768.
add_test(NAME window_test COMMAND window_test)
set_tests_properties(window_test PROPERTIES
  ENVIRONMENT
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/window_offscreen.json"
  TIMEOUT 300)

add_test(NAME window_test_x11
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/window_x11.sh $<TARGET_FILE:window_test>)
set_tests_properties(window_test_x11 PROPERTIES TIMEOUT 300)

# The marks a check leaves in the input box, Qt's texts in Chinese, files
# opened in the input box, and the user's term folder.
foreach(name window_marks_test window_locale_test window_files_test
             window_terms_test)
  add_executable(${name} ${name}.cc)
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE qalvoren_qt_window Qt6::Test)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/window_offscreen.json"
    TIMEOUT 60)
endforeach()
set_property(TEST window_locale_test APPEND PROPERTY
  ENVIRONMENT "LANG=zh_CN.UTF-8" "LC_ALL=zh_CN.UTF-8" "LANGUAGE=zh_CN")

# The command line: parsed alone, and the program answering it without a
# display.
add_executable(window_options_test window_options_test.cc)
target_link_libraries(window_options_test PRIVATE qalvoren_window_options
                                                  GTest::gtest_main)
gtest_discover_tests(window_options_test)
add_test(NAME window_options
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/window_options.sh
          $<TARGET_FILE:qalvoren>)

# The desktop entry and the AppStream metainfo, as validators see them.
add_test(NAME desktop_files
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/desktop_files.sh
          ${PROJECT_SOURCE_DIR}/src/ui/qt/qalvoren.desktop
          ${PROJECT_SOURCE_DIR}/src/ui/qt/io.github.qalvoren.qalvoren.metainfo.xml)
set_tests_properties(desktop_files PROPERTIES SKIP_RETURN_CODE 77)

# In a sanitizer build, leaks of the libraries under Qt are not ours.
if(QALVOREN_SANITIZE)
  set_property(TEST window_test window_test_x11 APPEND PROPERTY ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/lsan_window.supp")
endif()

# The windows read the user's term folder: the tests that do not make their
# own see none, whatever the user running them keeps.
set_property(TEST window_test window_test_x11 window_marks_test
                  window_locale_test window_files_test
  APPEND PROPERTY ENVIRONMENT
  "XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/no-config")
