// The heap's growth: it ends exactly at the stack reserve, and growth past it fails with ENOMEM
// and leaves the heap as it was, so malloc reports exhaustion instead of handing out stack.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" void* _sbrk(ptrdiff_t increment);

// The linker script's heap bounds, here around a 1 KiB arena.
constexpr ptrdiff_t kArena = 1024;
extern "C" {
alignas(8) uint8_t __heap_start[kArena + 64];
}
asm(".globl __heap_limit\n.set __heap_limit, __heap_start + 1024");

namespace {

void* const kFailed = reinterpret_cast<void*>(-1);

TEST(Heap, GrowsUpToTheStackReserveAndNoFurther) {
  EXPECT_EQ(_sbrk(0), __heap_start);
  EXPECT_EQ(_sbrk(1000), __heap_start);
  EXPECT_EQ(_sbrk(kArena - 1000), __heap_start + 1000) << "an exact fit is allowed";
  errno = 0;
  EXPECT_EQ(_sbrk(1), kFailed);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(_sbrk(0), __heap_start + kArena) << "a refused growth changes nothing";
}

TEST(Heap, GrowthThatWouldCrossTheReserveIsRefusedWhole) {
  EXPECT_EQ(_sbrk(kArena + 1), kFailed);
  EXPECT_EQ(_sbrk(PTRDIFF_MAX), kFailed);
  EXPECT_EQ(_sbrk(0), __heap_start);
}

TEST(Heap, ShrinksBackButNotBelowItsStart) {
  ASSERT_EQ(_sbrk(100), __heap_start);
  EXPECT_EQ(_sbrk(-40), __heap_start + 100);
  EXPECT_EQ(_sbrk(-61), kFailed);
  EXPECT_EQ(_sbrk(PTRDIFF_MIN), kFailed);
  EXPECT_EQ(_sbrk(0), __heap_start + 60);
}

}  // namespace
