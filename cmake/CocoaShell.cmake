# The Cocoa window shell, in Objective-C++: against AppKit and OpenGL on macOS,
# against GNUstep's AppKit elsewhere (clang with GCC's Objective-C runtime).
enable_language(OBJCXX)

# Objective-C classes share one namespace per process with every other plug-in
# in the host, other builds of this one included: the class names carry the
# version and a tag drawn once per build tree.
string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef VELTRANE_OBJC_RANDOM_TAG)
set(VELTRANE_OBJC_BUILD_TAG ${VELTRANE_OBJC_RANDOM_TAG} CACHE STRING
  "Tag that makes this build's Objective-C class names unique (drawn when the build tree was configured)")
string(REPLACE "." "_" VELTRANE_OBJC_VERSION ${PROJECT_VERSION})
set(VELTRANE_OBJC_SUFFIX "${VELTRANE_OBJC_VERSION}_${VELTRANE_OBJC_BUILD_TAG}")

add_library(veltrane_editor_shell STATIC ${VELTRANE_SHELL_COMMON_SOURCES} src/editor/shell/cocoa_gl_shell.mm)
target_compile_definitions(veltrane_editor_shell PRIVATE VELTRANE_OBJC_SUFFIX=${VELTRANE_OBJC_SUFFIX})
target_link_libraries(veltrane_editor_shell PUBLIC veltrane_editor PRIVATE veltrane_warnings)
if(APPLE)
  target_link_libraries(veltrane_editor_shell PUBLIC "-framework AppKit" "-framework OpenGL")
else()
  include(cmake/GNUstep.cmake)
  target_link_libraries(veltrane_editor_shell PUBLIC veltrane_gnustep OpenGL::OpenGL)
endif()
