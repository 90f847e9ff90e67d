// A 128x64 SSD1306 OLED module as seen from its SPI pins: decodes commands and display data by
// the DC and CS levels into display RAM, and gives the picture a person sees on the glass.
//
// The glass is mounted turned half a turn against the controller's native orientation, as on
// the station's module: with segment re-map (column 127 on SEG0) and remapped COM scan, RAM
// column 0 is the left edge and RAM row 0 the top. Its 64 rows are wired for the alternative
// COM pin configuration; sequential configuration interleaves the picture's two halves.
#include "ssd1306_panel.h"

namespace tipctl::world {

namespace {

// Parameter bytes that follow each multi-byte command.
uint8_t parameterCount(uint8_t command) {
  switch (command) {
    case 0x20:  // memory addressing mode
    case 0x81:  // contrast
    case 0x8D:  // charge pump
    case 0xA8:  // multiplex ratio
    case 0xD3:  // display offset
    case 0xD5:  // display clock
    case 0xD9:  // pre-charge period
    case 0xDA:  // COM pins
    case 0xDB:  // VCOMH deselect level
      return 1;
    case 0x21:  // column address (horizontal and vertical addressing)
    case 0x22:  // page address
    case 0xA3:  // vertical scroll area
      return 2;
    case 0x29:  // vertical and horizontal scroll set-up
    case 0x2A: return 5;
    case 0x26:  // horizontal scroll set-up
    case 0x27: return 6;
    default: return 0;
  }
}

}  // namespace

void Ssd1306Panel::reset() {
  pendingCount_ = pendingNeeded_ = 0;
  displayOn_ = chargePump_ = entireOn_ = inverse_ = false;
  segmentRemap_ = comRemap_ = comLeftRight_ = false;
  comAlternative_ = true;
  contrast_ = 0x7F;
  multiplex_ = kRows - 1;
  startLine_ = offset_ = 0;
  mode_ = AddressingMode::Page;
  page_ = column_ = 0;
  columnStart_ = 0;
  columnEnd_ = kColumns - 1;
  pageStart_ = 0;
  pageEnd_ = kPages - 1;
}

void Ssd1306Panel::onSpiByte(uint8_t byte, bool dcHigh, bool csHigh) {
  if (csHigh) return;
  if (dcHigh) {
    data(byte);
  } else {
    command(byte);
  }
}

void Ssd1306Panel::command(uint8_t byte) {
  ++commandBytes_;
  if (pendingNeeded_ > 0) {
    pending_[pendingCount_++] = byte;
    if (pendingCount_ > pendingNeeded_) commandWithParameters();
    return;
  }
  if (const uint8_t needed = parameterCount(byte); needed > 0) {
    pending_[0] = byte;
    pendingCount_ = 1;
    pendingNeeded_ = needed;
    return;
  }
  if (byte <= 0x0F) {
    column_ = static_cast<uint8_t>((column_ & 0xF0) | byte);
  } else if (byte <= 0x1F) {
    column_ = static_cast<uint8_t>(((byte & 0x07) << 4) | (column_ & 0x0F));
  } else if (byte >= 0x40 && byte <= 0x7F) {
    startLine_ = byte & 0x3F;
  } else if (byte >= 0xB0 && byte <= 0xB7) {
    page_ = byte & 0x07;
  } else {
    switch (byte) {
      case 0xA0: segmentRemap_ = false; break;
      case 0xA1: segmentRemap_ = true; break;
      case 0xA4: entireOn_ = false; break;
      case 0xA5: entireOn_ = true; break;
      case 0xA6: inverse_ = false; break;
      case 0xA7: inverse_ = true; break;
      case 0xAE: displayOn_ = false; break;
      case 0xAF: displayOn_ = true; break;
      case 0xC0: comRemap_ = false; break;
      case 0xC8: comRemap_ = true; break;
      case 0x2E:  // deactivate scroll
      case 0x2F:  // activate scroll (not drawn)
      case 0xE3:  // no operation
        break;
      default: ++unknownCommands_; break;
    }
  }
}

void Ssd1306Panel::commandWithParameters() {
  const uint8_t* p = pending_ + 1;
  switch (pending_[0]) {
    case 0x20:
      mode_ = static_cast<AddressingMode>(p[0] & 0x03);
      if ((p[0] & 0x03) == 0x03) {
        mode_ = AddressingMode::Page;  // invalid code
        ++unknownCommands_;
      }
      break;
    case 0x21:
      columnStart_ = column_ = p[0] & 0x7F;
      columnEnd_ = p[1] & 0x7F;
      break;
    case 0x22:
      pageStart_ = page_ = p[0] & 0x07;
      pageEnd_ = p[1] & 0x07;
      break;
    case 0x81: contrast_ = p[0]; break;
    case 0x8D: chargePump_ = (p[0] & 0x04) != 0; break;
    case 0xA8:
      if (p[0] >= 15) multiplex_ = p[0] & 0x3F;  // ratios below 16 are invalid and ignored
      break;
    case 0xD3: offset_ = p[0] & 0x3F; break;
    case 0xDA:
      comAlternative_ = (p[0] & 0x10) != 0;
      comLeftRight_ = (p[0] & 0x20) != 0;
      break;
    default: break;  // timing, voltage and scrolling settings: no effect on the picture
  }
  pendingCount_ = pendingNeeded_ = 0;
}

void Ssd1306Panel::data(uint8_t byte) {
  ++dataBytes_;
  ram_[column_ + kColumns * page_] = byte;
  switch (mode_) {
    case AddressingMode::Page: column_ = static_cast<uint8_t>((column_ + 1) % kColumns); break;
    case AddressingMode::Horizontal:
      if (column_ < columnEnd_) {
        ++column_;
      } else {
        column_ = columnStart_;
        page_ = page_ < pageEnd_ ? page_ + 1 : pageStart_;
      }
      break;
    case AddressingMode::Vertical:
      if (page_ < pageEnd_) {
        ++page_;
      } else {
        page_ = pageStart_;
        column_ = column_ < columnEnd_ ? column_ + 1 : columnStart_;
      }
      break;
  }
}

bool Ssd1306Panel::pixelOnGlass(int x, int y) const {
  // Glass row y is wired to COM 63 - y, glass column x to SEG 127 - x.
  const int seg = kColumns - 1 - x;
  const int com = kRows - 1 - y;
  // COM output -> COM signal: the pin configuration decides which signal reaches that output.
  int signal = com;
  if (!comAlternative_) signal = (com % 2 == 0) ? com / 2 : kRows / 2 + com / 2;
  if (comLeftRight_) signal = (signal + kRows / 2) % kRows;
  // Scan position of that signal, then the RAM row shown there.
  const int scan = comRemap_ ? (multiplex_ - signal) : signal;
  if (scan < 0 || scan > multiplex_) return false;
  const int row = (scan + startLine_ + offset_) % kRows;
  const int ramColumn = segmentRemap_ ? kColumns - 1 - seg : seg;
  const bool lit = (ram_[ramColumn + kColumns * (row / 8)] >> (row % 8)) & 1u;
  if (entireOn_) return true;
  return lit != inverse_;
}

image::MonoImage Ssd1306Panel::picture() const {
  image::MonoImage glass(kColumns, kRows);
  if (!displayOn_ || !chargePump_) return glass;
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kColumns; ++x) glass.setPixel(x, y, pixelOnGlass(x, y));
  }
  return glass;
}

}  // namespace tipctl::world
