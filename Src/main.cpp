// Start-up, the main loop and the heater-off sampling sequence that feeds it.
#include "main.h"

#include "adc_global.h"
#include "buzzer.h"
#include "debug_screen.h"
#include "gui.h"
#include "heater_fault_screen.h"
#include "heater_gate.h"
#include "heater_guard.h"
#include "iron.h"
#include "oled.h"
#include "pid.h"
#include "pin_setup.h"
#include "rotary_encoder.h"
#include "settings.h"
#include "ssd1306.h"
#include "tempsensors.h"
#include "ugui.h"
#include "work_points.h"

ADC_HandleTypeDef hadc1;
ADC_HandleTypeDef hadc2;
DMA_HandleTypeDef hdma_adc1;
IWDG_HandleTypeDef hiwdg;
SPI_HandleTypeDef hspi1;
TIM_HandleTypeDef pwm_tim4;
TIM_HandleTypeDef temp_measure_tim3;
UART_HandleTypeDef huart3;
TIM_OC_InitTypeDef sConfigOC;
RE_State_t RE1_Data;

namespace {

// A transfer-complete event starts heater-off data only once the tick has moved by more than
// this many ms since the PWM was stopped; with 0 any advance of the tick will do.
constexpr uint32_t ADC_MEASURE_DELAY = 0;
// The wake input must stay low for more than this before the user counts as inactive.
constexpr uint32_t NO_ACTIVITY_DELAY_MS = 500;
// The user interface runs when more than this has passed since the end of the previous pass.
constexpr uint32_t UI_PERIOD_MS = 200;

constexpr uint16_t DISPLAY_WIDTH = 128;
constexpr uint16_t DISPLAY_HEIGHT = 64;

// Timer and PWM configuration: TIM4 counts 48 MHz / 17 over 1501 counts (about 1881 Hz);
// TIM3 updates every 11 counts of 48 MHz / 6001 (about 1.375 ms).
constexpr uint32_t PWM_TIM4_PRESCALER = 16;
constexpr uint32_t PWM_TIM4_PERIOD = 1500;
constexpr uint32_t PWM_TIM4_INITIAL_PULSE = 750;
constexpr uint32_t MEASURE_TIM3_PRESCALER = 6000;
constexpr uint32_t MEASURE_TIM3_PERIOD = 10;
constexpr uint32_t IWDG_RELOAD = 4095;
constexpr uint32_t USART3_BAUD_RATE = 115200;
constexpr uint32_t SPI_CRC_POLYNOMIAL = 10;
constexpr uint32_t TICKS_PER_SECOND = 1000;

uint8_t activity = 1;
uint32_t pwmStoppedSince = 0;
uint8_t startOfNoActivity = 0;
uint32_t startOfNoActivityTime = 0;

// State of the transfer-complete callback's rolling average.
uint16_t ironTempADCRollingAverage[ADC_MEASURES_SETS] = {};
uint8_t rindex = 0;
uint8_t doOnce = 1;

UG_GUI gui;
uint32_t lastTimeDisplay = 0;

void SystemClock_Config(void) {
  RCC_OscInitTypeDef oscillators{};
  oscillators.OscillatorType = RCC_OSCILLATORTYPE_HSI | RCC_OSCILLATORTYPE_LSI;
  oscillators.HSIState = RCC_HSI_ON;
  oscillators.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
  oscillators.LSIState = RCC_LSI_ON;
  oscillators.PLL.PLLState = RCC_PLL_ON;
  oscillators.PLL.PLLSource = RCC_PLLSOURCE_HSI_DIV2;  // 4 MHz
  oscillators.PLL.PLLMUL = RCC_PLL_MUL12;              // 48 MHz
  if (HAL_RCC_OscConfig(&oscillators) != HAL_OK) {
    Error_Handler();
  }

  RCC_ClkInitTypeDef clocks{};
  clocks.ClockType =
      RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
  clocks.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
  clocks.AHBCLKDivider = RCC_SYSCLK_DIV1;  // HCLK 48 MHz
  clocks.APB1CLKDivider = RCC_HCLK_DIV2;   // 24 MHz; TIM3 and TIM4 count at 48 MHz
  clocks.APB2CLKDivider = RCC_HCLK_DIV1;   // 48 MHz
  if (HAL_RCC_ClockConfig(&clocks, FLASH_LATENCY_1) != HAL_OK) {
    Error_Handler();
  }

  RCC_PeriphCLKInitTypeDef peripheralClocks{};
  peripheralClocks.PeriphClockSelection = RCC_PERIPHCLK_ADC;
  peripheralClocks.AdcClockSelection = RCC_ADCPCLK2_DIV6;  // 8 MHz
  if (HAL_RCCEx_PeriphCLKConfig(&peripheralClocks) != HAL_OK) {
    Error_Handler();
  }

  HAL_SYSTICK_Config(HAL_RCC_GetHCLKFreq() / TICKS_PER_SECOND);
  HAL_SYSTICK_CLKSourceConfig(SYSTICK_CLKSOURCE_HCLK);
  HAL_NVIC_SetPriority(SysTick_IRQn, 0, 0);
}

void MX_GPIO_Init(void) {
  __HAL_RCC_GPIOA_CLK_ENABLE();
  __HAL_RCC_GPIOB_CLK_ENABLE();

  HAL_GPIO_WritePin(GPIOA, OLED_CS_Pin | OLED_DC_Pin | OLED_RST_Pin, GPIO_PIN_SET);
  HAL_GPIO_WritePin(GPIOB, BUZZER_Pin | PWM_CONTROL_Pin, GPIO_PIN_RESET);

  configurePins(GPIOA, OLED_CS_Pin | OLED_DC_Pin | OLED_RST_Pin, GPIO_MODE_OUTPUT_PP,
                GPIO_SPEED_FREQ_LOW);
  configurePins(GPIOB, ROT_ENC_R_Pin | ROT_ENC_L_Pin | ROT_ENC_BUTTON_GPIO_Pin | WAKE_Pin,
                GPIO_MODE_IT_RISING_FALLING, GPIO_SPEED_FREQ_LOW);
  configurePins(GPIOB, BUZZER_Pin, GPIO_MODE_OUTPUT_PP, GPIO_SPEED_FREQ_LOW);

  enableInterrupt(EXTI0_IRQn);
  enableInterrupt(EXTI1_IRQn);
  enableInterrupt(EXTI9_5_IRQn);
}

void MX_DMA_Init(void) {
  __HAL_RCC_DMA1_CLK_ENABLE();
  enableInterrupt(DMA1_Channel1_IRQn);
}

void MX_SPI1_Init(void) {
  hspi1.Instance = SPI1;
  hspi1.Init.Mode = SPI_MODE_MASTER;
  hspi1.Init.Direction = SPI_DIRECTION_1LINE;
  hspi1.Init.DataSize = SPI_DATASIZE_8BIT;
  hspi1.Init.CLKPolarity = SPI_POLARITY_LOW;
  hspi1.Init.CLKPhase = SPI_PHASE_1EDGE;
  hspi1.Init.NSS = SPI_NSS_SOFT;
  hspi1.Init.BaudRatePrescaler = SPI_BAUDRATEPRESCALER_8;  // 6 MHz
  hspi1.Init.FirstBit = SPI_FIRSTBIT_MSB;
  hspi1.Init.TIMode = SPI_TIMODE_DISABLE;
  hspi1.Init.CRCCalculation = SPI_CRCCALCULATION_DISABLE;
  hspi1.Init.CRCPolynomial = SPI_CRC_POLYNOMIAL;
  if (HAL_SPI_Init(&hspi1) != HAL_OK) {
    Error_Handler();
  }
}

// The watchdog is configured but never started, so a halt lasts until the power is cycled.
void MX_IWDG_Init(void) {
  hiwdg.Instance = IWDG;
  hiwdg.Init.Prescaler = IWDG_PRESCALER_32;
  hiwdg.Init.Reload = IWDG_RELOAD;
  if (HAL_IWDG_Init(&hiwdg) != HAL_OK) {
    Error_Handler();
  }
}

void initTimeBase(TIM_HandleTypeDef* htim, TIM_TypeDef* instance, uint32_t prescaler,
                  uint32_t period) {
  htim->Instance = instance;
  htim->Init.Prescaler = prescaler;
  htim->Init.CounterMode = TIM_COUNTERMODE_UP;
  htim->Init.Period = period;
  htim->Init.ClockDivision = TIM_CLOCKDIVISION_DIV1;
  if (HAL_TIM_Base_Init(htim) != HAL_OK) {
    Error_Handler();
  }

  TIM_ClockConfigTypeDef clockSource{};
  clockSource.ClockSource = TIM_CLOCKSOURCE_INTERNAL;
  if (HAL_TIM_ConfigClockSource(htim, &clockSource) != HAL_OK) {
    Error_Handler();
  }
}

void MX_TIM4_Init(void) {
  initTimeBase(&pwm_tim4, TIM4, PWM_TIM4_PRESCALER, PWM_TIM4_PERIOD);
  if (HAL_TIM_PWM_Init(&pwm_tim4) != HAL_OK) {
    Error_Handler();
  }

  sConfigOC.OCMode = TIM_OCMODE_PWM1;
  sConfigOC.Pulse = PWM_TIM4_INITIAL_PULSE;
  sConfigOC.OCPolarity = TIM_OCPOLARITY_HIGH;
  sConfigOC.OCFastMode = TIM_OCFAST_DISABLE;
  if (HAL_TIM_PWM_ConfigChannel(&pwm_tim4, &sConfigOC, TIM_CHANNEL_3) != HAL_OK) {
    Error_Handler();
  }

  HAL_TIM_MspPostInit(&pwm_tim4);
}

// Configured only: nothing in the firmware sends or receives on the serial port.
void MX_USART3_UART_Init(void) {
  huart3.Instance = USART3;
  huart3.Init.BaudRate = USART3_BAUD_RATE;
  huart3.Init.WordLength = UART_WORDLENGTH_8B;
  huart3.Init.StopBits = UART_STOPBITS_1;
  huart3.Init.Parity = UART_PARITY_NONE;
  huart3.Init.Mode = UART_MODE_TX_RX;
  huart3.Init.HwFlowCtl = UART_HWCONTROL_NONE;
  huart3.Init.OverSampling = UART_OVERSAMPLING_16;
  if (HAL_UART_Init(&huart3) != HAL_OK) {
    Error_Handler();
  }
}

void MX_TIM3_Init(void) {
  initTimeBase(&temp_measure_tim3, TIM3, MEASURE_TIM3_PRESCALER, MEASURE_TIM3_PERIOD);

  TIM_MasterConfigTypeDef master{};
  master.MasterOutputTrigger = TIM_TRGO_RESET;
  master.MasterSlaveMode = TIM_MASTERSLAVEMODE_DISABLE;
  if (HAL_TIMEx_MasterConfigSynchronization(&temp_measure_tim3, &master) != HAL_OK) {
    Error_Handler();
  }
}

// Self-calibration, ADC2 first. A failure is not fatal: it only sounds the alarm, and a failed
// ADC2 leaves ADC1 uncalibrated. Both good gives the start-up beep.
void calibrateAdcs(void) {
  if (HAL_ADCEx_Calibration_Start(&hadc2) != HAL_OK) {
    buzzer_alarm_start();
    return;
  }
  if (HAL_ADCEx_Calibration_Start(&hadc1) != HAL_OK) {
    buzzer_alarm_start();
    return;
  }
  buzzer_short_beep();
}

// Starts the conversions (ADC2 as slave first, then ADC1 with the DMA ring) and the measurement
// timer; from here on the sampling sequence runs in the background.
void startAcquisition(void) {
  if (HAL_ADC_Start(&hadc2) != HAL_OK) {
    buzzer_alarm_start();
    Error_Handler();
  }
  // Neither result is checked: a failure shows as measurements that never become ready. The DMA
  // is the ring's only writer.
  HAL_ADCEx_MultiModeStart_DMA(
      &hadc1, const_cast<uint32_t*>(reinterpret_cast<volatile uint32_t*>(adc_measures)),
      ADC_MEASURES_WORDS);
  HAL_TIM_Base_Start_IT(&temp_measure_tim3);
}

void startUserInterface(void) {
  ssd1306_init(&hspi1);
  UG_Init(&gui, pset, DISPLAY_WIDTH, DISPLAY_HEIGHT);
  guiInit();
  oled_init();
  oled_draw();
  UG_Update();
  update_display();
  RE_Init(&RE1_Data, GPIOB, ROT_ENC_L_Pin, GPIOB, ROT_ENC_R_Pin, GPIOB, ROT_ENC_BUTTON_GPIO_Pin);
  lastTimeDisplay = HAL_GetTick();
  // Ends the start-up beep; the buzzer state is cleared by the first user-interface pass.
  HAL_GPIO_WritePin(BUZZER_GPIO_Port, BUZZER_Pin, GPIO_PIN_RESET);
  setPWM_tim(&pwm_tim4);
}

void startController(void) {
  setContrast(systemSettings.contrast);
  currentBoostSettings = systemSettings.boost;
  currentSleepSettings = systemSettings.sleep;
  applyBoostSettings();
  applySleepSettings();
  setCurrentTip(systemSettings.currentTip);
  setupPIDFromStruct();
  ironInit(&pwm_tim4);
  buzzer_init();
  // With the iron resting in its stand the station starts asleep; in the hand it stays in
  // standby with the heater off until the user chooses.
  if (HAL_GPIO_ReadPin(WAKE_GPIO_Port, WAKE_Pin) == GPIO_PIN_RESET) {
    activity = 0;
    setCurrentMode(mode_sleep);
  }
}

// The wake input clears activity only once it has stayed low for more than 500 ms, counted from
// the first measurement at which it was seen low; any high reading restarts the count.
void updateActivity(void) {
  if (HAL_GPIO_ReadPin(WAKE_GPIO_Port, WAKE_Pin) == GPIO_PIN_SET) {
    activity = 1;
    startOfNoActivity = 0;
    return;
  }
  if (!startOfNoActivity) {
    startOfNoActivityTime = HAL_GetTick();
  }
  startOfNoActivity = 1;
  if (HAL_GetTick() - startOfNoActivityTime > NO_ACTIVITY_DELAY_MS) {
    activity = 0;
  }
}

void handleMeasurement(void) {
  readTipTemperatureCompensated(1);
  updateActivity();
  handleIron(activity);
  iron_temp_measure_state = iron_temp_measure_idle;  // allows the next request
}

// A latched heater fault replaces the screens: the knob is read (and its events dropped) but
// nothing the user does brings the heater back; only a power cycle does.
void runUserInterfacePass(void) {
  handle_buzzer();
  RE_Rotation_t event = RE_Get(&RE1_Data);
  const heater_fault_t fault = heaterGuardFault();
  if (fault != heater_fault_none) {
    heater_fault_screen_draw(fault);
  } else {
    oled_update();
    oled_processInput(event, &RE1_Data);
    oled_draw();
  }
  lastTimeDisplay = HAL_GetTick();
}

// Trimmed mean of the ten iron samples: the largest and the smallest are dropped and the other
// eight averaged by a shift.
uint16_t trimmedIronMean(void) {
  platform_readsSamples(IRON_ADC_CHANNEL);
  uint32_t sum = 0;
  uint16_t largest = 0;
  uint16_t smallest = UINT16_MAX;
  for (const volatile adc_measures_t& set : adc_measures) {
    const uint16_t value = set.iron;
    sum += value;
    if (value > largest) largest = value;
    if (value < smallest) smallest = value;
  }
  return static_cast<uint16_t>((sum - largest - smallest) >> 3);
}

// Adds one trimmed mean to the ten-entry window; the first one after start-up fills it.
void updateIronAverage(void) {
  const uint16_t mean = trimmedIronMean();
  if (doOnce) {
    for (uint16_t& slot : ironTempADCRollingAverage) slot = mean;
    doOnce = 0;
  } else {
    ironTempADCRollingAverage[rindex] = mean;
  }
  rindex = static_cast<uint8_t>((rindex + 1) % ADC_MEASURES_SETS);

  uint32_t sum = 0;
  for (uint16_t slot : ironTempADCRollingAverage) sum += slot;
  iron_temp_adc_avg = static_cast<uint16_t>(sum / ADC_MEASURES_SETS);
}

}  // namespace

