# The Debian package: desktop entry, AppStream metainfo, icons, manual pages, documentation
# and the CPack settings. The game and the map tool install themselves (src/, tools/).
# Off by default so that ordinary builds need none of the packaging tools.
option(KESTAVO_PACKAGE "Prepare the files of the Debian package (scripts/package.sh)" OFF)
if(NOT KESTAVO_PACKAGE)
  return()
endif()

# A package ships Debian's hardened Release build (scripts/release-flags.sh) or none at all.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT CMAKE_CXX_FLAGS MATCHES "-fstack-protector"
   OR NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
  message(FATAL_ERROR "The package needs the hardened Release flags of scripts/release-flags.sh "
    "(CMAKE_BUILD_TYPE='${CMAKE_BUILD_TYPE}', CMAKE_CXX_FLAGS='${CMAKE_CXX_FLAGS}', "
    "CMAKE_EXE_LINKER_FLAGS='${CMAKE_EXE_LINKER_FLAGS}')")
endif()

set(KESTAVO_VERSION "${PROJECT_VERSION}")
set(KESTAVO_APP_ID "io.github.kestavo.Kestavo")
set(packagingDir "${CMAKE_CURRENT_LIST_DIR}")
set(packagingOut "${CMAKE_BINARY_DIR}/packaging")

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

# PNG icons rendered from the one hand-drawn SVG.
set(iconSizes 16 24 32 48 64 128 256)
set(generatedFiles "")
foreach(size IN LISTS iconSizes)
  set(png "${packagingOut}/icons/${size}/kestavo.png")
  add_custom_command(
    OUTPUT "${png}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${packagingOut}/icons/${size}"
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o "${png}" "${packagingDir}/icons/kestavo.svg"
    DEPENDS "${packagingDir}/icons/kestavo.svg"
    VERBATIM)
  list(APPEND generatedFiles "${png}")
  install(FILES "${png}" DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES "${packagingDir}/icons/kestavo.svg" DESTINATION share/icons/hicolor/scalable/apps)

# Debian wants manual pages and changelogs compressed with gzip -9n (no name, no time stamp,
# so the package builds byte for byte the same).
function(kestavo_gzip source output)
  add_custom_command(
    OUTPUT "${output}"
    COMMAND ${GZIP} -9nc "${source}" > "${output}"
    DEPENDS "${source}")
  set(generatedFiles ${generatedFiles} "${output}" PARENT_SCOPE)
endfunction()

foreach(page kestavo.6 kestavo-map.6)
  kestavo_gzip("${packagingDir}/man/${page}" "${packagingOut}/${page}.gz")
  install(FILES "${packagingOut}/${page}.gz" DESTINATION share/man/man6)
endforeach()

# A package whose version has no Debian revision is native: its changelog is changelog.gz.
configure_file("${packagingDir}/debian/changelog.in" "${packagingOut}/changelog" @ONLY)
kestavo_gzip("${packagingOut}/changelog" "${packagingOut}/changelog.gz")
install(FILES "${packagingOut}/changelog.gz" "${packagingDir}/debian/copyright"
  DESTINATION share/doc/kestavo)

add_custom_target(package_files ALL DEPENDS ${generatedFiles})

# As dh_strip does: CPack's plain strip keeps the compiler's .comment and .note sections.
# Install rules run in the order they are declared, so the binaries are in place by now.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(binary games/kestavo-map lib/games/kestavo/kestavo)
      execute_process(
        COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${binary}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The bill of materials (docs/reproducible.md): the programs as packaged, stripped, and glm,
# whose headers are compiled into them; every other library is a dependency of the package.
# SOURCE_DATE_EPOCH (scripts/package.sh) dates it.
install(CODE "
  set(staged \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(
    COMMAND \"${Python3_EXECUTABLE}\" \"${CMAKE_SOURCE_DIR}/scripts/sbom.py\"
            --name kestavo --version ${KESTAVO_VERSION} --licence MIT
            --licence-file /usr/share/doc/kestavo/copyright
            --artefact kestavo_${KESTAVO_VERSION}_amd64.deb
            --file \"\${staged}/lib/games/kestavo/kestavo\"
            --file \"\${staged}/games/kestavo-map\"
            --headers MIT /usr/share/doc/kestavo/copyright /usr/include/glm \"${CMAKE_BINARY_DIR}\"
            -o \"\${staged}/share/doc/kestavo/kestavo.cdx.json\"
    COMMAND_ERROR_IS_FATAL ANY)")

install(PROGRAMS "${packagingDir}/kestavo.sh" DESTINATION games RENAME kestavo)
install(FILES "${packagingDir}/${KESTAVO_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${packagingDir}/${KESTAVO_APP_ID}.metainfo.xml" DESTINATION share/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestavo)
set(CPACK_PACKAGE_VERSION "${KESTAVO_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}/deb")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestavo maintainers <maintainers@kestavo.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/kestavo/kestavo")
set(CPACK_PACKAGE_DESCRIPTION
    "ball game on a huge wireframe landscape
Kestavo is a small 3D game: a heavy ball slides over a huge landscape drawn
as a fogged wireframe that turns from blue to red as the ball speeds up.
Push the ball with the keyboard, turn the view with the mouse and reach a
speed of 850 to win.

The package also holds kestavo-map, which makes and examines the game's
height maps. The default landscape is generated when the package is
installed.")
# The libraries come from the binaries (dpkg-shlibdeps); the font is copied at install time,
# which no binary shows.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${KESTAVO_FONT_PACKAGE}")
# postinst copies the build's font, and the trigger watches that font's folder.
get_filename_component(KESTAVO_FONT_FOLDER "${KESTAVO_FONT_SOURCE}" DIRECTORY)
# postinst holds the path in single quotes, and a trigger's name (its folder) has no white space.
if(KESTAVO_FONT_SOURCE MATCHES "[' \t\r\n]")
  message(FATAL_ERROR "The font's path must hold no quote and no white space: ${KESTAVO_FONT_SOURCE}")
endif()
foreach(script postinst triggers)
  configure_file("${packagingDir}/debian/${script}" "${packagingOut}/${script}" @ONLY)
endforeach()
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${packagingOut}/postinst;${packagingDir}/debian/prerm;${packagingDir}/debian/postrm;${packagingOut}/triggers")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
