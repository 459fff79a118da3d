# The state document is plain C++ on JSON, built even where the rest of the host binding is not.
add_library(veltrane_state_document STATIC src/host/state_document.cpp)
target_include_directories(veltrane_state_document PUBLIC src)
target_link_libraries(veltrane_state_document PRIVATE veltrane_warnings nlohmann_json::nlohmann_json)
if(NOT VELTRANE_BUILD_MODULE)
  return()
endif()

# Host binding: what CLAP and VST3 share, and the two format folders.
file(GLOB VELTRANE_HOST_SOURCES CONFIGURE_DEPENDS
  src/host/*.cpp src/host/clap/*.cpp src/host/vst3/*.cpp)
list(REMOVE_ITEM VELTRANE_HOST_SOURCES ${PROJECT_SOURCE_DIR}/src/host/state_document.cpp)
# How a VST3 instance wakes the main thread for its tasks (host/main_thread_wake.h).
if(VELTRANE_WINDOW_SHELL STREQUAL "cocoa" AND APPLE)
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/core_foundation.cpp)
elseif(VELTRANE_WINDOW_SHELL STREQUAL "cocoa")
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/gnustep.mm)
else()
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/none.cpp)
endif()
if(VELTRANE_HOST_SOURCES)
  add_library(veltrane_host STATIC ${VELTRANE_HOST_SOURCES} ${VELTRANE_MAIN_THREAD_WAKE})
  if(APPLE)
    target_sources(veltrane_host PRIVATE src/host/vst3/macos/bundle_entry.cpp)
    target_link_libraries(veltrane_host PUBLIC "-framework CoreFoundation")
  elseif(VELTRANE_WINDOW_SHELL STREQUAL "cocoa")
    target_compile_definitions(veltrane_host PRIVATE VELTRANE_OBJC_SUFFIX=${VELTRANE_OBJC_SUFFIX})
    target_link_libraries(veltrane_host PRIVATE veltrane_gnustep)
  endif()
  target_include_directories(veltrane_host PUBLIC src)
  target_link_libraries(veltrane_host
    PUBLIC veltrane_core veltrane_state_document
    PRIVATE veltrane_warnings nlohmann_json::nlohmann_json)
  if(NOT TARGET veltrane_editor_shell)
    message(FATAL_ERROR "The host binding needs the editor and its window shell (Dear ImGui, X11, GLX)")
  endif()
  target_link_libraries(veltrane_host PUBLIC veltrane_editor_shell)
endif()
