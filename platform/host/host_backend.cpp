// The platform seam on the PC: every operation forwards to the bound virtual MCU; the library's
// dispatchers (EXTI, DMA, timer) and init hooks call back into the firmware as on the chip.
#include <cstdio>
#include <cstdlib>

#include "host_binding.h"
#include "mcu/firmware_runner.h"
#include "mcu/virtual_mcu.h"
#include "stm32f1xx_hal.h"

using tipctl::sim::GeneralTimer;
using tipctl::sim::VirtualMcu;
using tipctl::world::Port;

// Peripheral instances: on the PC they only say which unit a handle refers to.
struct GPIO_TypeDef {
  // GPIO is told apart by port letter, not by number, so these handles go through hasPort() rather
  // than unit(), and the port is handed to the GPIO model with each pin call.
  Port port;
};
struct ADC_TypeDef {
  int number;
};
struct DMA_Channel_TypeDef {
  int number;
};
struct TIM_TypeDef {
  int number;
};
struct SPI_TypeDef {
  int number;
};
struct IWDG_TypeDef {
  int number;
};
struct USART_TypeDef {
  int number;
};

namespace {
// One static object stands for each peripheral the firmware can name. Handles hold the address of
// one of these, and the calls below turn it back into a port or number, for example &tim3 into 3.
GPIO_TypeDef gpioA{Port::A};
GPIO_TypeDef gpioB{Port::B};
ADC_TypeDef adc1{1};
ADC_TypeDef adc2{2};
DMA_Channel_TypeDef dma1Channel1{1};
TIM_TypeDef tim3{3};
TIM_TypeDef tim4{4};
SPI_TypeDef spi1{1};
IWDG_TypeDef iwdg{0};
USART_TypeDef usart3{3};

// Not owned, and null until bind() is called. Every seam call reaches the board through this one
// pointer, so rebinding redirects handles that the firmware has already set up.
VirtualMcu* boundMcu = nullptr;

// Common gate of the HAL calls: it stops the program when no board is bound, charges outstanding
// work, then hands out the board. `operation` is the caller's __func__, so the message names the
// HAL call the firmware made. Charging work moves the board's clock, so interrupt handlers may run
// inside this call, before the operation itself takes effect.
VirtualMcu& mcu(const char* operation) {
  if (!boundMcu) {
    std::fprintf(stderr, "tipctl host: %s called with no virtual board bound\n", operation);
    std::abort();
  }
  // The work the firmware did before this call takes its time first.
  tipctl::sim::FirmwareRunner::settleWork();
  return *boundMcu;
}

// Peripheral number of a handle's instance, or a recorded error for a foreign/missing one.
template <typename Instance>
int unit(const Instance* instance, const char* operation) {
  // The handle must be non-null; only its Instance is checked. The -1 matches no real unit, so
  // callers can test either `n < 0` or `!= 1` and catch the missing instance too. With a valid
  // instance the board is not touched here, so the caller still has to go through mcu() itself.
  if (!instance) {
    mcu(operation).error(operation, "handle without a peripheral instance");
    return -1;
  }
  return instance->number;
}

// Whether a GPIO handle names a port. A missing one (an interrupt of a firmware that halted
// before it set its pins up) is recorded, and its reads come back low: the chip would reach
// memory at the null pointer's offsets, the boot alias of the flash, where no port is.
bool hasPort(const GPIO_TypeDef* gpio, const char* operation) {
  if (gpio) return true;
  mcu(operation).error(operation, "no GPIO port");
  return false;
}

// The timer model behind a handle, or nullptr (an error is recorded) for a missing instance.
GeneralTimer* timerOf(const TIM_HandleTypeDef* htim, const char* operation) {
  // TIM3's handle gives 3 and so timer(3). With no instance, unit() has already recorded the error
  // under the HAL call's name, so callers only turn nullptr into HAL_ERROR or do nothing.
  const int n = unit(htim->Instance, operation);
  return n < 0 ? nullptr : mcu(operation).timer(n);
}
}  // namespace

// The pointers are const and initialised with addresses of static objects, so they are valid
// before any run-time initialisation, including that of firmware globals which copy them into
// handles.
GPIO_TypeDef* const GPIOA = &gpioA;
GPIO_TypeDef* const GPIOB = &gpioB;
ADC_TypeDef* const ADC1 = &adc1;
ADC_TypeDef* const ADC2 = &adc2;
DMA_Channel_TypeDef* const DMA1_Channel1 = &dma1Channel1;
TIM_TypeDef* const TIM3 = &tim3;
TIM_TypeDef* const TIM4 = &tim4;
SPI_TypeDef* const SPI1 = &spi1;
IWDG_TypeDef* const IWDG = &iwdg;
USART_TypeDef* const USART3 = &usart3;

