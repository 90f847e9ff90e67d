# Source lists of the chip backend, shared by the images (platform/stm32f103) and the host
# register test (tests/stm32).
set(TIPCTL_STM32_DIR ${CMAKE_SOURCE_DIR}/platform/stm32f103)

# Code that compiles anywhere: it reaches the chip only through the pointers of memory_map.h and
# the heap bounds of the linker script, which the host register test provides itself.
set(TIPCTL_STM32_PORTABLE_SOURCES
  ${TIPCTL_STM32_DIR}/adc.cpp
  ${TIPCTL_STM32_DIR}/afio.cpp
  ${TIPCTL_STM32_DIR}/cortex.cpp
  ${TIPCTL_STM32_DIR}/dma.cpp
  ${TIPCTL_STM32_DIR}/flash.cpp
  ${TIPCTL_STM32_DIR}/gpio.cpp
  ${TIPCTL_STM32_DIR}/heap.cpp
  ${TIPCTL_STM32_DIR}/iwdg.cpp
  ${TIPCTL_STM32_DIR}/rcc.cpp
  ${TIPCTL_STM32_DIR}/spi.cpp
  ${TIPCTL_STM32_DIR}/tim.cpp
  ${TIPCTL_STM32_DIR}/usart.cpp)

# What only the chip runs: addresses, start-up, run-time and system calls.
set(TIPCTL_STM32_CHIP_SOURCES
  ${TIPCTL_STM32_DIR}/cpu.cpp
  ${TIPCTL_STM32_DIR}/cxx_runtime.cpp
  ${TIPCTL_STM32_DIR}/memory_map.cpp
  ${TIPCTL_STM32_DIR}/startup.cpp
  ${TIPCTL_STM32_DIR}/syscalls.cpp)
