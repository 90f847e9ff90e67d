// Rotary encoder decoder: one count per full quadrature cycle, button presses timed at release.
#include "rotary_encoder.h"

namespace {

uint32_t long_press_time = 0;  // tick at which the current press began

// Counts one detent when the lines return to the rest position after the half point.
void stepQuadrature(RE_State_t* data, GPIO_PinState a, GPIO_PinState b, GPIO_PinState button) {
  if (a == GPIO_PIN_SET && b == GPIO_PIN_SET) {
    if (data->halfPointReached) {
      data->halfPointReached = 0;
      const bool forward = (data->direction == 1) == (data->Mode == RE_Mode_One);
      data->RE_Count = data->RE_Count + (forward ? 1 : -1);
    }
  } else if (a == GPIO_PIN_RESET && b == GPIO_PIN_RESET) {
    data->halfPointReached = 1;
    if (button == GPIO_PIN_RESET) {
      data->pv_click = RE_BT_DRAG;
    }
  } else if (!data->halfPointReached) {
    data->direction = (a == GPIO_PIN_SET) ? 1 : 0;
  }
}

void stepButton(RE_State_t* data, GPIO_PinState button) {
  const bool released = button == GPIO_PIN_SET;
  switch (data->pv_click) {
    case RE_BT_DRAG:
      // A press that included turning never produces a click.
      if (released) data->pv_click = RE_BT_HIDLE;
      break;
    case RE_BT_HIDLE:
      if (!released) {
        data->pv_click = RE_BT_PRESSED;
        long_press_time = HAL_GetTick();
      }
      break;
    case RE_BT_PRESSED:
      if (released) {
        const uint32_t held = HAL_GetTick() - long_press_time;
        if (held > RE_LONG_CLICK_MS) {
          data->pv_click = RE_BT_LONG_CLICK;
        } else if (held > RE_CLICK_MIN_MS) {
          data->pv_click = RE_BT_CLICKED;
        } else {
          data->pv_click = RE_BT_HIDLE;  // a bounce
        }
      }
      break;
    case RE_BT_CLICKED:
    case RE_BT_LONG_CLICK: break;  // pending until RE_Get takes it
  }
}

}  // namespace

void RE_Init(RE_State_t* data, GPIO_TypeDef* GPIO_A_Port, uint16_t GPIO_A_Pin,
             GPIO_TypeDef* GPIO_B_Port, uint16_t GPIO_B_Pin, GPIO_TypeDef* GPIO_BUTTON_Port,
             uint16_t GPIO_BUTTON_Pin) {
  data->GPIO_A = GPIO_A_Port;
  data->GPIO_PIN_A = GPIO_A_Pin;
  data->GPIO_B = GPIO_B_Port;
  data->GPIO_PIN_B = GPIO_B_Pin;
  data->GPIO_BUTTON = GPIO_BUTTON_Port;
  data->GPIO_PIN_BUTTON = GPIO_BUTTON_Pin;
  data->pv_click = RE_BT_HIDLE;
  data->Mode = RE_Mode_One;
  data->RE_Count = 0;
  data->Diff = 0;
  data->Absolute = 0;
  data->LastA = 1;
  data->halfPointReached = 0;
}

void RE_Process(RE_State_t* data) {
  const GPIO_PinState a = HAL_GPIO_ReadPin(data->GPIO_A, data->GPIO_PIN_A);
  const GPIO_PinState b = HAL_GPIO_ReadPin(data->GPIO_B, data->GPIO_PIN_B);
  const GPIO_PinState button = HAL_GPIO_ReadPin(data->GPIO_BUTTON, data->GPIO_PIN_BUTTON);
  stepQuadrature(data, a, b, button);
  stepButton(data, button);
}

RE_Rotation_t RE_Get(RE_State_t* data) {
  // The count and the button state are taken and reset in one step with respect to RE_Process.
  __disable_irq();
  const int32_t count = data->RE_Count;
  const RE_Click_t click = data->pv_click;
  if (click == RE_BT_CLICKED || click == RE_BT_LONG_CLICK) {
    data->pv_click = RE_BT_HIDLE;
  }
  __enable_irq();

  data->Diff = count - data->Absolute;
  data->Absolute = count;

  RE_Rotation_t event = Rotate_Nothing;
  if (click == RE_BT_CLICKED) {
    event = Click;
  } else if (click == RE_BT_LONG_CLICK) {
    event = LongClick;
  } else if (data->Diff < 0) {
    event = click == RE_BT_DRAG ? Rotate_Decrement_while_click : Rotate_Decrement;
  } else if (data->Diff > 0) {
    event = click == RE_BT_DRAG ? Rotate_Increment_while_click : Rotate_Increment;
  }
  data->Rotation = event;
  return event;
}
