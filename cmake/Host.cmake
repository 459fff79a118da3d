# Host binding: what CLAP and VST3 share, and the two format folders.
file(GLOB VELTRANE_HOST_SOURCES CONFIGURE_DEPENDS
  src/host/*.cpp src/host/clap/*.cpp src/host/vst3/*.cpp)
if(VELTRANE_HOST_SOURCES)
  add_library(veltrane_host STATIC ${VELTRANE_HOST_SOURCES})
  target_include_directories(veltrane_host PUBLIC src)
  target_link_libraries(veltrane_host
    PUBLIC veltrane_core
    PRIVATE veltrane_warnings nlohmann_json::nlohmann_json)
  if(NOT TARGET veltrane_editor_shell)
    message(FATAL_ERROR "The host binding needs the editor and its window shell (Dear ImGui, X11, GLX)")
  endif()
  target_link_libraries(veltrane_host PUBLIC veltrane_editor_shell)
endif()
