# GNUstep's AppKit and Foundation for Objective-C++ on Linux: the Cocoa build's
# stand-in for macOS. Debian's GNUstep has only GCC's Objective-C runtime, so
# clang compiles for it (-fobjc-runtime=gcc) and takes its objc/ headers from GCC.
if(TARGET veltrane_gnustep)
  return()
endif()
find_program(VELTRANE_GNUSTEP_CONFIG gnustep-config REQUIRED)
execute_process(COMMAND ${VELTRANE_GNUSTEP_CONFIG} --objc-flags
  OUTPUT_VARIABLE VELTRANE_GNUSTEP_OBJC_FLAGS OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gcc -print-file-name=include
  OUTPUT_VARIABLE VELTRANE_GCC_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(VELTRANE_GNUSTEP_OBJC_FLAGS UNIX_COMMAND "${VELTRANE_GNUSTEP_OBJC_FLAGS}")

set(gnustep_definitions "")
set(gnustep_includes "")
set(gnustep_options -fobjc-runtime=gcc)
foreach(flag IN LISTS VELTRANE_GNUSTEP_OBJC_FLAGS)
  if(flag MATCHES "^-D(.+)$")
    set(definition ${CMAKE_MATCH_1})
    if(NOT definition MATCHES "^GS(WARN|DIAGNOSE)$")
      list(APPEND gnustep_definitions ${definition})
    endif()
  elseif(flag MATCHES "^-I(.+)$")
    if(NOT CMAKE_MATCH_1 STREQUAL ".")
      list(APPEND gnustep_includes ${CMAKE_MATCH_1})
    endif()
  elseif(flag MATCHES "^-(fconstant-string-class=.*|fobjc-exceptions|fexceptions|fno-strict-aliasing|pthread)$")
    list(APPEND gnustep_options ${flag})
  endif()
endforeach()

add_library(veltrane_gnustep INTERFACE)
target_compile_definitions(veltrane_gnustep INTERFACE "$<$<COMPILE_LANGUAGE:OBJCXX>:${gnustep_definitions}>")
# GCC's directory comes after clang's own headers: only its objc/ is wanted.
target_compile_options(veltrane_gnustep INTERFACE
  "$<$<COMPILE_LANGUAGE:OBJCXX>:${gnustep_options};-idirafter;${VELTRANE_GCC_INCLUDE_DIR}>")
target_include_directories(veltrane_gnustep SYSTEM INTERFACE "$<$<COMPILE_LANGUAGE:OBJCXX>:${gnustep_includes}>")
target_link_libraries(veltrane_gnustep INTERFACE gnustep-gui gnustep-base objc Threads::Threads)
