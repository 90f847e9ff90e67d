// The few system calls newlib-nano needs in a bare-metal image: a heap that ends below the
// stack reserve, and stubs for the file and process calls nothing here uses.
#include <sys/stat.h>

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
  uint8_t* const previous = heapEnd;
  const ptrdiff_t room = __heap_limit - heapEnd;
  if (increment > room || -increment > heapEnd - __heap_start) {
    errno = ENOMEM;
    return reinterpret_cast<void*>(-1);
  }
  heapEnd += increment;
  return previous;
}

// No files, no processes: every call fails the way newlib expects.
int _close(int) { return -1; }
int _fstat(int, struct stat* st) {
  st->st_mode = S_IFCHR;
  return 0;
}
int _isatty(int) { return 1; }
int _lseek(int, int, int) { return 0; }
int _read(int, char*, int) { return 0; }
int _write(int, const char*, int length) { return length; }
int _getpid(void) { return 1; }
int _kill(int, int) {
  errno = EINVAL;
  return -1;
}
[[noreturn]] void _exit(int) {
  for (;;) {
    asm volatile("");
  }
}

}  // extern "C"
