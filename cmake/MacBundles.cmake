# macOS: the module as veltrane.clap and veltrane.vst3 bundles. One Mach-O
# bundle binary is linked into the CLAP bundle and copied into the VST3 one;
# both get an Info.plist from one template, PkgInfo, and an ad-hoc signature
# (arm64 Macs load no unsigned code). Nothing here runs on Linux.
set(VELTRANE_MACOS_EXPORTS ${PROJECT_SOURCE_DIR}/src/host/module_exports_macos.txt)
set(VELTRANE_INFO_PLIST ${PROJECT_SOURCE_DIR}/cmake/Info.plist.in)
set(VELTRANE_CODESIGN_IDENTITY "-" CACHE STRING "codesign identity for the bundles; - signs ad hoc")

add_library(veltrane MODULE src/host/module_exports.cpp)
target_link_libraries(veltrane PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,veltrane_host>" veltrane_warnings)
target_link_options(veltrane PRIVATE "LINKER:-exported_symbols_list,${VELTRANE_MACOS_EXPORTS}")
set_property(TARGET veltrane APPEND PROPERTY LINK_DEPENDS ${VELTRANE_MACOS_EXPORTS})
set_target_properties(veltrane PROPERTIES
  BUNDLE TRUE
  BUNDLE_EXTENSION clap
  OUTPUT_NAME veltrane
  MACOSX_BUNDLE_INFO_PLIST ${VELTRANE_INFO_PLIST}
  MACOSX_BUNDLE_BUNDLE_NAME veltrane
  MACOSX_BUNDLE_GUI_IDENTIFIER org.veltrane.veltrane.clap
  MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION}
  MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})

# The VST3 bundle: the same binary, its own identifier.
set(VELTRANE_VST3_BUNDLE_DIR ${CMAKE_BINARY_DIR}/veltrane.vst3)
set(MACOSX_BUNDLE_EXECUTABLE_NAME veltrane)
set(MACOSX_BUNDLE_BUNDLE_NAME veltrane)
set(MACOSX_BUNDLE_GUI_IDENTIFIER org.veltrane.veltrane.vst3)
set(MACOSX_BUNDLE_SHORT_VERSION_STRING ${PROJECT_VERSION})
set(MACOSX_BUNDLE_BUNDLE_VERSION ${PROJECT_VERSION})
configure_file(${VELTRANE_INFO_PLIST} ${CMAKE_BINARY_DIR}/generated/vst3/Info.plist)
file(WRITE ${CMAKE_BINARY_DIR}/generated/PkgInfo "BNDL????")

add_custom_command(TARGET veltrane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_VST3_BUNDLE_DIR}/Contents/MacOS
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_VST3_BUNDLE_DIR}/Contents/Resources
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veltrane> ${VELTRANE_VST3_BUNDLE_DIR}/Contents/MacOS/veltrane
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/vst3/Info.plist ${VELTRANE_VST3_BUNDLE_DIR}/Contents/Info.plist
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/PkgInfo ${VELTRANE_VST3_BUNDLE_DIR}/Contents/PkgInfo
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/generated/PkgInfo $<TARGET_BUNDLE_CONTENT_DIR:veltrane>/PkgInfo
  COMMAND codesign --force --sign ${VELTRANE_CODESIGN_IDENTITY} $<TARGET_BUNDLE_DIR:veltrane>
  COMMAND codesign --force --sign ${VELTRANE_CODESIGN_IDENTITY} ${VELTRANE_VST3_BUNDLE_DIR}
  VERBATIM)

set(VELTRANE_CLAP_INSTALL_DIR "$ENV{HOME}/Library/Audio/Plug-Ins/CLAP" CACHE PATH "Where the .clap bundle is installed")
set(VELTRANE_VST3_INSTALL_DIR "$ENV{HOME}/Library/Audio/Plug-Ins/VST3" CACHE PATH "Where the .vst3 bundle is installed")
install(TARGETS veltrane LIBRARY DESTINATION ${VELTRANE_CLAP_INSTALL_DIR})
install(DIRECTORY ${VELTRANE_VST3_BUNDLE_DIR} DESTINATION ${VELTRANE_VST3_INSTALL_DIR} USE_SOURCE_PERMISSIONS)
