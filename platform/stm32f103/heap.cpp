// The heap behind malloc: from the end of .bss up to the stack reserve (stm32f103c8.ld).
#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {

// Symbols of the linker script: the heap runs from the end of .bss up to the stack reserve.
extern uint8_t __heap_start[];
extern uint8_t __heap_limit[];

// Grows the heap by increment bytes and returns the old end, or (void*)-1 with errno ENOMEM
// when the growth would reach into the stack reserve. malloc then returns nullptr, and the
// firmware's start-up allocations report that through _Error_Handler.
void* _sbrk(ptrdiff_t increment) {
  static uint8_t* heapEnd = __heap_start;
  const auto start = reinterpret_cast<uintptr_t>(__heap_start);
  const auto limit = reinterpret_cast<uintptr_t>(__heap_limit);
  const auto end = reinterpret_cast<uintptr_t>(heapEnd);
  const auto room = static_cast<ptrdiff_t>(limit - end);
  const auto used = static_cast<ptrdiff_t>(end - start);
  if (increment > room || increment < -used) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  uint8_t* const previous = heapEnd;
  heapEnd = reinterpret_cast<uint8_t*>(end + static_cast<uintptr_t>(increment));
  return previous;
}

}  // extern "C"
