// The virtual STM32F103 at the level of the platform seam's operations: one nanosecond clock and
// event queue, interrupt dispatch, RCC, GPIO/EXTI, SysTick, TIM3/TIM4, ADC1+ADC2 with the DMA ring,
// SPI1 and the settings flash. The host backend forwards every seam operation to one instance.
//
// Virtual time moves only inside advanceTo(): every event due is applied (the ADC ring is written
// up to the clock first), then the pending interrupts run, lowest exception number first, one at
// a time, never nested, unless PRIMASK is set. Operations that take time on the chip (HAL_Delay,
// SPI bytes, flash erase and program) move the clock themselves, so interrupts run meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mcu/event_queue.h"
#include "world/flash_page.h"
#include "mcu/spi_device.h"
#include "stm32f1xx_hal.h"
#include "world/chip_side.h"

namespace tipctl::sim {

using world::ChipSide;
using world::FlashPage;
using world::Pin;
using world::Port;
using world::PwmDrive;

// Exception numbers of the vectors the station uses (IRQn + 16).
namespace exception {
inline constexpr uint8_t kSysTick = 15;
inline constexpr uint8_t kExti0 = 22;
inline constexpr uint8_t kExti1 = 23;
inline constexpr uint8_t kDma1Channel1 = 27;
inline constexpr uint8_t kExti9_5 = 39;
inline constexpr uint8_t kTim3 = 45;
inline constexpr uint8_t kTim4 = 46;
inline constexpr uint8_t kCount = 64;
constexpr uint8_t of(IRQn_Type irq) { return static_cast<uint8_t>(static_cast<int>(irq) + 16); }
}  // namespace exception

// A configuration or use the firmware should never make, or a chip-level error (flash error
// flags): recorded, and the operation fails as on the chip.
struct BoardError {
  uint64_t timeNs;
  std::string operation;
  std::string message;
};

// Where the firmware stopped for good.
struct HaltRecord {
  std::string file;
  int line;
  uint64_t timeNs;
  bool inInterrupt;  // halted inside a handler: no interrupt runs any more
};

// One set-up operation as the firmware called it, in order.
struct SeamCall {
  uint64_t timeNs;
  std::string operation;
  std::string instance;
};

// Thrown (host side only) to unwind the firmware's stack back to the FirmwareRunner.
struct FirmwareUnwind : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct HaltUnwind : FirmwareUnwind {
  using FirmwareUnwind::FirmwareUnwind;
};
// A fault the chip would take as a hard fault (bad memory access, an endless wait): the firmware
// stops and no interrupt runs any more.
struct FaultUnwind : FirmwareUnwind {
  using FirmwareUnwind::FirmwareUnwind;
};
struct PowerCutUnwind : FirmwareUnwind {
  using FirmwareUnwind::FirmwareUnwind;
};

class VirtualMcu {
 public:
  static constexpr uint32_t kHsiHz = 8'000'000;
  static constexpr int kTimers = 5;  // index = timer number (TIM3, TIM4 used)
  static constexpr int kAdcs = 3;    // index = ADC number (ADC1, ADC2)

  explicit VirtualMcu(ChipSide& world);
  VirtualMcu(const VirtualMcu&) = delete;
  VirtualMcu& operator=(const VirtualMcu&) = delete;

  // ---------------------------------------------------------------- time, events, interrupts
  uint64_t now() const { return now_; }
  // Moves the clock to t (no-op if t <= now), applying events and running interrupts.
  void advanceTo(uint64_t t);
  void advanceBy(uint64_t ns) { advanceTo(now_ + ns); }
  // Earliest pending event or world input change (world::kNever if none).
  uint64_t nextEventTime() const;
  // Schedules an action at t (order: exception number it raises, or 0).
  void schedule(uint64_t t, uint8_t order, EventQueue::Action action) {
    queue_.schedule(t, order, std::move(action));
  }
  // The action of an exception's vector (the firmware's *_Handler / *_IRQHandler functions).
  void setVector(uint8_t exceptionNumber, std::function<void()> action);
  void setPending(uint8_t exceptionNumber);
  bool isPending(uint8_t exceptionNumber) const { return (pending_ >> exceptionNumber) & 1u; }
  bool isEnabled(uint8_t exceptionNumber) const { return (enabled_ >> exceptionNumber) & 1u; }
  void setPrimask(bool masked);
  bool primask() const { return primask_; }
  bool inInterrupt() const { return inHandler_; }
  // Runs the pending interrupts now, if dispatch is allowed.
  void dispatchPending();
  uint64_t interruptsTaken(uint8_t exceptionNumber) const { return taken_[exceptionNumber]; }

