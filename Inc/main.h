// Pin assignments of the station and the two entry points of the firmware's main program.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

// Port A
#define OLED_CS_Pin GPIO_PIN_0
#define OLED_CS_GPIO_Port GPIOA
#define IRON_TEMP_Pin GPIO_PIN_1
#define IRON_TEMP_GPIO_Port GPIOA
#define VREF_Pin GPIO_PIN_2
#define VREF_GPIO_Port GPIOA
#define NTC_Pin GPIO_PIN_3
#define NTC_GPIO_Port GPIOA
#define V_INPUT_Pin GPIO_PIN_4
#define V_INPUT_GPIO_Port GPIOA
#define OLED_SCK_Pin GPIO_PIN_5
#define OLED_SDA_Pin GPIO_PIN_7
#define OLED_DC_Pin GPIO_PIN_8
#define OLED_DC_GPIO_Port GPIOA
#define OLED_RST_Pin GPIO_PIN_9
#define OLED_RST_GPIO_Port GPIOA

// Port B
#define ROT_ENC_R_Pin GPIO_PIN_0
#define ROT_ENC_R_GPIO_Port GPIOB
#define ROT_ENC_L_Pin GPIO_PIN_1
#define ROT_ENC_L_GPIO_Port GPIOB
#define JUMPER_Pin GPIO_PIN_2
#define JUMPER_GPIO_Port GPIOB
#define ROT_ENC_BUTTON_GPIO_Pin GPIO_PIN_5
#define ROT_ENC_BUTTON_GPIO_GPIO_Port GPIOB
#define WAKE_Pin GPIO_PIN_6
#define WAKE_GPIO_Port GPIOB
#define BUZZER_Pin GPIO_PIN_7
#define BUZZER_GPIO_Port GPIOB
#define PWM_CONTROL_Pin GPIO_PIN_8
#define PWM_CONTROL_GPIO_Port GPIOB
#define USART3_TX_Pin GPIO_PIN_10
#define USART3_RX_Pin GPIO_PIN_11

// Peripheral handles, one instance each, owned by the main program.
extern ADC_HandleTypeDef hadc1;  // ADC1, master of the dual pair
extern ADC_HandleTypeDef hadc2;  // ADC2, slave
extern DMA_HandleTypeDef hdma_adc1;
extern IWDG_HandleTypeDef hiwdg;
extern SPI_HandleTypeDef hspi1;              // display
extern TIM_HandleTypeDef pwm_tim4;           // heater PWM, channel 3 on PB8
extern TIM_HandleTypeDef temp_measure_tim3;  // measurement request timer
extern UART_HandleTypeDef huart3;
extern TIM_OC_InitTypeDef sConfigOC;  // output-compare settings of the heater channel

// Sets up PB8 as TIM4 channel 3's output; called at the end of the TIM4 set-up.
void HAL_TIM_MspPostInit(TIM_HandleTypeDef* htim);

// Reports a failed set-up call with its source position and halts for good; interrupts keep
// running.
[[noreturn]] void _Error_Handler(const char* file, int line);
#define Error_Handler() _Error_Handler(__FILE__, __LINE__)

// What one pass of the main loop did, so that the host can charge its cost and skip idle time.
enum : uint8_t {
  LOOP_PASS_IDLE = 0,         // nothing was ready: the loop only polled
  LOOP_PASS_MEASUREMENT = 1,  // a finished measurement was converted and handleIron ran
  LOOP_PASS_UI = 2,           // the user-interface pass ran (buzzer, encoder, screen, frame)
};

// Start-up: clocks, pins, peripherals, settings, display, screens, controller; returns when the
// main loop may start.
void systemStartup(void);
// One pass of the endless main loop; returns a mask of LOOP_PASS_* flags.
uint8_t mainLoopPass(void);