void systemStartup(void) {
  HAL_Init();
  SystemClock_Config();
  MX_GPIO_Init();
  MX_DMA_Init();
  MX_ADC2_Init(&hadc2);
  MX_ADC1_Init(&hadc1);
  calibrateAdcs();
  MX_SPI1_Init();
  // Start-up's own work (the clocks, the run-time, the settings and the screens) counted as one
  // piece: before the sampling starts, so that its first request comes when it does.
  platform_workBegins(PLATFORM_WORK_STARTUP);
  MX_IWDG_Init();
  MX_TIM4_Init();
  // The sampling sequence holds the heater off from its first measurement on: the gate owns the
  // channel from here.
  heaterGateInit(&pwm_tim4);
  MX_USART3_UART_Init();
  MX_TIM3_Init();
  startAcquisition();
  restoreSettings();
  startUserInterface();
  // A measurement that completed while the display came up is stale: discard it.
  iron_temp_measure_state = iron_temp_measure_idle;
  startController();
}

uint8_t mainLoopPass(void) {
  uint8_t work = LOOP_PASS_IDLE;
  if (iron_temp_measure_state == iron_temp_measure_ready) {
    handleMeasurement();
    work |= LOOP_PASS_MEASUREMENT;
  }
  if (HAL_GetTick() - lastTimeDisplay > UI_PERIOD_MS) {
    runUserInterfacePass();
    work |= LOOP_PASS_UI;
  }
  return work;
}

