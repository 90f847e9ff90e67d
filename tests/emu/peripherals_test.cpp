// Register models against the reference manual's documented behaviour: clock tree and ready
// flags, flash unlock and NOR programming, GPIO and EXTI, DMA circular transfers, ADC
// calibration, timing and dual mode, timer periods and preload, SPI timing, the watchdog keys.
#include <gtest/gtest.h>

#include <vector>

#include "emu/emu_adc.h"
#include "emu/emu_dma.h"
#include "emu/emu_exti.h"
#include "emu/emu_flash_interface.h"
#include "emu/emu_gpio.h"
#include "emu/emu_iwdg_usart.h"
#include "emu/emu_rcc.h"
#include "emu/emu_spi.h"
#include "emu/emu_timer.h"
#include "emu/machine.h"

namespace tipctl::emu {
namespace {

// Offsets used below, as RM0008 names them.
constexpr uint32_t RCC_CR = 0x00, RCC_CFGR = 0x04, RCC_APB2ENR = 0x18, RCC_APB1ENR = 0x1C,
                   RCC_AHBENR = 0x14;
constexpr uint32_t PLLON = 1u << 24, PLLRDY = 1u << 25;
// PLLMUL code 10 stands for x12 (the code plus 2), so 8 MHz HSI halved to 4 MHz comes out as 48
// MHz.
constexpr uint32_t CFGR_PLL_X12_SW_PLL = (10u << 18) | 2u;  // PLLMUL x12, SW = PLL
// PPRE1 code 4 divides HCLK by 2 and ADCPRE code 2 divides PCLK2 by 6: at 48 MHz that gives a 24
// MHz PCLK1 and an 8 MHz ADC clock.
constexpr uint32_t CFGR_APB1_DIV2_ADC_DIV6 = (4u << 8) | (2u << 14);

// Keeps the reports of the models instead of failing on them, so a test can count them and look at
// their addresses.
struct RecordingFaults : FaultSink {
  std::vector<AccessFault> faults;
  void unmodelled(AccessFault f) override { faults.push_back(f); }
};

// A machine (for its scheduler, clocks, SCS and core) with the models under test on its bus.
struct Chip : ::testing::Test {
  // Declaration order matters: the models below take references to the machine's parts and to
  // faults, so both must be constructed first and destroyed last.
  Machine m;
  RecordingFaults faults;
  Rcc rcc{m.scheduler(), m.clocks(), faults};

