// AFIO (debug-port remap and EXTI line sources, RM0008 9.4) and EXTI (edge detection, masks
// and pending flags of lines 0-15, RM0008 10.3).
#pragma once

#include <cstdint>

#include "emu/emu_rcc.h"
#include "emu/emu_scs.h"
#include "peripheral.h"

namespace tipctl::emu {

class Afio final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40010000u;

  Afio(const Rcc& rcc, FaultSink& faults);
  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // Port (0 = A, 1 = B, ...) whose pin `line` feeds EXTI line `line`.
  unsigned extiPort(int line) const { return (exticr_[line / 4] >> (4 * (line % 4))) & 0xFu; }
  uint32_t swjConfig() const { return swj_; }

 private:
  const Rcc& rcc_;
  uint32_t mapr_ = 0;
  uint32_t swj_ = 0;
  uint32_t exticr_[4] = {};
};

class Exti final : public Peripheral {
 public:
  static constexpr uint32_t kBase = 0x40010400u;
  static constexpr int kLines = 16;

  Exti(SystemControlSpace& scs, FaultSink& faults);
  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // An edge on the pin selected for `line`.
  void edge(int line, bool rising);
  uint32_t pending() const { return pr_; }

 private:
  void updateIrqLines();

  SystemControlSpace& scs_;
  uint32_t imr_ = 0;
  uint32_t emr_ = 0;
  uint32_t rtsr_ = 0;
  uint32_t ftsr_ = 0;
  uint32_t pr_ = 0;
};

}  // namespace tipctl::emu
