// Rotary encoder with push button: interrupt-driven decoder, one event per user-interface pass.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"

typedef enum : uint8_t {
  Rotate_Increment = 0,
  Rotate_Decrement = 1,
  Rotate_Increment_while_click = 2,
  Rotate_Decrement_while_click = 3,
  Click = 4,
  LongClick = 5,
  Rotate_Nothing = 6,
} RE_Rotation_t;

typedef enum : uint8_t {
  RE_Mode_Zero = 0,
  RE_Mode_One = 1,
} RE_Mode_t;

typedef enum : uint8_t {
  RE_BT_PRESSED = 0,
  RE_BT_CLICKED = 1,
  RE_BT_LONG_CLICK = 2,
  RE_BT_DRAG = 3,   // button held while turning
  RE_BT_HIDLE = 4,  // released, nothing pending
} RE_Click_t;

// Fields written by the pin interrupt (RE_Count, pv_click) are volatile; the main loop changes
// them only with interrupts masked.
typedef struct {
  int32_t Absolute;        // RE_Count at the previous RE_Get
  int32_t Diff;            // detents since the previous RE_Get, signed
  RE_Rotation_t Rotation;  // event last returned by RE_Get
  RE_Mode_t Mode;          // counting sense
  uint8_t LastA;
  volatile int32_t RE_Count;  // running detent count
  GPIO_TypeDef* GPIO_A;
  GPIO_TypeDef* GPIO_B;
  GPIO_TypeDef* GPIO_BUTTON;
  uint16_t GPIO_PIN_A;
  uint16_t GPIO_PIN_B;
  uint16_t GPIO_PIN_BUTTON;
  volatile RE_Click_t pv_click;  // button state machine
  uint8_t halfPointReached;      // both lines seen low during the current detent
  uint8_t direction;             // 1: A was the high line before the half point
} RE_State_t;

// Press lengths in ms: up to the first is a bounce, beyond the second a long click.
constexpr uint32_t RE_CLICK_MIN_MS = 100;
constexpr uint32_t RE_LONG_CLICK_MS = 1000;

// The station's encoder record, defined by start-up.
extern RE_State_t RE1_Data;

void RE_Init(RE_State_t* data, GPIO_TypeDef* GPIO_A_Port, uint16_t GPIO_A_Pin,
             GPIO_TypeDef* GPIO_B_Port, uint16_t GPIO_B_Pin, GPIO_TypeDef* GPIO_BUTTON_Port,
             uint16_t GPIO_BUTTON_Pin);
// One decoder step; called from the pin-change interrupt of either line or the button.
void RE_Process(RE_State_t* data);
// Takes the pending event and works out Diff; called once per user-interface pass.
RE_Rotation_t RE_Get(RE_State_t* data);
