// The heater gate's waveform from TIM4 channel 3 and PB8's mode.
#include "mcu/mcu_tim4.h"

namespace tipctl::sim {

namespace {
constexpr Pin kHeaterPin = world::pins::kHeater;
constexpr size_t kHeaterChannel = 2;  // channel 3
constexpr int kTim4 = 4;
}  // namespace

Tim4::Tim4(McuCore& core, const Rcc& rcc, GpioExti& gpio)
    : GeneralTimer(core, rcc, kTim4), gpio_(gpio) {
  gpio.attachDriver(kHeaterPin, *this);
}

PwmDrive Tim4::heaterDrive() const {
  // The pin's mode decides first: a plain output follows its latch whatever the timer does, and a
  // pin in neither mode counts as low.
  if (gpio_.isOutput(kHeaterPin))
    return gpio_.outputLatch(kHeaterPin) ? PwmDrive::on() : PwmDrive::off();
  if (!gpio_.isAlternate(kHeaterPin)) return PwmDrive::off();
  const ChannelWave w = wave(kHeaterChannel);
  if (!w.on) return PwmDrive::off();
  const bool activeLow = w.oc->OCPolarity == TIM_OCPOLARITY_LOW;
  // PWM mode 1 is active while the counter is below the compare value, mode 2 from it on.
  const bool activeBelowCompare = w.oc->OCMode == TIM_OCMODE_PWM1;
  const bool highBelowCompare = activeBelowCompare != activeLow;
  if (highBelowCompare)
    return PwmDrive{w.originNs, w.periodCounts * w.tickNs, w.compare * w.tickNs};
  // The high part here runs from the compare value to the overflow, so the origin moves to its
  // start. With a period of 1000 counts and compare 300, it begins at count 300 and lasts 700.
  return PwmDrive{w.originNs + w.compare * w.tickNs, w.periodCounts * w.tickNs,
                  (w.periodCounts - w.compare) * w.tickNs};
}

void Tim4::outputChanged() {
  const PwmDrive drive = heaterDrive();
  const bool same = drive.originNs == lastDrive_.originNs &&
                    drive.periodNs == lastDrive_.periodNs && drive.highNs == lastDrive_.highNs;
  const bool bothLow = drive.constantLow() && lastDrive_.constantLow();
  if (same || bothLow) return;
  lastDrive_ = drive;
  core_.world().heaterDriveChanged(drive, core_.now());
}

}  // namespace tipctl::sim
