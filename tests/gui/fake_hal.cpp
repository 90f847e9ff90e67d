// A recording stand-in for the chip operations the display driver uses, with an SSD1306 panel
// on the bus, the error handler and a malloc failure switch (linked with --wrap=malloc).
#include "fake_hal.h"

#include <cstdio>
#include <cstdlib>

#include "main.h"
#include "work_points.h"

struct GPIO_TypeDef {
  char name;
};

namespace {
GPIO_TypeDef portA{'A'};
GPIO_TypeDef portB{'B'};
int allocationsLeft = -1;  // negative: no limit
int allocationsMade = 0;
}  // namespace

GPIO_TypeDef* const GPIOA = &portA;
GPIO_TypeDef* const GPIOB = &portB;

namespace tipctl::gui_test {

Bus& bus() {
  static Bus instance;
  return instance;
}

std::vector<uint8_t> Bus::commands() const {
  std::vector<uint8_t> out;
  for (const SpiByte& b : bytes) {
    if (!b.csHigh && !b.dcHigh) out.push_back(b.value);
  }
  return out;
}

std::vector<uint8_t> Bus::data() const {
  std::vector<uint8_t> out;
  for (const SpiByte& b : bytes) {
    if (!b.csHigh && b.dcHigh) out.push_back(b.value);
  }
  return out;
}

void failAllocationsAfter(int count) { allocationsLeft = count; }
void allowAllocations() { allocationsLeft = -1; }
int allocationCount() { return allocationsMade; }

}  // namespace tipctl::gui_test

using tipctl::gui_test::bus;

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  const bool high = PinState == GPIO_PIN_SET;
  if (GPIOx == OLED_CS_GPIO_Port && GPIO_Pin == OLED_CS_Pin) {
    bus().cs = high;
    bus().log.push_back(high ? "CS1" : "CS0");
  } else if (GPIOx == OLED_DC_GPIO_Port && GPIO_Pin == OLED_DC_Pin) {
    bus().dc = high;
    bus().log.push_back(high ? "DC1" : "DC0");
  } else if (GPIOx == OLED_RST_GPIO_Port && GPIO_Pin == OLED_RST_Pin) {
    bus().log.push_back(high ? "RST1" : "RST0");
    if (!high) bus().panel.reset();
  } else {
    bus().log.push_back("PIN?");
  }
}

HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef*, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout) {
  bus().log.push_back("TX" + std::to_string(Size));
  bus().timeouts.push_back(Timeout);
  for (uint16_t i = 0; i < Size; ++i) {
    bus().bytes.push_back({pData[i], bus().dc, bus().cs});
    bus().panel.onSpiByte(pData[i], bus().dc, bus().cs);
  }
  return HAL_OK;
}

void HAL_Delay(uint32_t Delay) { bus().log.push_back("D" + std::to_string(Delay)); }

// No board behind the stand-in: drawing costs no time.
void platform_workBegins(platform_work_t) {}
void platform_readsSamples(uint32_t) {}

// Halts as the station would, visibly to a death test: the position goes to stderr.
void _Error_Handler(const char* file, int line) {
  std::fprintf(stderr, "halted at %s:%d\n", file, line);
  std::_Exit(3);
}

// The compiler may turn malloc followed by zeroing into calloc, so both are wrapped.
extern "C" void* __real_malloc(size_t size);
extern "C" void* __real_calloc(size_t count, size_t size);

namespace {
bool allocationAllowed() {
  ++allocationsMade;
  if (allocationsLeft == 0) return false;
  if (allocationsLeft > 0) --allocationsLeft;
  return true;
}
}  // namespace

extern "C" void* __wrap_malloc(size_t size) {
  return allocationAllowed() ? __real_malloc(size) : nullptr;
}

extern "C" void* __wrap_calloc(size_t count, size_t size) {
  return allocationAllowed() ? __real_calloc(count, size) : nullptr;
}
