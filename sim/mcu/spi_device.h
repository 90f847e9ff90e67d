// What sits on the display's SPI bus: anything that takes bytes with the DC and CS line levels.
#pragma once

#include <cstdint>
#include <vector>

namespace tipctl::sim {

class SpiDevice {
 public:
  virtual ~SpiDevice() = default;
  // One byte shifted out by SPI1, with the levels of DC (PA8) and CS (PA0) while it was sent.
  virtual void onSpiByte(uint8_t byte, bool dcHigh, bool csHigh) = 0;
};

// Keeps every byte with its line levels; the board's default SPI device.
class SpiRecorder final : public SpiDevice {
 public:
  struct Byte {
    uint8_t value;
    bool dcHigh;
    bool csHigh;
    friend bool operator==(const Byte&, const Byte&) = default;
  };

  void onSpiByte(uint8_t byte, bool dcHigh, bool csHigh) override {
    bytes_.push_back({byte, dcHigh, csHigh});
  }
  const std::vector<Byte>& bytes() const { return bytes_; }
  void clear() { bytes_.clear(); }

 private:
  std::vector<Byte> bytes_;
};

}  // namespace tipctl::sim
