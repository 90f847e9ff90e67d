// GPIO inputs and EXTI: pending only on the configured edges; the library's dispatcher acts only
// on a pending line and clears it before the firmware's callback.
#include <vector>

#include "board_fixture.h"
#include "fake_firmware.h"
#include "host_binding.h"

namespace tipctl::sim::testing {
namespace {

class Exti : public BoardTest {
 protected:
  Exti() {
    clockAsStation();
    host::bind(&mcu);
    fake::reset();
  }
  ~Exti() override { host::bind(nullptr); }
};

TEST_F(Exti, LinePendsOnlyOnItsConfiguredEdges) {
  const struct {
    uint32_t mode;
    bool pendsOnFall;
    bool pendsOnRise;
  } cases[] = {{GPIO_MODE_IT_FALLING, true, false},
               {GPIO_MODE_IT_RISING, false, true},
               {GPIO_MODE_IT_RISING_FALLING, true, true},
               {GPIO_MODE_INPUT, false, false}};
  uint64_t t = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    GPIO_InitTypeDef pin{GPIO_PIN_0, c.mode, GPIO_NOPULL, 0};
    HAL_GPIO_Init(GPIOB, &pin);
    world.scheduleInput(world::pins::kKnobB, false, t += kMs);
    mcu.advanceTo(t);
    EXPECT_FALSE(HAL_GPIO_ReadPin(GPIOB, GPIO_PIN_0));
    EXPECT_EQ(mcu.gpio().extiPending(GPIO_PIN_0), c.pendsOnFall);
    mcu.gpio().extiClear(GPIO_PIN_0);
    world.scheduleInput(world::pins::kKnobB, true, t += kMs);
    mcu.advanceTo(t);
    EXPECT_EQ(mcu.gpio().extiPending(GPIO_PIN_0), c.pendsOnRise);
    mcu.gpio().extiClear(GPIO_PIN_0);
  }
}

TEST_F(Exti, DispatcherActsOnlyOnAPendingLineAndClearsItFirst) {
  GPIO_InitTypeDef pins{GPIO_PIN_5 | GPIO_PIN_6, GPIO_MODE_IT_RISING_FALLING, GPIO_NOPULL, 0};
  HAL_GPIO_Init(GPIOB, &pins);
  HAL_NVIC_EnableIRQ(EXTI9_5_IRQn);
  // The vector as the firmware has it: wake line first, then the button line.
  mcu.setVector(exception::kExti9_5, [] {
    HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_6);
    HAL_GPIO_EXTI_IRQHandler(GPIO_PIN_5);
  });
  fake::onExti = [this](uint16_t pin) {
    EXPECT_FALSE(mcu.gpio().extiPending(pin)) << "callback ran before the line was cleared";
  };
  world.setInHand(true, kMs);
  mcu.advanceTo(2 * kMs);
  EXPECT_EQ(fake::extiPins, (std::vector<uint16_t>{GPIO_PIN_6}));
  EXPECT_EQ(mcu.interruptsTaken(exception::kExti9_5), 1u);
}

TEST(HostBinding, ASeamCallWithNoBoardBoundStopsWithAMessage) {
  host::bind(nullptr);
  EXPECT_DEATH(HAL_GetTick(), "HAL_GetTick called with no virtual board bound");
}

}  // namespace
}  // namespace tipctl::sim::testing
