// tipctl-emu-bringup: what an engineer measures on a real station at its first flash, measured
// on the emulated chip running the same image, as the rows of docs/bring-up.md's table: the
// tick, SYSCLK, the SPI clock, the heater PWM on PB8 and its off windows for the measurement,
// the cold-junction counts at room temperature, the settings page across a reflash, the input
// pins the board must pull, and the watchdog period the option bytes must keep off.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "emu/emu_station.h"
#include "world/chip_side.h"

namespace {

namespace emu = tipctl::emu;

constexpr uint64_t kMs = 1'000'000;
constexpr uint32_t kSystRvr = 0xE000E014;
constexpr int kNtcChannel = 3;  // PA3, ADC1 channel 3

void row(const std::string& what, const std::string& where, const std::string& value) {
  std::printf("| %s | %s | %s |\n", what.c_str(), where.c_str(), value.c_str());
}

std::string format(const char* f, double a, double b = 0, double c = 0) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a, b, c);
  return buf;
}

void clocks(emu::EmuStation& s) {
  emu::Stm32f103& chip = s.chip();
  const uint32_t sysclk = chip.clocks().sysclkHz;
  row("SYSCLK", "debugger: RCC_CFGR SWS = PLL", format("%.0f MHz", sysclk / 1e6));
  uint64_t ticks = 0;
  chip.machine().exceptionObserver = [&ticks](int exception, bool entry) {
    if (exception == emu::kSysTick && entry) ++ticks;
  };
  const uint64_t from = s.now();
  s.advanceTo(static_cast<int64_t>(from + 1000 * kMs));
  chip.machine().exceptionObserver = nullptr;
  const uint32_t reload = chip.machine().cpu().read32(kSystRvr);
  row("tick (SysTick)", "debugger: the tick counter twice, 1 s apart",
      format("%.0f interrupts per second (SYST_RVR = %.0f, %.3f ms)", static_cast<double>(ticks),
             reload, (reload + 1.0) / sysclk * 1e3));
  const double sckHz = 8.0 * sysclk / static_cast<double>(chip.spi1().byteCycles());
  row("SPI1 clock to the panel", "scope on PA5 (SCK) during a frame",
      format("%.0f kHz", sckHz / 1e3));
}

void heater(emu::EmuStation& s) {
  s.turn(+1);  // wakes into set mode at 320 C: full power while heating
  s.advanceTo(static_cast<int64_t>(s.now() + 2000 * kMs));
  s.heaterLog.clear();
  s.logHeater = true;
  s.advanceTo(static_cast<int64_t>(s.now() + 1000 * kMs));
  s.logHeater = false;
  double periodNs = 0, dutyMax = 0;
  std::vector<uint64_t> windows;
  const auto& log = s.heaterLog;
  for (size_t i = 0; i < log.size(); ++i) {
    const tipctl::world::PwmDrive& d = log[i].second;
    if (!d.constantLow() && !d.constantHigh()) {
      periodNs = d.periodNs;
      dutyMax = std::max(dutyMax, d.highNs / d.periodNs);
    }
    if (i + 1 < log.size() && d.constantLow() && !log[i + 1].second.constantLow()) {
      windows.push_back(log[i + 1].first - log[i].first);
    }
  }
  row("heater PWM on PB8 (TIM4 CH3)", "scope on the gate, heating",
      format("%.1f Hz, duty up to %.0f %%", 1e9 / periodNs, 100 * dutyMax));
  if (!windows.empty()) {
    const auto [lo, hi] = std::minmax_element(windows.begin(), windows.end());
    row("heater-off windows for the tip measurement", "scope on PB8, heating",
        format("%.0f per second, %.2f to %.2f ms low", static_cast<double>(windows.size()),
               *lo / 1e6, *hi / 1e6));
  }
}

void coldJunction(emu::EmuStation& s) {
  const uint16_t counts = s.world().sampleAnalog(tipctl::world::pins::kNtc, s.chip().nanos());
  row("cold-junction thermistor at 25 C", "multimeter on PA3, or `x/hx` of the ADC ring",
      format("%.0f counts of 4095 (%.2f V of 3.3 V)", counts, counts * 3.3 / 4095));
}

void boardFacts(emu::EmuStation& s) {
  std::string floating;
  for (int pin : {0, 1, 5, 6}) {
    if (s.chip().gpioB().mode(pin) == emu::Gpio::Mode::InputFloating)
      floating += (floating.empty() ? "PB" : ", PB") + std::to_string(pin);
  }
  row("encoder and stand inputs", "the board's pull resistors",
      floating + " configured as floating inputs");
  const emu::Iwdg& w = s.chip().iwdg();
  const double periodS = (w.reload() + 1.0) * (4u << w.prescalerCode()) / emu::Iwdg::kLsiHz;
  row("watchdog the image configures but never starts",
      "option bytes: WDG_SW = 1 (software watchdog)",
      format("%.2f s period (PR = %.0f, RLR = %.0f): a hardware watchdog would reset the station "
             "that often",
             periodS, w.prescalerCode(), w.reload()));
}

void reflash(int profile) {
  emu::EmuStationConfig c;
  c.profile = profile;
  c.fresh = true;
  emu::EmuStation s(c);
  s.advanceTo(2000 * kMs);
  s.turn(+1);
  s.advanceTo(3000 * kMs);
  s.turn(+2);
  s.advanceTo(12'000 * kMs);  // saved 5 s after the last change
  const int saved = s.status().setC;
  s.powerCycle();  // the image is written again below the page and the chip starts over
  s.advanceTo(16'000 * kMs);
  s.turn(+1);
  s.advanceTo(16'500 * kMs);
  row("settings page across a reflash", "set a temperature, flash the image again, wake the iron",
      format("set %.0f C before, %.0f C after", saved, s.status().setC));
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Bring-up figures of a firmware image, measured on the emulated STM32F103"};
  int profile = 1;
  app.add_option("--profile", profile, "firmware profile")->check(CLI::IsMember({1, 2}));
  CLI11_PARSE(app, argc, argv);
  emu::EmuStationConfig c;
  c.profile = profile;
  c.fresh = true;
  emu::EmuStation s(c);
  s.advanceTo(2000 * kMs);
  std::printf("| what | how to measure it | on the emulated chip (profile %d) |\n|---|---|---|\n",
              profile);
  clocks(s);
  coldJunction(s);
  boardFacts(s);
  heater(s);
  reflash(profile);
  if (s.halted()) {
    std::fprintf(stderr, "%s", emu::formatHalt(*s.chip().halt(), &s.image()).c_str());
    return 1;
  }
  return 0;
}
