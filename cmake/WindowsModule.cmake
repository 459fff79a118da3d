# Windows: the module as veltrane.clap, a DLL, and the same binary in the VST3 bundle as
# veltrane.vst3/Contents/x86_64-win/veltrane.vst3. The .def file exports the entry points and
# nothing else (without one, mingw's linker exports every global symbol). Linked statically
# against libgcc, libstdc++ and winpthread, so only Windows' own DLLs are imported.
set(VELTRANE_WINDOWS_EXPORTS ${PROJECT_SOURCE_DIR}/src/host/module_exports_windows.def)
add_library(veltrane MODULE src/host/module_exports.cpp ${VELTRANE_WINDOWS_EXPORTS})
target_link_libraries(veltrane PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,veltrane_host>" veltrane_warnings)
target_link_options(veltrane PRIVATE -static -static-libgcc -static-libstdc++ -Wl,--no-undefined
  $<$<CONFIG:Release>:-s>)
set_target_properties(veltrane PROPERTIES PREFIX "" OUTPUT_NAME "veltrane" SUFFIX ".clap")

set(VELTRANE_VST3_BUNDLE_DIR ${CMAKE_BINARY_DIR}/veltrane.vst3)
set(VELTRANE_VST3_ARCHITECTURE x86_64-win)
set(VELTRANE_VST3_BINARY_DIR ${VELTRANE_VST3_BUNDLE_DIR}/Contents/${VELTRANE_VST3_ARCHITECTURE})
add_custom_command(TARGET veltrane POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_VST3_BINARY_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:veltrane> ${VELTRANE_VST3_BINARY_DIR}/veltrane.vst3
  VERBATIM)
