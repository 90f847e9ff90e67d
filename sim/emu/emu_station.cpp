// Scenario-language station over the emulated chip.
#include "emu_station.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace emu {
namespace {

using tipctl::scenario::Nanoseconds;
namespace world = tipctl::world;

// The same person at the bench as the virtual board's station.
constexpr double kClickHoldMs = 250;
constexpr double kLongClickHoldMs = 1500;
constexpr double kJointWattsPerKelvin = 0.2;
constexpr uint32_t kStackPaint = 0x57AC57ACu;

uint64_t msToNs(double ms) { return static_cast<uint64_t>(ms * 1e6 + 0.5); }

std::string profileTip(int profile) { return profile == 2 ? "010" : "B"; }

}  // namespace

std::string defaultImagePath(int profile) {
  const std::string p = std::to_string(profile);
  return std::string(TIPCTL_FIRMWARE_BUILD_DIR) + "/firmware-p" + p + "/tipctl-p" + p + ".elf";
}

EmuStation::EmuStation(const EmuStationConfig& config)
    : config_(config),
      image_(ElfImage::load(config.elf.empty() ? defaultImagePath(config.profile) : config.elf)),
      world_([&] {
        world::WorldParams p;
        p.seed = config.seed;
        return p;
      }(), world::simTip(config.tip.empty() ? profileTip(config.profile) : config.tip)),
      tip_(config.tip.empty() ? profileTip(config.profile) : config.tip) {
  world_.setInHand(config.inHand, 0);
  if (!config.fresh && !config.flash_file.empty() && !flash_.loadFile(config.flash_file)) {
    throw std::runtime_error(config.flash_file + " is not a 1 KiB settings page image");
  }
  if (config.fresh) savedOperations_ = ~0u;
  powerUp();
}

EmuStation::~EmuStation() { saveFlashIfChanged(); }

void EmuStation::powerUp() {
  chip_.reset();
  panel_ = std::make_unique<world::Ssd1306Panel>();  // the module loses its state with the power
  chip_ = std::make_unique<Stm32f103>(world_, flash_, panel_.get(), config_.timing, world_.now());
  chip_->load(image_);
  for (auto [address, value] : patches_) {
    std::memcpy(chip_->machine().cpu().flash() + (address - Cpu::kFlashBase), &value, 4);
  }
  if (!patches_.empty()) chip_->machine().reset();
  // Paint the RAM that start-up leaves alone (heap and stack) to find the stack's peak later.
  const auto end = image_.symbol("_end");
  const auto top = image_.symbol("_estack");
  if (end && top) {
    const std::vector<uint32_t> paint((top->address - end->address) / 4, kStackPaint);
    chip_->machine().cpu().writeMemory(end->address, paint.data(), paint.size() * 4);
  }
  chip_->heaterObserver = [this](const world::PwmDrive& d, uint64_t ns) {
    if (logHeater) heaterLog.emplace_back(ns, d);
  };
}

uint32_t EmuStation::stackPeakBytes() const {
  const auto top = image_.symbol("_estack");
  const auto end = image_.symbol("_end");
  if (!top || !end) return 0;
  uint32_t a = end->address + heapBytes();
  a = (a + 3) & ~3u;
  for (; a < top->address; a += 4) {
    if (chip_->machine().cpu().read32(a) != kStackPaint) break;
  }
  return top->address - a;
}

uint32_t EmuStation::heapBytes() const {
  const auto start = image_.symbol("__heap_start");
  const auto heapEnd = image_.symbol("_sbrk::heapEnd");
  if (!start || !heapEnd) return 0;
  return chip_->machine().cpu().read32(heapEnd->address) - start->address;
}

void EmuStation::limitHeap(uint32_t bytes) {
  const auto sbrk = image_.symbol("_sbrk");
  const auto limit = image_.symbol("__heap_limit");
  const auto start = image_.symbol("__heap_start");
  if (!sbrk || !limit || !start) throw std::runtime_error("image has no _sbrk with a heap limit");
  const uint8_t* flash = chip_->machine().cpu().flash();
  for (uint32_t a = sbrk->address; a + 4 <= sbrk->address + sbrk->size; a += 4) {
    uint32_t word;
    std::memcpy(&word, flash + (a - Cpu::kFlashBase), 4);
    if (word == limit->address) {
      patchFlashWord(a, start->address + bytes);
      return;
    }
  }
  throw std::runtime_error("no heap-limit literal in _sbrk");
}

void EmuStation::patchFlashWord(uint32_t address, uint32_t value) {
  patches_.emplace_back(address, value);
}

