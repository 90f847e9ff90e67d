// The display path of the whole firmware on the virtual station: start-up's init and every
// refresh reach the panel model through the board's SPI, and the panel shows the frame upright.
#include <gtest/gtest.h>

#include <vector>

#include "image/mono_image.h"
#include "station/station.h"
#include "world/ssd1306_panel.h"

namespace {

using tipctl::image::MonoImage;

// Passes every byte to the panel and keeps the last whole frame of display data.
class PanelTap final : public tipctl::sim::SpiDevice {
 public:
  void onSpiByte(uint8_t byte, bool dcHigh, bool csHigh) override {
    panel.onSpiByte(byte, dcHigh, csHigh);
    if (csHigh) return;
    if (!dcHigh) {
      ++commands;
      return;
    }
    frame.push_back(byte);
    if (frame.size() == 1024) {
      lastFrame = frame;
      frame.clear();
    }
  }
  tipctl::world::Ssd1306Panel panel;
  std::vector<uint8_t> frame, lastFrame;
  int commands = 0;
};

TEST(StationPanel, ShowsTheFrameBufferUprightAfterStartUp) {
  PanelTap tap;
  tipctl::sim::Station station;
  station.attachDisplay(&tap);
  station.runForMs(1500);
  ASSERT_FALSE(station.halt().has_value());
  ASSERT_EQ(tap.lastFrame.size(), 1024u) << "no whole frame was sent";
  EXPECT_TRUE(tap.panel.displayOn());
  EXPECT_TRUE(tap.panel.chargePumpOn());
  EXPECT_EQ(tap.panel.unknownCommands(), 0u);
  const MonoImage shown = tap.panel.picture();
  EXPECT_EQ(shown, MonoImage::fromPageLayout(tap.lastFrame.data(), 128, 64));
  EXPECT_GT(shown.litCount(), 0) << "a screen is drawn";
}

}  // namespace