  // The FirmwareRunner's time budget: a halt keeps interrupts running until then.
  void setDeadline(uint64_t t) { deadline_ = t; }
  uint64_t deadline() const { return deadline_; }

  // ---------------------------------------------------------------- records and injection
  const std::vector<BoardError>& errors() const { return errors_; }
  const std::vector<SeamCall>& calls() const { return calls_; }
  // Index of the first recorded call of `operation` (with `instance` if given), or -1.
  int callIndex(const std::string& operation, const std::string& instance = "") const;
  // Makes the named operation fail (HAL_ERROR) for the given instance ("" = any), e.g.
  // injectFailure("HAL_ADCEx_Calibration_Start", "ADC2").
  void injectFailure(const std::string& operation, const std::string& instance = "");
  const std::optional<HaltRecord>& halt() const { return halt_; }
  // Records an error; the caller then fails the operation.
  void error(const std::string& operation, const std::string& message);
  // Records an error and stops the firmware as a hard fault would.
  [[noreturn]] void fault(const std::string& operation, const std::string& message);
  // Also stall the CPU (defer interrupts) during flash erase and program, as the real chip does
  // when it fetches from flash; off by default.
  void setFlashStallsCpu(bool stalls) { flashStallsCpu_ = stalls; }

  // ---------------------------------------------------------------- library init, tick, clocks
  HAL_StatusTypeDef halInit();
  void incTick() { ++tick_; }
  // The tick's value at power-up (0 on the chip); a value near 2^32 puts its wrap into a run.
  void setTick(uint32_t ms) { tick_ = ms; }
  uint32_t tick() const { return tick_; }
  void delayMs(uint32_t ms);
  HAL_StatusTypeDef rccOscConfig(const RCC_OscInitTypeDef& osc);
  HAL_StatusTypeDef rccClockConfig(const RCC_ClkInitTypeDef& clk, uint32_t flashLatency);
  HAL_StatusTypeDef rccPeriphClkConfig(const RCC_PeriphCLKInitTypeDef& periph);
  void enableClock(RCC_Peripheral peripheral);
  bool clockEnabled(RCC_Peripheral peripheral) const { return (clocks_ >> peripheral) & 1u; }
  void remapSwjNoJtag();
  uint32_t sysclkHz() const { return sysclkHz_; }
  uint32_t hclkHz() const { return hclkHz_; }
  uint32_t pclk1Hz() const { return pclk1Hz_; }
  uint32_t pclk2Hz() const { return pclk2Hz_; }
  uint32_t adcClockHz() const { return adcClkHz_; }
  uint32_t timerClockHz() const;  // APB1 timers (TIM3, TIM4)
  uint32_t flashLatency() const { return flashLatency_; }
  const RCC_OscInitTypeDef& oscConfig() const { return osc_; }
  const RCC_ClkInitTypeDef& clockConfig() const { return clk_; }
  bool jtagReleased() const { return swjNoJtag_; }

  uint32_t sysTickConfig(uint32_t ticks);
  void sysTickClockSource(uint32_t source);
  // Nanoseconds between SysTick interrupts as configured (0 if not running).
  uint64_t sysTickPeriodNs() const;

  // ---------------------------------------------------------------- NVIC
  void nvicSetPriorityGrouping(uint32_t group) { priorityGroup_ = group; log("HAL_NVIC_SetPriorityGrouping"); }
  void nvicSetPriority(IRQn_Type irq, uint32_t preempt, uint32_t sub);
  void nvicEnable(IRQn_Type irq);
  uint32_t priorityGrouping() const { return priorityGroup_; }
  // (pre-emption, sub) priority of an exception as last set, if set.
  std::optional<std::pair<uint32_t, uint32_t>> priority(uint8_t exceptionNumber) const;

  // ---------------------------------------------------------------- GPIO and EXTI
  struct PinConfig {
    bool configured = false;
    uint32_t mode = GPIO_MODE_INPUT;
    uint32_t pull = GPIO_NOPULL;
    uint32_t speed = 0;
  };
  void gpioInit(Port port, const GPIO_InitTypeDef& init);
  bool gpioRead(Port port, uint16_t pinMask) const;
  void gpioWrite(Port port, uint16_t pinMask, bool level);
  void gpioToggle(Port port, uint16_t pinMask);
  const PinConfig& pinConfig(Pin pin) const { return ports_[idx(pin.port)].pins[pin.index]; }
  bool outputLatch(Pin pin) const { return (ports_[idx(pin.port)].odr >> pin.index) & 1u; }
  // Level on the pin as the chip sees it (input from the world, or its own output).
  bool pinLevel(Pin pin) const;
  bool extiPending(uint16_t lineMask) const { return (extiPending_ & lineMask) != 0; }
  void extiClear(uint16_t lineMask);

