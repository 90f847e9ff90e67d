// Rotary encoder: quadrature sequences with bounce and back-out, press lengths, turning while
// pressed, and what one user-interface pass takes.
#include <gtest/gtest.h>

#include <vector>

#include "fake_seam.h"
#include "main.h"
#include "rotary_encoder.h"

// Kept outside the unnamed namespace so that it has external linkage. All tests share this one
// object, and SetUp initialises it again.
RE_State_t RE1_Data;

namespace {

// Pin levels of the left (a) and right (b) encoder lines, true for high. Both high is the rest
// position between detents.
struct Lines {
  bool a, b;
};

class Encoder : public testing::Test {
 protected:
  // The lines are at rest and the button released before RE_Init, so no test starts in the middle
  // of a turn or press.
  void SetUp() override {
    fake::setTick(10000);
    setLines({1, 1});
    setButton(false);
    RE_Init(&RE1_Data, GPIOB, ROT_ENC_L_Pin, GPIOB, ROT_ENC_R_Pin, GPIOB, ROT_ENC_BUTTON_GPIO_Pin);
  }
  static void setLines(Lines lines) {
    fake::setPin(GPIOB, ROT_ENC_L_Pin, lines.a);
    fake::setPin(GPIOB, ROT_ENC_R_Pin, lines.b);
  }
  static void setButton(bool pressed) {
    fake::setPin(GPIOB, ROT_ENC_BUTTON_GPIO_Pin, !pressed);  // low while pressed
  }
  // Each state is one pin-change interrupt.
  static void turn(const std::vector<Lines>& states) {
    for (Lines s : states) {
      setLines(s);
      RE_Process(&RE1_Data);
    }
  }
  // Only the two edges are processed; the press length is the fake time that passes between them.
  static void press(uint32_t ms) {
    setButton(true);
    RE_Process(&RE1_Data);
    fake::advance(ms);
    setButton(false);
    RE_Process(&RE1_Data);
  }
  static RE_Rotation_t pass() { return RE_Get(&RE1_Data); }
};

// B falls first: one detent clockwise.
const std::vector<Lines> kForward = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
// The mirror of kForward: A falls first.
const std::vector<Lines> kBackward = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};

// A turn counts only if both lines have been low. After that, backing out still counts one, and
// reaching the half point twice before rest does not count two.
TEST_F(Encoder, QuadratureSequences) {
  struct Case {
    const char* what;
    std::vector<Lines> states;
    int32_t count;
  };
  const Case cases[] = {
      {"forward", kForward, 1},
      {"backward", kBackward, -1},
      {"bounce without the half point", {{1, 0}, {1, 1}, {1, 0}, {1, 1}}, 0},
      {"back out after the half point", {{1, 0}, {0, 0}, {1, 0}, {1, 1}}, 1},
      {"chatter at the half point", {{1, 0}, {0, 0}, {0, 1}, {0, 0}, {0, 1}, {1, 1}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count runs on from row to row, so each row checks only its own change.
    const int32_t before = RE1_Data.RE_Count;
    turn(c.states);
    EXPECT_EQ(RE1_Data.RE_Count - before, c.count);
  }
}

TEST_F(Encoder, ZeroModeCountsTheOtherWay) {
  RE1_Data.Mode = RE_Mode_Zero;
  turn(kForward);
  EXPECT_EQ(RE1_Data.RE_Count, -1);
}

// Both limits are strict: 100 ms is still ignored and 101 ms is a click; 1000 ms is a click and
// 1001 ms a long one.
TEST_F(Encoder, PressLengthDecidesTheClick) {
  struct Case {
    uint32_t ms;
    RE_Rotation_t event;
  };
  const Case cases[] = {
      {50, Rotate_Nothing}, {100, Rotate_Nothing}, {101, Click},      {500, Click},
      {1000, Click},        {1001, LongClick},     {1500, LongClick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    press(c.ms);
    EXPECT_EQ(pass(), c.event);
    EXPECT_EQ(RE1_Data.Rotation, c.event);
    EXPECT_EQ(pass(), Rotate_Nothing) << "taken once";
  }
}

TEST_F(Encoder, PressShowsNothingUntilReleased) {
  setButton(true);
  RE_Process(&RE1_Data);
  fake::advance(2000);
  EXPECT_EQ(pass(), Rotate_Nothing);
  setButton(false);
  RE_Process(&RE1_Data);
  EXPECT_EQ(pass(), LongClick);
}

// Held for 300 ms, this would be a click if the knob had not turned.
TEST_F(Encoder, TurningWhilePressedIsNoClick) {
  setButton(true);
  RE_Process(&RE1_Data);
  fake::advance(300);
  turn(kForward);
  EXPECT_EQ(pass(), Rotate_Increment_while_click);
  turn(kBackward);
  turn(kBackward);
  EXPECT_EQ(pass(), Rotate_Decrement_while_click);
  // The forward detent went with the previous pass, so only the two backward ones remain.
  EXPECT_EQ(RE1_Data.Diff, -2);
  setButton(false);
  RE_Process(&RE1_Data);
  EXPECT_EQ(pass(), Rotate_Nothing);
}

// The detents come before the press, so they do not cancel the click. The pass returns Click but
// still reports the three detents in Diff, and it clears both for the next pass.
TEST_F(Encoder, OnePassTakesTheDetentsAndAClickWins) {
  turn(kForward);
  turn(kForward);
  turn(kForward);
  press(300);
  EXPECT_EQ(pass(), Click);
  EXPECT_EQ(RE1_Data.Diff, 3);
  EXPECT_EQ(pass(), Rotate_Nothing);
  EXPECT_EQ(RE1_Data.Diff, 0);
  turn(kBackward);
  turn(kBackward);
  EXPECT_EQ(pass(), Rotate_Decrement);
  EXPECT_EQ(RE1_Data.Diff, -2);
  EXPECT_EQ(fake::irqMaskDepth(), 0);
}

}  // namespace
