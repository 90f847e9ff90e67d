// The platform seam: every chip operation the firmware uses, under the chip library's names.
//
// The firmware includes this header and nothing else of the platform. Two backends implement it:
// platform/stm32f103 (registers of the real chip) and platform/host (the virtual board). Handle
// records carry the configuration the firmware fills in; the peripheral instance types are opaque
// here and completed by each backend. Declarations are written from what the firmware needs, not
// copied from any vendor header.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------------------------
// Status and generic values
// ---------------------------------------------------------------------------------------------

typedef enum {
  HAL_OK = 0,
  HAL_ERROR = 1,
  HAL_BUSY = 2,
  HAL_TIMEOUT = 3,
} HAL_StatusTypeDef;

constexpr uint32_t DISABLE = 0;
constexpr uint32_t ENABLE = 1;

// ---------------------------------------------------------------------------------------------
// Peripheral instances (opaque; each backend completes the types and defines the instances)
// ---------------------------------------------------------------------------------------------

struct GPIO_TypeDef;
struct ADC_TypeDef;
struct DMA_Channel_TypeDef;
struct TIM_TypeDef;
struct SPI_TypeDef;
struct IWDG_TypeDef;
struct USART_TypeDef;

extern GPIO_TypeDef* const GPIOA;
extern GPIO_TypeDef* const GPIOB;
extern ADC_TypeDef* const ADC1;
extern ADC_TypeDef* const ADC2;
extern DMA_Channel_TypeDef* const DMA1_Channel1;
extern TIM_TypeDef* const TIM3;
extern TIM_TypeDef* const TIM4;
extern SPI_TypeDef* const SPI1;
extern IWDG_TypeDef* const IWDG;
extern USART_TypeDef* const USART3;

// ---------------------------------------------------------------------------------------------
// Interrupt numbers (exception number = IRQn + 16)
// ---------------------------------------------------------------------------------------------

typedef enum {
  NonMaskableInt_IRQn = -14,
  HardFault_IRQn = -13,
  MemoryManagement_IRQn = -12,
  BusFault_IRQn = -11,
  UsageFault_IRQn = -10,
  SVCall_IRQn = -5,
  DebugMonitor_IRQn = -4,
  PendSV_IRQn = -2,
  SysTick_IRQn = -1,
  EXTI0_IRQn = 6,
  EXTI1_IRQn = 7,
  DMA1_Channel1_IRQn = 11,
  EXTI9_5_IRQn = 23,
  TIM3_IRQn = 29,
  TIM4_IRQn = 30,
} IRQn_Type;

constexpr uint32_t NVIC_PRIORITYGROUP_4 = 0x00000003u;  // 4 bits pre-emption, 0 bits sub-priority

void HAL_NVIC_SetPriorityGrouping(uint32_t PriorityGroup);
void HAL_NVIC_SetPriority(IRQn_Type IRQn, uint32_t PreemptPriority, uint32_t SubPriority);
void HAL_NVIC_EnableIRQ(IRQn_Type IRQn);

// Mask and unmask every maskable interrupt (PRIMASK). Used around short read-modify-write steps
// on data shared with interrupt handlers.
void __disable_irq(void);
void __enable_irq(void);

// ---------------------------------------------------------------------------------------------
// Library init and the 1 ms tick
// ---------------------------------------------------------------------------------------------

// Prefetch on, priority grouping, provisional 1 ms tick, then calls HAL_MspInit().
HAL_StatusTypeDef HAL_Init(void);
void HAL_IncTick(void);
uint32_t HAL_GetTick(void);
// Waits at least Delay ms (interrupts keep running).
void HAL_Delay(uint32_t Delay);

// ---------------------------------------------------------------------------------------------
// Clocks (RCC), flash latency, SysTick
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t PLLState;
  uint32_t PLLSource;
  uint32_t PLLMUL;
} RCC_PLLInitTypeDef;

typedef struct {
  uint32_t OscillatorType;
  uint32_t HSEState;
  uint32_t HSEPredivValue;
  uint32_t LSEState;
  uint32_t HSIState;
  uint32_t HSICalibrationValue;
  uint32_t LSIState;
  RCC_PLLInitTypeDef PLL;
} RCC_OscInitTypeDef;

