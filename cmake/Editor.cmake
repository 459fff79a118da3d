# Editor: theme, fonts, widgets, layout and the editor object on Dear ImGui.
# The window shell (src/editor/shell/) is built by its own rules.
find_program(VELTRANE_XXD xxd)
find_file(VELTRANE_EDITOR_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH
  NO_CMAKE_FIND_ROOT_PATH)
if(WIN32)
  # No Windows build of Dear ImGui in Debian: the same version's sources from Debian's source
  # package (tools/setup-debian.sh --windows), built as Debian builds libimgui, with stb_truetype
  # and stb_rect_pack from libstb-dev's headers.
  set(VELTRANE_IMGUI_SOURCE_DIR /usr/src/imgui-1.86+ds CACHE PATH "Dear ImGui's sources for the Windows build")
  if(EXISTS ${VELTRANE_IMGUI_SOURCE_DIR}/imgui.cpp AND TARGET veltrane_header_only)
    set(stb_implementation ${CMAKE_BINARY_DIR}/generated/imgui/stb_implementation.cpp)
    file(WRITE ${stb_implementation}.in
      "#define STB_RECT_PACK_IMPLEMENTATION\n#include <stb/stb_rect_pack.h>\n"
      "#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb/stb_truetype.h>\n")
    configure_file(${stb_implementation}.in ${stb_implementation} COPYONLY)
    add_library(imgui STATIC
      ${VELTRANE_IMGUI_SOURCE_DIR}/imgui.cpp ${VELTRANE_IMGUI_SOURCE_DIR}/imgui_draw.cpp
      ${VELTRANE_IMGUI_SOURCE_DIR}/imgui_widgets.cpp ${VELTRANE_IMGUI_SOURCE_DIR}/imgui_tables.cpp
      ${VELTRANE_IMGUI_SOURCE_DIR}/backends/imgui_impl_opengl3.cpp ${stb_implementation})
    target_compile_definitions(imgui PRIVATE
      IMGUI_DISABLE_STB_RECT_PACK_IMPLEMENTATION "IMGUI_STB_RECT_PACK_FILENAME=<stb/stb_rect_pack.h>"
      IMGUI_DISABLE_STB_TRUETYPE_IMPLEMENTATION "IMGUI_STB_TRUETYPE_FILENAME=<stb/stb_truetype.h>")
    target_compile_options(imgui PRIVATE -w)
    target_include_directories(imgui SYSTEM PUBLIC ${VELTRANE_IMGUI_SOURCE_DIR})
    target_link_libraries(imgui PRIVATE veltrane_header_only)
  endif()
else()
  find_path(VELTRANE_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui)
  find_library(VELTRANE_IMGUI_LIBRARY NAMES libimgui.a)
  # ImGui's font builder calls stb_truetype and stb_rect_pack from libstb-dev.
  find_library(VELTRANE_STB_LIBRARY NAMES libstb.a)
endif()

