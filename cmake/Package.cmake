# Installable packages: `cpack` in a build folder makes a .deb and a .tar.gz of one tree, the
# plug-ins in the system's CLAP and VST3 folders and the two tools in /usr/bin:
#   /usr/lib/clap/veltrane.clap
#   /usr/lib/vst3/veltrane.vst3/Contents/<arch>-linux/veltrane.so
#   /usr/lib/lv2/veltrane.lv2/{manifest.ttl,veltrane.ttl,veltrane.so}
#   /usr/bin/veltrane-render, /usr/bin/veltrane-preview
#   /usr/share/doc/veltrane/copyright, changelog.gz
# Build the module and both tools first (tools/package.sh does all of it).
if(NOT TARGET veltrane)
  return()
endif()

set(VELTRANE_DOC_DIR share/doc/veltrane)
set(VELTRANE_MODULE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS veltrane LIBRARY DESTINATION lib/clap PERMISSIONS ${VELTRANE_MODULE_PERMISSIONS} COMPONENT package)
install(DIRECTORY ${VELTRANE_VST3_BUNDLE_DIR} DESTINATION lib/vst3
        FILE_PERMISSIONS ${VELTRANE_MODULE_PERMISSIONS} COMPONENT package)
install(DIRECTORY ${VELTRANE_LV2_BUNDLE_DIR} DESTINATION lib/lv2
        FILE_PERMISSIONS ${VELTRANE_MODULE_PERMISSIONS} COMPONENT package)
# The bundle's copy of the module is a plain file to CMake: stripped here, as install(TARGETS) strips
# the rest when cpack asks for it.
install(CODE "set(VELTRANE_STRIP \"${CMAKE_STRIP}\")" COMPONENT package)
install(SCRIPT ${CMAKE_CURRENT_LIST_DIR}/StripBundle.cmake COMPONENT package)
foreach(tool veltrane-render veltrane-preview)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION bin COMPONENT package)
  endif()
endforeach()

# Debian wants the licence as copyright and a changelog compressed without a timestamp.
set(VELTRANE_CHANGELOG ${CMAKE_BINARY_DIR}/package/changelog)
string(TIMESTAMP VELTRANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE ${VELTRANE_CHANGELOG}
  "veltrane (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${PROJECT_VERSION}.\n\n"
  " -- Halvek <support@veltrane.org>  ${VELTRANE_CHANGELOG_DATE}\n")
execute_process(COMMAND gzip -9nf ${VELTRANE_CHANGELOG} COMMAND_ERROR_IS_FATAL ANY)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${VELTRANE_DOC_DIR} RENAME copyright COMPONENT package)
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
