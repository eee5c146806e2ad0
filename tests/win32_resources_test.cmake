# Reads the resources back from a built Windows program and checks the
# version record and the manifest (and that the icon is there):
#   cmake -DWINDRES=x86_64-w64-mingw32-windres -DPROGRAM=qalvoren.exe
#         -DVERSION=1.0.0.0 -DDESCRIPTION=Qalvoren -DPRODUCT=Qalvoren
#         [-DICON_SIZES=4] -P win32_resources_test.cmake
# The resource compiler decompiles the program into resource script text.
foreach(variable WINDRES PROGRAM VERSION DESCRIPTION PRODUCT)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

execute_process(
  COMMAND ${WINDRES} -J coff -O rc -i ${PROGRAM}
  OUTPUT_VARIABLE script
  ERROR_VARIABLE errors
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WINDRES} failed on ${PROGRAM}: ${errors}")
endif()

# Fails (at the end) unless `text` contains `expected` literally.
function(expect_contains what text expected)
  string(FIND "${text}" "${expected}" at)
  if(at EQUAL -1)
    message(SEND_ERROR "${what}: expected to find\n  ${expected}")
  endif()
endfunction()
function(expect_count what text regex count)
  string(REGEX MATCHALL "${regex}" found "${text}")
  list(LENGTH found n)
  if(NOT n EQUAL count)
    message(SEND_ERROR "${what}: ${n} times, expected ${count}: ${regex}")
  endif()
endfunction()

# Version record: the numbers and the strings.
string(REPLACE "." ", " numbers ${VERSION})
expect_count("version records" "${script}" "VERSIONINFO" 1)
expect_contains("file version" "${script}" "FILEVERSION ${numbers}\n")
expect_contains("product version" "${script}" "PRODUCTVERSION ${numbers}\n")
foreach(pair "FileVersion;${VERSION}" "ProductVersion;${VERSION}"
             "FileDescription;${DESCRIPTION}" "ProductName;${PRODUCT}"
             "Comments;${PRODUCT}")
  list(GET pair 0 key)
  list(GET pair 1 value)
  expect_contains("${key}" "${script}" "VALUE \"${key}\", \"${value}\"\n")
endforeach()

# One manifest, resource id 1 of type 24 (RT_MANIFEST). Its text is given
# as string lines ("" for a quote, \n for a line end) between BEGIN and END.
expect_count("manifests" "${script}" "\n[0-9]+ 24 /\\* RT_MANIFEST \\*/" 1)
string(REGEX MATCH "\n1 24 /\\* RT_MANIFEST \\*/\nBEGIN\n(.*)" tail "${script}")
string(FIND "${CMAKE_MATCH_1}" "\nEND" end)
string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${end} lines)
string(REGEX REPLACE "(^|\n) *\"" "" manifest "${lines}")
string(REPLACE "\\n\"" "\n" manifest "${manifest}")
string(REPLACE "\"\"" "\"" manifest "${manifest}")
if(manifest STREQUAL "")
  message(SEND_ERROR "no manifest with resource id 1")
endif()
# Attributes may stand on separate lines: compare with spaces collapsed.
string(REGEX REPLACE "[ \n]+" " " flat "${manifest}")
foreach(expected
    "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""
    "publicKeyToken=\"6595b64144ccf1df\""
    "version=\"${VERSION}\""
    ">UTF-8</activeCodePage>"
    ">true/pm</dpiAware>"
    ">PerMonitorV2, PerMonitor</dpiAwareness>"
    "level=\"asInvoker\"")
  expect_contains("manifest" "${flat}" "${expected}")
endforeach()
if(NOT flat MATCHES "^<\\?xml [^>]*\\?> <assembly .*</assembly> $")
  message(SEND_ERROR "manifest is not one <assembly> document:\n${manifest}")
endif()

if(DEFINED ICON_SIZES)
  expect_count("icon groups" "${script}" "RT_GROUP_ICON" 1)
  expect_contains("icon sizes" "${script}" "Has ${ICON_SIZES} elements")
endif()
