// SPI1 as the display's master transmitter: CR1, CR2, SR with TXE and BSY timed at the baud rate
// set by BR, DR into the panel with the DC and CS levels of the moment (RM0008 section 25).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "clock_tree.h"
#include "emu/emu_rcc.h"
#include "peripheral.h"
#include "scheduler.h"

namespace tipctl::emu {

class Spi final : public Peripheral {
 public:
  static constexpr uint32_t kSpi1Base = 0x40013000u;

  Spi(Scheduler& scheduler, const ClockTree& clocks, const Rcc& rcc, FaultSink& faults);

  uint32_t readRegister(uint32_t offset) override;
  void writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) override;

  // A byte has been shifted out completely (MOSI to the panel).
  std::function<void(uint8_t byte)> onByte;
  // A byte begins to shift out (the lines' view); unset, nothing is asked.
  std::function<void(uint8_t byte)> onShiftStart;
  // The frame format in CR1: clock polarity and phase, bit order.
  bool clockIdlesHigh() const;
  bool secondEdgeCaptures() const;
  bool lsbFirst() const;
  // Cycles one byte takes on the bus with the current BR and PCLK2.
  uint64_t byteCycles() const;
  uint32_t bytesSent() const { return bytes_; }

 private:
  void writeCr1(uint32_t value);
  void startShift(uint8_t byte);
  void shiftDone();

  Scheduler& scheduler_;
  const ClockTree& clocks_;
  const Rcc& rcc_;
  uint32_t cr1_ = 0;
  uint32_t cr2_ = 0;
  uint32_t sr_ = 0x2;  // TXE after reset
  uint16_t crcpr_ = 7;
  std::optional<uint8_t> txBuffer_;
  bool shifting_ = false;
  uint8_t shiftByte_ = 0;
  uint8_t rxData_ = 0;
  uint32_t bytes_ = 0;
};

}  // namespace tipctl::emu
