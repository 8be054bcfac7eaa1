# The files of the Debian package (debian/, built by scripts/package.sh) beyond the programs,
# which install themselves (src/, tools/): desktop entry, AppStream metainfo, icons, manual
# pages and the launcher. debhelper compresses the pages and adds changelog and copyright.
# Off by default so that ordinary builds need none of the packaging tools.
option(KESTAVO_PACKAGE "Prepare the files of the Debian package (scripts/package.sh)" OFF)
if(NOT KESTAVO_PACKAGE)
  return()
endif()

# A package ships Debian's hardened Release build (debian/rules, scripts/release-flags.sh) or
# none at all.
if(NOT CMAKE_BUILD_TYPE STREQUAL "Release" OR NOT CMAKE_CXX_FLAGS MATCHES "-fstack-protector"
   OR NOT CMAKE_EXE_LINKER_FLAGS MATCHES "-z,now")
  message(FATAL_ERROR "The package needs the hardened Release flags of debian/rules "
    "(CMAKE_BUILD_TYPE='${CMAKE_BUILD_TYPE}', CMAKE_CXX_FLAGS='${CMAKE_CXX_FLAGS}', "
    "CMAKE_EXE_LINKER_FLAGS='${CMAKE_EXE_LINKER_FLAGS}')")
endif()

set(KESTAVO_APP_ID "io.github.kestavo.Kestavo")
set(packagingDir "${CMAKE_CURRENT_LIST_DIR}")
set(packagingOut "${CMAKE_BINARY_DIR}/packaging")

find_program(RSVG_CONVERT rsvg-convert REQUIRED)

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
add_custom_target(package_files ALL DEPENDS ${generatedFiles})

install(FILES "${packagingDir}/man/kestavo.6" "${packagingDir}/man/kestavo-map.6"
  DESTINATION share/man/man6)
install(PROGRAMS "${packagingDir}/kestavo.sh" DESTINATION games RENAME kestavo)
install(FILES "${packagingDir}/${KESTAVO_APP_ID}.desktop" DESTINATION share/applications)
install(FILES "${packagingDir}/${KESTAVO_APP_ID}.metainfo.xml" DESTINATION share/metainfo)
