// Temperature conversion: cold junction, tip counts <-> degrees, the current tip.
#include <gtest/gtest.h>

#include "adc_global.h"
#include "fake_seam.h"
#include "settings.h"
#include "tempsensors.h"

namespace {

constexpr uint16_t kCjAt25C = 3719;  // thermistor counts at 25.015 C
constexpr uint16_t kAmbient = 25;

// Settles the four-entry cold-junction average on one ring value; returns the reading.
uint16_t settleColdJunction(uint16_t counts) {
  fake::fillAdcRing(0, counts);
  uint16_t reading = 0;
  for (int k = 0; k < 4; ++k) reading = readColdJunctionSensorTemp_mC();
  return reading;
}

class Conversion : public testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    setCurrentTip(0);  // 1300 / 2000 / 3000
    settleColdJunction(kCjAt25C);
  }
  void useCalibration(uint16_t c200, uint16_t c300, uint16_t c400) {
    getCurrentTip()->calADC_At_200 = c200;
    getCurrentTip()->calADC_At_300 = c300;
    getCurrentTip()->calADC_At_400 = c400;
  }
};

TEST(ColdJunction, ConvertsTheThermistorAndSaturates) {
  struct Case {
    uint16_t counts;
    uint16_t milliDegrees;
  };
  const Case cases[] = {
      {kCjAt25C, 25015},
      {3000, 57004},
      {2000, 65535},  // 88 C does not fit 16 bits of millidegrees: saturated
      {4095, 0},      // open thermistor: below 0 C
      {0, 0},         // shorted thermistor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settleColdJunction(c.counts), c.milliDegrees) << c.counts;
  }
}

TEST(ColdJunction, TheFirstReadingAfterStartUpIsTheThermistors) {
  fake::fillAdcRing(0, kCjAt25C);
  EXPECT_EQ(readColdJunctionSensorTemp_mC(), 25015);
  // Later readings average over the last four calls.
  fake::fillAdcRing(0, 3000);
  EXPECT_LT(readColdJunctionSensorTemp_mC(), 57004);
  for (int k = 0; k < 3; ++k) readColdJunctionSensorTemp_mC();
  EXPECT_EQ(readColdJunctionSensorTemp_mC(), 57004);
}

TEST(ColdJunction, TheFirstSetPointSearchFindsTheTarget) {
  resetSettings();
  setCurrentTip(0);
  fake::fillAdcRing(0, kCjAt25C);
  const uint16_t adc = human2adc(0);  // standby: the lowest target
  EXPECT_EQ(adc2Human(adc), temp_minC);
}

TEST(Map, InterpolatesTruncatingTowardZero) {
  struct Case {
    long x, inMin, inMax, outMin, outMax, result;
  };
  const Case cases[] = {
      {250, 200, 300, 1000, 2000, 1500},
      {9, 5, 5, 7, 9, 7},  // empty input range
      {-1, 0, 3, 0, 2, 0},
      {1, 0, 3, 0, -2, 0},
      {60000, 0, 65535, 0, 60000, 54932},  // the product exceeds 32 bits
      {-60000, 0, 65535, 0, 60000, -54932},
      {INT32_MAX, 0, 1, 0, INT32_MAX, INT32_MAX},  // saturated
  };
  for (const Case& c : cases) {
    EXPECT_EQ(map(c.x, c.inMin, c.inMax, c.outMin, c.outMax), c.result) << c.x;
  }
}

TEST_F(Conversion, Adc2HumanFollowsTheCalibrationPlusTheColdJunctionOnce) {
  struct Case {
    uint16_t adc;
    uint16_t degrees;
  };
  const Case cases[] = {
      {0, kAmbient},          // a cold tip reads the ambient, not twice it
      {650, kAmbient + 100},  // the lower segment rises from 0 at ADC 0
      {1300, kAmbient + 200}, {1650, kAmbient + 250}, {2000, kAmbient + 300},
      {3000, kAmbient + 400}, {3500, kAmbient + 450},  // extrapolated along the 300-400 line
  };
  for (const Case& c : cases) {
    EXPECT_EQ(adc2Human(c.adc), c.degrees) << c.adc;
  }
}

