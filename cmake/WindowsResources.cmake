# Windows resources of a program: its manifest (UTF-8 code page, DPI awareness, supported
# versions of Windows), its version information from the project's version and, with ICON, its
# icon. The .rc and the manifest are configured into the build folder from packaging/windows/.
#   kestavo_windows_resources(TARGET IDENTITY DESCRIPTION [ICON file.ico])
set(KESTAVO_WINDOWS_PACKAGING "${CMAKE_SOURCE_DIR}/packaging/windows")

function(kestavo_windows_resources target identity description)
  cmake_parse_arguments(PARSE_ARGV 3 resource "" "ICON" "")
  set(KESTAVO_RC_IDENTITY "${identity}")
  set(KESTAVO_RC_DESCRIPTION "${description}")
  set(KESTAVO_RC_NAME "${target}")
  set(KESTAVO_RC_FILE "${target}.exe")
  set(KESTAVO_RC_VERSION_DOTS
      "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
  set(KESTAVO_RC_VERSION_COMMAS
      "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  set(folder "${CMAKE_CURRENT_BINARY_DIR}/resources")
  set(KESTAVO_RC_MANIFEST "${folder}/${target}.manifest")
  configure_file("${KESTAVO_WINDOWS_PACKAGING}/program.manifest.in" "${KESTAVO_RC_MANIFEST}" @ONLY)
  set(KESTAVO_RC_ICON_LINE "")
  if(resource_ICON)
    set(KESTAVO_RC_ICON_LINE "1 ICON \"${resource_ICON}\"")
    # windres reads the icon: the program is linked again when it changes.
    set_property(SOURCE "${folder}/${target}.rc" APPEND PROPERTY OBJECT_DEPENDS "${resource_ICON}")
    target_sources(${target} PRIVATE "${resource_ICON}")
  endif()
  configure_file("${KESTAVO_WINDOWS_PACKAGING}/program.rc.in" "${folder}/${target}.rc" @ONLY)
  set_property(SOURCE "${folder}/${target}.rc" APPEND PROPERTY OBJECT_DEPENDS "${KESTAVO_RC_MANIFEST}")
  target_sources(${target} PRIVATE "${folder}/${target}.rc")
endfunction()

# The game's icon, rendered from the SVG the Debian package ships, every size in one .ico.
function(kestavo_windows_icon output)
  find_program(RSVG_CONVERT rsvg-convert REQUIRED)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  set(svg "${CMAKE_SOURCE_DIR}/packaging/icons/kestavo.svg")
  add_custom_command(
    OUTPUT "${output}"
    COMMAND Python3::Interpreter "${KESTAVO_WINDOWS_PACKAGING}/make-icon.py"
            --rsvg-convert "${RSVG_CONVERT}" "${svg}" "${output}"
    DEPENDS "${svg}" "${KESTAVO_WINDOWS_PACKAGING}/make-icon.py"
    COMMENT "Making the game's icon ${output}"
    VERBATIM)
endfunction()