namespace tipctl::host {

// Only the pointer is stored: the board must outlive the binding, so unbind with nullptr before
// destroying it. Vectors are not touched; installFirmwareVectors() is a separate step.
void bind(sim::VirtualMcu* m) { boundMcu = m; }
// Returns the raw pointer, with no abort and no settling of work, so that code able to run without
// a board can test for nullptr first.
sim::VirtualMcu* bound() { return boundMcu; }

// Works on the board passed in, bound or not. The handlers' own HAL calls still go to the bound
// board, so `m` has to be the bound one by the time an interrupt runs.
void installFirmwareVectors(sim::VirtualMcu& m) {
  namespace e = sim::exception;
  m.setVector(e::kSysTick, SysTick_Handler);
  m.setVector(e::kExti0, EXTI0_IRQHandler);
  m.setVector(e::kExti1, EXTI1_IRQHandler);
  m.setVector(e::kDma1Channel1, DMA1_Channel1_IRQHandler);
  m.setVector(e::kExti9_5, EXTI9_5_IRQHandler);
  m.setVector(e::kTim3, TIM3_IRQHandler);
  m.setVector(e::kTim4, TIM4_IRQHandler);
}

}  // namespace tipctl::host

// ------------------------------------------------------------------------------ NVIC, PRIMASK

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup) {
  mcu(__func__).nvicSetPriorityGrouping(PriorityGroup);
}
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority) {
  mcu(__func__).nvicSetPriority(IRQn, PreemptPriority, SubPriority);
}
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn) { mcu(__func__).nvicEnable(IRQn); }
// mcu() settles earlier work before the mask is set, so that work is charged with interrupts still
// in their previous state.
void __disable_irq(void) { mcu(__func__).setPrimask(true); }
// The mirror case: work done inside the critical section is charged while PRIMASK is still set,
// and only then is the mask lifted.
void __enable_irq(void) { mcu(__func__).setPrimask(false); }

// ------------------------------------------------------------------------------ init, tick

HAL_StatusTypeDef HAL_Init(void) {
  // The board's own initialisation comes before the firmware's hook. The hook runs whatever the
  // status is, and the status is passed on afterwards.
  const HAL_StatusTypeDef status = mcu(__func__).halInit();
  HAL_MspInit();
  return status;
}
void HAL_IncTick(void) { mcu(__func__).sysTick().incTick(); }
// Work announced before the call is settled first, so the tick returned already includes the time
// that work took.
uint32_t HAL_GetTick(void) { return mcu(__func__).sysTick().tick(); }
void HAL_Delay(uint32_t Delay) { mcu(__func__).sysTick().delayMs(Delay); }

// ------------------------------------------------------------------------------ RCC, SysTick

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct) {
  return mcu(__func__).rcc().oscConfig(*RCC_OscInitStruct);
}
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency) {
  return mcu(__func__).rcc().clockConfig(*RCC_ClkInitStruct, FLatency);
}
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit) {
  return mcu(__func__).rcc().periphClkConfig(*PeriphClkInit);
}
uint32_t HAL_RCC_GetHCLKFreq(void) { return mcu(__func__).rcc().hclkHz(); }
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb) {
  return mcu(__func__).sysTick().config(TicksNumb);
}
void HAL_SYSTICK_CLKSourceConfig(uint32_t CLKSource) {
  mcu(__func__).sysTick().clockSource(CLKSource);
}
// Nothing is forwarded: the call only checks that a board is bound and settles outstanding work.
void HAL_SYSTICK_IRQHandler(void) { mcu(__func__); }
void HAL_RCC_PeriphClockEnable(RCC_Peripheral peripheral) {
  mcu(__func__).rcc().enableClock(peripheral);
}
void HAL_AFIO_RemapSWJ_NoJTAG(void) { mcu(__func__).gpio().remapSwjNoJtag(); }