typedef struct {
  uint32_t ClockType;
  uint32_t SYSCLKSource;
  uint32_t AHBCLKDivider;
  uint32_t APB1CLKDivider;
  uint32_t APB2CLKDivider;
} RCC_ClkInitTypeDef;

typedef struct {
  uint32_t PeriphClockSelection;
  uint32_t RTCClockSelection;
  uint32_t AdcClockSelection;
  uint32_t UsbClockSelection;
} RCC_PeriphCLKInitTypeDef;

// Oscillator selection (bit set)
constexpr uint32_t RCC_OSCILLATORTYPE_NONE = 0x0u;
constexpr uint32_t RCC_OSCILLATORTYPE_HSE = 0x1u;
constexpr uint32_t RCC_OSCILLATORTYPE_HSI = 0x2u;
constexpr uint32_t RCC_OSCILLATORTYPE_LSE = 0x4u;
constexpr uint32_t RCC_OSCILLATORTYPE_LSI = 0x8u;

constexpr uint32_t RCC_HSE_OFF = 0u;
constexpr uint32_t RCC_HSE_ON = 1u;
constexpr uint32_t RCC_HSE_PREDIV_DIV1 = 0u;
constexpr uint32_t RCC_LSE_OFF = 0u;
constexpr uint32_t RCC_HSI_OFF = 0u;
constexpr uint32_t RCC_HSI_ON = 1u;
constexpr uint32_t RCC_HSICALIBRATION_DEFAULT = 16u;
constexpr uint32_t RCC_LSI_OFF = 0u;
constexpr uint32_t RCC_LSI_ON = 1u;

constexpr uint32_t RCC_PLL_NONE = 0u;
constexpr uint32_t RCC_PLL_OFF = 1u;
constexpr uint32_t RCC_PLL_ON = 2u;
constexpr uint32_t RCC_PLLSOURCE_HSI_DIV2 = 0u;
constexpr uint32_t RCC_PLLSOURCE_HSE = 1u;
// PLL multiplier: the factor itself (2..16)
constexpr uint32_t RCC_PLL_MUL2 = 2u;
constexpr uint32_t RCC_PLL_MUL4 = 4u;
constexpr uint32_t RCC_PLL_MUL6 = 6u;
constexpr uint32_t RCC_PLL_MUL8 = 8u;
constexpr uint32_t RCC_PLL_MUL9 = 9u;
constexpr uint32_t RCC_PLL_MUL12 = 12u;
constexpr uint32_t RCC_PLL_MUL16 = 16u;

// Bus clock selection (bit set)
constexpr uint32_t RCC_CLOCKTYPE_SYSCLK = 0x1u;
constexpr uint32_t RCC_CLOCKTYPE_HCLK = 0x2u;
constexpr uint32_t RCC_CLOCKTYPE_PCLK1 = 0x4u;
constexpr uint32_t RCC_CLOCKTYPE_PCLK2 = 0x8u;

constexpr uint32_t RCC_SYSCLKSOURCE_HSI = 0u;
constexpr uint32_t RCC_SYSCLKSOURCE_HSE = 1u;
constexpr uint32_t RCC_SYSCLKSOURCE_PLLCLK = 2u;

// Dividers: the division factor itself
constexpr uint32_t RCC_SYSCLK_DIV1 = 1u;
constexpr uint32_t RCC_SYSCLK_DIV2 = 2u;
constexpr uint32_t RCC_HCLK_DIV1 = 1u;
constexpr uint32_t RCC_HCLK_DIV2 = 2u;
constexpr uint32_t RCC_HCLK_DIV4 = 4u;

constexpr uint32_t RCC_PERIPHCLK_RTC = 0x1u;
constexpr uint32_t RCC_PERIPHCLK_ADC = 0x2u;
constexpr uint32_t RCC_PERIPHCLK_USB = 0x10u;
constexpr uint32_t RCC_ADCPCLK2_DIV2 = 2u;
constexpr uint32_t RCC_ADCPCLK2_DIV4 = 4u;
constexpr uint32_t RCC_ADCPCLK2_DIV6 = 6u;
constexpr uint32_t RCC_ADCPCLK2_DIV8 = 8u;