  // ---------------------------------------------------------------- DMA
  HAL_StatusTypeDef dmaInit(const DMA_InitTypeDef& init);
  struct DmaFlags {
    bool halfTransfer;
    bool transferComplete;
  };
  // Reads and clears the half-transfer and transfer-complete flags of DMA1 channel 1.
  DmaFlags dmaTakeFlags();

  // ---------------------------------------------------------------- ADC
  HAL_StatusTypeDef adcInit(int adc, const ADC_InitTypeDef& init);
  HAL_StatusTypeDef adcConfigChannel(int adc, const ADC_ChannelConfTypeDef& conf);
  HAL_StatusTypeDef adcMultiMode(int adc, const ADC_MultiModeTypeDef& mode);
  HAL_StatusTypeDef adcCalibrate(int adc);
  HAL_StatusTypeDef adcStart(int adc);
  HAL_StatusTypeDef adcStartDualDma(int adc, const DMA_HandleTypeDef* dma, uint32_t* ring,
                                    uint32_t length);
  bool adcCalibrated(int adc) const { return adcs_[adc].calibrated; }
  bool adcStarted(int adc) const { return adcs_[adc].started; }
  // Configuration as the firmware set it (init record, rank 1..16, dual mode on ADC1).
  const ADC_InitTypeDef& adcConfig(int adc) const { return adcs_[adc].init; }
  std::optional<ADC_ChannelConfTypeDef> adcRank(int adc, uint32_t rank) const {
    return rank < adcs_[adc].ranks.size() ? adcs_[adc].ranks[rank] : std::nullopt;
  }
  uint32_t adcDualMode() const { return adcs_[1].dualMode; }
  const DMA_InitTypeDef& dmaConfig() const { return dma_.init; }
  bool adcConverting() const { return dma_.running; }
  // Nanoseconds per sample set (all ranks of both ADCs) as configured.
  uint64_t adcSetPeriodNs() const;
  // Words the DMA has written into the ring since the start.
  uint64_t adcWordsWritten() const { return dma_.words; }
  // The latest word the DMA wrote for a rank (1-based): ADC1 in bits 0-15, ADC2 in 16-31.
  uint32_t adcLatestWord(uint32_t rank) const {
    return rank >= 1 && rank <= dma_.latest.size() ? dma_.latest[rank - 1] : 0u;
  }

  // ---------------------------------------------------------------- timers
  HAL_StatusTypeDef timBaseInit(int tim, const TIM_Base_InitTypeDef& init);
  HAL_StatusTypeDef timClockSource(int tim, const TIM_ClockConfigTypeDef& conf);
  HAL_StatusTypeDef timPwmInit(int tim, const TIM_Base_InitTypeDef& init);
  HAL_StatusTypeDef timPwmConfigChannel(int tim, const TIM_OC_InitTypeDef& oc, uint32_t channel);
  HAL_StatusTypeDef timMasterConfig(int tim, const TIM_MasterConfigTypeDef& conf);
  HAL_StatusTypeDef timBaseStartIt(int tim);
  HAL_StatusTypeDef timPwmStart(int tim, uint32_t channel);
  HAL_StatusTypeDef timPwmStop(int tim, uint32_t channel);
  void timSetCompare(int tim, uint32_t channel, uint32_t compare);
  // Reads and clears the update flag if the update interrupt is enabled.
  bool timTakeUpdate(int tim);
  // Nanoseconds per counter update (period) as configured.
  double timPeriodNs(int tim) const;
  uint32_t timPeriodCounts(int tim) const { return timers_[tim].init.Period + 1u; }
  const TIM_Base_InitTypeDef& timConfig(int tim) const { return timers_[tim].init; }
  const TIM_OC_InitTypeDef& timChannelConfig(int tim, uint32_t channel) const {
    return timers_[tim].oc[channel / TIM_CHANNEL_2];
  }
  uint32_t timCompare(int tim, uint32_t channel) const;  // value in effect
  bool timChannelRunning(int tim, uint32_t channel) const;
  // Heater gate waveform on PB8 as the chip drives it now.
  PwmDrive heaterDrive() const;
  bool heaterLevelAt(uint64_t t) const { return heaterDrive().levelAt(static_cast<double>(t)); }

