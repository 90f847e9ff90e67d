// System control space without a core: NVIC ordering and masking, SysTick counting, the
// register checks of SCB.
#include "emu/emu_scs.h"

#include <gtest/gtest.h>

#include <vector>

namespace tipctl::emu {
namespace {

// Plays the core's part against the system control space: the tests write registers, raise
// interrupt lines and ask which exception would be taken next. They then call activate and
// deactivate where a handler would start and return. The fixture shares one scheduler, clock tree
// and fault recorder with the model, and simulated time moves only through its advance helper.
// Registers are addressed by offset from 0xE000E000, while recorded faults carry the full address.
struct RecordingFaults : FaultSink {
  std::vector<AccessFault> faults;
  void unmodelled(AccessFault f) override { faults.push_back(f); }
};

struct ScsFixture : ::testing::Test {
  Scheduler scheduler;
  ClockTree clocks;
  RecordingFaults faults;
  // Built from the three members above, so it must stay declared after them: members are
  // constructed in declaration order.
  SystemControlSpace scs{scheduler, clocks, faults};

  // Each ISER word covers 32 IRQs: IRQ 48 sets bit 16 of the word at 0x104. Zero bits leave the
  // other IRQs as they are.
  void enableIrq(int irq) { scs.write(0x100 + 4 * (irq / 32), 4, 1u << (irq % 32)); }
  void advance(Cycles c) {
    // Moving the time runs nothing by itself; runDue then executes the events that have come due.
    scheduler.advanceTo(scheduler.now() + c);
    scheduler.runDue();
  }
};

TEST_F(ScsFixture, EqualPriorityTakesLowestExceptionNumberAndNeverPreempts) {
  scs.write(0xD0C, 4, 0x05FA0300);  // AIRCR: PRIGROUP 3, four bits of pre-emption
  // Raised out of numeric order, so that IRQ 6 cannot win merely by being first.
  for (int irq : {30, 6, 11}) {
    enableIrq(irq);
    scs.setIrqLine(irq, true);
  }
  scs.setPending(kSysTick);
  // SysTick is exception 15 and IRQ 6 is exception 22, so SysTick goes first.
  EXPECT_EQ(scs.exceptionToTake(false), kSysTick);
  scs.activate(kSysTick);
  EXPECT_EQ(scs.exceptionToTake(false), std::nullopt) << "same priority must not pre-empt";
  scs.deactivate(kSysTick);
  EXPECT_EQ(scs.exceptionToTake(false), kFirstIrq + 6);
}

TEST_F(ScsFixture, PriorityAndMaskingDecideWhatIsTaken) {
  enableIrq(6);
  enableIrq(7);
  scs.write(0x406, 1, 0x40);  // IPR: IRQ 6 less urgent than IRQ 7 (priority 0)
  scs.setIrqLine(6, true);
  scs.setIrqLine(7, true);
  EXPECT_EQ(scs.exceptionToTake(true), std::nullopt) << "PRIMASK masks every IRQ";
  EXPECT_EQ(scs.exceptionToTake(false), kFirstIrq + 7);
  // Entered by hand although IRQ 7 would win, to set up the less urgent handler that IRQ 7 must
  // interrupt.
  scs.activate(kFirstIrq + 6);
  EXPECT_EQ(scs.exceptionToTake(false), kFirstIrq + 7) << "a more urgent IRQ pre-empts";
  EXPECT_EQ(scs.read(0x406, 1), 0x40u);
  scs.write(0x407, 1, 0x0F);  // unimplemented low bits read as zero
  EXPECT_EQ(scs.read(0x407, 1), 0x00u);
}

TEST_F(ScsFixture, DisabledOrClearedInterruptIsNotTaken) {
  scs.setIrqLine(11, true);
  EXPECT_EQ(scs.exceptionToTake(false), std::nullopt);
  // A raised line is recorded as pending even while disabled, so enabling it afterwards is enough
  // to have it taken.
  EXPECT_EQ(scs.read(0x200, 4), 1u << 11) << "ISPR shows it pending";
  enableIrq(11);
  EXPECT_EQ(scs.exceptionToTake(false), kFirstIrq + 11);
  scs.write(0x180, 4, 1u << 11);  // ICER
  EXPECT_EQ(scs.exceptionToTake(false), std::nullopt);
}

// The pending, enabled and active sets are words of 64 exceptions: IRQ 48 is exception 64.
TEST_F(ScsFixture, EveryIrqIsSeenOnBothSidesOfTheSetsWordBoundary) {
  for (int irq : {0, 31, 32, 47, 48, 63}) {
    SCOPED_TRACE(irq);
    const uint32_t word = 4 * static_cast<uint32_t>(irq / 32);
    const uint32_t bit = 1u << (irq % 32);
    scs.setIrqLine(irq, true);
    EXPECT_EQ(scs.exceptionToTake(false), std::nullopt) << "not enabled";
    enableIrq(irq);
    EXPECT_EQ(scs.read(0x100 + word, 4), bit) << "ISER";
    EXPECT_EQ(scs.read(0x200 + word, 4), bit) << "ISPR";
    EXPECT_EQ(scs.exceptionToTake(false), kFirstIrq + irq);
    scs.activate(kFirstIrq + irq);
    EXPECT_EQ(scs.read(0x300 + word, 4), bit) << "IABR";
    EXPECT_EQ(scs.exceptionToTake(false), std::nullopt) << "active, so not pending";
    // The line must fall before the return, or the IRQ would pend again. IRQ 0 left pending would
    // then spoil the exact ISPR comparison for IRQ 31, which shares its word.
    scs.setIrqLine(irq, false);
    scs.deactivate(kFirstIrq + irq);
    scs.write(0x180 + word, 4, bit);  // ICER
    EXPECT_FALSE(scs.anyActive());
    EXPECT_EQ(scs.read(0x100 + word, 4), 0u);
  }
}

TEST_F(ScsFixture, LevelLineRependsAfterReturnUntilLowered) {
  enableIrq(29);
  scs.setIrqLine(29, true);
  scs.activate(kFirstIrq + 29);
  EXPECT_FALSE(scs.isPending(kFirstIrq + 29));
  scs.deactivate(kFirstIrq + 29);
  EXPECT_TRUE(scs.isPending(kFirstIrq + 29)) << "flag not cleared by the handler";
  scs.setIrqLine(29, false);
  EXPECT_FALSE(scs.isPending(kFirstIrq + 29));
}

TEST_F(ScsFixture, SysTickCountsFromReloadAndPendsEveryPeriod) {
  scs.write(0x014, 4, 999);  // RVR
  scs.write(0x018, 4, 0);    // CVR: clears
  scs.write(0x010, 4, 7);    // ENABLE, TICKINT, HCLK
  advance(1);
  EXPECT_EQ(scs.read(0x018, 4), 999u) << "first clock loads the reload";
  // 999 - 998 leaves the counter at 1, one clock short of pending.
  advance(998);
  EXPECT_FALSE(scs.isPending(kSysTick));
  advance(1);
  EXPECT_TRUE(scs.isPending(kSysTick)) << "1 -> 0 after 1000 clocks";
  EXPECT_EQ(scs.read(0x010, 4) & (1u << 16), 1u << 16) << "COUNTFLAG";
  EXPECT_EQ(scs.read(0x010, 4) & (1u << 16), 0u) << "COUNTFLAG clears on read";
  // Entry consumes the pending state, so the next check can only see a new expiry.
  scs.activate(kSysTick);
  scs.deactivate(kSysTick);
  advance(1000);
  EXPECT_TRUE(scs.isPending(kSysTick)) << "period is RVR + 1";
}

TEST_F(ScsFixture, SysTickExternalClockIsHclkByEight) {
  scs.write(0x014, 4, 9);
  scs.write(0x010, 4, 3);  // ENABLE, TICKINT, CLKSOURCE = external (HCLK/8)
  // Ten counts (9 + 1) of eight cycles make 80; after 79 nothing may pend yet.
  advance(8 * 10 - 1);
  EXPECT_FALSE(scs.isPending(kSysTick));
  advance(1);
  EXPECT_TRUE(scs.isPending(kSysTick));
}

TEST_F(ScsFixture, AircrNeedsItsKeyAndVtorKeepsItsAlignment) {
  scs.write(0xD0C, 4, 0x00000300);  // no VECTKEY: ignored
  EXPECT_EQ(scs.read(0xD0C, 4), 0xFA050000u);
  scs.write(0xD0C, 4, 0x05FA0300);
  EXPECT_EQ(scs.read(0xD0C, 4), 0xFA050300u);
  scs.write(0xD08, 4, 0x08000000);
  EXPECT_EQ(scs.vtor(), 0x08000000u);
  EXPECT_TRUE(faults.faults.empty());
  // Bit 6 is set here, so the write is reported as a fault, whereas the aligned address above
  // raised none.
  scs.write(0xD08, 4, 0x08000040);  // TBLOFF below bit 7 does not exist
  ASSERT_EQ(faults.faults.size(), 1u);
  EXPECT_EQ(faults.faults[0].address, 0xE000ED08u);
}

TEST_F(ScsFixture, UnmodelledRegistersAreReported) {
  scs.read(0xD34, 4);      // MMFAR
  scs.write(0xD10, 4, 4);  // SCR SLEEPDEEP
  ASSERT_EQ(faults.faults.size(), 2u);
  EXPECT_FALSE(faults.faults[0].write);
  EXPECT_EQ(faults.faults[1].address, 0xE000ED10u);
}

}  // namespace
}  // namespace tipctl::emu
