// The firmware's work points on the PC: a piece of work is charged to the firmware runner, a read
// of the sample ring brings the bound board's ring up to the present first.
#include "work_points.h"

#include "host_binding.h"
#include "mcu/firmware_runner.h"
#include "mcu/virtual_mcu.h"

void platform_workBegins(platform_work_t work) {
  tipctl::sim::FirmwareRunner::announce(static_cast<tipctl::sim::Work>(work));
}

void platform_readsSamples(uint32_t channel) {
  // Firmware code run by a test without a board (a conversion checked on its own) reads the ring
  // as the test left it.
  tipctl::sim::FirmwareRunner::settleWork();
  if (tipctl::sim::VirtualMcu* mcu = tipctl::host::bound()) mcu->adc().observeChannel(channel);
}