constexpr uint32_t FLASH_LATENCY_0 = 0u;
constexpr uint32_t FLASH_LATENCY_1 = 1u;
constexpr uint32_t FLASH_LATENCY_2 = 2u;

HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef* RCC_OscInitStruct);
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef* RCC_ClkInitStruct, uint32_t FLatency);
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef* PeriphClkInit);
uint32_t HAL_RCC_GetHCLKFreq(void);

constexpr uint32_t SYSTICK_CLKSOURCE_HCLK_DIV8 = 0u;
constexpr uint32_t SYSTICK_CLKSOURCE_HCLK = 4u;

// Reload = TicksNumb - 1; returns 0 on success, 1 if the reload does not fit 24 bits.
uint32_t HAL_SYSTICK_Config(uint32_t TicksNumb);
void HAL_SYSTICK_CLKSourceConfig(uint32_t CLKSource);
void HAL_SYSTICK_IRQHandler(void);

// Peripheral clock enables
enum RCC_Peripheral : uint32_t {
  RCC_PERIPH_AFIO,
  RCC_PERIPH_GPIOA,
  RCC_PERIPH_GPIOB,
  RCC_PERIPH_DMA1,
  RCC_PERIPH_ADC1,
  RCC_PERIPH_ADC2,
  RCC_PERIPH_SPI1,
  RCC_PERIPH_TIM3,
  RCC_PERIPH_TIM4,
  RCC_PERIPH_USART3,
};
void HAL_RCC_PeriphClockEnable(RCC_Peripheral peripheral);

#define __HAL_RCC_AFIO_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_AFIO)
#define __HAL_RCC_GPIOA_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_GPIOA)
#define __HAL_RCC_GPIOB_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_GPIOB)
#define __HAL_RCC_DMA1_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_DMA1)
#define __HAL_RCC_ADC1_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_ADC1)
#define __HAL_RCC_ADC2_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_ADC2)
#define __HAL_RCC_SPI1_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_SPI1)
#define __HAL_RCC_TIM3_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_TIM3)
#define __HAL_RCC_TIM4_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_TIM4)
#define __HAL_RCC_USART3_CLK_ENABLE() HAL_RCC_PeriphClockEnable(RCC_PERIPH_USART3)

// Debug port: serial-wire only, JTAG pins released.
void HAL_AFIO_RemapSWJ_NoJTAG(void);
#define __HAL_AFIO_REMAP_SWJ_NOJTAG() HAL_AFIO_RemapSWJ_NoJTAG()

// ---------------------------------------------------------------------------------------------
// GPIO and EXTI
// ---------------------------------------------------------------------------------------------

typedef enum {
  GPIO_PIN_RESET = 0,
  GPIO_PIN_SET = 1,
} GPIO_PinState;

constexpr uint16_t GPIO_PIN_0 = 0x0001u;
constexpr uint16_t GPIO_PIN_1 = 0x0002u;
constexpr uint16_t GPIO_PIN_2 = 0x0004u;
constexpr uint16_t GPIO_PIN_3 = 0x0008u;
constexpr uint16_t GPIO_PIN_4 = 0x0010u;
constexpr uint16_t GPIO_PIN_5 = 0x0020u;
constexpr uint16_t GPIO_PIN_6 = 0x0040u;
constexpr uint16_t GPIO_PIN_7 = 0x0080u;
constexpr uint16_t GPIO_PIN_8 = 0x0100u;
constexpr uint16_t GPIO_PIN_9 = 0x0200u;
constexpr uint16_t GPIO_PIN_10 = 0x0400u;
constexpr uint16_t GPIO_PIN_11 = 0x0800u;
constexpr uint16_t GPIO_PIN_12 = 0x1000u;
constexpr uint16_t GPIO_PIN_13 = 0x2000u;
constexpr uint16_t GPIO_PIN_14 = 0x4000u;
constexpr uint16_t GPIO_PIN_15 = 0x8000u;

