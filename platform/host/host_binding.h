// Binds the platform seam's operations to one virtual MCU (the host side's only global).
#pragma once

namespace tipctl::sim {
class VirtualMcu;
}

namespace tipctl::host {

// Every seam operation from now on acts on `mcu`; nullptr unbinds. A seam call with no MCU bound
// aborts with a message naming the call.
void bind(sim::VirtualMcu* mcu);
sim::VirtualMcu* bound();

// Points the MCU's vectors at the firmware's handlers (SysTick_Handler, EXTI0_IRQHandler, ...).
void installFirmwareVectors(sim::VirtualMcu& mcu);

}  // namespace tipctl::host
