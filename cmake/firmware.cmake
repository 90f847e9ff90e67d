# The firmware sources: everything under Src/ and Drivers/ except the chip's entry point, which
# only the target image links (the host drives start-up and main-loop passes itself).
set(TIPCTL_FIRMWARE_DIRS
  ${CMAKE_SOURCE_DIR}/Src
  ${CMAKE_SOURCE_DIR}/Drivers/generalIO
  ${CMAKE_SOURCE_DIR}/Drivers/graphics
  ${CMAKE_SOURCE_DIR}/Drivers/graphics/gui)

set(TIPCTL_FIRMWARE_INCLUDES
  ${CMAKE_SOURCE_DIR}/Inc
  ${CMAKE_SOURCE_DIR}/platform/hal
  ${TIPCTL_FIRMWARE_DIRS})

# The firmware's work points (platform/hal/work_points.h) reach the virtual board in every build
# for the PC (host, sanitizers, fuzz, web); in the images they are nothing. One setting for the
# whole build, so that every file sees the same declarations.
if(EMSCRIPTEN OR NOT CMAKE_CROSSCOMPILING)
  add_compile_definitions(TIPCTL_WORK_POINTS_ON_BOARD=1)
endif()

# Embedded C++: no exceptions, no RTTI, no thread-safe statics.
set(TIPCTL_FIRMWARE_CXX_FLAGS -fno-exceptions -fno-rtti -fno-threadsafe-statics)
if(NOT CMAKE_CROSSCOMPILING AND NOT EMSCRIPTEN)
  # On the PC nothing unwinds through the firmware: a stop leaves the firmware's own stack instead
  # (sim/mcu/firmware_stack.h). Its objects carry no unwind tables, so an exception that tried
  # would end the program where it met the firmware rather than pass through code built without
  # exceptions (tests/board/no_unwind_tables.sh checks that none has them).
  list(APPEND TIPCTL_FIRMWARE_CXX_FLAGS -fno-asynchronous-unwind-tables -fno-unwind-tables)
endif()

function(tipctl_firmware_sources out_var)
  set(sources)
  foreach(dir ${TIPCTL_FIRMWARE_DIRS})
    file(GLOB dir_sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/Src/firmware_entry.cpp)
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# tipctl_add_firmware(<target> <profile>): the firmware as an object library for factory profile
# 1 or 2; whatever links it needs a backend of the platform seam beside it. An object library
# (not an archive) so that every module is linked whether or not something refers to it yet.
function(tipctl_add_firmware target profile)
  tipctl_firmware_sources(sources)
  if(NOT sources)
    return()
  endif()
  add_library(${target} OBJECT ${sources})
  target_include_directories(${target} PUBLIC ${TIPCTL_FIRMWARE_INCLUDES})
  target_compile_definitions(${target} PUBLIC TIPCTL_FACTORY_PROFILE=${profile})
  target_compile_options(${target} PRIVATE ${TIPCTL_FIRMWARE_CXX_FLAGS})
endfunction()
