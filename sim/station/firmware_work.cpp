// The firmware announces what the virtual board needs to know by entering functions: the host
// build compiles their files with -finstrument-functions (cmake/firmware.cmake), and this hook
//  - charges the CPU time of the costly work (sim/mcu/cpu_cost.h) while the firmware runs; calls
//    made from host code outside a run (a test reading a value) are counted but cost nothing;
//  - brings the ADC ring up to date before any instrumented function other than the main loop's
//    pass and the interrupt callbacks' own bodies: the ring's readers (the trimmed mean, the
//    cold-junction read) are such functions, so the board samples only the words that code can
//    still read (see AdcDma::setEveryWord).
#include "host/host_binding.h"
#include "iron.h"
#include "main.h"
#include "mcu/firmware_runner.h"
#include "ssd1306.h"
#include "tempsensors.h"
#include "ugui.h"

namespace {

using tipctl::sim::FirmwareRunner;
using tipctl::sim::Work;

template <typename Function>
const void* address(Function* function) {
  return reinterpret_cast<const void*>(function);
}

// Set up once before main (not as function statics, whose guards every call would check):
// before that they read as null, which no entered function equals.

// Entered at every pass and interrupt; they do not read the ring themselves.
const void* const kDispatch[] = {address(&mainLoopPass), address(&HAL_ADC_ConvCpltCallback),
                                 address(&HAL_ADC_ConvHalfCpltCallback),
                                 address(&HAL_TIM_PeriodElapsedCallback),
                                 address(&HAL_GPIO_EXTI_Callback)};

// The functions whose entry begins a piece of costly work, the most frequent first.
struct Announced {
  const void* function;
  Work work;
};
const Announced kAnnounced[] = {
    {address(&pset), Work::kPixel},
    {address(&UG_PutChar), Work::kCharacter},
    {address(&UG_DrawPixel), Work::kBitmapPixel},
    {address(&readColdJunctionSensorTemp_mC), Work::kColdJunctionRead},
    {address(&handleIron), Work::kMeasurementBranch},
};

bool isDispatch(const void* function) {
  for (const void* d : kDispatch) {
    if (function == d) return true;
  }
  return false;
}

void announceWork(const void* function) {
  for (const Announced& a : kAnnounced) {
    if (function == a.function) {
      FirmwareRunner::announce(a.work);
      return;
    }
  }
}

}  // namespace

extern "C" {

void __cyg_profile_func_enter(void* function, void*) {
  if (isDispatch(function)) return;
  if (tipctl::sim::VirtualMcu* mcu = tipctl::host::bound()) mcu->adc().observe();
  announceWork(function);
}

void __cyg_profile_func_exit(void*, void*) {}

}  // extern "C"