typedef struct {
  uint32_t Pin;    // mask of GPIO_PIN_x
  uint32_t Mode;   // GPIO_MODE_x
  uint32_t Pull;   // GPIO_NOPULL / GPIO_PULLUP / GPIO_PULLDOWN
  uint32_t Speed;  // GPIO_SPEED_FREQ_x (outputs only)
} GPIO_InitTypeDef;

constexpr uint32_t GPIO_MODE_INPUT = 0u;
constexpr uint32_t GPIO_MODE_OUTPUT_PP = 1u;
constexpr uint32_t GPIO_MODE_OUTPUT_OD = 2u;
constexpr uint32_t GPIO_MODE_AF_PP = 3u;
constexpr uint32_t GPIO_MODE_AF_OD = 4u;
constexpr uint32_t GPIO_MODE_AF_INPUT = 5u;
constexpr uint32_t GPIO_MODE_ANALOG = 6u;
constexpr uint32_t GPIO_MODE_IT_RISING = 7u;
constexpr uint32_t GPIO_MODE_IT_FALLING = 8u;
constexpr uint32_t GPIO_MODE_IT_RISING_FALLING = 9u;

constexpr uint32_t GPIO_NOPULL = 0u;
constexpr uint32_t GPIO_PULLUP = 1u;
constexpr uint32_t GPIO_PULLDOWN = 2u;

constexpr uint32_t GPIO_SPEED_FREQ_LOW = 2u;     // 2 MHz
constexpr uint32_t GPIO_SPEED_FREQ_MEDIUM = 1u;  // 10 MHz
constexpr uint32_t GPIO_SPEED_FREQ_HIGH = 3u;    // 50 MHz

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init);
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState);
void HAL_GPIO_TogglePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin);
// Acts only if the EXTI line of GPIO_Pin is pending: clears it, then
// HAL_GPIO_EXTI_Callback(GPIO_Pin).
void HAL_GPIO_EXTI_IRQHandler(uint16_t GPIO_Pin);

// ---------------------------------------------------------------------------------------------
// DMA
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t Direction;
  uint32_t PeriphInc;
  uint32_t MemInc;
  uint32_t PeriphDataAlignment;
  uint32_t MemDataAlignment;
  uint32_t Mode;
  uint32_t Priority;
} DMA_InitTypeDef;

typedef struct {
  DMA_Channel_TypeDef* Instance;
  DMA_InitTypeDef Init;
  void* Parent;  // the ADC handle linked by __HAL_LINKDMA
} DMA_HandleTypeDef;

constexpr uint32_t DMA_PERIPH_TO_MEMORY = 0u;
constexpr uint32_t DMA_MEMORY_TO_PERIPH = 1u;
constexpr uint32_t DMA_PINC_DISABLE = 0u;
constexpr uint32_t DMA_PINC_ENABLE = 1u;
constexpr uint32_t DMA_MINC_DISABLE = 0u;
constexpr uint32_t DMA_MINC_ENABLE = 1u;
constexpr uint32_t DMA_PDATAALIGN_BYTE = 1u;
constexpr uint32_t DMA_PDATAALIGN_HALFWORD = 2u;
constexpr uint32_t DMA_PDATAALIGN_WORD = 4u;
constexpr uint32_t DMA_MDATAALIGN_BYTE = 1u;
constexpr uint32_t DMA_MDATAALIGN_HALFWORD = 2u;
constexpr uint32_t DMA_MDATAALIGN_WORD = 4u;
constexpr uint32_t DMA_NORMAL = 0u;
constexpr uint32_t DMA_CIRCULAR = 1u;
constexpr uint32_t DMA_PRIORITY_LOW = 0u;
constexpr uint32_t DMA_PRIORITY_MEDIUM = 1u;
constexpr uint32_t DMA_PRIORITY_HIGH = 2u;
constexpr uint32_t DMA_PRIORITY_VERY_HIGH = 3u;

