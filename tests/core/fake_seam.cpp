// A scripted stand-in for the platform seam used by the control core's unit tests.
#include "fake_seam.h"

#include <cstdio>
#include <cstdlib>
#include <map>

#include "adc_global.h"
#include "main.h"
#include "settings.h"
#include "work_points.h"
#include "world/flash_page.h"

// Keeps a make-believe board in file-scope variables: a millisecond tick, pin levels, a heater
// PWM, an interrupt mask depth and the flash pages. The HAL functions called by the code under
// test and the fake:: functions called by the test work on the same variables, so a test sets the
// inputs, runs the module and reads back what it drove. Nothing here clears that state between
// tests, so a test must set what it relies on and compare counters with an earlier reading.
struct GPIO_TypeDef {
  char name;
};
struct TIM_TypeDef {
  int number;
};

namespace {
GPIO_TypeDef portA{'A'};
GPIO_TypeDef portB{'B'};
TIM_TypeDef tim4{4};

uint32_t now = 0;
// The key holds the whole mask, so a write to a mask of two pins is a separate entry that a read
// of either pin alone does not see.
std::map<std::pair<GPIO_TypeDef*, uint16_t>, bool> levels;
std::vector<fake::PinWrite> buzzerLog;
bool pwmOn = false;
uint32_t compare = 0;
int maskDepth = 0;
// The settings and backup pages follow the virtual board's NOR flash rules.
tipctl::world::FlashPage flash;
int erases = 0;    // successful erases of the settings page
int programs = 0;  // successful half-word programs

// Writes and toggles by the module pass through here, while setPin changes levels directly, so a
// level set by the test does not show up in the buzzer log.
void record(GPIO_TypeDef* port, uint16_t pinMask, bool high) {
  levels[{port, pinMask}] = high;
  if (port == BUZZER_GPIO_Port && pinMask == BUZZER_Pin) {
    buzzerLog.push_back({now, high});
  }
}
}  // namespace

GPIO_TypeDef* const GPIOA = &portA;
GPIO_TypeDef* const GPIOB = &portB;
TIM_TypeDef* const TIM4 = &tim4;
TIM_HandleTypeDef fakePwmTimer = {TIM4, {}, 0};

volatile adc_measures_t adc_measures[ADC_MEASURES_SETS];
volatile iron_temp_measure_state_t iron_temp_measure_state = iron_temp_measure_idle;
volatile uint16_t iron_temp_adc_avg = 0;

namespace fake {
void setTick(uint32_t ms) { now = ms; }
void advance(uint32_t ms) { now += ms; }
uint32_t tick() { return now; }
void setPin(GPIO_TypeDef* port, uint16_t pinMask, bool high) { levels[{port, pinMask}] = high; }
// operator[] adds a missing entry as false, so a pin nobody has set reads low.
bool pin(GPIO_TypeDef* port, uint16_t pinMask) { return levels[{port, pinMask}]; }
const std::vector<PinWrite>& buzzerWrites() { return buzzerLog; }
bool pwmRunning() { return pwmOn; }
uint32_t pwmCompare() { return compare; }
void fillAdcRing(uint16_t iron, uint16_t coldJunction) {
  for (auto& set : adc_measures) {
    set.iron = iron;
    set.cold_junction = coldJunction;
  }
}
int irqMaskDepth() { return maskDepth; }
uint8_t* flashPage() { return flash.image().data(); }
tipctl::world::FlashPage& flashPages() { return flash; }
int flashErases() { return erases; }
int flashPrograms() { return programs; }
void cutPowerAfter(int operations) {
  // Power comes back first, so each call starts a new count whatever an earlier one left; a
  // negative number stops there.
  flash.powerUp();
  if (operations >= 0) flash.cutPowerAfter(static_cast<uint32_t>(operations));
}
}  // namespace fake

HAL_StatusTypeDef HAL_FLASH_Unlock(void) {
  flash.unlock();
  return HAL_OK;
}
HAL_StatusTypeDef HAL_FLASH_Lock(void) {
  flash.lock();
  return HAL_OK;
}
HAL_StatusTypeDef HAL_FLASHEx_Erase(FLASH_EraseInitTypeDef* erase, uint32_t* pageError) {
  *pageError = 0xFFFFFFFFu;
  if (erase->NbPages != 1) return HAL_ERROR;
  if (flash.erase(erase->PageAddress) != tipctl::world::FlashPage::Result::Ok) return HAL_ERROR;
  // Erases of the backup page are left out, so a save that erases both pages still counts once.
  if (erase->PageAddress == FLASH_ADDR) ++erases;
  return HAL_OK;
}
HAL_StatusTypeDef HAL_FLASH_Program(uint32_t type, uint32_t address, uint64_t data) {
  if (type != FLASH_TYPEPROGRAM_HALFWORD) return HAL_ERROR;
  const auto result = flash.programHalfWord(address, static_cast<uint16_t>(data));
  if (result != tipctl::world::FlashPage::Result::Ok) return HAL_ERROR;
  ++programs;
  return HAL_OK;
}
const volatile uint8_t* platform_flashMemory(uint32_t address) { return flash.memory(address); }

uint32_t HAL_GetTick(void) { return now; }
// No board behind the stand-in: work costs no time, and the ring holds what fillAdcRing put there.
void platform_workBegins(platform_work_t) {}
void platform_readsSamples(uint32_t) {}
// Counts where the real instruction sets a flag, so a missing unmask shows as a depth other than
// 0.
void __disable_irq(void) { ++maskDepth; }
void __enable_irq(void) { --maskDepth; }

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* port, uint16_t pinMask) {
  return levels[{port, pinMask}] ? GPIO_PIN_SET : GPIO_PIN_RESET;
}
void HAL_GPIO_WritePin(GPIO_TypeDef* port, uint16_t pinMask, GPIO_PinState state) {
  record(port, pinMask, state == GPIO_PIN_SET);
}
void HAL_GPIO_TogglePin(GPIO_TypeDef* port, uint16_t pinMask) {
  record(port, pinMask, !levels[{port, pinMask}]);
}

HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef*, uint32_t) {
  pwmOn = true;
  return HAL_OK;
}
HAL_StatusTypeDef HAL_TIM_PWM_Stop(TIM_HandleTypeDef*, uint32_t) {
  pwmOn = false;
  return HAL_OK;
}
void HAL_TIM_SetCompare(TIM_HandleTypeDef*, uint32_t, uint32_t value) { compare = value; }

void _Error_Handler(const char* file, int line) {
  std::fprintf(stderr, "halted at %s:%d\n", file, line);
  std::abort();
}
