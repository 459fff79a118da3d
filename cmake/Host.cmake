# The state document is plain C++ on JSON, built even where the rest of the host binding is not.
add_library(veltrane_state_document STATIC src/host/state_document.cpp)
target_include_directories(veltrane_state_document PUBLIC src)
target_link_libraries(veltrane_state_document PRIVATE veltrane_warnings nlohmann_json::nlohmann_json)
if(NOT VELTRANE_BUILD_MODULE)
  return()
endif()

# Host binding: what the formats share, and the CLAP, VST3 and LV2 folders.
file(GLOB VELTRANE_HOST_SOURCES CONFIGURE_DEPENDS
  src/host/*.cpp src/host/clap/*.cpp src/host/vst3/*.cpp src/host/lv2/*.cpp)
list(REMOVE_ITEM VELTRANE_HOST_SOURCES ${PROJECT_SOURCE_DIR}/src/host/state_document.cpp)
if(WIN32)
  # CLAP and VST3 only: LV2 hosts on Windows are rare, and the bundle's Turtle names a .so.
  list(FILTER VELTRANE_HOST_SOURCES EXCLUDE REGEX "/src/host/lv2/")
endif()
# How a VST3 instance wakes the main thread for its tasks (host/main_thread_wake.h).
if(VELTRANE_WINDOW_SHELL STREQUAL "cocoa" AND APPLE)
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/core_foundation.cpp)
elseif(VELTRANE_WINDOW_SHELL STREQUAL "cocoa")
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/gnustep.mm)
elseif(WIN32)
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/windows.cpp)
else()
  set(VELTRANE_MAIN_THREAD_WAKE src/host/main_thread_wake/none.cpp)
endif()
# The rest of what differs per system: the processor lock's process-wide barrier
# (host/process_barrier.h), thread names (host/thread_name.h) and the log's
# destination (host/log_sink.h).
if(WIN32)
  set(VELTRANE_HOST_PLATFORM_SOURCES src/host/process_barrier/windows.cpp src/host/thread_name/windows.cpp
    src/host/log_sink/windows.cpp src/host/vst3/windows/dll_entry.cpp)
elseif(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(VELTRANE_HOST_PLATFORM_SOURCES src/host/process_barrier/membarrier.cpp src/host/thread_name/posix.cpp
    src/host/log_sink/stderr.cpp)
else()
  set(VELTRANE_HOST_PLATFORM_SOURCES src/host/process_barrier/none.cpp src/host/thread_name/posix.cpp
    src/host/log_sink/stderr.cpp)
endif()
if(VELTRANE_HOST_SOURCES)
  add_library(veltrane_host STATIC ${VELTRANE_HOST_SOURCES} ${VELTRANE_MAIN_THREAD_WAKE}
    ${VELTRANE_HOST_PLATFORM_SOURCES})
  if(WIN32)
    target_compile_definitions(veltrane_host PRIVATE
      "VELTRANE_WAKE_CLASS_TAG=L\"${PROJECT_VERSION}-${VELTRANE_WIN32_BUILD_TAG}\"")
    target_link_libraries(veltrane_host PUBLIC veltrane_header_only PRIVATE user32)
  endif()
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
  if(NOT WIN32)
    if(NOT TARGET PkgConfig::LV2)
      message(FATAL_ERROR "The host binding needs the LV2 headers (lv2-dev)")
    endif()
    target_link_libraries(veltrane_host PUBLIC PkgConfig::LV2)
  endif()
endif()
