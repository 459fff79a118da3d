# The loadable module: the CLAP, VST3 and LV2 entry points, nothing else exported.
if(TARGET veltrane_host AND APPLE)
  include(cmake/MacBundles.cmake)
elseif(TARGET veltrane_host AND WIN32)
  include(cmake/WindowsModule.cmake)
elseif(TARGET veltrane_host)
  add_library(veltrane MODULE src/host/module_exports.cpp)
  target_link_libraries(veltrane PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,veltrane_host>" veltrane_warnings)
  set_target_properties(veltrane PROPERTIES PREFIX "" OUTPUT_NAME "veltrane" SUFFIX ".clap")
  set(VELTRANE_EXPORTS_MAP ${PROJECT_SOURCE_DIR}/src/host/module_exports.map)
  target_link_options(veltrane PRIVATE "-Wl,--version-script=${VELTRANE_EXPORTS_MAP}")
  if(NOT VELTRANE_SANITIZE)
    target_link_options(veltrane PRIVATE "-Wl,-z,defs")
  endif()
  set_property(TARGET veltrane APPEND PROPERTY LINK_DEPENDS ${VELTRANE_EXPORTS_MAP})

  # The same binary as a VST3 bundle, in the folder named after its architecture
  # (x86_64-linux, aarch64-linux).
  set(VELTRANE_VST3_BUNDLE_DIR ${CMAKE_BINARY_DIR}/veltrane.vst3)
  set(VELTRANE_VST3_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR}-linux)
  set(VELTRANE_VST3_BINARY_DIR ${VELTRANE_VST3_BUNDLE_DIR}/Contents/${VELTRANE_VST3_ARCHITECTURE})
  add_custom_command(TARGET veltrane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_VST3_BINARY_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veltrane> ${VELTRANE_VST3_BINARY_DIR}/veltrane.so
    VERBATIM)

  # The same binary again as an LV2 bundle, beside Turtle that a generator writes from the
  # parameter table and identity the binary itself serves. The generator runs on the build
  # machine (through CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling).
  set(VELTRANE_LV2_BUNDLE_DIR ${CMAKE_BINARY_DIR}/veltrane.lv2)
  add_executable(veltrane-lv2-turtle tools/lv2_bundle/main.cpp)
  target_link_libraries(veltrane-lv2-turtle PRIVATE veltrane_core veltrane_warnings)
  add_custom_command(
    OUTPUT ${VELTRANE_LV2_BUNDLE_DIR}/manifest.ttl ${VELTRANE_LV2_BUNDLE_DIR}/veltrane.ttl
    COMMAND veltrane-lv2-turtle ${VELTRANE_LV2_BUNDLE_DIR} veltrane.so
    DEPENDS veltrane-lv2-turtle
    COMMENT "Writing the LV2 bundle's Turtle"
    VERBATIM)
  add_custom_command(TARGET veltrane POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_LV2_BUNDLE_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veltrane> ${VELTRANE_LV2_BUNDLE_DIR}/veltrane.so
    VERBATIM)
  add_custom_target(veltrane_lv2 ALL DEPENDS veltrane ${VELTRANE_LV2_BUNDLE_DIR}/manifest.ttl)

  include(GNUInstallDirs)
  set(VELTRANE_CLAP_INSTALL_DIR "$ENV{HOME}/.clap" CACHE PATH "Where the .clap module is installed")
  set(VELTRANE_VST3_INSTALL_DIR "$ENV{HOME}/.vst3" CACHE PATH "Where the .vst3 bundle is installed")
  # The main job's install, for the user alone (cmake --install --component user); the system-wide
  # tree of the packages is the package component (cmake/Package.cmake).
  install(FILES $<TARGET_FILE:veltrane> DESTINATION ${VELTRANE_CLAP_INSTALL_DIR} COMPONENT user)
  install(DIRECTORY ${VELTRANE_VST3_BUNDLE_DIR} DESTINATION ${VELTRANE_VST3_INSTALL_DIR} USE_SOURCE_PERMISSIONS
          COMPONENT user)
  set(VELTRANE_LV2_INSTALL_DIR "$ENV{HOME}/.lv2" CACHE PATH "Where the .lv2 bundle is installed")
  install(DIRECTORY ${VELTRANE_LV2_BUNDLE_DIR} DESTINATION ${VELTRANE_LV2_INSTALL_DIR} USE_SOURCE_PERMISSIONS
    COMPONENT user)
endif()