  // ---------------------------------------------------------------- SPI
  HAL_StatusTypeDef spiInit(const SPI_InitTypeDef& init);
  HAL_StatusTypeDef spiTransmit(const uint8_t* data, uint16_t size, uint32_t timeoutMs);
  // The device on SPI1 (nullptr: the built-in recorder).
  void attachSpiDevice(SpiDevice* device) { spiDevice_ = device; }
  SpiRecorder& spiRecorder() { return spiRecorder_; }
  uint64_t spiByteNs() const;
  const SPI_InitTypeDef& spiConfig() const { return spi_; }

  // ---------------------------------------------------------------- flash
  FlashPage& flash() { return flash_; }
  HAL_StatusTypeDef flashUnlock();
  HAL_StatusTypeDef flashLock();
  HAL_StatusTypeDef flashErase(const FLASH_EraseInitTypeDef& erase, uint32_t* pageError);
  HAL_StatusTypeDef flashProgram(uint32_t type, uint32_t address, uint64_t data);
  const volatile uint8_t* flashMemory(uint32_t address);

  // ---------------------------------------------------------------- watchdog, serial, halt
  HAL_StatusTypeDef iwdgInit(const IWDG_InitTypeDef& init);
  HAL_StatusTypeDef uartInit(const UART_InitTypeDef& init);
  const IWDG_InitTypeDef& iwdgConfig() const { return iwdg_; }
  const UART_InitTypeDef& uartConfig() const { return uart_; }
  // Records the halt, keeps interrupts running until the deadline, then unwinds (HaltUnwind).
  [[noreturn]] void haltFirmware(const char* file, int line);
  // Stops dispatching interrupts for good (the firmware faulted).
  void stopInterrupts() { dispatchBlocked_ = true; }

  // Operation bookkeeping for the backend: logs a set-up call; true if a failure is injected.
  void log(const std::string& operation, const std::string& instance = "");
  bool shouldFail(const std::string& operation, const std::string& instance = "") const;

  ChipSide& world() { return world_; }

 private:
  static constexpr size_t idx(Port p) { return static_cast<size_t>(p); }

  struct GpioPort {
    std::array<PinConfig, 16> pins{};
    uint16_t odr = 0;
    uint16_t idr = 0;  // levels the world holds on the pins
  };
  struct ExtiLine {
    bool enabled = false;
    Port port = Port::A;
    bool rising = false;
    bool falling = false;
  };
  struct Adc {
    bool initialised = false;
    ADC_InitTypeDef init{};
    std::array<std::optional<ADC_ChannelConfTypeDef>, 17> ranks{};  // index = rank
    uint32_t dualMode = ADC_MODE_INDEPENDENT;
    bool calibrated = false;
    bool started = false;
  };
  // One rank of the scan: the pins both ADCs sample and when, relative to the scan's start.
  struct RankPlan {
    std::optional<Pin> masterPin;
    std::optional<Pin> slavePin;
    double sampleEndNs = 0.0;  // end of the sampling window
    double wordEndNs = 0.0;    // end of the conversion: the word reaches the ring
  };
  struct Dma {
    bool initialised = false;
    DMA_InitTypeDef init{};
    bool running = false;
    volatile uint32_t* ring = nullptr;
    uint32_t length = 0;
    uint64_t startNs = 0;
    uint64_t words = 0;
    bool halfFlag = false;
    bool completeFlag = false;
    bool nextIsHalf = true;
    std::vector<RankPlan> plan;
    std::vector<uint32_t> latest;  // per rank
    double scanNs = 0.0;
    bool leftAligned = false;
    // Position of the next word: scan number, rank in the scan, slot in the ring.
    uint64_t scan = 0;
    double scanStartNs = 0.0;  // start of that scan
    uint32_t rank = 0;
    uint32_t slot = 0;
    uint64_t nextWordEndNs = 0;
  };
  struct Timer {
    bool baseInit = false;
    bool pwmInit = false;
    TIM_Base_InitTypeDef init{};
    bool running = false;
    bool updateIrq = false;
    bool updateFlag = false;
    uint64_t startNs = 0;        // time base: when the counter last started from zero
    uint64_t updates = 0;        // updates since startNs
    double originNs = 0.0;       // PWM: time at which the running counter was zero
    double heldCounts = 0.0;     // PWM: counter value while stopped
    std::array<bool, 4> channelOn{};
    std::array<bool, 4> channelConfigured{};
    std::array<TIM_OC_InitTypeDef, 4> oc{};
    std::array<uint32_t, 4> compare{};
    std::array<uint32_t, 4> comparePreload{};
    bool preloadUpdateScheduled = false;
  };

