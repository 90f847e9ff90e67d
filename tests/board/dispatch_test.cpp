// Event order and interrupt dispatch: exception-number order, no nesting, PRIMASK, NVIC enable.
#include <vector>

#include "board_fixture.h"

namespace tipctl::sim::testing {
namespace {

TEST(EventQueue, OrdersByTimeThenExceptionNumberThenInsertion) {
  EventQueue queue;
  std::vector<int> order;
  // (time, exception number, tag): the tags come out sorted.
  const struct {
    uint64_t time;
    uint8_t exception;
    int tag;
  } events[] = {{20, 15, 5}, {10, 46, 3}, {10, 22, 1}, {10, 46, 4}, {10, 27, 2}, {5, 46, 0}};
  for (const auto& e : events)
    queue.schedule(e.time, e.exception, [&order, e] { order.push_back(e.tag); });
  while (!queue.empty()) queue.pop()();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

class Dispatch : public BoardTest {
 protected:
  // Every station vector records its exception number and checks that none runs inside another.
  void recordVectors() {
    for (uint8_t e :
         {exception::kSysTick, exception::kExti0, exception::kExti1, exception::kDma1Channel1,
          exception::kExti9_5, exception::kTim3, exception::kTim4}) {
      mcu.setVector(e, [this, e] {
        EXPECT_FALSE(running) << "exception " << int(e) << " nested";
        running = true;
        ran.push_back(e);
        if (onRun) onRun(e);
        running = false;
      });
    }
    for (IRQn_Type irq :
         {EXTI0_IRQn, EXTI1_IRQn, DMA1_Channel1_IRQn, EXTI9_5_IRQn, TIM3_IRQn, TIM4_IRQn})
      mcu.nvicEnable(irq);
  }

  std::vector<uint8_t> ran;
  bool running = false;
  std::function<void(uint8_t)> onRun;
};

TEST_F(Dispatch, SimultaneousInterruptsRunLowestExceptionNumberFirstOneAtATime) {
  recordVectors();
  ASSERT_EQ(mcu.sysTick().config(Rcc::kHsiHz / 1000), 0u);  // first tick at 1 ms
  for (uint8_t e : {exception::kTim4, exception::kExti9_5, exception::kExti0, exception::kTim3,
                    exception::kDma1Channel1, exception::kExti1})
    mcu.schedule(kMs, e, [this, e] { mcu.setPending(e); });
  // A handler that raises another interrupt does not get interrupted by it.
  onRun = [this](uint8_t e) {
    if (e == exception::kTim4) mcu.setPending(exception::kExti0);
  };
  mcu.advanceTo(kMs);
  EXPECT_EQ(ran, (std::vector<uint8_t>{15, 22, 23, 27, 39, 45, 46, 22}));
}

TEST_F(Dispatch, PrimaskDefersAndDisabledInterruptsWaitForTheirEnable) {
  recordVectors();
  mcu.setPrimask(true);
  mcu.setPending(exception::kExti0);
  mcu.advanceTo(kMs);
  EXPECT_TRUE(ran.empty());
  mcu.setPrimask(false);  // runs at once, before time moves on
  EXPECT_EQ(ran, (std::vector<uint8_t>{exception::kExti0}));
  EXPECT_EQ(mcu.now(), kMs);

  const uint8_t kExti2 = exception::of(static_cast<IRQn_Type>(8));
  mcu.setVector(kExti2, [this, kExti2] { ran.push_back(kExti2); });
  mcu.setPending(kExti2);
  mcu.advanceTo(2 * kMs);
  EXPECT_TRUE(mcu.isPending(kExti2));
  EXPECT_EQ(ran.size(), 1u);
  mcu.nvicEnable(static_cast<IRQn_Type>(8));
  EXPECT_EQ(ran.back(), kExti2);
}

TEST_F(Dispatch, AHandlerThatNeverClearsItsSourceIsAVisibleFault) {
  recordVectors();
  world.scheduleInput(world::pins::kButton, false, kMs);
  mcu.rcc().enableClock(RCC_PERIPH_GPIOB);
  mcu.rcc().enableClock(RCC_PERIPH_AFIO);
  mcu.gpio().init(Port::B, GPIO_InitTypeDef{GPIO_PIN_5, GPIO_MODE_IT_FALLING, GPIO_NOPULL, 0});
  // The recorder never clears EXTI line 5.
  EXPECT_EQ(runAsFirmware([this] { mcu.advanceTo(2 * kMs); }), FirmwareRunner::State::Faulted);
  EXPECT_TRUE(hasError("interrupt dispatch"));
}

}  // namespace
}  // namespace tipctl::sim::testing