  // Adds the duration to the present time and converts the sum to an absolute cycle, rounded up to
  // the first one at or after it. At 48 MHz, 1000 ns are 48 cycles. advanceTo only moves the
  // counter; without runDue the models' scheduled events would not happen.
  void advanceNs(uint64_t ns) {
    m.scheduler().advanceTo(m.scheduler().cyclesAtNanos(m.scheduler().nanos() + ns));
    m.scheduler().runDue();
  }
  void advanceCycles(Cycles c) {
    m.scheduler().advanceTo(m.scheduler().now() + c);
    m.scheduler().runDue();
  }
  // SYSCLK 48 MHz from HSI/2 x 12, APB1 /2, ADC /6: the station's clock set-up.
  void stationClocks() {
    // Multiplier and prescalers go in while the PLL is still off and SW is 0, so the core stays on
    // HSI during this step.
    rcc.writeRegister(RCC_CFGR, (10u << 18) | CFGR_APB1_DIV2_ADC_DIV6, ~0u);
    rcc.writeRegister(RCC_CR, rcc.readRegister(RCC_CR) | PLLON, ~0u);
    // The lock time has to pass before SW is written, because a switch to a PLL that is not ready
    // leaves SYSCLK on HSI.
    advanceNs(Rcc::kPllLockNs);
    rcc.writeRegister(RCC_CFGR, rcc.readRegister(RCC_CFGR) | 2u, ~0u);
  }
  // Opens the clock gates the models ask the Rcc about. A gated port ignores register writes, so
  // fixtures call this before they configure a peripheral.
  void enableClocks() {
    rcc.writeRegister(RCC_AHBENR, 0x15, ~0u);      // DMA1, SRAM, FLITF
    rcc.writeRegister(RCC_APB2ENR, 0x160Du, ~0u);  // AFIO, GPIOA, GPIOB, ADC1, ADC2, SPI1
    rcc.writeRegister(RCC_APB1ENR, (1u << 1) | (1u << 2), ~0u);  // TIM3, TIM4
  }
};

TEST_F(Chip, PllBecomesReadyAfterLockAndOnlyThenClocksTheCore) {
  rcc.writeRegister(RCC_CFGR, 10u << 18, ~0u);
  rcc.writeRegister(RCC_CR, rcc.readRegister(RCC_CR) | PLLON, ~0u);
  EXPECT_FALSE(rcc.readRegister(RCC_CR) & PLLRDY);
  // Selecting the PLL before its lock time has passed must leave both the SWS field and the clock
  // tree on the 8 MHz HSI. The same write is repeated below once PLLRDY is set.
  rcc.writeRegister(RCC_CFGR, CFGR_PLL_X12_SW_PLL, ~0u);
  EXPECT_EQ((rcc.readRegister(RCC_CFGR) >> 2) & 3u, 0u)
      << "SWS stays HSI while the PLL is not ready";
  EXPECT_EQ(m.clocks().sysclkHz, 8'000'000u);
  advanceNs(Rcc::kPllLockNs);
  EXPECT_TRUE(rcc.readRegister(RCC_CR) & PLLRDY);
  rcc.writeRegister(RCC_CFGR, CFGR_PLL_X12_SW_PLL, ~0u);
  EXPECT_EQ((rcc.readRegister(RCC_CFGR) >> 2) & 3u, 2u);
  EXPECT_EQ(m.clocks().sysclkHz, 48'000'000u);
  EXPECT_EQ(m.scheduler().sysclkHz(), 48'000'000u);
  // The read-modify-write keeps the other CR bits, so the one change requested is PLLON going to
  // 0, and the model must refuse it.
  rcc.writeRegister(RCC_CR, rcc.readRegister(RCC_CR) & ~PLLON, ~0u);
  EXPECT_TRUE(rcc.readRegister(RCC_CR) & PLLON) << "PLLON cannot clear while the PLL is SYSCLK";
}

TEST_F(Chip, PrescalersGiveThePeripheralClocks) {
  struct Case {
    uint32_t cfgr;                             // HPRE, PPRE1, PPRE2, ADCPRE fields
    uint32_t hclk, pclk1, timers, pclk2, adc;  // SYSCLK cycles per clock
  };
  // The last case traced: HPRE 8 is /2, so HCLK takes 2 cycles; PPRE1 5 is /4, so PCLK1 takes 8
  // and its timers half of that, 4; PPRE2 4 is /2, so PCLK2 takes 4; ADCPRE 3 is /8, so the ADC
  // clock takes 32. In the first case the ADC still gets 2, since its smallest divider is /2.
  for (const Case& c : {Case{0, 1, 1, 1, 1, 2}, Case{(4u << 8) | (2u << 14), 1, 2, 1, 1, 6},
                        Case{(8u << 4) | (5u << 8) | (4u << 11) | (3u << 14), 2, 8, 4, 4, 32}}) {
    rcc.writeRegister(RCC_CFGR, c.cfgr, ~0u);
    const ClockTree& t = m.clocks();
    EXPECT_EQ(t.hclkCycles(), c.hclk) << std::hex << c.cfgr;
    EXPECT_EQ(t.pclk1Cycles(), c.pclk1);
    EXPECT_EQ(t.apb1TimerCycles(), c.timers) << "APB1 timers run at 2 x PCLK1 when divided";
    EXPECT_EQ(t.pclk2Cycles(), c.pclk2);
    EXPECT_EQ(t.adcCycles(), c.adc);
  }
}

TEST_F(Chip, UnmodelledRccBitsAreReported) {
  // OR-ing into the value read leaves HSEON as the single new bit, so this write accounts for
  // exactly one report.
  rcc.writeRegister(RCC_CR, rcc.readRegister(RCC_CR) | (1u << 16), ~0u);  // HSEON
  rcc.writeRegister(RCC_APB2ENR, 1u << 14, ~0u);                          // USART1EN
  // Stops the test on a wrong count, since the next line indexes the second element.
  ASSERT_EQ(faults.faults.size(), 2u);
  EXPECT_EQ(faults.faults[1].address, Rcc::kBase + RCC_APB2ENR);
}

// Adds the flash controller and its settings page to the machine. It runs from the reset clock, 8
// MHz, because no test here calls stationClocks.
struct FlashChip : Chip {
  tipctl::world::FlashPage page;
  FlashInterface flash{m.scheduler(), m.cpu(), page, faults, {4, 5, 6}};
  // Absolute cycle up to which the controller last asked the core to stall, not a duration.
  Cycles stalledUntil = 0;
  static constexpr uint32_t KEYR = 0x04, SR = 0x0C, CR = 0x10, AR = 0x14, ACR = 0x00;
  static constexpr uint32_t PG = 1, PER = 2, STRT = 0x40, LOCK = 0x80, BSY = 1, PGERR = 4,
                            EOP = 0x20;
  FlashChip() {
    flash.stallCpu = [this](Cycles c) { stalledUntil = c; };
  }
  void unlock() {
    flash.writeRegister(KEYR, FlashInterface::kKey1, ~0u);
    flash.writeRegister(KEYR, FlashInterface::kKey2, ~0u);
  }
  // Sets PG and stores one half-word at its flash address. The controller must be unlocked first,
  // or PG does not stick. Nothing waits here: the caller advances by kProgramNs before it expects
  // the write to be finished.
  void program(uint32_t address, uint16_t v) {
    flash.writeRegister(CR, PG, ~0u);
    flash.mmioWrite(address, 2, v);
  }
};

TEST_F(FlashChip, UnlockNeedsBothKeysInOrderAndAWrongKeyLocksUntilReset) {
  EXPECT_TRUE(flash.readRegister(CR) & LOCK);
  flash.writeRegister(CR, PG, ~0u);
  EXPECT_EQ(flash.readRegister(CR), LOCK) << "CR is write-protected while locked";
  flash.writeRegister(KEYR, FlashInterface::kKey2, ~0u);  // wrong order
  // The correct sequence after a wrong key must fail too, which tells a lockout until reset from a
  // mere demand to start again.
  unlock();
  EXPECT_TRUE(flash.readRegister(CR) & LOCK) << "locked out after a wrong key";
  EXPECT_TRUE(page.locked());
}

TEST_F(FlashChip, BothKeysUnlockAndLockRelocks) {
  unlock();
  EXPECT_FALSE(flash.readRegister(CR) & LOCK);
  EXPECT_FALSE(page.locked());
  flash.writeRegister(CR, LOCK, ~0u);
  EXPECT_TRUE(page.locked());
}

TEST_F(FlashChip, ProgramsOnlyErasedHalfWordsAndStaysBusyWhileItWrites) {
  unlock();
  const uint32_t a = tipctl::world::FlashPage::kBaseAddress + 8;
  program(a, 0x1234);
  EXPECT_TRUE(flash.readRegister(SR) & BSY);
  // No time passes between the store and this check, so the end of the stall can be computed from
  // the present time.
  EXPECT_EQ(stalledUntil, m.scheduler().cyclesAtNanos(m.scheduler().nanos() +
                                                      tipctl::world::FlashPage::kProgramNs));
  advanceNs(tipctl::world::FlashPage::kProgramNs);
  EXPECT_EQ(flash.readRegister(SR), EOP);
  EXPECT_EQ(flash.mmioRead(a, 2), 0x1234u);
  // EOP is cleared by writing one to it. Left set, it would spoil the exact comparison with PGERR
  // below.
  flash.writeRegister(SR, EOP, ~0u);
  program(a, 0x5678);  // not erased: refused
  // The refusal shows at once and without BSY, so no time needs to pass before this read.
  EXPECT_EQ(flash.readRegister(SR), PGERR);
  EXPECT_EQ(flash.mmioRead(a, 2), 0x1234u);
  // Zero can be written over anything because programming only turns ones into zeros, and zero
  // needs no bit to go back to one.
  program(a, 0x0000);  // zero is always allowed
  advanceNs(tipctl::world::FlashPage::kProgramNs);
  EXPECT_EQ(flash.mmioRead(a, 2), 0u);
  EXPECT_EQ(flash.mmioRead(a - Cpu::kFlashBase, 2), 0u) << "the alias at 0 shows the same page";
}

TEST_F(FlashChip, PageEraseTakesItsTimeAndLeavesOnes) {
  unlock();
  // A fresh page already reads as ones, so a zero is programmed first to give the erase something
  // to remove.
  program(tipctl::world::FlashPage::kBaseAddress, 0);
  advanceNs(tipctl::world::FlashPage::kProgramNs);
  flash.writeRegister(CR, PER, ~0u);
  flash.writeRegister(AR, tipctl::world::FlashPage::kBaseAddress, ~0u);
  // STRT comes last: PER and the page address in AR must be in place when the erase starts.
  flash.writeRegister(CR, PER | STRT, ~0u);
  EXPECT_TRUE(flash.readRegister(SR) & BSY);
  // Stopping 1000 ns early, which is 8 cycles at 8 MHz, pins the erase time from both sides: still
  // busy here, finished after the rest.
  advanceNs(tipctl::world::FlashPage::kEraseNs - 1000);
  EXPECT_TRUE(flash.readRegister(SR) & BSY);
  advanceNs(1000);
  EXPECT_EQ(flash.readRegister(SR), EOP);
  EXPECT_EQ(flash.mmioRead(tipctl::world::FlashPage::kBaseAddress, 4), 0xFFFFFFFFu);
  // This address is the start of flash, where the program image lies, not the settings page.
  flash.writeRegister(AR, 0x08000000, ~0u);
  flash.writeRegister(CR, PER | STRT, ~0u);
  ASSERT_EQ(faults.faults.size(), 1u) << "erasing the image's pages is reported";
}

TEST_F(FlashChip, WaitStatesSetTheCyclesPerInstruction) {
  // The readback differs from the value written: 0x12 is PRFTBE (bit 4) plus latency 2, and the
  // status bit 5 is added to it, giving 0x32.
  flash.writeRegister(ACR, 0x12, ~0u);  // PRFTBE, LATENCY 2
  EXPECT_EQ(flash.readRegister(ACR), 0x32u) << "PRFTBS follows PRFTBE";
  EXPECT_EQ(flash.latency(), 2u);
}

// Joins a port to the EXTI model: input edges go straight to the line with the pin's number, while
// changes of driven pins are logged in order.
struct GpioChip : Chip {
  Gpio gpio{"GPIOB", Gpio::kGpioBBase, Gate::GPIOB, rcc, faults};
  Exti exti{m.scs(), faults};
  std::vector<std::pair<int, bool>> outputs;
  GpioChip() {
    enableClocks();
    gpio.onOutputChange = [this](int pin, bool level) { outputs.emplace_back(pin, level); };
    gpio.onInputEdge = [this](int pin, bool rising) { exti.edge(pin, rising); };
  }
};

TEST_F(GpioChip, ConfigurationOutputsAndSetReset) {
  EXPECT_EQ(gpio.mode(7), Gpio::Mode::InputFloating) << "reset state 0x44444444";
  // Each pin has four configuration bits, so the top digit of CRL belongs to pin 7 and the lowest
  // digit of CRH, written next, to pin 8.
  gpio.writeRegister(0x00, 0x24444444, ~0u);  // PB7 push-pull output 2 MHz
  gpio.writeRegister(0x04, 0x4444440A, ~0u);  // PB8 alternate push-pull 2 MHz
  EXPECT_EQ(gpio.mode(7), Gpio::Mode::Output);
  EXPECT_EQ(gpio.mode(8), Gpio::Mode::Alternate);
  // Requests set and reset of pin 7 in one write, to check which of them has priority.
  gpio.writeRegister(0x10, (1u << 7) | (1u << (16 + 7)), ~0u);  // BSRR: set wins
  EXPECT_TRUE(gpio.pinLevel(7));
  gpio.writeRegister(0x14, 1u << 7, ~0u);  // BRR
  EXPECT_FALSE(gpio.pinLevel(7));
  // A pin that starts to drive reports its level at once.
  EXPECT_EQ(outputs,
            (std::vector<std::pair<int, bool>>{{7, false}, {8, false}, {7, true}, {7, false}}));
  gpio.setInputLevel(6, true);
  EXPECT_EQ(gpio.readRegister(0x08) & 0xC0u, 0x40u) << "IDR: input PB6 high, output PB7 low";
}

TEST_F(GpioChip, ClockGateOffIgnoresWritesAndReadsZero) {
  // Closes the gate the fixture opened; GPIOB's enable is bit 3, the 0x8 written back further
  // down.
  rcc.writeRegister(RCC_APB2ENR, 0, ~0u);
  gpio.writeRegister(0x00, 0x24444444, ~0u);
  EXPECT_EQ(gpio.readRegister(0x00), 0u);
  rcc.writeRegister(RCC_APB2ENR, 0x8, ~0u);
  // Reading the reset value shows that the write made without a clock was lost, not held back
  // until the clock returned.
  EXPECT_EQ(gpio.readRegister(0x00), 0x44444444u);
}

TEST_F(GpioChip, ExtiPendsOnTheSelectedEdgeOfUnmaskedLinesAndClearsByWritingOne) {
  exti.writeRegister(0x08, 1u << 5, ~0u);  // RTSR line 5
  exti.writeRegister(0x00, 1u << 5, ~0u);  // IMR line 5
  m.scs().write(0x100, 4, 1u << 23);       // NVIC: EXTI9_5
  // Puts the pin at a known low level first, so that the next call is a rising edge.
  gpio.setInputLevel(5, false);
  gpio.setInputLevel(5, true);
  EXPECT_EQ(exti.pending(), 1u << 5);
  EXPECT_EQ(m.scs().exceptionToTake(false), kFirstIrq + 23);
  // Clearing the pending bit must also lower the interrupt request, which is why the NVIC is asked
  // again below.
  exti.writeRegister(0x14, 1u << 5, ~0u);
  EXPECT_EQ(exti.pending(), 0u);
  EXPECT_EQ(m.scs().exceptionToTake(false), std::nullopt);
  gpio.setInputLevel(5, false);  // falling edge not selected
  gpio.setInputLevel(6, true);   // line 6 masked
  EXPECT_EQ(exti.pending(), 0u);
}

// Two converters and the DMA controller wired as a dual-mode chain: ADC1 is the master, ADC2 its
// slave, and ADC1's request moves one word through DMA channel 1.
struct AdcDmaChip : Chip {
  Dma1 dma{m.cpu(), m.peripheralBus(), m.scs(), rcc, faults};
  Adc adc1{"ADC1", Adc::kAdc1Base, Gate::ADC1, m.scheduler(), m.clocks(), rcc, faults};
  Adc adc2{"ADC2", Adc::kAdc2Base, Gate::ADC2, m.scheduler(), m.clocks(), rcc, faults};
  static constexpr uint32_t SR = 0x00, CR1 = 0x04, CR2 = 0x08, SMPR2 = 0x10, SQR1 = 0x2C,
                            SQR3 = 0x34;
  static constexpr uint32_t ADON = 1, CONT = 2, CAL = 4, RSTCAL = 8, DMA = 1u << 8;
  // EXTSEL 7 picks the software trigger and bit 20 is EXTTRIG, which lets a trigger start the
  // regular group; SWSTART then fires it.
  static constexpr uint32_t SWSTART_TRIGGER = (7u << 17) | (1u << 20), SWSTART = 1u << 22;
  AdcDmaChip() {
    stationClocks();
    enableClocks();
    // The DMA model fetches its data over the peripheral bus, so ADC1 has to be attached there for
    // its data register to be reachable by address.
    m.attach(dma);
    m.attach(adc1);
    m.attach(adc2);
    adc1.setSlave(&adc2);
    // The sample values name their source: 103 can only be ADC1 channel 3, and 204 only ADC2
    // channel 4.
    adc1.sampleChannel = [](int ch, uint64_t) { return static_cast<uint16_t>(100 + ch); };
    adc2.sampleChannel = [](int ch, uint64_t) { return static_cast<uint16_t>(200 + ch); };
    adc1.dmaRequest = [this] { dma.requestChannel1(); };
  }
  // Two ranks each, 239.5-cycle samples, scan + continuous, dual regular simultaneous.
  void configure(Adc& adc, uint32_t ch1, uint32_t ch2, bool master) {
    // Bit 8 turns on scan mode. The dual-mode code 6 goes to the master alone, and so does the DMA
    // bit below, because the results of both converters leave through ADC1's data register.
    adc.writeRegister(CR1, (1u << 8) | (master ? 6u << 16 : 0), ~0u);
    adc.writeRegister(CR2, CONT | SWSTART_TRIGGER | (master ? DMA : 0), ~0u);
    // Sets all ten 3-bit sample-time fields to 7, so channels 0 to 9 share the longest sampling
    // time.
    adc.writeRegister(SMPR2, 0x3FFFFFFF, ~0u);
    // The length field holds the number of conversions minus one, so 1 means two ranks.
    adc.writeRegister(SQR1, 1u << 20, ~0u);
    adc.writeRegister(SQR3, ch1 | (ch2 << 5), ~0u);
    // Power comes on last and in a write of its own; conversions wait for SWSTART.
    adc.writeRegister(CR2, adc.readRegister(CR2) | ADON, ~0u);
  }
};

TEST_F(AdcDmaChip, CalibrationRunsOnlyOnAPoweredConverterAndTakesItsClocks) {
  adc1.writeRegister(CR2, ADON | CAL, ~0u);  // power-up and calibration in one write
  // Ten times the calibration length is allowed, so a CAL bit that is still set means it never
  // started, not that it is slow.
  advanceCycles(10 * Adc::kCalibrationAdcClocks * m.clocks().adcCycles());
  EXPECT_TRUE(adc1.readRegister(CR2) & CAL) << "no calibration without ADON beforehand";
  adc2.writeRegister(CR2, ADON, ~0u);
  adc2.writeRegister(CR2, ADON | RSTCAL, ~0u);
  advanceCycles(Adc::kResetCalibrationAdcClocks * m.clocks().adcCycles());
  EXPECT_FALSE(adc2.readRegister(CR2) & RSTCAL);
  adc2.writeRegister(CR2, ADON | CAL, ~0u);
  // adcCycles converts ADC clocks to SYSCLK cycles, 6 each here. Stopping one cycle short makes
  // the end of calibration exact to a single cycle.
  advanceCycles(Adc::kCalibrationAdcClocks * m.clocks().adcCycles() - 1);
  EXPECT_TRUE(adc2.readRegister(CR2) & CAL);
  advanceCycles(1);
  EXPECT_FALSE(adc2.readRegister(CR2) & CAL);
}

TEST_F(AdcDmaChip, DualModeFillsTheCircularRingAtTheConfiguredRate) {
  constexpr uint32_t ring = Cpu::kSramBase + 0x100;
  // The slave is set up before the master, so it is powered and ready when the master's start
  // triggers both.
  configure(adc2, 4, 2, false);
  configure(adc1, 1, 3, true);
  dma.writeRegister(0x10, Adc::kAdc1Base + Adc::kDrOffset, ~0u);  // CPAR1
  dma.writeRegister(0x14, ring, ~0u);                             // CMAR1
  dma.writeRegister(0x0C, 20, ~0u);                               // CNDTR1
  // EN goes in with the other settings after the addresses and the count, because the channel
  // works from those values once it is enabled.
  dma.writeRegister(0x08, 0x3AA7, ~0u);  // EN, TCIE, HTIE, CIRC, MINC, 32/32 bit, PL high
  m.scs().write(0x100, 4, 1u << 11);
  adc1.writeRegister(CR2, adc1.readRegister(CR2) | SWSTART, ~0u);
  // 252 ADC clocks of 6 SYSCLK cycles per conversion: 10 words in 15120 cycles (315 us).
  const Cycles conversion = 252 * 6;
  // Both converters sample at the same time, so each conversion time yields one 32-bit word, not
  // two.
  advanceCycles(10 * conversion - 1);
  EXPECT_EQ(dma.readRegister(0x00) & 4u, 0u) << "no half transfer yet";
  advanceCycles(1);
  EXPECT_EQ(dma.readRegister(0x00) & 4u, 4u) << "HTIF1 after 10 of 20 words";
  EXPECT_EQ(m.scs().exceptionToTake(false), kFirstIrq + 11);
  advanceCycles(10 * conversion);
  EXPECT_EQ(dma.readRegister(0x00) & 2u, 2u) << "TCIF1 after 20 words";
  EXPECT_EQ(dma.readRegister(0x0C), 20u) << "CNDTR reloads in circular mode";
  uint32_t words[4];
  m.cpu().readMemory(ring, words, sizeof words);
  // Rank 1: ADC1 channel 1 low half, ADC2 channel 4 high half; rank 2: channels 3 and 2.
  EXPECT_EQ(words[0], (204u << 16) | 101u);
  EXPECT_EQ(words[1], (202u << 16) | 103u);
  // With two ranks the sequence repeats after two words, so the third word is rank 1 again.
  EXPECT_EQ(words[2], words[0]);
  dma.writeRegister(0x04, 1u, ~0u);  // CGIF1 clears the channel's flags
  EXPECT_EQ(dma.readRegister(0x00) & 0xFu, 0u);
}

// TIM4 with its interrupt number, 30, and output channel 3. The station clocks make one timer
// clock equal one SYSCLK cycle, so the tests can count in scheduler cycles.
struct TimerChip : Chip {
  Timer tim{"TIM4",        Timer::kTim4Base, Gate::TIM4, 30,      3,
            m.scheduler(), m.clocks(),       rcc,        m.scs(), faults};
  std::vector<PwmWaveform> outputs;
  static constexpr uint32_t CR1 = 0x00, DIER = 0x0C, SR = 0x10, EGR = 0x14, CCMR2 = 0x1C,
                            CCER = 0x20, CNT = 0x24, PSC = 0x28, ARR = 0x2C, CCR3 = 0x3C;
  TimerChip() {
    stationClocks();
    enableClocks();
    tim.onOutputChange = [this](const PwmWaveform& w) { outputs.push_back(w); };
  }
};

TEST_F(TimerChip, UpdateEveryArrPlusOneCountsOfThePrescaledClock) {
  tim.writeRegister(PSC, 16, ~0u);
  tim.writeRegister(ARR, 1500, ~0u);
  // PSC is buffered until an update. Without this forced one the first period would still run with
  // the old prescaler.
  tim.writeRegister(EGR, 1, ~0u);  // UG loads PSC and sets UIF
  EXPECT_EQ(tim.readRegister(SR) & 1u, 1u);
  // The flag raised by UG is cleared before DIER enables the interrupt; otherwise it would request
  // one before the first real overflow.
  tim.writeRegister(SR, 0, ~0u);
  tim.writeRegister(DIER, 1, ~0u);
  m.scs().write(0x100, 4, 1u << 30);  // NVIC: TIM4
  tim.writeRegister(CR1, 1, ~0u);
  const Cycles period = 17 * 1501;  // timer clock = SYSCLK: APB1 /2, timers x2
  // 17 x 1501 is 25517 cycles. One cycle earlier the counter must still show its last value, 1500.
  advanceCycles(period - 1);
  EXPECT_EQ(tim.readRegister(SR) & 1u, 0u);
  EXPECT_EQ(tim.readRegister(CNT), 1500u);
  advanceCycles(1);
  EXPECT_EQ(tim.readRegister(SR) & 1u, 1u);
  EXPECT_EQ(m.scs().exceptionToTake(false), kFirstIrq + 30);
  EXPECT_EQ(tim.readRegister(CNT), 0u);
}

TEST_F(TimerChip, PrescalerAndPreloadedRegistersTakeEffectAtTheUpdate) {
  // Written while ARPE is still off, so 99 applies at once; the 49 written after ARPE is set has
  // to wait for an update.
  tim.writeRegister(ARR, 99, ~0u);
  tim.writeRegister(CR1, 0x81, ~0u);  // ARPE, CEN
  tim.writeRegister(ARR, 49, ~0u);
  tim.writeRegister(PSC, 1, ~0u);
  advanceCycles(99);
  EXPECT_EQ(tim.readRegister(CNT), 99u) << "old ARR and PSC until the update";
  // One cycle finishes the old period of 100 and causes the first update; 50 counts of two cycles
  // then lead to the second.
  advanceCycles(1 + 2 * 50);
  EXPECT_EQ(tim.updates(), 2u) << "then 50 counts of two cycles";
}

TEST_F(TimerChip, Pwm1OnChannel3GivesTheWaveformAndPreloadsTheDuty) {
  tim.writeRegister(PSC, 16, ~0u);
  tim.writeRegister(ARR, 1500, ~0u);
  tim.writeRegister(CCMR2, 0x68, ~0u);  // OC3M PWM mode 1, OC3PE
  tim.writeRegister(CCR3, 750, ~0u);
  // Moves the preloaded duty and the prescaler into use before the counter starts.
  tim.writeRegister(EGR, 1, ~0u);
  tim.writeRegister(CCER, 1u << 8, ~0u);  // CC3E, active high
  tim.writeRegister(CR1, 1, ~0u);
  PwmWaveform w = tim.output();
  EXPECT_FALSE(w.constant);
  EXPECT_EQ(w.period, 1501u);
  // In PWM mode 1 the output is high while CNT is below CCR3, so 750 of the 1501 counts, at 17
  // cycles each.
  EXPECT_EQ(w.high, 750u);
  EXPECT_EQ(w.cycles, 17u);
  tim.writeRegister(CCR3, 1500, ~0u);
  EXPECT_EQ(tim.output().high, 750u) << "preloaded until the update";
  advanceCycles(17 * 1501);
  EXPECT_EQ(tim.output().high, 1500u);
  tim.writeRegister(CCER, 0, ~0u);
  EXPECT_TRUE(tim.output().constant);
  EXPECT_FALSE(tim.output().level) << "CC3E off: no output";
  EXPECT_FALSE(outputs.empty());
}

// Collects the bytes the SPI model has finished shifting out, in order.
struct SpiChip : Chip {
  Spi spi{m.scheduler(), m.clocks(), rcc, faults};
  std::vector<uint8_t> bytes;
  static constexpr uint32_t CR1 = 0x00, SR = 0x08, DR = 0x0C;
  static constexpr uint32_t TXE = 2, BSY = 0x80;
  SpiChip() {
    stationClocks();
    enableClocks();
    spi.onByte = [this](uint8_t b) { bytes.push_back(b); };
  }
};

TEST_F(SpiChip, BytesTakeEightBitTimesOfTheBaudRateAndBufferOne) {
  // Master, BR = /8, SPE, SSI, SSM, one-line transmit.
  spi.writeRegister(CR1, 0xC000 | 0x300 | 0x40 | (2u << 3) | 0x4, ~0u);
  // PCLK2 runs at 48 MHz, so /8 makes a bit last 8 cycles and a byte 64.
  EXPECT_EQ(spi.byteCycles(), 64u) << "6 MHz at 48 MHz";
  // The last argument masks the bits written, here those of a byte store. This byte goes straight
  // to the shift register, which leaves the buffer free for the next one.
  spi.writeRegister(DR, 0xA5, 0xFF);
  spi.writeRegister(DR, 0x5A, 0xFF);
  EXPECT_EQ(spi.readRegister(SR) & (TXE | BSY), BSY) << "second byte waits in the buffer";
  advanceCycles(64);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xA5}));
  // The second byte has moved on to the shift register: the buffer is empty again, but the line is
  // still busy.
  EXPECT_EQ(spi.readRegister(SR) & (TXE | BSY), TXE | BSY);
  advanceCycles(64);
  EXPECT_EQ(spi.readRegister(SR) & (TXE | BSY), TXE) << "BSY falls after the last byte";
  EXPECT_EQ(bytes.size(), 2u);
}