// Sampling sequence, step 1: each TIM3 update requests a measurement when none is under way.
void HAL_TIM_PeriodElapsedCallback(TIM_HandleTypeDef* htim) {
  if (htim != &temp_measure_tim3) return;
  if (iron_temp_measure_state == iron_temp_measure_idle) {
    iron_temp_measure_state = iron_temp_measure_requested;
  }
}

// Sampling sequence, step 2: at the next half transfer the heater is switched off. Every ring half
// also counts the heater's drive.
void HAL_ADC_ConvHalfCpltCallback(ADC_HandleTypeDef* hadc) {
  if (hadc != &hadc1) return;
  heaterGateCountRingHalf();
  if (iron_temp_measure_state == iron_temp_measure_requested) {
    heaterGateHoldForMeasurement();
    pwmStoppedSince = HAL_GetTick();
    iron_temp_measure_state = iron_temp_measure_pwm_stopped;
  }
}

// Sampling sequence, steps 3 and 4: the first transfer complete after the tick has moved marks
// the start of a ring pass taken wholly with the heater off; the next one ends that pass, which
// is then averaged, and the heater resumes if it is on (the gate knows).
void HAL_ADC_ConvCpltCallback(ADC_HandleTypeDef* hadc) {
  if (hadc != &hadc1) return;
  heaterGateCountRingHalf();
  switch (iron_temp_measure_state) {
    case iron_temp_measure_pwm_stopped:
      if (HAL_GetTick() - pwmStoppedSince > ADC_MEASURE_DELAY) {
        iron_temp_measure_state = iron_temp_measure_started;
      }
      break;
    case iron_temp_measure_started:
      updateIronAverage();
      heaterGateReleaseAfterMeasurement();
      iron_temp_measure_state = iron_temp_measure_ready;
      break;
    default: break;  // idle, requested and ready ignore transfer-complete events
  }
}

// The encoder lines and its button feed the decoder; the wake input's interrupt is ignored
// (that pin is polled).
void HAL_GPIO_EXTI_Callback(uint16_t GPIO_Pin) {
  if (GPIO_Pin == ROT_ENC_R_Pin || GPIO_Pin == ROT_ENC_L_Pin ||
      GPIO_Pin == ROT_ENC_BUTTON_GPIO_Pin) {
    RE_Process(&RE1_Data);
  }
}

void _Error_Handler(const char* file, int line) { platform_halt(file, line); }
