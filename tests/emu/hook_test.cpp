// A per-instruction hook (a debugger's breakpoints, a tracer) only observes: a run of the image
// with one installed from reset takes the same exceptions at the same cycles, executes the same
// instructions, writes the same settings page and draws the same panel as a run without.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "emu/emu_station.h"
#include "emulated_image.h"

namespace {

namespace emu = tipctl::emu;

constexpr uint64_t kMs = 1'000'000;

struct RunRecord {
  std::vector<std::tuple<emu::Cycles, int, bool>> exceptions;
  std::vector<uint8_t> page;
  std::string panel;
  uint64_t instructions = 0;
  uint64_t hooked = 0;
  std::string halt;
};

// Fresh boot, wake, a new set temperature and its save.
RunRecord bootAndSave(bool withHook) {
  emu::EmuStationConfig c;
  c.profile = TIPCTL_TEST_PROFILE;
  c.fresh = true;
  emu::EmuStation s(c);
  RunRecord r;
  emu::Machine& m = s.chip().machine();
  if (withHook) m.cpu().setInstructionHook([&r](uint32_t) { ++r.hooked; });
  m.exceptionObserver = [&r, &m](int exception, bool entry) {
    r.exceptions.emplace_back(m.scheduler().now(), exception, entry);
  };
  s.advanceTo(2000 * kMs);
  s.turn(+1);
  s.advanceTo(3000 * kMs);
  s.turn(+3);
  s.advanceTo(9000 * kMs);
  if (s.halted()) r.halt = emu::formatHalt(*s.chip().halt(), &s.image());
  const auto page = s.flash().image();
  r.page.assign(page.begin(), page.end());
  r.panel = s.panel().toTextArt();
  r.instructions = m.cpu().instructions();
  return r;
}

using InstructionHook = EmulatedImage;

TEST_F(InstructionHook, ChangesNothingTheImageDoes) {
  const RunRecord plain = bootAndSave(false);
  const RunRecord hooked = bootAndSave(true);
  ASSERT_EQ(plain.halt, "");
  ASSERT_EQ(hooked.halt, "");
  EXPECT_GT(hooked.hooked, 0u);
  EXPECT_EQ(hooked.instructions, plain.instructions);
  ASSERT_EQ(hooked.exceptions.size(), plain.exceptions.size());
  for (size_t i = 0; i < plain.exceptions.size(); ++i) {
    ASSERT_EQ(hooked.exceptions[i], plain.exceptions[i]) << "exception event " << i;
  }
  EXPECT_EQ(hooked.page, plain.page);
  EXPECT_NE(plain.page, std::vector<uint8_t>(plain.page.size(), 0xFF)) << "settings were saved";
  EXPECT_EQ(hooked.panel, plain.panel);
}

}  // namespace
