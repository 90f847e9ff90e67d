// The core on tiny Thumb programs: instruction counting, interrupts entered through the
// trampoline, dispatch order and masking, faults and unmodelled accesses ending the run.
#include <unicorn/unicorn.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emu/firmware_exports.h"
#include "emu/machine.h"

namespace tipctl::emu {
namespace {

// Takes the bare program name: "counting" becomes counting.elf under EMU_PROGRAM_DIR.
ElfImage program(const std::string& name) {
  return ElfImage::load(std::string(EMU_PROGRAM_DIR) + "/" + name + ".elf");
}

// Reading the exports of such an image must succeed and find() must come back empty; only
// requireValue() throws, with the file name it was given in the text.
TEST(Core, AProgramWithoutAnExportTableIsRefusedAsAStationImage) {
  const FirmwareExports exports = FirmwareExports::read(program("counting"));
  EXPECT_FALSE(exports.find("main_loop_pass"));
  try {
    exports.requireValue("iron_mode", "counting.elf");
    // Without this line the test would pass silently if requireValue() returned normally.
    ADD_FAILURE() << "a value was found in a program without exports";
  } catch (const std::runtime_error& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("counting.elf is not a tipctl image: it has no station-export table"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("different sources"), std::string::npos) << text;
  }
}

TEST(Core, IsACortexM3) {
  Machine m;  // the constructor refuses any other core
  // Offsets given to scs() count from 0xE000E000, so 0xD00 is the CPUID register; its bits 15:4
  // read 0xC23, the Cortex-M3 part number.
  EXPECT_EQ(m.scs().read(0xD00, 4), 0x411FC231u);
}

TEST(Core, CountsInstructionsAndCyclesPerInstruction) {
  for (uint32_t quarters : {4u, 5u, 6u}) {
    Machine m;
    m.cpu().setQuarterCyclesPerInstruction(quarters);
    m.load(program("counting"));
    EXPECT_FALSE(m.runUntil(1'000'000));
    ASSERT_TRUE(m.halt());
    EXPECT_EQ(m.halt()->kind, HaltKind::SelfLoop);
    EXPECT_EQ(m.cpu().instructions(), 42u);
    // The quarters are summed before dividing and the clock shows whole cycles: 42 instructions
    // give 42, 52 (from 52.5) and 63 cycles.
    EXPECT_EQ(m.scheduler().now(), 42u * quarters / 4) << quarters << " quarter cycles";
  }
}

// A debugger's stop in the middle of a block, then a resume: every instruction runs and is
// charged once, as without the stop.
TEST(Core, StopsBeforeAnInstructionChargeEachInstructionOnce) {
  const ElfImage image = program("counting");
  const uint32_t target = image.symbol("loop")->address + 2;  // the add.w inside the loop
  for (int stopAtPass : {1, 5, 10}) {
    Machine m;
    m.load(image);
    int passes = 0;
    m.cpu().setInstructionHook([&](uint32_t address) {
      // The hook sees the stopped instruction again on resume. Comparing with == lets that second
      // visit through, since passes is then already stopAtPass + 1; with >= the run would stop
      // again.
      if (address == target && ++passes == stopAtPass) m.cpu().stopBeforeInstruction();
    });
    // A debugger stop returns true and leaves no halt, whereas the self-loop at the end of the
    // program returns false.
    EXPECT_TRUE(m.runUntil(1'000'000));
    ASSERT_TRUE(m.debugStopped()) << "pass " << stopAtPass;
    EXPECT_EQ(m.cpu().pc() & ~1u, target);
    m.resumeFromDebugStop();
    EXPECT_FALSE(m.runUntil(1'000'000));
    ASSERT_EQ(m.halt()->kind, HaltKind::SelfLoop);
    EXPECT_EQ(m.cpu().instructions(), 42u) << "stopped at pass " << stopAtPass;
    EXPECT_EQ(passes, 11) << "ten passes, and the stopped instruction once more on resume";
  }
}

TEST(Core, InterruptsPreserveTheThreadsRegistersAndFlags) {
  Machine m;
  m.load(program("interrupts"));
  // Ending half a period after the 200th tick keeps a few cycles of interrupt latency from
  // changing the count.
  EXPECT_TRUE(m.runUntil(200'500)) << formatHalt(*m.halt(), nullptr);
  EXPECT_EQ(m.cpu().read32(0x20000000), 200u) << "one SysTick per 1000 clocks";
  EXPECT_FALSE(m.scs().anyActive());
}

TEST(Core, EqualPriorityDispatchIsByExceptionNumberAfterUnmask) {
  Machine m;
  m.load(program("ordering"));
  EXPECT_FALSE(m.runUntil(100'000));
  ASSERT_EQ(m.halt()->kind, HaltKind::SelfLoop);
  const uint32_t n = m.cpu().read32(0x20000000);
  std::vector<uint32_t> log(n);
  m.cpu().readMemory(0x20000004, log.data(), 4 * n);
  // The whole sequence is compared, not merely that it ascends: 22 is expected ahead of 21.
  EXPECT_EQ(log, (std::vector<uint32_t>{0xAA, 15, 22, 21, 23, 27}));
}

// Stores to SRAM skip the core's self-modifying-code check only on pages that never held code:
// a routine patched after thousands of stores into its page runs as patched.
TEST(Core, CodeInSramRunsAsTheProgramsOwnStoresRewroteIt) {
  Machine m;
  m.load(program("sram_code"));
  EXPECT_FALSE(m.runUntil(1'000'000));
  ASSERT_EQ(m.halt()->kind, HaltKind::SelfLoop) << formatHalt(*m.halt(), nullptr);
  EXPECT_EQ(m.cpu().read32(0x20000000), 1u);
  EXPECT_EQ(m.cpu().read32(0x20000004), 2u) << "the patched routine ran from a stale translation";
}

// The kind decides which fields are checked: FaultLoop uses cfsr, any other kind uses
// reportedAddress and instruction.
struct FaultCase {
  uint32_t mode;
  HaltKind kind;
  uint32_t cfsr;             // CFSR bits expected (hard fault cases)
  uint32_t reportedAddress;  // address named in the report (unmodelled cases)
  const char* instruction;   // label of the instruction the report names (unmodelled cases)
};

// The mode doubles as the index into names, so a new mode needs its entry at the same position.
std::string faultCaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  static const char* names[] = {"UnmappedRead", "UndefinedInstruction", "EmptyPeripheralSlot",
                                "UnmodelledScsBit"};
  return names[info.param.mode];
}

class Faults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(Faults, EndTheRunWithAReport) {
  const FaultCase& c = GetParam();
  Machine m;
  const ElfImage image = program("faults");
  m.load(image);
  // Written after the load, so that loading the image cannot overwrite it, and before the first
  // instruction runs.
  m.cpu().write32(0x20004FF0, c.mode);
  EXPECT_FALSE(m.runUntil(100'000));
  ASSERT_TRUE(m.halt());
  EXPECT_EQ(m.halt()->kind, c.kind) << formatHalt(*m.halt(), &image);
  if (c.kind == HaltKind::FaultLoop) {
    EXPECT_EQ(m.halt()->exception, kHardFault);
    EXPECT_EQ(m.halt()->pc, image.symbol("hard_fault")->address);
    // Only the expected bits must be set; further CFSR bits do not fail the case.
    EXPECT_EQ(m.scs().read(0xD28, 4) & c.cfsr, c.cfsr);
    // FORCED means a configurable fault escalated to HardFault. The exact comparison also rules
    // out the other HFSR causes, such as a failed vector read.
    EXPECT_EQ(m.scs().read(0xD2C, 4), 1u << 30) << "HFSR FORCED";
  } else {
    char addr[16];
    std::snprintf(addr, sizeof addr, "0x%08x", c.reportedAddress);
    // The report must spell the address as eight lower-case hex digits, for example 0xe000ed10.
    EXPECT_NE(m.halt()->text.find(addr), std::string::npos) << m.halt()->text;
    // The halt's pc must be the accessing instruction itself, not the one after it.
    EXPECT_EQ(m.halt()->pc, image.symbol(c.instruction)->address) << m.halt()->text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Core, Faults,
    ::testing::Values(FaultCase{0, HaltKind::FaultLoop, 1u << 9, 0, ""},   // PRECISERR
                      FaultCase{1, HaltKind::FaultLoop, 1u << 16, 0, ""},  // UNDEFINSTR
                      FaultCase{2, HaltKind::Unmodelled, 0, 0x40015000, "slot_read"},
                      FaultCase{3, HaltKind::Unmodelled, 0, 0xE000ED10, "scr_write"}),
    faultCaseName);

}  // namespace
}  // namespace tipctl::emu
