// Names of the STM32F103's registers as the reference manual gives them, by absolute address,
// for traces: the peripheral ("TIM4") and the register ("CCR3").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tipctl::emu {

struct RegisterName {
  std::string peripheral;  // empty: no known block at the address
  std::string name;        // the register, or the offset in hex where the block has no such name
};

RegisterName registerName(uint32_t address);
// The blocks named, as registerName gives them ("GPIOB", "TIM4", "SCS", ...).
std::vector<std::string> peripheralNames();

}  // namespace tipctl::emu
