// What the plot of a run is drawn from: duty windows, axis ranges, marks and title.
#include "app/trace_plot.h"

#include <gtest/gtest.h>

namespace tipctl::app {
namespace {

using scenario::kMillisecond;

// Feeds hand-made station looks into a TracePlot and checks the duty table, the axis limits and
// the plot script it derives from them. look builds one such status at a time in milliseconds,
// with the set temperature fixed at 320 and tip B; each is added in time order with the command
// that led to it, if any.
scenario::StationStatus look(int ms, double tip, int reading, double duty, bool present = true,
                             scenario::IronMode mode = scenario::IronMode::set) {
  scenario::StationStatus s;
  s.timeNs = ms * kMillisecond;
  s.trueTipC = tip;
  s.readingC = reading;
  s.setC = 320;
  s.duty = duty;
  s.tipPresent = present;
  s.mode = mode;
  s.tip = "B";
  return s;
}

TEST(TracePlot, DutyIsDrawnAsItsMeanOver100MsWithItsBand) {
  TracePlot plot;
  const double duties[] = {0.0, 1.0, 0.5, 0.3, 0.2, 0.4};  // 20 ms apart: 0..80 ms, 100
  for (int i = 0; i < 6; ++i) plot.add(look(20 * i, 300, 300, duties[i]), "");
  // The five looks from 0 to 80 ms average (0 + 1 + 0.5 + 0.3 + 0.2) / 5 = 0.4, so the row holds
  // the window's middle in seconds, then mean, lowest and highest in percent. The look at 100 ms
  // opens the next window alone, so its three values agree.
  EXPECT_EQ(plot.dutyData(),
            "0.050 40.000 0.000 100.000\n"
            "0.150 40.000 40.000 40.000\n");
}

TEST(TracePlot, AxesFollowTheDataThatMatters) {
  TracePlot plot;
  plot.add(look(1000, 25, 25, 0), "");
  plot.add(look(2000, 330, 335, 0.3), "");
  plot.add(look(3000, 320, 640, 0, false), "tip remove");  // an open input, not a temperature
  EXPECT_EQ(plot.firstTime(), 1.0);
  EXPECT_EQ(plot.lastTime(), 3.0);
  // The 640 read without a tip is left out; the highest value left is 335, and the axis ends at
  // 350.
  EXPECT_EQ(plot.temperatureTop(), 350);
}

TEST(TracePlot, ScriptMarksStepsAndModeChangesUnderItsTitle) {
  TracePlot plot;
  plot.add(look(0, 25, 25, 0, true, scenario::IronMode::standby), "");
  plot.add(look(20, 25, 25, 0, true, scenario::IronMode::standby), "turn +1; it's 'quoted'");
  plot.add(look(40, 25, 25, 0.4), "");
  std::string script = plot.script("out.png", "demo.scn: profile 1, seed 1", "trace.csv", "d.dat");
  // Quotes inside a label are doubled, as gnuplot needs in single-quoted text. The command is
  // marked at its look's 20 ms, and the change from standby to set at 40 ms.
  for (const char* part :
       {"title 'demo.scn: profile 1, seed 1, tip B' noenhanced", "set xrange [0.000:0.040]",
        "'turn +1; it''s ''quoted''' at 0.020", "'set' at 0.040", "set yrange [0:350.000]"}) {
    EXPECT_NE(script.find(part), std::string::npos) << part << " in\n" << script;
  }
  EXPECT_EQ(script.find("'standby' at"), std::string::npos);  // the first mode is no change
}

}  // namespace
}  // namespace tipctl::app