// ------------------------------------------------------------------------------ GPIO, EXTI

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init) {
  if (hasPort(GPIOx, __func__)) mcu(__func__).gpio().init(GPIOx->port, *GPIO_Init);
}
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  if (!hasPort(GPIOx, __func__)) return GPIO_PIN_RESET;
  return mcu(__func__).gpio().read(GPIOx->port, GPIO_Pin) ? GPIO_PIN_SET : GPIO_PIN_RESET;
}
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState) {
  if (hasPort(GPIOx, __func__))
    mcu(__func__).gpio().write(GPIOx->port, GPIO_Pin, PinState != GPIO_PIN_RESET);
}
void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin) {
  if (hasPort(GPIOx, __func__)) mcu(__func__).gpio().toggle(GPIOx->port, GPIO_Pin);
}
void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin) {
  VirtualMcu& m = mcu(__func__);
  // One vector can serve several lines, as EXTI9_5 does, so its handler may call this for a pin
  // that did not fire. Such a call ends here without a callback.
  if (!m.gpio().extiPending(GPIO_Pin)) return;
  // Cleared before the callback, so that a new edge arriving while the callback runs can set the
  // flag again. Clearing afterwards would wipe out that second edge.
  m.gpio().extiClear(GPIO_Pin);
  HAL_GPIO_EXTI_Callback(GPIO_Pin);
}

// ------------------------------------------------------------------------------ DMA

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma) {
  VirtualMcu& m = mcu(__func__);
  // Channel 1 is the only one accepted. A missing instance gives -1 and fails the same test, with
  // its error already recorded by unit().
  if (unit(hdma->Instance, __func__) != 1) return HAL_ERROR;
  return m.adc().dmaInit(hdma->Init);
}
void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma) {
  VirtualMcu& m = mcu(__func__);
  if (unit(hdma->Instance, __func__) != 1) return;
  // Both flags are taken in one step before any callback, so the decisions below rest on this copy
  // and not on what the board raises while a callback runs.
  const tipctl::sim::AdcDma::DmaFlags flags = m.adc().dmaTakeFlags();
  auto* adc = static_cast<ADC_HandleTypeDef*>(hdma->Parent);
  // Parent is the link back from the DMA handle to its ADC handle, and the callbacks need it. An
  // unlinked channel counts as an error only if a flag was raised; a call with nothing pending
  // returns quietly.
  if (!adc) {
    if (flags.halfTransfer || flags.transferComplete)
      m.error(__func__, "DMA channel not linked to an ADC handle");
    return;
  }
  // When both flags are set, the half-transfer callback comes first, in the order in which the two
  // halves of the ring were filled.
  if (flags.halfTransfer) HAL_ADC_ConvHalfCpltCallback(adc);
  if (flags.transferComplete) HAL_ADC_ConvCpltCallback(adc);
}

// ------------------------------------------------------------------------------ ADC

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc) {
  VirtualMcu& m = mcu(__func__);
  const int n = unit(hadc->Instance, __func__);
  if (n < 0) return HAL_ERROR;
  // The hook runs only for a handle that names a unit, and before the model is initialised, so
  // clocks and pins the firmware sets up there are in place when init() looks at the board.
  HAL_ADC_MspInit(hadc);
  return m.adc().init(n, hadc->Init);
}
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig) {
  const int n = unit(hadc->Instance, __func__);
  return n < 0 ? HAL_ERROR : mcu(__func__).adc().configChannel(n, *sConfig);
}
HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef* hadc,
                                                   ADC_MultiModeTypeDef* multimode) {
  const int n = unit(hadc->Instance, __func__);
  return n < 0 ? HAL_ERROR : mcu(__func__).adc().multiMode(n, *multimode);
}
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc) {
  const int n = unit(hadc->Instance, __func__);
  return n < 0 ? HAL_ERROR : mcu(__func__).adc().calibrate(n);
}
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc) {
  const int n = unit(hadc->Instance, __func__);
  return n < 0 ? HAL_ERROR : mcu(__func__).adc().start(n);
}
HAL_StatusTypeDef HAL_ADCEx_MultiModeStart_DMA(ADC_HandleTypeDef* hadc, uint32_t* pData,
                                               uint32_t Length) {
  VirtualMcu& m = mcu(__func__);
  const int n = unit(hadc->Instance, __func__);
  if (n < 0) return HAL_ERROR;
  const DMA_HandleTypeDef* dma = hadc->DMA_Handle;
  // HAL_DMA_IRQHandler finds the ADC handle through Parent, so a one-way link would lose the
  // callbacks or send them to another handle. A null DMA_Handle skips this test and reaches
  // startDualDma() as null.
  if (dma && dma->Parent != hadc) {
    m.error(__func__, "the DMA handle is not linked back to the ADC handle");
    return HAL_ERROR;
  }
  return m.adc().startDualDma(n, dma, pData, Length);
}

