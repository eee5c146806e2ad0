# Windows resources for a program of the project:
#
#   qalvoren_add_windows_resources(TARGET DESCRIPTION text
#                                  [COMMENTS text] [ICON image.png])
#
# links into TARGET one resource script with
# - the version record: file and product version from version.h (the one
#   version), FileDescription DESCRIPTION, ProductName the project's name,
#   Comments COMMENTS (default: the project's name), InternalName and
#   OriginalFilename from the target;
# - the manifest (resource id 1): common controls 6.0.0.0, the UTF-8 ANSI
#   code page, per-monitor DPI awareness, running as the invoking user;
# - with ICON, the program's icon (resource id 1, 256/48/32/16 pixels), made
#   from the image at build time with ImageMagick's convert.
# Only for builds for Windows.

set(qalvoren_windows_templates ${CMAKE_CURRENT_LIST_DIR}/windows)

function(qalvoren_add_windows_resources target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;COMMENTS;ICON" "")
  if(NOT arg_DESCRIPTION OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR
      "usage: qalvoren_add_windows_resources(TARGET DESCRIPTION text "
      "[COMMENTS text] [ICON image])")
  endif()
  set(rc_name ${target})
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(output_name)
    set(rc_name ${output_name})
  endif()
  set(rc_file_name ${rc_name}${CMAKE_EXECUTABLE_SUFFIX})
  set(rc_description ${arg_DESCRIPTION})
  set(rc_comments ${PROJECT_NAME})
  if(arg_COMMENTS)
    set(rc_comments ${arg_COMMENTS})
  endif()

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources)
  set(rc_manifest ${dir}/${rc_name}.manifest)
  set(depends ${rc_manifest} ${PROJECT_BINARY_DIR}/generated/version.h)
  set(icon "")
  set(rc_icon "// no icon")
  if(arg_ICON)
    find_program(QALVOREN_CONVERT convert REQUIRED
                 DOC "ImageMagick's convert, to make the icon (imagemagick)")
    cmake_path(ABSOLUTE_PATH arg_ICON
               BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set(icon ${dir}/${rc_name}.ico)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${QALVOREN_CONVERT} ${arg_ICON}
              -define icon:auto-resize=256,48,32,16 ${icon}
      DEPENDS ${arg_ICON}
      COMMENT "Making ${rc_name}.ico"
      VERBATIM)
    set(rc_icon "1 ICON \"${icon}\"")
    list(APPEND depends ${icon})
  endif()

  configure_file(${qalvoren_windows_templates}/program.manifest.in
                 ${rc_manifest} @ONLY)
  configure_file(${qalvoren_windows_templates}/program.rc.in
                 ${dir}/${rc_name}.rc @ONLY)
  # The resource compiler does not report what a script includes.
  set_source_files_properties(${dir}/${rc_name}.rc PROPERTIES
    OBJECT_DEPENDS "${depends}")
  # The icon is listed too, so that the rule that makes it belongs to the
  # target.
  target_sources(${target} PRIVATE ${dir}/${rc_name}.rc ${icon})
  target_link_libraries(${target} PRIVATE qalvoren_version)
endfunction()
