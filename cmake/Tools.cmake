# veltrane-render: a command-line CLAP, VST3 and LV2 host that renders audio files through the built module.
# It loads the module with dlopen (LV2: through lilv) like any host would, so it links none of
# our own libraries.
if(TARGET veltrane AND TARGET PkgConfig::SNDFILE AND TARGET PkgConfig::LILV AND TARGET PkgConfig::SOXR
   AND TARGET PkgConfig::EBUR128 AND TARGET CLI11::CLI11)
  file(GLOB VELTRANE_RENDER_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tools/render/*.cpp)
  add_executable(veltrane-render ${VELTRANE_RENDER_SOURCES})
  # Only for the ABI declarations in host/clap/clap_abi_*.h and host/vst3/vst3_abi_*.h.
  target_include_directories(veltrane-render PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(veltrane-render PRIVATE PkgConfig::SNDFILE PkgConfig::LILV PkgConfig::SOXR PkgConfig::EBUR128
    CLI11::CLI11 nlohmann_json::nlohmann_json
    ${CMAKE_DL_LIBS} Threads::Threads veltrane_warnings)
  target_compile_definitions(veltrane-render PRIVATE
    VELTRANE_RENDER_BUILT_PLUGIN="$<TARGET_FILE:veltrane>"
    VELTRANE_RENDER_VERSION="${PROJECT_VERSION}")
  add_dependencies(veltrane-render veltrane)
elseif(TARGET veltrane)
  message(STATUS "veltrane-render skipped: libsndfile (pkg-config sndfile), lilv (lilv-0), libsoxr (soxr), "
                 "libebur128 (libebur128) or CLI11 not found")
endif()
