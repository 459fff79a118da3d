# Install-time step of the package component: strips the VST3 and LV2 bundles' copies of the module when the
# installer strips (cpack with CPACK_STRIP_FILES). VELTRANE_STRIP is set by the step before.
if(NOT CMAKE_INSTALL_DO_STRIP OR NOT VELTRANE_STRIP)
  return()
endif()
file(GLOB VELTRANE_BUNDLE_MODULES
  "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/vst3/veltrane.vst3/Contents/*/veltrane.so"
  "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib/lv2/veltrane.lv2/veltrane.so")
foreach(module ${VELTRANE_BUNDLE_MODULES})
  execute_process(COMMAND ${VELTRANE_STRIP} ${module} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
