// The emulated chip refuses what the real one does not allow, each with a report that names it,
// and accepts the same set-up done the allowed way.
#include <gtest/gtest.h>

#include <string>

#include "emu/stm32f103.h"
#include "world/world.h"

namespace tipctl::emu {
namespace {

struct RuleCase {
  uint32_t mode;
  const char* name;
  const char* report;  // part of the halt's text; empty: the program must run to its end
};

class ChipRulesProgram : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ChipRulesProgram, StopsTheRunWithAReport) {
  const RuleCase& c = GetParam();
  tipctl::world::World world;
  tipctl::world::FlashPage page;
  Stm32f103 chip(world, page, nullptr);
  const ElfImage image = ElfImage::load(std::string(EMU_PROGRAM_DIR) + "/rules.elf");
  chip.load(image);
  chip.machine().cpu().write32(0x20004FF0, c.mode);
  chip.runUntilNanos(5'000'000);
  ASSERT_TRUE(chip.halt());
  const Halt& h = *chip.halt();
  if (*c.report) {
    EXPECT_EQ(h.kind, HaltKind::Refused) << formatHalt(h, &image);
    EXPECT_NE(h.text.find(c.report), std::string::npos) << h.text;
  } else {
    EXPECT_EQ(h.kind, HaltKind::SelfLoop) << formatHalt(h, &image);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ChipRulesProgram,
    ::testing::Values(
        RuleCase{0, "ClockBeforeFlashLatency", "SYSCLK at 48 MHz with FLASH_ACR LATENCY = 0"},
        RuleCase{1, "Apb1Above36MHz", "APB1 at 48 MHz"},
        RuleCase{2, "AdcClockAbove14MHz", "ADC1 powered with its clock at 24 MHz"},
        RuleCase{3, "DebugPortOff", "SWJ_CFG = 100"},
        RuleCase{4, "CalibrationRightAfterAdon", "ADC1 calibration started 0 cycles after ADON"},
        RuleCase{5, "DualModeWithoutAdc2Trigger", "ADC2's external trigger off"},
        RuleCase{6, "AllowedWay", ""}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tipctl::emu
