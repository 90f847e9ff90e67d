// A stand-in station process for the link tests: a clock, a click counter that does not
// survive a boot (like firmware statics), a stand switch that does (it is the world's), and a
// crash on request.
#include <cstdlib>
#include <cstring>
#include <string>

#include "link/serve.h"

namespace {

using namespace tipctl;

// Keeps a clock, a click count, a stand switch and a tip name in memory and answers the link's
// calls from them. main first applies the command line to the station, then hands it to
// serveStation with a function that packs the state to be carried on, and turns the result into
// the exit status.
class Station : public scenario::StationControl {
 public:
  // The clock never runs backwards: a time earlier than now_ leaves it where it is.
  void advanceTo(scenario::Nanoseconds t) override { now_ = std::max(now_, t); }
  scenario::Nanoseconds now() const override { return now_; }
  void turn(int) override {}
  void pressTurn(int) override {}
  void click() override {
    if (crashOnClick) std::abort();
    ++clicks_;
  }
  void longClick() override {}
  void setInStand(bool v) override { inStand = v; }
  void setLoad(bool) override {}
  void setTipPresent(bool) override {}
  bool selectTip(const std::string& name) override {
    // An unknown name is refused before tip is touched, so the old tip stays.
    if (name != "T1" && name != "T2") return false;
    tip = name;
    return true;
  }
  std::vector<std::string> tipNames() const override { return {"T1", "T2"}; }
  void powerCycle() override {}
  scenario::StationStatus status() override {
    scenario::StationStatus s;
    s.timeNs = now_;
    // The click count travels as the temperature reading, which lets a test see it through the
    // link.
    s.readingC = clicks_;
    s.inStand = inStand;
    s.tip = tip;
    return s;
  }
  image::MonoImage panel() override {
    image::MonoImage p(128, 64);
    // Click number i, from 0, lights (i, 63 - i), so the second click lights (1, 62).
    for (int i = 0; i < clicks_; ++i) p.setPixel(i, 63 - i, true);
    return p;
  }

  bool crashOnClick = false;
  bool inStand = false;
  std::string tip = "T1";

 private:
  scenario::Nanoseconds now_ = 0;
  int clicks_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  Station station;
  int fd = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--fd" && i + 1 < argc) fd = std::atoi(argv[++i]);
    if (a == "--crash-on-click") station.crashOnClick = true;
    if (a == "--start-in-stand") station.inStand = true;
    if (a == "--carry" && i + 1 < argc) {
      // Options apply in order, so a carry replaces what an earlier --start-in-stand set. Text
      // that does not parse ends the process with status 2 before it serves anything.
      auto carry = link::Carry::fromText(argv[++i]);
      if (!carry) return 2;
      station.inStand = carry->inStand;
      station.tip = carry->tip;
    }
  }
  // Captures by reference, so each call packs the station as it is at that moment. The click count
  // is not packed.
  auto carry = [&] {
    link::Carry c;
    c.inStand = station.inStand;
    c.tip = station.tip;
    return c;
  };
  return link::serveStation(station, carry, fd) ? 0 : 1;
}
