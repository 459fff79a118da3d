# Installable packages: `cpack` in a build folder makes a .deb and a .tar.gz of one tree, the
# plug-ins in the system's CLAP, VST3 and LV2 folders and the two tools in /usr/bin:
#   /usr/lib/lv2/veltrane.lv2/{manifest.ttl,veltrane.ttl,veltrane.so}
#   /usr/lib/clap/veltrane.clap -> ../lv2/veltrane.lv2/veltrane.so
#   /usr/lib/vst3/veltrane.vst3/Contents/<arch>-linux/veltrane.so -> the same
#   /usr/bin/veltrane-render, /usr/bin/veltrane-preview
#   /usr/share/man/man1/veltrane-render.1.gz, veltrane-preview.1.gz
#   /usr/share/doc/veltrane/copyright, changelog.gz
# Build the module, both tools and their manual pages first (tools/package.sh does all of it).
if(NOT TARGET veltrane)
  return()
endif()

set(VELTRANE_DOC_DIR share/doc/veltrane)
set(VELTRANE_MODULE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# One copy of the module, in the LV2 bundle; the CLAP file and the VST3 bundle's binary are links to
# it. A shared object right under /usr/lib/<folder> makes CPack add ldconfig calls to postinst and
# postrm, which lintian rejects and which a plug-in that no program links against never needs.
install(DIRECTORY ${VELTRANE_LV2_BUNDLE_DIR} DESTINATION lib/lv2
        FILE_PERMISSIONS ${VELTRANE_MODULE_PERMISSIONS} COMPONENT package)
install(DIRECTORY ${VELTRANE_VST3_BUNDLE_DIR} DESTINATION lib/vst3
        FILE_PERMISSIONS ${VELTRANE_MODULE_PERMISSIONS} COMPONENT package PATTERN veltrane.so EXCLUDE)
# The bundle's copy of the module is a plain file to CMake: stripped here when cpack asks for it.
install(CODE "set(VELTRANE_STRIP \"${CMAKE_STRIP}\")
set(VELTRANE_VST3_ARCHITECTURE \"${VELTRANE_VST3_ARCHITECTURE}\")" COMPONENT package)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/PackageModuleLinks.cmake COMPONENT package)
foreach(tool veltrane-render veltrane-preview)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT package)
  endif()
endforeach()

# Manual pages, section 1, made from each tool's --help by help2man (tools/setup-debian.sh --package);
# not in a cross build, whose tools do not run here. The version comes from here, so the tools need
# no --version.
find_program(VELTRANE_HELP2MAN help2man)
if(VELTRANE_HELP2MAN AND NOT CMAKE_CROSSCOMPILING)
  set(VELTRANE_MAN_PAGES)
  set(VELTRANE_MAN_NAME_veltrane-render "render sound files through the Veltrane clipper plug-in")
  set(VELTRANE_MAN_NAME_veltrane-preview "open the Veltrane clipper's editor with audio playing through it")
  foreach(tool veltrane-render veltrane-preview)
    if(TARGET ${tool})
      set(page ${CMAKE_BINARY_DIR}/man/${tool}.1)
      add_custom_command(OUTPUT ${page}.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${VELTRANE_HELP2MAN} --no-info --section 1 --version-string ${PROJECT_VERSION}
                --name ${VELTRANE_MAN_NAME_${tool}} --output ${page} $<TARGET_FILE:${tool}>
        COMMAND gzip -9nf ${page}
        DEPENDS ${tool}
        COMMENT "Writing the manual page of ${tool}"
        VERBATIM)
      list(APPEND VELTRANE_MAN_PAGES ${page}.gz)
      install(FILES ${page}.gz DESTINATION share/man/man1 COMPONENT package)
    endif()
  endforeach()
  add_custom_target(veltrane-man DEPENDS ${VELTRANE_MAN_PAGES})
  if(TARGET veltrane_tests)
    add_dependencies(veltrane_tests veltrane-man) # for the package test
  endif()
else()
  message(STATUS "Manual pages skipped: help2man not found, or a cross build")
endif()

# Debian wants the licences in its machine-readable copyright format and a changelog compressed
# without a timestamp.
set(VELTRANE_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog)
string(TIMESTAMP VELTRANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${VELTRANE_CHANGELOG}
  "veltrane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Halvek <support@veltrane.org>  ${VELTRANE_CHANGELOG_DATE}\n")
execute_process(COMMAND gzip -9nf ${VELTRANE_CHANGELOG} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian-copyright DESTINATION ${VELTRANE_DOC_DIR} RENAME copyright
        COMPONENT package)
install(FILES ${VELTRANE_CHANGELOG}.gz DESTINATION ${VELTRANE_DOC_DIR} COMPONENT package)

set(CPACK_PACKAGE_NAME veltrane)
set(CPACK_PACKAGE_VENDOR Halvek)
set(CPACK_PACKAGE_CONTACT "Halvek <support@veltrane.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL https://veltrane.org)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo clipper audio plug-in (CLAP, VST3, LV2)")
# Lines of at most 80 characters, as Debian asks.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Veltrane drives the signal into a ceiling with a blend of hard clipping and"
  "tanh saturation: input gain, clip amount and softness, with a live scope and"
  "the transfer curve in its editor. This package holds the CLAP, VST3 and LV2"
  "plug-ins and two tools: veltrane-render renders sound files through the"
  "plug-in, oversampled if asked, with loudness and true peak measured and an"
  "optional loudness target, in batches; veltrane-preview opens its editor"
  "with audio playing through it.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the package component, as one package; the archive unpacks to the same usr/ tree.
set(CPACK_COMPONENTS_ALL package)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_ARCHIVE_FILE_NAME veltrane-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME veltrane)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