void EmuStation::saveFlashIfChanged() {
  const uint32_t ops = flash_.operationCount();
  if (ops == savedOperations_ || config_.flash_file.empty()) return;
  const std::string temporary = config_.flash_file + ".tmp";
  if (flash_.saveFile(temporary)) {
    std::error_code ec;
    std::filesystem::rename(temporary, config_.flash_file, ec);
    if (!ec) savedOperations_ = ops;
  }
  if (savedOperations_ != ops) saveFailed_ = true;
}

std::string EmuStation::finish() {
  saveFlashIfChanged();
  return saveFailed_ ? "cannot save the settings page to " + config_.flash_file : "";
}

void EmuStation::advanceTo(Nanoseconds t) {
  const auto target = static_cast<uint64_t>(std::max<Nanoseconds>(t, 0));
  if (!halted() && target > chip_->nanos()) {
    chip_->runUntilNanos(target);
  }
  // A halted chip stands still while the world goes on.
  if (target > world_.now()) world_.advanceTo(target);
  saveFlashIfChanged();
}

Nanoseconds EmuStation::now() const { return static_cast<Nanoseconds>(world_.now()); }

void EmuStation::turn(int detents) { world_.turnKnob(detents); }
void EmuStation::pressTurn(int detents) { world_.pressAndTurn(detents); }
void EmuStation::click() { world_.pressButton(msToNs(kClickHoldMs)); }
void EmuStation::longClick() { world_.pressButton(msToNs(kLongClickHoldMs)); }
void EmuStation::setInStand(bool in_stand) { world_.setInHand(!in_stand); }

void EmuStation::setLoad(bool touching) {
  load_ = touching;
  world_.setLoad(touching ? kJointWattsPerKelvin : 0.0);
}

void EmuStation::setTipPresent(bool present) {
  if (present == world_.tipPresent()) return;
  if (present) {
    world_.insertTip(world::simTip(tip_));
  } else {
    world_.removeTip();
  }
}

std::vector<std::string> EmuStation::tipNames() const {
  std::vector<std::string> names;
  for (const auto& t : world::simTipCatalogue()) names.push_back(t.name);
  return names;
}

bool EmuStation::selectTip(const std::string& name) {
  const auto names = tipNames();
  if (std::find(names.begin(), names.end(), name) == names.end()) return false;
  tip_ = name;
  world_.insertTip(world::simTip(name));
  return true;
}

// The world outlives the chip, so a fault stays across power cycles.
bool EmuStation::setFault(const tipctl::scenario::Fault& fault) {
  world_.setFault({static_cast<tipctl::world::SensorFault::Kind>(fault.kind),
                   static_cast<uint16_t>(fault.stuck_counts)});
  return true;
}

void EmuStation::powerCycle() {
  saveFlashIfChanged();
  world_.heaterDriveChanged(world::PwmDrive::off(), world_.now());  // power gone: gate low
  powerUp();
}

uint32_t EmuStation::readVariable(const std::string& name) const {
  const auto s = image_.symbol(name);
  if (!s || s->size == 0 || s->size > 4) throw std::runtime_error("no variable " + name + " in the image");
  uint32_t v = 0;
  chip_->machine().cpu().readMemory(s->address, &v, s->size);
  return v;
}

tipctl::scenario::StationStatus EmuStation::status() {
  tipctl::scenario::StationStatus s;
  s.time_ns = now();
  s.true_tip_c = world_.tipPresent() ? world_.tipBodyC() : world_.ambientC();
  s.reading_c = static_cast<int>(readVariable("(anonymous namespace)::last_value"));
  s.set_c = static_cast<int>(readVariable("(anonymous namespace)::currentSetTemperature"));
  // Delivered power since the last look as a share of full power, as the virtual board's
  // station reports it.
  const double energy = world_.heaterEnergyJ();
  const double dt = static_cast<double>(world_.now() - lastStatusNs_) / 1e9;
  const double full = world_.heaterPowerW();
  if (dt > 0) {
    lastDuty_ = full > 0 ? std::min(1.0, (energy - lastEnergyJ_) / dt / full) : 0.0;
    lastStatusNs_ = world_.now();
    lastEnergyJ_ = energy;
  }
  s.duty = lastDuty_;
  s.mode = static_cast<tipctl::scenario::IronMode>(readVariable("(anonymous namespace)::currentMode"));
  s.buzzer = world_.buzzerLevel();
  s.in_stand = !world_.inHand();
  s.tip_present = world_.tipPresent();
  s.load = load_;
  s.tip = tip_;
  return s;
}

tipctl::image::MonoImage EmuStation::panel() { return panel_->picture(); }

}  // namespace emu