// Links a peripheral handle and its DMA handle both ways.
#define __HAL_LINKDMA(handle, field, dma) \
  do {                                    \
    (handle)->field = &(dma);             \
    (dma).Parent = (handle);              \
  } while (0)

HAL_StatusTypeDef HAL_DMA_Init(DMA_HandleTypeDef* hdma);
// Dispatches half-transfer and transfer-complete of the channel to the linked ADC's callbacks.
void HAL_DMA_IRQHandler(DMA_HandleTypeDef* hdma);

// ---------------------------------------------------------------------------------------------
// ADC
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t DataAlign;
  uint32_t ScanConvMode;
  uint32_t ContinuousConvMode;
  uint32_t NbrOfConversion;
  uint32_t DiscontinuousConvMode;
  uint32_t NbrOfDiscConversion;
  uint32_t ExternalTrigConv;
} ADC_InitTypeDef;

typedef struct {
  ADC_TypeDef* Instance;
  ADC_InitTypeDef Init;
  DMA_HandleTypeDef* DMA_Handle;
  volatile uint32_t State;
  volatile uint32_t ErrorCode;
} ADC_HandleTypeDef;

typedef struct {
  uint32_t Channel;
  uint32_t Rank;
  uint32_t SamplingTime;
} ADC_ChannelConfTypeDef;

typedef struct {
  uint32_t Mode;
} ADC_MultiModeTypeDef;

constexpr uint32_t ADC_DATAALIGN_RIGHT = 0u;
constexpr uint32_t ADC_DATAALIGN_LEFT = 1u;
constexpr uint32_t ADC_SCAN_DISABLE = 0u;
constexpr uint32_t ADC_SCAN_ENABLE = 1u;
constexpr uint32_t ADC_SOFTWARE_START = 0xFFFFFFFFu;

constexpr uint32_t ADC_CHANNEL_0 = 0u;
constexpr uint32_t ADC_CHANNEL_1 = 1u;
constexpr uint32_t ADC_CHANNEL_2 = 2u;
constexpr uint32_t ADC_CHANNEL_3 = 3u;
constexpr uint32_t ADC_CHANNEL_4 = 4u;
constexpr uint32_t ADC_REGULAR_RANK_1 = 1u;
constexpr uint32_t ADC_REGULAR_RANK_2 = 2u;

// Sample time codes (SMPx field values of the reference manual)
constexpr uint32_t ADC_SAMPLETIME_1CYCLE_5 = 0u;
constexpr uint32_t ADC_SAMPLETIME_7CYCLES_5 = 1u;
constexpr uint32_t ADC_SAMPLETIME_13CYCLES_5 = 2u;
constexpr uint32_t ADC_SAMPLETIME_28CYCLES_5 = 3u;
constexpr uint32_t ADC_SAMPLETIME_41CYCLES_5 = 4u;
constexpr uint32_t ADC_SAMPLETIME_55CYCLES_5 = 5u;
constexpr uint32_t ADC_SAMPLETIME_71CYCLES_5 = 6u;
constexpr uint32_t ADC_SAMPLETIME_239CYCLES_5 = 7u;

// Dual-mode codes (DUALMOD field values of the reference manual)
constexpr uint32_t ADC_MODE_INDEPENDENT = 0u;
constexpr uint32_t ADC_DUALMODE_REGSIMULT = 6u;

HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef* hadc);  // calls HAL_ADC_MspInit(hadc)
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef* hadc, ADC_ChannelConfTypeDef* sConfig);
HAL_StatusTypeDef HAL_ADCEx_MultiModeConfigChannel(ADC_HandleTypeDef* hadc,
                                                   ADC_MultiModeTypeDef* multimode);
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(ADC_HandleTypeDef* hadc);
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef* hadc);
// Starts the master of the pair with a circular DMA transfer of Length words into pData; every
// word carries the master's result in bits 0-15 and the slave's in bits 16-31.
HAL_StatusTypeDef HAL_ADCEx_MultiModeStart_DMA(ADC_HandleTypeDef* hadc, uint32_t* pData,
                                               uint32_t Length);

