// What the firmware, the virtual board and the emulated chip agree on, stated once:
//  - the exception numbers of the vectors the station uses (IRQ n is exception 16 + n), as the
//    reference manual's vector table gives them;
//  - the flags that one main-loop pass reports (the firmware's LOOP_PASS_* values), which both
//    chip models read to charge the pass and to skip idle time.
// firmware_names_check.cpp ties every value here to the firmware's own name with a
// static_assert, so a firmware change that moves one fails the build rather than a run.
// Plain constants only: the header is included by firmware-free host code (the emulator).
#pragma once

#include <cstdint>

namespace tipctl::chip {

namespace irq {
inline constexpr int kExti0 = 6;
inline constexpr int kExti1 = 7;
inline constexpr int kExti2 = 8;
inline constexpr int kExti3 = 9;
inline constexpr int kExti4 = 10;
inline constexpr int kDma1Channel1 = 11;
inline constexpr int kExti9_5 = 23;
inline constexpr int kTim3 = 29;
inline constexpr int kTim4 = 30;
inline constexpr int kExti15_10 = 40;
}  // namespace irq

namespace exception {
inline constexpr uint8_t kFirstIrq = 16;
constexpr uint8_t fromIrq(int irqNumber) { return static_cast<uint8_t>(irqNumber + kFirstIrq); }

inline constexpr uint8_t kSysTick = 15;
inline constexpr uint8_t kExti0 = fromIrq(irq::kExti0);
inline constexpr uint8_t kExti1 = fromIrq(irq::kExti1);
inline constexpr uint8_t kExti2 = fromIrq(irq::kExti2);
inline constexpr uint8_t kExti3 = fromIrq(irq::kExti3);
inline constexpr uint8_t kExti4 = fromIrq(irq::kExti4);
inline constexpr uint8_t kDma1Channel1 = fromIrq(irq::kDma1Channel1);
inline constexpr uint8_t kExti9_5 = fromIrq(irq::kExti9_5);
inline constexpr uint8_t kTim3 = fromIrq(irq::kTim3);
inline constexpr uint8_t kTim4 = fromIrq(irq::kTim4);
inline constexpr uint8_t kExti15_10 = fromIrq(irq::kExti15_10);
// Exceptions a model keeps state for: the F103's 60 IRQs fit below this.
inline constexpr uint8_t kCount = 64;
}  // namespace exception

// Bits of the value one main-loop pass returns.
namespace pass {
inline constexpr uint8_t kIdle = 0;         // nothing was ready: the loop only polled
inline constexpr uint8_t kMeasurement = 1;  // a finished measurement was converted
inline constexpr uint8_t kUi = 2;           // the user-interface pass ran
}  // namespace pass

}  // namespace tipctl::chip
