// Buzzer: beep lengths, the alarm's toggling, and how start calls replace one another.
#include <gtest/gtest.h>

#include "buzzer.h"
#include "fake_seam.h"
#include "main.h"

namespace {

bool buzzerHigh() { return fake::pin(BUZZER_GPIO_Port, BUZZER_Pin); }

// Runs handle_buzzer at `ms` after the start of the test's sound.
bool levelAt(uint32_t start, uint32_t ms) {
  fake::setTick(start + ms);
  handle_buzzer();
  return buzzerHigh();
}

TEST(Buzzer, BeepsEndAtTheFirstPassAfterTheirLength) {
  struct Case {
    void (*begin)();
    uint32_t length;
  };
  const Case cases[] = {{buzzer_short_beep, SHORT_BEEP}, {buzzer_long_beep, LONG_BEEP}};
  uint32_t start = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    fake::setTick(start);
    c.begin();
    EXPECT_TRUE(buzzerHigh());
    EXPECT_TRUE(levelAt(start, c.length / 2));
    EXPECT_TRUE(levelAt(start, c.length));
    EXPECT_FALSE(levelAt(start, c.length + 1));
    EXPECT_FALSE(levelAt(start, c.length + 5000)) << "idle after the beep";
    start += 20000;
  }
}

TEST(Buzzer, ReachedListenerIsAShortBeep) {
  fake::setTick(5000);
  tempReachedCall(320);
  EXPECT_TRUE(buzzerHigh());
  EXPECT_TRUE(levelAt(5000, SHORT_BEEP));
  EXPECT_FALSE(levelAt(5000, SHORT_BEEP + 1));
}

TEST(Buzzer, AlarmTogglesAfterEachHalfPeriodUntilStopped) {
  fake::setTick(100000);  // long after the last sound
  buzzer_alarm_start();
  EXPECT_FALSE(buzzerHigh()) << "the pin is left alone until the first toggle";
  EXPECT_TRUE(levelAt(100000, 201)) << "first pass toggles on";
  EXPECT_TRUE(levelAt(100201, ALARM));
  EXPECT_FALSE(levelAt(100201, ALARM + 1));
  EXPECT_TRUE(levelAt(100201 + ALARM + 1, ALARM + 1));
  buzzer_alarm_stop();
  EXPECT_FALSE(buzzerHigh());
  EXPECT_FALSE(levelAt(200000, 0));
}

TEST(Buzzer, StartCallsReplaceWhatIsSounding) {
  fake::setTick(100000);
  buzzer_alarm_start();
  levelAt(100000, 1);  // toggled on
  fake::setTick(100500);
  buzzer_short_beep();  // ends the alarm
  EXPECT_FALSE(levelAt(100500, SHORT_BEEP + 1));
  EXPECT_FALSE(levelAt(100500, 5000)) << "idle, not the alarm";

  fake::setTick(200000);
  buzzer_long_beep();
  buzzer_alarm_start();  // the beep becomes the alarm, still high until its first toggle
  EXPECT_TRUE(levelAt(200000, ALARM));
  EXPECT_FALSE(levelAt(200000, ALARM + 1));
}

}  // namespace