// ---------------------------------------------------------------------------------------------
// Timers: time base with update interrupt (TIM3) and PWM (TIM4 channel 3)
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t Prescaler;
  uint32_t CounterMode;
  uint32_t Period;
  uint32_t ClockDivision;
  uint32_t RepetitionCounter;
  uint32_t AutoReloadPreload;
} TIM_Base_InitTypeDef;

typedef struct {
  TIM_TypeDef* Instance;
  TIM_Base_InitTypeDef Init;
  volatile uint32_t State;
} TIM_HandleTypeDef;

typedef struct {
  uint32_t ClockSource;
  uint32_t ClockPolarity;
  uint32_t ClockPrescaler;
  uint32_t ClockFilter;
} TIM_ClockConfigTypeDef;

typedef struct {
  uint32_t MasterOutputTrigger;
  uint32_t MasterSlaveMode;
} TIM_MasterConfigTypeDef;

typedef struct {
  uint32_t OCMode;
  uint32_t Pulse;
  uint32_t OCPolarity;
  uint32_t OCNPolarity;
  uint32_t OCFastMode;
  uint32_t OCIdleState;
  uint32_t OCNIdleState;
} TIM_OC_InitTypeDef;

constexpr uint32_t TIM_COUNTERMODE_UP = 0u;
constexpr uint32_t TIM_CLOCKDIVISION_DIV1 = 0u;
constexpr uint32_t TIM_AUTORELOAD_PRELOAD_DISABLE = 0u;
constexpr uint32_t TIM_AUTORELOAD_PRELOAD_ENABLE = 1u;
constexpr uint32_t TIM_CLOCKSOURCE_INTERNAL = 0u;
constexpr uint32_t TIM_TRGO_RESET = 0u;
constexpr uint32_t TIM_MASTERSLAVEMODE_DISABLE = 0u;
// Output-compare mode codes (OCxM field values of the reference manual)
constexpr uint32_t TIM_OCMODE_TIMING = 0u;
constexpr uint32_t TIM_OCMODE_PWM1 = 6u;
constexpr uint32_t TIM_OCMODE_PWM2 = 7u;
constexpr uint32_t TIM_OCPOLARITY_HIGH = 0u;
constexpr uint32_t TIM_OCPOLARITY_LOW = 1u;
constexpr uint32_t TIM_OCNPOLARITY_HIGH = 0u;
constexpr uint32_t TIM_OCFAST_DISABLE = 0u;
constexpr uint32_t TIM_OCIDLESTATE_RESET = 0u;
constexpr uint32_t TIM_OCNIDLESTATE_RESET = 0u;

constexpr uint32_t TIM_CHANNEL_1 = 0x0u;
constexpr uint32_t TIM_CHANNEL_2 = 0x4u;
constexpr uint32_t TIM_CHANNEL_3 = 0x8u;
constexpr uint32_t TIM_CHANNEL_4 = 0xCu;

HAL_StatusTypeDef HAL_TIM_Base_Init(TIM_HandleTypeDef* htim);  // calls HAL_TIM_Base_MspInit(htim)
HAL_StatusTypeDef HAL_TIM_ConfigClockSource(TIM_HandleTypeDef* htim,
                                            TIM_ClockConfigTypeDef* sClockSourceConfig);
HAL_StatusTypeDef HAL_TIM_PWM_Init(TIM_HandleTypeDef* htim);
HAL_StatusTypeDef HAL_TIM_PWM_ConfigChannel(TIM_HandleTypeDef* htim, TIM_OC_InitTypeDef* sConfig,
                                            uint32_t Channel);
HAL_StatusTypeDef HAL_TIMEx_MasterConfigSynchronization(TIM_HandleTypeDef* htim,
                                                        TIM_MasterConfigTypeDef* sMasterConfig);
