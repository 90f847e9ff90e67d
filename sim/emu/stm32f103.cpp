// Wiring of the emulated STM32F103C8 to the station's world.
#include "stm32f103.h"

#include "contract/chip_contract.h"
#include "firmware_exports.h"
#include "station_exports.h"

namespace tipctl::emu {
namespace {

using tipctl::world::Pin;
using tipctl::world::Port;
using tipctl::world::PwmDrive;
namespace pins = tipctl::world::pins;

// Joins the register models of the chip to each other and to the simulated world, mostly through
// callbacks set once during construction. After that, load() puts a firmware image in and
// runUntilNanos() moves time on. Pin levels, heater waveforms and SPI bytes flow out as the models
// report them, while planned input changes come in through one scheduler event that is moved
// whenever the world's next change moves. The timed models share the machine's scheduler, so their
// cycle counts turn into world time in the same way.
constexpr int TIM3_IRQ = tipctl::chip::irq::kTim3;
constexpr int TIM4_IRQ = tipctl::chip::irq::kTim4;
constexpr int kHeaterChannel = 3;  // TIM4 channel 3 on PB8
constexpr int kNoWiredChannel = 0;
constexpr int kSpiSckPin = 5;   // PA5
constexpr int kSpiMosiPin = 7;  // PA7
constexpr double kSpiBitsPerByte = 8;
constexpr uint32_t kSettingsAlias =
    Cpu::kSettingsAreaOffset;  // the pages seen through the alias at 0

// ADC channels 0-7 are PA0-PA7, channels 8 and 9 PB0 and PB1.
Pin pinOfChannel(int channel) {
  // The channel must be 0-9; channel 9, for example, gives PB1 (9 - 8).
  return channel < 8 ? Pin{Port::A, static_cast<uint8_t>(channel)}
                     : Pin{Port::B, static_cast<uint8_t>(channel - 8)};
}

}  // namespace

// Members are built in the order the class declares them: machine_ has to come before the models
// that take its scheduler, clocks and buses, and rcc_ before the models that take it. The world
// must outlive the chip, which keeps a reference to it; display may be null.
Stm32f103::Stm32f103(tipctl::world::ChipSide& world, tipctl::world::FlashPage& settings,
                     tipctl::sim::SpiDevice* display, const ChipTiming& timing, uint64_t startNs)
    : world_(world),
      display_(display),
      timing_(timing),
      rcc_(machine_.scheduler(), machine_.clocks(), machine_),
      flash_(machine_.scheduler(), machine_.cpu(), settings, machine_, timing.quarterCpi),
      afio_(rcc_, machine_),
      exti_(machine_.scs(), machine_),
      gpioA_("GPIOA", Gpio::kGpioABase, Gate::GPIOA, rcc_, machine_),
      gpioB_("GPIOB", Gpio::kGpioBBase, Gate::GPIOB, rcc_, machine_),
      dma1_(machine_.cpu(), machine_.peripheralBus(), machine_.scs(), rcc_, machine_),
      adc1_("ADC1", Adc::kAdc1Base, Gate::ADC1, machine_.scheduler(), machine_.clocks(), rcc_,
            machine_),
      adc2_("ADC2", Adc::kAdc2Base, Gate::ADC2, machine_.scheduler(), machine_.clocks(), rcc_,
            machine_),
      tim3_("TIM3", Timer::kTim3Base, Gate::TIM3, TIM3_IRQ, kNoWiredChannel, machine_.scheduler(),
            machine_.clocks(), rcc_, machine_.scs(), machine_),
      tim4_("TIM4", Timer::kTim4Base, Gate::TIM4, TIM4_IRQ, kHeaterChannel, machine_.scheduler(),
            machine_.clocks(), rcc_, machine_.scs(), machine_),
      spi1_(machine_.scheduler(), machine_.clocks(), rcc_, machine_),
      iwdg_(machine_.scheduler(), machine_),
      usart3_(rcc_, machine_),
      rules_(machine_, flash_, afio_, adc1_, adc2_) {
  // Set before wire(), so that a time read from here on counts from startNs and not from 0.
  machine_.scheduler().setStartNanos(startNs);
  wire();
  world_.chipPoweredUp(startNs);
}

// The callbacks capture this, so the chip must stay at one address from here on.
void Stm32f103::wire() {
  for (Peripheral* p : std::initializer_list<Peripheral*>{&rcc_, &flash_, &afio_, &exti_, &gpioA_,
                                                          &gpioB_, &dma1_, &adc1_, &adc2_, &tim3_,
                                                          &tim4_, &spi1_, &iwdg_, &usart3_}) {
    machine_.attach(*p);
  }
  machine_.cpu().mapMmio(Cpu::kFlashBase + Cpu::kSettingsAreaOffset,
                         tipctl::world::FlashPage::kAreaSize, flash_);
  machine_.cpu().mapMmio(kSettingsAlias, tipctl::world::FlashPage::kAreaSize, flash_);
  flash_.stallCpu = [this](Cycles until) { machine_.stallUntil(until); };

  adc1_.setSlave(&adc2_);
  auto sample = [this](int channel, uint64_t ns) {
    return world_.sampleAnalog(pinOfChannel(channel), ns);
  };
  adc1_.sampleChannel = sample;
  adc2_.sampleChannel = sample;
  adc1_.dmaRequest = [this] { dma1_.requestChannel1(); };

  auto outputs = [this](Port port, Gpio& gpio) {
    gpio.onOutputChange = [this, port](int pin, bool level) {
      const Pin p{port, static_cast<uint8_t>(pin)};
      // The heater has no plain level to report: its drive also depends on the pin mode and on
      // TIM4.
      if (p == pins::kHeater) return refreshHeater();
      world_.outputChanged(p, level, nanos());
    };
    gpio.onInputEdge = [this, port](int pin, bool rising) {
      if (afio_.extiPort(pin) == static_cast<unsigned>(port)) exti_.edge(pin, rising);
    };
  };
  outputs(Port::A, gpioA_);
  outputs(Port::B, gpioB_);
  tim4_.onOutputChange = [this](const PwmWaveform&) { refreshHeater(); };

  spi1_.onByte = [this](uint8_t byte) {
    if (!spiReachesPins()) return;
    if (display_)
      display_->onSpiByte(byte, gpioA_.pinLevel(pins::kOledDc.index),
                          gpioA_.pinLevel(pins::kOledCs.index));
  };
  spi1_.onShiftStart = [this](uint8_t byte) {
    if (!spiReachesPins()) return;
    // A byte of 128 cycles at 8 MHz takes 16000 ns, so bitNs is 2000.
    const double bitNs = static_cast<double>(spi1_.byteCycles()) * 1e9 /
                         machine_.scheduler().sysclkHz() / kSpiBitsPerByte;
    // The byte is passed by address and lives only until this callback returns.
    world_.spiShifted({nanos(), kSpiBitsPerByte * bitNs, bitNs, &byte, 1, spi1_.clockIdlesHigh(),
                       spi1_.secondEdgeCaptures(), spi1_.lsbFirst()});
  };
  machine_.clocks().listeners.push_back([this](bool before) {
    if (before) return;
    machine_.endSlice();
    rules_.afterClockChange();
  });
  machine_.cpu().addMmioObserver([this](uint32_t address, unsigned, uint32_t value, bool write) {
    if (write) rules_.afterWrite(address, value);
  });
  iwdg_.onExpiry = [this] {
    machine_.haltWith(HaltKind::WatchdogReset, "independent watchdog expired");
  };

  // takeInputs() delivers only changes, so the levels that hold at power-up have to be set here.
  for (Port port : {Port::A, Port::B}) {
    Gpio& gpio = port == Port::A ? gpioA_ : gpioB_;
    for (uint8_t pin = 0; pin < 16; ++pin)
      gpio.setInputLevel(pin, world_.inputLevel(Pin{port, pin}));
  }
}

bool Stm32f103::spiReachesPins() const {
  // SPI1's lines reach the panel only through SCK (PA5) and MOSI (PA7) in alternate function.
  return gpioA_.mode(kSpiSckPin) == Gpio::Mode::Alternate &&
         gpioA_.mode(kSpiMosiPin) == Gpio::Mode::Alternate;
}

void Stm32f103::load(const ElfImage& image) {
  machine_.load(image);
  // Test programs have no exports and no main loop to follow.
  const auto pass = FirmwareExports::read(image).find(station_export_name::kMainLoopPass);
  if (pass && pass->entryAddress != 0)
    machine_.followMainLoop(pass->entryAddress, timing_.skipIdlePasses);
}

PwmDrive Stm32f103::toDrive(const PwmWaveform& w) const {
  if (w.constant) return w.level ? PwmDrive::on() : PwmDrive::off();
  Scheduler& s = const_cast<Machine&>(machine_).scheduler();
  PwmDrive d;
  d.originNs = static_cast<double>(s.nanosAt(w.origin));
  // With period 1000, high 250 and 8 cycles per count at 8 MHz (125 ns a cycle), periodNs is
  // 1000000 and highNs is 250000.
  const double nsPerCycle = 1e9 / s.sysclkHz();
  d.periodNs = static_cast<double>(w.period * w.cycles) * nsPerCycle;
  d.highNs = static_cast<double>(w.high * w.cycles) * nsPerCycle;
  return d;
}

void Stm32f103::refreshHeater() {
  PwmDrive drive = PwmDrive::off();
  switch (gpioB_.mode(pins::kHeater.index)) {
    case Gpio::Mode::Alternate: drive = toDrive(tim4_.output()); break;
    case Gpio::Mode::Output:
      drive = gpioB_.pinLevel(pins::kHeater.index) ? PwmDrive::on() : PwmDrive::off();
      break;
    default: break;  // an input: the gate's pull-down keeps the heater off
  }
  // An unchanged drive is not reported again, so callers may refresh on a mere suspicion of
  // change. heater_ is stored before the reports, so heaterDrive() already gives the new drive
  // inside the observer.
  if (drive.originNs == heater_.originNs && drive.periodNs == heater_.periodNs &&
      drive.highNs == heater_.highNs)
    return;
  heater_ = drive;
  world_.heaterDriveChanged(drive, nanos());
  if (heaterObserver) heaterObserver(drive, nanos());
}

void Stm32f103::takeInputs() {
  // The event that held this time has run. Forgetting it lets scheduleInputs() queue the next
  // change even if its time is the same.
  inputEventNs_ = tipctl::world::kNever;
  while (auto change = world_.takeInputChange(nanos())) {
    Gpio& gpio = change->pin.port == Port::A ? gpioA_ : gpioB_;
    gpio.setInputLevel(change->pin.index, change->level);
  }
  scheduleInputs();
}

void Stm32f103::scheduleInputs() {
  const uint64_t next = world_.nextInputChange();
  if (next == inputEventNs_) return;
  Scheduler& s = machine_.scheduler();
  s.cancel(inputEvent_);
  inputEventNs_ = next;
  if (next == tipctl::world::kNever) return;
  // cyclesAtNanos() rounds up, so the change is due when the event runs: at 8 MHz counted from 0,
  // a change at 1010 ns gets cycle 9 (1125 ns), as cycle 8 (1000 ns) would be too early. The
  // maximum moves a change already past to the present.
  inputEvent_ = s.schedule(std::max(s.now(), s.cyclesAtNanos(next)), [this] { takeInputs(); });
}

bool Stm32f103::runUntilNanos(uint64_t ns) {
  scheduleInputs();  // controls may have planned new input changes since the last slice
  Scheduler& s = machine_.scheduler();
  bool running = true;
  // A clock switch ends the slice: the cycle limit is recomputed at the new SYSCLK.
  while (running && nanos() < ns && !machine_.debugStopped())
    running = machine_.runUntil(s.cyclesAtNanos(ns));
  // The world follows the time really reached, which is short of ns after a halt or a debug stop.
  world_.advanceTo(nanos());
  return running;
}

}  // namespace tipctl::emu
