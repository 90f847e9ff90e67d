// Pins: the 4-bit configuration each mode gives, the pin-change interrupt routing, and the
// single-write level changes and pending-bit clearing that keep other pins and lines intact.
#include <gtest/gtest.h>

#include "firmware_hooks.h"
#include "stm32f103/gpio_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Runs the GPIO calls on ports held in RAM and compares whole register words. A table of pins goes
// through one parameterised body, and separate tests cover pull direction, interrupt lines, pin
// levels and the debug port. BSRR, BRR and PR simply keep the last word written, which shows
// exactly what a call would have sent to the chip. For the same reason IDR, ODR and pending bits
// have to be preset by the test.
struct PinCase {
  const char* name;
  GPIO_TypeDef* port;
  uint32_t pin;  // 0..15
  uint32_t mode, pull, speed;
  uint32_t nibble;  // CNF[1:0] MODE[1:0] as RM0008 table 20 gives it
};

void PrintTo(const PinCase& row, std::ostream* out) { *out << row.name; }

class PinConfiguration : public testing::TestWithParam<PinCase> {};

TEST_P(PinConfiguration, WritesTheNibbleOfTheModeAndLeavesTheNeighboursAlone) {
  const PinCase& c = GetParam();
  // CRL holds pins 0 to 7 and CRH pins 8 to 15. The reference lets the checks below read the
  // register after the call.
  volatile uint32_t& cr = c.pin < 8 ? c.port->CRL : c.port->CRH;
  cr = 0x44444444u;  // reset value: every pin a floating input
  GPIO_InitTypeDef init{1u << c.pin, c.mode, c.pull, c.speed};
  HAL_GPIO_Init(c.port, &init);
  // Four bits per pin: pin 11 is the fourth in CRH, 11 % 8 = 3, so its nibble starts at bit 12 and
  // the rest must still read 0x44440444.
  const uint32_t shift = (c.pin % 8) * 4;
  EXPECT_EQ((cr >> shift) & 0xFu, c.nibble);
  EXPECT_EQ(cr & ~(0xFu << shift), 0x44444444u & ~(0xFu << shift));
}

// The low two bits are MODE, the high two CNF. 0xB is 10 11, alternate push-pull at 50 MHz; 0xA is
// the same at 2 MHz; 0x8 is 10 00, an input with a pull resistor.
INSTANTIATE_TEST_SUITE_P(StationPins, PinConfiguration,
                         testing::Values(PinCase{"PA0_output_2MHz", GPIOA, 0, GPIO_MODE_OUTPUT_PP,
                                                 GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0x2},
                                         PinCase{"PA1_analog", GPIOA, 1, GPIO_MODE_ANALOG,
                                                 GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0x0},
                                         PinCase{"PA5_spi_clock_50MHz", GPIOA, 5, GPIO_MODE_AF_PP,
                                                 GPIO_NOPULL, GPIO_SPEED_FREQ_HIGH, 0xB},
                                         PinCase{"PA9_output_2MHz", GPIOA, 9, GPIO_MODE_OUTPUT_PP,
                                                 GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0x2},
                                         PinCase{"PB0_interrupt_input", GPIOB, 0,
                                                 GPIO_MODE_IT_RISING_FALLING, GPIO_NOPULL, 0, 0x4},
                                         PinCase{"PB8_heater_pwm_2MHz", GPIOB, 8, GPIO_MODE_AF_PP,
                                                 GPIO_NOPULL, GPIO_SPEED_FREQ_LOW, 0xA},
                                         PinCase{"PB11_pulled_up_input", GPIOB, 11, GPIO_MODE_INPUT,
                                                 GPIO_PULLUP, 0, 0x8}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PinConfiguration, PullUpOrDownIsChosenByTheOutputLatch) {
  GPIO_InitTypeDef up{GPIO_PIN_11, GPIO_MODE_INPUT, GPIO_PULLUP, 0};
  HAL_GPIO_Init(GPIOB, &up);
  // Both pulls share the nibble 0x8, so only the output latch tells them apart: a BSRR write sets
  // the bit for pull-up, a BRR write clears it for pull-down.
  EXPECT_EQ(GPIOB->BSRR, GPIO_PIN_11);
  GPIO_InitTypeDef down{GPIO_PIN_3, GPIO_MODE_INPUT, GPIO_PULLDOWN, 0};
  HAL_GPIO_Init(GPIOB, &down);
  EXPECT_EQ(GPIOB->BRR, GPIO_PIN_3);
}

TEST(PinInterrupts, EncoderAndWakeLinesAreRoutedToPortBOnBothEdges) {
  GPIO_InitTypeDef init{GPIO_PIN_0 | GPIO_PIN_1 | GPIO_PIN_5 | GPIO_PIN_6,
                        GPIO_MODE_IT_RISING_FALLING, GPIO_NOPULL, 0};
  HAL_GPIO_Init(GPIOB, &init);
  EXPECT_EQ(AFIO->EXTICR[0], 0x0011u) << "EXTI0, EXTI1 from port B";
  EXPECT_EQ(AFIO->EXTICR[1], 0x0110u) << "EXTI5, EXTI6 from port B";
  // Bits 0, 1, 5 and 6 give 0x63.
  EXPECT_EQ(EXTI->IMR, 0x63u);
  EXPECT_EQ(EXTI->RTSR, 0x63u);
  EXPECT_EQ(EXTI->FTSR, 0x63u);
}

TEST(PinInterrupts, DispatchClearsOnlyItsOwnPendingBitAndIgnoresIdleLines) {
  EXTI->PR = GPIO_PIN_5 | GPIO_PIN_6;
  HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_0);  // not pending: nothing happens
  HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_5);
  // PR is write-1-to-clear: the write must hold line 5 alone, or line 6 would be lost.
  EXPECT_EQ(EXTI->PR, GPIO_PIN_5);
  EXPECT_EQ(firmware_hooks::calls(), std::vector<std::string>{"HAL_GPIO_EXTI_Callback 0x0020"});
}

TEST(PinLevels, ChangesGoThroughOneBitSetResetWrite) {
  HAL_GPIO_WritePin(GPIOA, GPIO_PIN_0 | GPIO_PIN_8, GPIO_PIN_SET);
  // The low half of BSRR sets pins and the high half resets them, so resetting pin 7 below writes
  // 0x80 << 16.
  EXPECT_EQ(GPIOA->BSRR, 0x00000101u);
  HAL_GPIO_WritePin(GPIOB, GPIO_PIN_7, GPIO_PIN_RESET);
  EXPECT_EQ(GPIOB->BSRR, 0x00800000u);
  // Toggle depends on the latch: pin 7 is high and goes to the reset half, pin 8 is low and goes
  // to the set half, both in one write.
  GPIOB->ODR = GPIO_PIN_7;
  HAL_GPIO_TogglePin(GPIOB, GPIO_PIN_7 | GPIO_PIN_8);
  EXPECT_EQ(GPIOB->BSRR, (GPIO_PIN_7 << 16) | GPIO_PIN_8);
  GPIOB->IDR = GPIO_PIN_6;
  EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_6), GPIO_PIN_SET);
  EXPECT_EQ(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_5), GPIO_PIN_RESET);
}

TEST(DebugPort, SerialWireStaysAndJtagIsReleased) {
  // With all three bits preset, merely OR-ing in the new value would leave 0x07000000; the field
  // has to be cleared first to give 0x02000000.
  AFIO->MAPR = 0x07000000u;  // SWJ_CFG reads back undefined
  HAL_AFIO_RemapSWJ_NoJTAG();
  EXPECT_EQ(AFIO->MAPR, 0x02000000u);
}

}  // namespace