HAL_StatusTypeDef HAL_TIM_Base_Start_IT(TIM_HandleTypeDef* htim);
// Clears the pending update flag and calls HAL_TIM_PeriodElapsedCallback(htim).
void HAL_TIM_IRQHandler(TIM_HandleTypeDef* htim);
// Start and stop take effect at once; repeating either is harmless.
HAL_StatusTypeDef HAL_TIM_PWM_Start(TIM_HandleTypeDef* htim, uint32_t Channel);
HAL_StatusTypeDef HAL_TIM_PWM_Stop(TIM_HandleTypeDef* htim, uint32_t Channel);
// Writes the channel's compare register directly (no state change, no check).
void HAL_TIM_SetCompare(TIM_HandleTypeDef* htim, uint32_t Channel, uint32_t Compare);
#define __HAL_TIM_SET_COMPARE(htim, channel, compare) \
  HAL_TIM_SetCompare((htim), (channel), (compare))

// ---------------------------------------------------------------------------------------------
// SPI (display)
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t Mode;
  uint32_t Direction;
  uint32_t DataSize;
  uint32_t CLKPolarity;
  uint32_t CLKPhase;
  uint32_t NSS;
  uint32_t BaudRatePrescaler;
  uint32_t FirstBit;
  uint32_t TIMode;
  uint32_t CRCCalculation;
  uint32_t CRCPolynomial;
} SPI_InitTypeDef;

typedef struct {
  SPI_TypeDef* Instance;
  SPI_InitTypeDef Init;
  volatile uint32_t State;
} SPI_HandleTypeDef;

constexpr uint32_t SPI_MODE_SLAVE = 0u;
constexpr uint32_t SPI_MODE_MASTER = 1u;
constexpr uint32_t SPI_DIRECTION_2LINES = 0u;
constexpr uint32_t SPI_DIRECTION_1LINE = 1u;
constexpr uint32_t SPI_DATASIZE_8BIT = 0u;
constexpr uint32_t SPI_DATASIZE_16BIT = 1u;
constexpr uint32_t SPI_POLARITY_LOW = 0u;
constexpr uint32_t SPI_POLARITY_HIGH = 1u;
constexpr uint32_t SPI_PHASE_1EDGE = 0u;
constexpr uint32_t SPI_PHASE_2EDGE = 1u;
constexpr uint32_t SPI_NSS_SOFT = 1u;
constexpr uint32_t SPI_NSS_HARD_OUTPUT = 2u;
// Baud-rate prescaler: the division factor of PCLK2 itself (2..256)
constexpr uint32_t SPI_BAUDRATEPRESCALER_2 = 2u;
constexpr uint32_t SPI_BAUDRATEPRESCALER_4 = 4u;
constexpr uint32_t SPI_BAUDRATEPRESCALER_8 = 8u;
constexpr uint32_t SPI_BAUDRATEPRESCALER_16 = 16u;
constexpr uint32_t SPI_FIRSTBIT_MSB = 0u;
constexpr uint32_t SPI_FIRSTBIT_LSB = 1u;
constexpr uint32_t SPI_TIMODE_DISABLE = 0u;
constexpr uint32_t SPI_CRCCALCULATION_DISABLE = 0u;

HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef* hspi);  // calls HAL_SPI_MspInit(hspi)
// Blocking transmit of Size bytes; gives up after Timeout ms.
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef* hspi, uint8_t* pData, uint16_t Size,
                                   uint32_t Timeout);

// ---------------------------------------------------------------------------------------------
// Flash (settings page)
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t TypeErase;
  uint32_t Banks;
  uint32_t PageAddress;
  uint32_t NbPages;
} FLASH_EraseInitTypeDef;

constexpr uint32_t FLASH_TYPEERASE_PAGES = 0u;
constexpr uint32_t FLASH_TYPEERASE_MASSERASE = 2u;
constexpr uint32_t FLASH_BANK_1 = 1u;
constexpr uint32_t FLASH_TYPEPROGRAM_HALFWORD = 1u;
constexpr uint32_t FLASH_TYPEPROGRAM_WORD = 2u;
constexpr uint32_t FLASH_TYPEPROGRAM_DOUBLEWORD = 3u;
constexpr uint32_t FLASH_PAGE_SIZE = 1024u;