if((TARGET imgui OR (VELTRANE_IMGUI_INCLUDE_DIR AND VELTRANE_IMGUI_LIBRARY AND VELTRANE_STB_LIBRARY))
   AND VELTRANE_XXD AND VELTRANE_EDITOR_FONT)
  if(NOT TARGET imgui)
    # Debian's static, position-independent Dear ImGui and stb; an imported
    # target's include directory counts as a system one, so its headers raise no warnings.
    add_library(veltrane_stb STATIC IMPORTED)
    set_target_properties(veltrane_stb PROPERTIES
      IMPORTED_LOCATION ${VELTRANE_STB_LIBRARY}
      INTERFACE_LINK_LIBRARIES m)
    add_library(imgui STATIC IMPORTED)
    set_target_properties(imgui PROPERTIES
      IMPORTED_LOCATION ${VELTRANE_IMGUI_LIBRARY}
      INTERFACE_INCLUDE_DIRECTORIES ${VELTRANE_IMGUI_INCLUDE_DIR}
      INTERFACE_LINK_LIBRARIES "veltrane_stb;m")
  endif()

  # The font goes into the library as a byte array; nothing is read at run time.
  set(VELTRANE_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
  set(VELTRANE_EDITOR_FONT_INC ${VELTRANE_GENERATED_DIR}/editor/dejavu_sans_ttf.inc)
  get_filename_component(VELTRANE_EDITOR_FONT_DIR ${VELTRANE_EDITOR_FONT} DIRECTORY)
  add_custom_command(
    OUTPUT ${VELTRANE_EDITOR_FONT_INC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELTRANE_GENERATED_DIR}/editor
    COMMAND ${VELTRANE_XXD} -i DejaVuSans.ttf ${VELTRANE_EDITOR_FONT_INC}
    WORKING_DIRECTORY ${VELTRANE_EDITOR_FONT_DIR}
    DEPENDS ${VELTRANE_EDITOR_FONT}
    COMMENT "Embedding DejaVuSans.ttf"
    VERBATIM)

  file(GLOB VELTRANE_EDITOR_SOURCES CONFIGURE_DEPENDS src/editor/*.cpp)
  add_library(veltrane_editor STATIC ${VELTRANE_EDITOR_SOURCES} ${VELTRANE_EDITOR_FONT_INC})
  target_include_directories(veltrane_editor PUBLIC src PRIVATE ${VELTRANE_GENERATED_DIR})
  target_link_libraries(veltrane_editor PUBLIC veltrane_core imgui PRIVATE veltrane_warnings)

  # The window shell: an X11 child window with a GLX context in the host's
  # parent window, or a Cocoa child view with an NSOpenGLContext (macOS, or
  # GNUstep standing in for it on Linux). Its interface carries no X11, Cocoa or
  # OpenGL types.
  set(VELTRANE_SHELL_COMMON_SOURCES src/editor/shell/display_scale.cpp src/editor/shell/drawn_picture.cpp
    src/editor/shell/frame_budget.cpp src/editor/shell/frame_pacing.cpp src/editor/shell/pointer_queue.cpp)
  if(VELTRANE_WINDOW_SHELL STREQUAL "cocoa")
    include(cmake/CocoaShell.cmake)
  elseif(VELTRANE_WINDOW_SHELL STREQUAL "win32")
    # A Win32 child window with a WGL context. Its window class carries a name
    # unique to this build tree, like the Cocoa shell's Objective-C classes.
    string(RANDOM LENGTH 8 ALPHABET 0123456789abcdef VELTRANE_WIN32_RANDOM_TAG)
    set(VELTRANE_WIN32_BUILD_TAG ${VELTRANE_WIN32_RANDOM_TAG} CACHE STRING
      "Tag that makes this build's window class name unique (drawn when the build tree was configured)")
    add_library(veltrane_editor_shell STATIC ${VELTRANE_SHELL_COMMON_SOURCES}
      src/editor/shell/win32_desktop_scale.cpp src/editor/shell/win32_gl_shell.cpp src/editor/shell/win32_pointer_input.cpp)
    target_compile_definitions(veltrane_editor_shell PRIVATE
      "VELTRANE_WIN32_CLASS_NAME=L\"veltrane-editor-${PROJECT_VERSION}-${VELTRANE_WIN32_BUILD_TAG}\"")
    target_link_libraries(veltrane_editor_shell PUBLIC veltrane_editor PRIVATE opengl32 gdi32 user32 veltrane_warnings)
  elseif(TARGET X11::X11 AND TARGET OpenGL::OpenGL AND TARGET OpenGL::GLX)
    add_library(veltrane_editor_shell STATIC ${VELTRANE_SHELL_COMMON_SOURCES}
      src/editor/shell/x11_desktop_scale.cpp src/editor/shell/x11_gl_shell.cpp src/editor/shell/x11_pointer_input.cpp)
    target_link_libraries(veltrane_editor_shell
      PUBLIC veltrane_editor
      PRIVATE X11::X11 OpenGL::OpenGL OpenGL::GLX ${CMAKE_DL_LIBS} veltrane_warnings)
  else()
    message(WARNING "X11 or GLX development files missing: the editor window shell is not built")
  endif()
else()
  message(WARNING "Dear ImGui (libimgui-dev, libstb-dev), xxd or DejaVuSans.ttf missing: the editor is not built")
endif()