  void setNow(uint64_t t);
  void applyInputChange(const world::InputChange& change);
  void raiseExtiLine(uint8_t line);
  bool levelStillAsserted(uint8_t exceptionNumber) const;
  void refreshHeater();
  // Reload = ticks - 1, counting HCLK from now; 1 if the reload does not fit 24 bits.
  uint32_t startSysTick(uint32_t ticks);
  // The periodic sources keep their next due time in fixed slots rather than in the event queue
  // (cheaper, and re-configuring a source simply moves its slot). Slots due at the same time fire
  // in this order; internal ones first, then by exception number.
  enum Source : uint8_t { kPreload3, kPreload4, kSysTickDue, kDmaDue, kTim3Due, kTim4Due, kSources };
  void setDue(Source source, uint64_t t);
  void fireDueSources();
  void fire(Source source);
  void scheduleSysTick();
  void scheduleTimerUpdate(int tim);
  void timerUpdate(int tim);
  void scheduleDmaEvent();
  void dmaEvent();
  void scheduleComparePreload(int tim);
  void applyComparePreload(int tim);
  void syncAdc(uint64_t t);
  // Time at which word k (counted from the start) reaches the ring.
  uint64_t adcWordEndNs(uint64_t k) const;
  bool timerClockOk(int tim, const char* operation);
  double timTickNs(int tim) const;
  double timCounts(const Timer& t, double atNs) const;
  void recomputeBusClocks();
  void flashWait(uint64_t ns);
  HAL_StatusTypeDef flashResult(FlashPage::Result result, const char* operation);
  static std::string timName(int tim) { return "TIM" + std::to_string(tim); }
  static std::string adcName(int adc) { return "ADC" + std::to_string(adc); }

  ChipSide& world_;
  uint64_t now_ = 0;
  uint64_t deadline_ = 0;
  EventQueue queue_;
  std::array<uint64_t, kSources> due_ = [] {
    std::array<uint64_t, kSources> never{};
    never.fill(world::kNever);
    return never;
  }();
  uint64_t nextDue_ = world::kNever;
  std::array<std::function<void()>, exception::kCount> vectors_{};
  std::array<uint64_t, exception::kCount> taken_{};
  std::array<std::optional<std::pair<uint32_t, uint32_t>>, exception::kCount> priorities_{};
  uint64_t pending_ = 0;
  uint64_t enabled_ = 0;
  bool primask_ = false;
  bool inHandler_ = false;
  bool dispatchBlocked_ = false;
  bool flashStallsCpu_ = false;
  bool cpuStalled_ = false;
  uint32_t priorityGroup_ = 0;

  std::vector<BoardError> errors_;
  std::vector<SeamCall> calls_;
  std::set<std::pair<std::string, std::string>> failures_;
  std::optional<HaltRecord> halt_;

  // Clocks: after reset the chip runs from HSI at 8 MHz with every divider at 1, ADC at PCLK2/2.
  RCC_OscInitTypeDef osc_{};
  RCC_ClkInitTypeDef clk_{};
  uint32_t clocks_ = 0;
  uint32_t pllHz_ = 0;
  uint32_t sysclkHz_ = kHsiHz;
  uint32_t hclkHz_ = kHsiHz;
  uint32_t pclk1Hz_ = kHsiHz;
  uint32_t pclk2Hz_ = kHsiHz;
  uint32_t apb1Divider_ = 1;
  uint32_t adcPrescaler_ = 2;
  uint32_t adcClkHz_ = kHsiHz / 2;
  uint32_t flashLatency_ = 0;
  bool prefetch_ = false;
  bool swjNoJtag_ = false;

  bool sysTickRunning_ = false;
  uint32_t sysTickReload_ = 0;
  bool sysTickHclk_ = true;
  uint64_t sysTickStartNs_ = 0;
  uint64_t sysTickCount_ = 0;
  uint32_t tick_ = 0;

  std::array<GpioPort, 2> ports_{};
  std::array<ExtiLine, 16> exti_{};
  uint16_t extiPending_ = 0;

  std::array<Adc, kAdcs> adcs_{};
  Dma dma_{};
  std::array<Timer, kTimers> timers_{};
  PwmDrive lastHeaterDrive_ = PwmDrive::off();

  bool spiInitialised_ = false;
  SPI_InitTypeDef spi_{};
  SpiDevice* spiDevice_ = nullptr;
  SpiRecorder spiRecorder_;

  FlashPage flash_;
  IWDG_InitTypeDef iwdg_{};
  UART_InitTypeDef uart_{};
};

}  // namespace tipctl::sim
