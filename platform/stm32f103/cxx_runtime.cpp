// The C++ run-time pieces a bare-metal image needs without exceptions: allocation that halts
// instead of throwing, and static destructors that are never registered (main never returns).
#include <cstddef>
#include <cstdlib>
#include <new>

#include "stm32f1xx_hal.h"

namespace {

void* allocateOrHalt(std::size_t size) {
  void* block = std::malloc(size);
  if (block == nullptr) platform_halt(__FILE__, __LINE__);
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocateOrHalt(size); }
void* operator new[](std::size_t size) { return allocateOrHalt(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

extern "C" {

void* __dso_handle = nullptr;

// Static destructors would only run after main() returned, which it never does; not keeping
// their list saves RAM.
int __aeabi_atexit(void*, void (*)(void*), void*) { return 0; }
int __cxa_atexit(void (*)(void*), void*, void*) { return 0; }

void __cxa_pure_virtual(void) { platform_halt(__FILE__, __LINE__); }

}  // extern "C"
