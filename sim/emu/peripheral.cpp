// Address decoding of the peripheral area.
#include "peripheral.h"

namespace tipctl::emu {
namespace {

// Accesses of any width become aligned word accesses on the register block that owns the address.
// at() finds the block through the slot table that attach() fills, mmioRead() cuts the wanted
// bytes out of the word, and mmioWrite() shifts the value into its byte lanes. A halfword at an
// address ending in 2 gets the mask 0xFFFF0000.
uint32_t laneMask(uint32_t address, unsigned size) {
  const uint32_t bytes = size >= 4 ? 0xFFFFFFFFu : ((1u << (8 * size)) - 1);
  return bytes << (8 * (address & 3));
}

}  // namespace

void PeripheralBus::attach(Peripheral& p) {
  for (uint32_t a = p.base(); a < p.base() + p.size(); a += kSlot) slots_[(a - kBase) / kSlot] = &p;
}

Peripheral* PeripheralBus::at(uint32_t address, bool write, uint32_t value, unsigned size) {
  Peripheral* p = slots_[(address - kBase) / kSlot];
  // attach() gives a block whole slots even when it is smaller, so the offset is checked against
  // its size too.
  if (!p || address - p->base() >= p->size()) {
    faults_.unmodelled(AccessFault{address, write, value, size, "no peripheral modelled here"});
    return nullptr;
  }
  return p;
}

uint32_t PeripheralBus::mmioRead(uint32_t address, unsigned size) {
  Peripheral* p = at(address, false, 0, size);
  if (!p) return 0;
  const uint32_t word = p->readRegister((address - p->base()) & ~3u);
  return (word & laneMask(address, size)) >> (8 * (address & 3));
}

void PeripheralBus::mmioWrite(uint32_t address, unsigned size, uint32_t value) {
  Peripheral* p = at(address, true, value, size);
  if (!p) return;
  const uint32_t shift = 8 * (address & 3);
  p->writeRegister((address - p->base()) & ~3u, value << shift, laneMask(address, size));
}

}  // namespace tipctl::emu
