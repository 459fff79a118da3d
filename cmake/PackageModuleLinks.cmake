# Install-time step of the package component: strips the LV2 bundle's module when the installer strips
# (cpack with CPACK_STRIP_FILES) and links the CLAP module and the VST3 bundle's binary to it.
# VELTRANE_STRIP and VELTRANE_VST3_ARCHITECTURE are set by the step before.
set(VELTRANE_LIB "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/lib")
if(CMAKE_INSTALL_DO_STRIP AND VELTRANE_STRIP)
  execute_process(COMMAND ${VELTRANE_STRIP} "${VELTRANE_LIB}/lv2/veltrane.lv2/veltrane.so" COMMAND_ERROR_IS_FATAL ANY)
endif()
file(MAKE_DIRECTORY "${VELTRANE_LIB}/clap" "${VELTRANE_LIB}/vst3/veltrane.vst3/Contents/${VELTRANE_VST3_ARCHITECTURE}")
file(CREATE_LINK ../lv2/veltrane.lv2/veltrane.so "${VELTRANE_LIB}/clap/veltrane.clap" SYMBOLIC)
file(CREATE_LINK ../../../../lv2/veltrane.lv2/veltrane.so
     "${VELTRANE_LIB}/vst3/veltrane.vst3/Contents/${VELTRANE_VST3_ARCHITECTURE}/veltrane.so" SYMBOLIC)
