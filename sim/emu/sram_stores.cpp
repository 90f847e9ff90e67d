// SRAM stores past Unicorn 2.0.1's self-modifying-code check, through the library's own TLB
// functions (exported by libunicorn, absent from its headers).
#include "emu/sram_stores.h"

#include <dlfcn.h>
#include <unicorn/unicorn.h>

namespace tipctl::emu {
namespace {

// The functions of QEMU's TLB as Unicorn 2.0.1 builds them for ARM (target_ulong is 32 bits):
//   CPUState* qemu_get_cpu(uc_struct*, int index)
//   void tlb_set_dirty(CPUState*, target_ulong vaddr)  - clears the "not dirty" mark of a page
//   void tlb_flush_page(CPUState*, target_ulong vaddr) - drops a page's entries
// Looked up at run time, so that another version of the library is met with the plain path
// instead of a failed start or a call with the wrong meaning.
constexpr unsigned kVersion201 = 0x020001u;

template <typename F>
F lookUp(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

}  // namespace

SramStores::SramStores(uc_struct* uc, uint32_t base, uint32_t size) : base_(base), size_(size) {
  if (size > kMaxPages * kPageSize || base % kPageSize || size % kPageSize) return;
  if ((uc_version(nullptr, nullptr) >> 8) != kVersion201) return;
  using GetCpu = void* (*)(uc_struct*, int);
  const auto getCpu = lookUp<GetCpu>("qemu_get_cpu_arm");
  setDirty_ = lookUp<SetDirty>("tlb_set_dirty_arm");
  flushPage_ = lookUp<FlushPage>("tlb_flush_page_arm");
  if (!getCpu || !setDirty_ || !flushPage_) return;
  // Unicorn's one CPU carries no index (-1); a build that numbers it has it at 0.
  cpu_ = getCpu(uc, -1);
  if (!cpu_) cpu_ = getCpu(uc, 0);
}

void SramStores::release() {
  if (!cpu_) return;
  for (uint32_t page = 0; page < size_ / kPageSize; ++page) {
    if (!code_[page]) setDirty_(cpu_, base_ + page * kPageSize);
  }
}

void SramStores::markCode(uint32_t address, uint32_t size) {
  const uint32_t pages = size_ / kPageSize;
  const uint32_t first = address < base_ ? 0 : (address - base_) / kPageSize;
  const uint32_t last = (address + size - 1 - base_) / kPageSize;
  for (uint32_t page = first; page <= last && page < pages; ++page) {
    if (code_[page]) continue;
    code_[page] = true;
    if (cpu_) flushPage_(cpu_, base_ + page * kPageSize);
  }
}

}  // namespace tipctl::emu