// ------------------------------------------------------------------------------ timers

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim) {
  GeneralTimer* t = timerOf(htim, __func__);
  if (!t) return HAL_ERROR;
  // Called after the instance check and before baseInit(), the same order as in HAL_ADC_Init.
  // HAL_TIM_PWM_Init below calls no such hook.
  HAL_TIM_Base_MspInit(htim);
  return t->baseInit(htim->Init);
}
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim,
                                            TIM_ClockConfigTypeDef* sClockSourceConfig) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->clockSource(*sClockSourceConfig) : HAL_ERROR;
}
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->pwmInit(htim->Init) : HAL_ERROR;
}
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->pwmConfigChannel(*sConfig, Channel) : HAL_ERROR;
}
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        TIM_MasterConfigTypeDef* sMasterConfig) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->masterConfig(*sMasterConfig) : HAL_ERROR;
}
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->baseStartIt() : HAL_ERROR;
}
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim) {
  GeneralTimer* t = timerOf(htim, __func__);
  // takeUpdate() is asked only when the timer exists, and the callback follows only if it reports
  // an update. TIM3 and TIM4 share this callback, so the firmware has to tell them apart by the
  // handle.
  if (t && t->takeUpdate()) HAL_TIM_PeriodElapsedCallback(htim);
}
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->pwmStart(Channel) : HAL_ERROR;
}
HAL_StatusTypeDef HAL_TIM_PWM_Stop(TIM_HandleTypeDef* htim, uint32_t Channel) {
  GeneralTimer* t = timerOf(htim, __func__);
  return t ? t->pwmStop(Channel) : HAL_ERROR;
}
void HAL_TIM_SetCompare(TIM_HandleTypeDef* htim, uint32_t Channel, uint32_t Compare) {
  GeneralTimer* t = timerOf(htim, __func__);
  // There is no status to return, so a handle without an instance leaves the recorded error as its
  // only trace.
  if (t) t->setCompare(Channel, Compare);
}

// ------------------------------------------------------------------------------ SPI

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi) {
  VirtualMcu& m = mcu(__func__);
  if (unit(hspi->Instance, __func__) != 1) return HAL_ERROR;
  HAL_SPI_MspInit(hspi);
  return m.spi().init(hspi->Init);
}
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout) {
  // SPI1 is the only unit accepted, and the check comes before any data is looked at.
  if (unit(hspi->Instance, __func__) != 1) return HAL_ERROR;
  return mcu(__func__).spi().transmit(pData, Size, Timeout);
}

// ------------------------------------------------------------------------------ flash

HAL_StatusTypeDef HAL_FLASH_Unlock(void) { return mcu(__func__).flashInterface().unlock(); }
HAL_StatusTypeDef HAL_FLASH_Lock(void) { return mcu(__func__).flashInterface().lock(); }
HAL_StatusTypeDef HAL_FLASHEx_Erase(FLASH_EraseInitTypeDef* pEraseInit, uint32_t* PageError) {
  return mcu(__func__).flashInterface().erase(*pEraseInit, PageError);
}
HAL_StatusTypeDef HAL_FLASH_Program(uint32_t TypeProgram, uint32_t Address, uint64_t Data) {
  return mcu(__func__).flashInterface().program(TypeProgram, Address, Data);
}
// A chip flash address means nothing in the PC's memory, so firmware must read flash through the
// pointer returned here and not cast the address itself. Work is settled at this call, not at
// later reads through the pointer.
const volatile uint8_t* platform_flashMemory(uint32_t Address) {
  return mcu(__func__).flashInterface().memory(Address);
}

// ------------------------------------------------------------------------------ IWDG, UART, halt

HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg) {
  // Only Init is forwarded. The handle's Instance is not examined, so a missing one records no
  // error here.
  return mcu(__func__).iwdgInit(hiwdg->Init);
}
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart) {
  VirtualMcu& m = mcu(__func__);
  // USART3 is the only unit accepted; any other handle is refused before its MspInit hook can run.
  if (unit(huart->Instance, __func__) != 3) return HAL_ERROR;
  HAL_UART_MspInit(huart);
  return m.uartInit(huart->Init);
}
// Passing through mcu() charges the work done before the halt, so the board stops at the time the
// firmware had really reached.
void platform_halt(const char* file, int line) { mcu(__func__).haltFirmware(file, line); }
