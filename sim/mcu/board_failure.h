// A chip operation the virtual board is to fail (McuCore::injectFailure), to try the firmware's
// error paths, as a person names it on a command line or in a page's address: "HAL_ADC_Start"
// (every instance) or "HAL_ADC_Start:ADC2".
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace tipctl::sim {

struct BoardFailure {
  std::string operation;
  std::string instance;  // "": every instance

  // The operations the board can fail, each with the instances it tells apart (none: it has
  // one). McuCore::shouldFail refuses to be asked about any other, so the list keeps up with the
  // peripheral models.
  struct Failable {
    std::string_view operation;
    std::array<std::string_view, 2> instances;
  };
  static constexpr std::array<Failable, 19> kFailable{{
      {"HAL_RCC_OscConfig", {}},
      {"HAL_RCC_ClockConfig", {}},
      {"HAL_RCCEx_PeriphCLKConfig", {}},
      {"HAL_DMA_Init", {}},
      {"HAL_ADC_Init", {"ADC1", "ADC2"}},
      {"HAL_ADC_ConfigChannel", {"ADC1", "ADC2"}},
      {"HAL_ADCEx_MultiModeConfigChannel", {"ADC1", "ADC2"}},
      {"HAL_ADCEx_Calibration_Start", {"ADC1", "ADC2"}},
      {"HAL_ADC_Start", {"ADC1", "ADC2"}},
      {"HAL_ADCEx_MultiModeStart_DMA", {"ADC1", "ADC2"}},
      {"HAL_SPI_Init", {}},
      {"HAL_IWDG_Init", {}},
      {"HAL_UART_Init", {}},
      {"HAL_TIM_Base_Init", {"TIM3", "TIM4"}},
      {"HAL_TIM_ConfigClockSource", {"TIM3", "TIM4"}},
      {"HAL_TIM_PWM_Init", {"TIM3", "TIM4"}},
      {"HAL_TIM_PWM_ConfigChannel", {"TIM3", "TIM4"}},
      {"HAL_TIMEx_MasterConfigSynchronization", {"TIM3", "TIM4"}},
      {"HAL_TIM_Base_Start_IT", {"TIM3", "TIM4"}},
  }};

  // Whether the board can fail `operation` for `instance` ("": every instance it has).
  static bool failable(std::string_view operation, std::string_view instance) {
    const auto* entry = std::find_if(kFailable.begin(), kFailable.end(),
                                     [&](const Failable& f) { return f.operation == operation; });
    if (entry == kFailable.end()) return false;
    return instance.empty() || std::find(entry->instances.begin(), entry->instances.end(),
                                         instance) != entry->instances.end();
  }

  // nullopt unless the text names an operation the board can fail and, after a colon, one of
  // its instances.
  static std::optional<BoardFailure> fromText(const std::string& text) {
    const size_t colon = text.find(':');
    BoardFailure failure{text.substr(0, colon),
                         colon == std::string::npos ? "" : text.substr(colon + 1)};
    if (colon != std::string::npos && failure.instance.empty()) return std::nullopt;
    if (!failable(failure.operation, failure.instance)) return std::nullopt;
    return failure;
  }
};

}  // namespace tipctl::sim
