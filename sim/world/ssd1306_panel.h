// A 128x64 SSD1306 OLED module as seen from its SPI pins: decodes commands and display data by
// the DC and CS levels into display RAM, and gives the picture a person sees on the glass.
#pragma once

#include <array>
#include <cstdint>

#include "image/mono_image.h"
#include "mcu/spi_device.h"

namespace tipctl::world {

class Ssd1306Panel final : public sim::SpiDevice {
 public:
  static constexpr int kColumns = 128;
  static constexpr int kRows = 64;
  static constexpr int kPages = kRows / 8;

  enum class AddressingMode : uint8_t { Horizontal = 0, Vertical = 1, Page = 2 };

  Ssd1306Panel() { reset(); }

  // One byte clocked in: ignored while CS is high (not selected); a command or command
  // parameter while DC is low; display data while DC is high.
  void onSpiByte(uint8_t byte, bool dcHigh, bool csHigh) override;
  // RES# driven low: the controller's power-on state (RAM is kept, as on the chip).
  void reset();

  // The picture on the glass, upright for a module mounted as on the station: x to the right,
  // y downwards. Dark while the display is off or its charge pump is not running.
  image::MonoImage picture() const;
  // Display RAM as written, page layout (byte x + 128 * page, bit 0 on top).
  const std::array<uint8_t, kColumns * kPages>& ram() const { return ram_; }

  bool displayOn() const { return displayOn_; }
  bool chargePumpOn() const { return chargePump_; }
  uint8_t contrast() const { return contrast_; }
  bool segmentRemap() const { return segmentRemap_; }
  bool comScanRemap() const { return comRemap_; }
  bool inverse() const { return inverse_; }
  AddressingMode addressingMode() const { return mode_; }
  uint8_t page() const { return page_; }
  uint8_t column() const { return column_; }

  // Bytes seen: commands (with their parameters), display data, and bytes of unknown commands.
  uint32_t commandBytes() const { return commandBytes_; }
  uint32_t dataBytes() const { return dataBytes_; }
  uint32_t unknownCommands() const { return unknownCommands_; }

 private:
  void command(uint8_t byte);
  void commandWithParameters();
  void data(uint8_t byte);
  bool pixelOnGlass(int x, int y) const;

  std::array<uint8_t, kColumns * kPages> ram_{};

  // Command parser: a command waiting for parameters.
  uint8_t pending_[7] = {};
  uint8_t pendingCount_ = 0;
  uint8_t pendingNeeded_ = 0;

  bool displayOn_ = false;
  bool chargePump_ = false;
  bool entireOn_ = false;
  bool inverse_ = false;
  bool segmentRemap_ = false;
  bool comRemap_ = false;
  bool comAlternative_ = true;
  bool comLeftRight_ = false;
  uint8_t contrast_ = 0x7F;
  uint8_t multiplex_ = 63;
  uint8_t startLine_ = 0;
  uint8_t offset_ = 0;
  AddressingMode mode_ = AddressingMode::Page;
  uint8_t page_ = 0;
  uint8_t column_ = 0;
  uint8_t columnStart_ = 0;
  uint8_t columnEnd_ = kColumns - 1;
  uint8_t pageStart_ = 0;
  uint8_t pageEnd_ = kPages - 1;

  uint32_t commandBytes_ = 0;
  uint32_t dataBytes_ = 0;
  uint32_t unknownCommands_ = 0;
};

}  // namespace tipctl::world
