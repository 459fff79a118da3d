# The Windows packages, made on Linux: `cmake --build build/windows-cross --target windows-packages`
# writes veltrane-<version>-win64-setup.exe (NSIS, makensis) and veltrane-<version>-win64.zip, which
# holds veltrane.clap and the veltrane.vst3 bundle at its top for a manual install.
if(NOT TARGET veltrane)
  return()
endif()
find_program(VELTRANE_MAKENSIS makensis)
find_program(VELTRANE_ZIP zip)
set(VELTRANE_WINDOWS_SETUP ${CMAKE_BINARY_DIR}/veltrane-${PROJECT_VERSION}-win64-setup.exe)
set(VELTRANE_WINDOWS_ZIP ${CMAKE_BINARY_DIR}/veltrane-${PROJECT_VERSION}-win64.zip)
set(VELTRANE_WINDOWS_CLAP ${CMAKE_BINARY_DIR}/veltrane.clap)
set(VELTRANE_WINDOWS_VST3_BINARY ${VELTRANE_VST3_BINARY_DIR}/veltrane.vst3)
if(NOT VELTRANE_MAKENSIS OR NOT VELTRANE_ZIP)
  message(STATUS "Windows packages skipped: makensis (nsis) or zip missing")
  return()
endif()
set(VELTRANE_WINDOWS_NSI ${CMAKE_BINARY_DIR}/package/veltrane.nsi)
configure_file(${CMAKE_CURRENT_LIST_DIR}/windows-installer.nsi.in ${VELTRANE_WINDOWS_NSI} @ONLY)
set(zip_tree ${CMAKE_BINARY_DIR}/package/zip)
add_custom_command(OUTPUT ${VELTRANE_WINDOWS_SETUP} ${VELTRANE_WINDOWS_ZIP}
  COMMAND ${VELTRANE_MAKENSIS} -V2 -NOCD ${VELTRANE_WINDOWS_NSI}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_tree} ${VELTRANE_WINDOWS_ZIP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_tree}/veltrane.vst3/Contents/x86_64-win
  COMMAND ${CMAKE_COMMAND} -E copy ${VELTRANE_WINDOWS_CLAP} ${zip_tree}/veltrane.clap
  COMMAND ${CMAKE_COMMAND} -E copy ${VELTRANE_WINDOWS_VST3_BINARY} ${zip_tree}/veltrane.vst3/Contents/x86_64-win/
  COMMAND ${CMAKE_COMMAND} -E chdir ${zip_tree} ${VELTRANE_ZIP} -q -r -X ${VELTRANE_WINDOWS_ZIP} veltrane.clap veltrane.vst3
  DEPENDS veltrane ${VELTRANE_WINDOWS_NSI}
  COMMENT "Writing the Windows installer and zip"
  VERBATIM)
add_custom_target(windows-packages ALL DEPENDS ${VELTRANE_WINDOWS_SETUP} ${VELTRANE_WINDOWS_ZIP})