HAL_StatusTypeDef HAL_FLASH_Unlock(void);
HAL_StatusTypeDef HAL_FLASH_Lock(void);
// Erases NbPages pages from PageAddress; *PageError is 0xFFFFFFFF on success, else the failed page.
HAL_StatusTypeDef HAL_FLASHEx_Erase(FLASH_EraseInitTypeDef* pEraseInit, uint32_t* PageError);
HAL_StatusTypeDef HAL_FLASH_Program(uint32_t TypeProgram, uint32_t Address, uint64_t Data);

// The flash is memory-mapped on the chip; this gives the readable memory behind a flash address
// (on the chip simply the address itself). Reads of the settings page go through it.
const volatile uint8_t* platform_flashMemory(uint32_t Address);

// ---------------------------------------------------------------------------------------------
// Independent watchdog and serial port (configured, never used)
// ---------------------------------------------------------------------------------------------

typedef struct {
  uint32_t Prescaler;
  uint32_t Reload;
} IWDG_InitTypeDef;

typedef struct {
  IWDG_TypeDef* Instance;
  IWDG_InitTypeDef Init;
} IWDG_HandleTypeDef;

constexpr uint32_t IWDG_PRESCALER_4 = 0u;
constexpr uint32_t IWDG_PRESCALER_8 = 1u;
constexpr uint32_t IWDG_PRESCALER_16 = 2u;
constexpr uint32_t IWDG_PRESCALER_32 = 3u;
constexpr uint32_t IWDG_PRESCALER_64 = 4u;

// Writes prescaler and reload; does not start the watchdog.
HAL_StatusTypeDef HAL_IWDG_Init(IWDG_HandleTypeDef* hiwdg);

typedef struct {
  uint32_t BaudRate;
  uint32_t WordLength;
  uint32_t StopBits;
  uint32_t Parity;
  uint32_t Mode;
  uint32_t HwFlowCtl;
  uint32_t OverSampling;
} UART_InitTypeDef;

typedef struct {
  USART_TypeDef* Instance;
  UART_InitTypeDef Init;
} UART_HandleTypeDef;

constexpr uint32_t UART_WORDLENGTH_8B = 0u;
constexpr uint32_t UART_STOPBITS_1 = 0u;
constexpr uint32_t UART_PARITY_NONE = 0u;
constexpr uint32_t UART_MODE_TX_RX = 3u;
constexpr uint32_t UART_HWCONTROL_NONE = 0u;
constexpr uint32_t UART_OVERSAMPLING_16 = 0u;

HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef* huart);  // calls HAL_UART_MspInit(huart)

// ---------------------------------------------------------------------------------------------
// Halting
// ---------------------------------------------------------------------------------------------

// Never returns; interrupts keep running. The firmware's error handler ends here. The host
// backend records the halt (file and line) so that the virtual board can report it.
[[noreturn]] void platform_halt(const char* file, int line);

// ---------------------------------------------------------------------------------------------
// Provided by the firmware, called by the backends
// ---------------------------------------------------------------------------------------------

// Low-level set-up hooks, called from inside the matching init operation.
void HAL_MspInit(void);
void HAL_ADC_MspInit(ADC_HandleTypeDef* hadc);
void HAL_SPI_MspInit(SPI_HandleTypeDef* hspi);
void HAL_TIM_Base_MspInit(TIM_HandleTypeDef* htim_base);
void HAL_UART_MspInit(UART_HandleTypeDef* huart);

// Interrupt-context callbacks.
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim);
void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef* hadc);
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc);
void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin);

// Vector handlers (the interrupt vector table names).
void NMI_Handler(void);
void HardFault_Handler(void);
void MemManage_Handler(void);
void BusFault_Handler(void);
void UsageFault_Handler(void);
void SVC_Handler(void);
void DebugMon_Handler(void);
void PendSV_Handler(void);
void SysTick_Handler(void);
void EXTI0_IRQHandler(void);
void EXTI1_IRQHandler(void);
void DMA1_Channel1_IRQHandler(void);
void EXTI9_5_IRQHandler(void);
void TIM3_IRQHandler(void);
void TIM4_IRQHandler(void);
