# Editor: theme, fonts, widgets, layout and the editor object on Dear ImGui.
# The window shell (src/editor/shell/) is built by its own rules.
find_path(VELTRANE_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui)
find_library(VELTRANE_IMGUI_LIBRARY NAMES libimgui.a)
# ImGui's font builder calls stb_truetype and stb_rect_pack from libstb-dev.
find_library(VELTRANE_STB_LIBRARY NAMES libstb.a)
find_program(VELTRANE_XXD xxd)
find_file(VELTRANE_EDITOR_FONT DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu NO_DEFAULT_PATH)

if(VELTRANE_IMGUI_INCLUDE_DIR AND VELTRANE_IMGUI_LIBRARY AND VELTRANE_STB_LIBRARY AND VELTRANE_XXD AND VELTRANE_EDITOR_FONT)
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
  set(VELTRANE_SHELL_COMMON_SOURCES src/editor/shell/display_scale.cpp src/editor/shell/frame_pacing.cpp
    src/editor/shell/pointer_queue.cpp)
  if(VELTRANE_WINDOW_SHELL STREQUAL "cocoa")
    include(cmake/CocoaShell.cmake)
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