TEST_F(Conversion, Human2adcLimitsTheTarget) {
  struct Case {
    uint16_t asked;
    uint16_t targeted;
  };
  const Case cases[] = {
      {0, temp_minC},  // the lower limit is a temperature, whatever the ambient
      {kAmbient, temp_minC},
      {temp_minC - 1, temp_minC},
      {1000, kAmbient + temp_maxC},  // the upper limit is a rise above the cold junction
  };
  for (const Case& c : cases) {
    EXPECT_EQ(human2adc(c.asked), human2adc(c.targeted)) << c.asked;
  }
  EXPECT_EQ(human2adc(kAmbient + 200), 1300);
}

TEST_F(Conversion, RoundTripHoldsOverTheWholeRangeForTheFactoryCalibrations) {
  struct Calibration {
    uint16_t c200, c300, c400;
  };
  const Calibration calibrations[] = {
      {1300, 2000, 3000}, {1221, 1904, 2586}, {1463, 2313, 3162}, {1268, 1932, 3598},
      {390, 625, 883},    {200, 1000, 1100},  // the 300 C point beyond twice the 200 C point
  };
  for (const Calibration& cal : calibrations) {
    useCalibration(cal.c200, cal.c300, cal.c400);
    for (uint16_t t = temp_minC; t <= kAmbient + temp_maxC; ++t) {
      const uint16_t adc = human2adc(t);
      ASSERT_EQ(adc2Human(adc), t) << cal.c200 << "/" << cal.c300 << "/" << cal.c400;
      ASSERT_LT(adc2Human(adc - 1), t) << "not the first count that reaches the target";
    }
  }
}

// Calibrations whose 200-300 step is less than half their 200 C point: below the 200 C point the
// first estimate overshoots, and the search walks down to the first count, coming from above,
// at which the conversion no longer exceeds the target; the count above it reads hotter.
TEST_F(Conversion, DownwardSearchStopsAtTheFirstCountReachingTheTarget) {
  struct Calibration {
    uint16_t c200, c300, c400;
  };
  const Calibration calibrations[] = {
      {1300, 1400, 1500},
      {2000, 2300, 2600},
      {1000, 1200, 1500},
  };
  for (const Calibration& cal : calibrations) {
    useCalibration(cal.c200, cal.c300, cal.c400);
    for (uint16_t t = kAmbient + 130; t < kAmbient + 190; ++t) {
      SCOPED_TRACE(testing::Message()
                   << cal.c200 << "/" << cal.c300 << "/" << cal.c400 << " at " << t << " C");
      const uint16_t adc = human2adc(t);
      ASSERT_EQ(adc2Human(adc), t);
      ASSERT_GT(adc2Human(adc + 1), t) << "not the first count from above";
    }
  }
}

TEST_F(Conversion, CompensatedReadingIsCachedUntilTheNextConversion) {
  EXPECT_EQ(readTipTemperatureCompensated(0), 0);
  iron_temp_adc_avg = 2000;
  EXPECT_EQ(readTipTemperatureCompensated(1), kAmbient + 300);
  iron_temp_adc_avg = 3000;
  EXPECT_EQ(readTipTemperatureCompensated(0), kAmbient + 300);
}

TEST(TipSelection, CopiesTheTipsTuningAndStaysInsideTheSlots) {
  resetSettings();
  setCurrentTip(3);
  EXPECT_EQ(getCurrentTip(), &systemSettings.ironTips[3]);
  EXPECT_EQ(currentPID.Kp, 0.02);
  EXPECT_EQ(currentPID.maxI, 400);
  // A stored record may hold any index.
  setCurrentTip(200);
  EXPECT_EQ(getCurrentTip(), &systemSettings.ironTips[0]);
  EXPECT_EQ(currentPID.Kp, systemSettings.ironTips[0].PID.Kp);
}

}  // namespace