TEST_F(SpiChip, MasterWithoutSsiIsAModeFault) {
  spi.writeRegister(CR1, 0x200 | 0x40 | 0x4, ~0u);  // SSM without SSI
  EXPECT_TRUE(spi.readRegister(SR) & 0x20u) << "MODF";
  EXPECT_EQ(spi.readRegister(CR1) & 0x44u, 0u) << "MSTR and SPE cleared";
  spi.writeRegister(DR, 0x11, 0xFF);
  // Far longer than one byte takes at any of these settings' speed, so an empty list means nothing
  // was sent.
  advanceCycles(1000);
  EXPECT_TRUE(bytes.empty());
}

TEST_F(Chip, WatchdogTakesPrescalerAndReloadOnlyAfterTheAccessKeyAndRunsOutOnceStarted) {
  Iwdg iwdg{m.scheduler(), faults};
  bool expired = false;
  iwdg.onExpiry = [&] { expired = true; };
  iwdg.writeRegister(0x04, 3, ~0u);  // PR without the key: ignored
  EXPECT_EQ(iwdg.prescalerCode(), 0u);
  // Opens PR and RLR for writing; the same PR write that was ignored above now counts.
  iwdg.writeRegister(0x00, 0x5555, ~0u);
  iwdg.writeRegister(0x04, 3, ~0u);
  iwdg.writeRegister(0x08, 4095, ~0u);
  EXPECT_EQ(iwdg.readRegister(0x0C), 3u) << "PVU and RVU while the values cross to the LSI domain";
  advanceNs(10'000'000);
  EXPECT_EQ(iwdg.readRegister(0x0C), 0u);
  // Ten seconds is about three times the configured timeout, so a watchdog that ran without the
  // start key would have expired.
  advanceNs(10'000'000'000ull);
  EXPECT_FALSE(expired) << "never started";
  iwdg.writeRegister(0x00, 0xCCCC, ~0u);
  // Prescaler code 3 divides the LSI by 32 and reload 4095 gives 4096 counts. The checks sit 1000
  // ns before and after the computed end, which leaves room for rounding to whole cycles.
  advanceNs(4096ull * 32 * 1'000'000'000 / Iwdg::kLsiHz - 1000);
  EXPECT_FALSE(expired);
  advanceNs(2000);
  EXPECT_TRUE(expired) << "4096 x 32 LSI periods: 3.3 s";
}

}  // namespace
}  // namespace tipctl::emu
