// The file and process system calls newlib-nano refers to in a bare-metal image; nothing in the
// firmware uses them (the heap is in heap.cpp).
#include <sys/stat.h>

#include <cerrno>

extern "C" {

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
