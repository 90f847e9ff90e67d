// Scenario-language station over the emulated chip.
#include "emu_station.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "station_exports.h"

namespace tipctl::emu {
namespace {

using tipctl::scenario::Nanoseconds;
namespace world = tipctl::world;
namespace names = station_export_name;

// Filler for RAM nothing has used yet; the lowest word above the heap that no longer holds it
// shows how deep the stack has reached.
constexpr uint32_t kStackPaint = 0x57AC57ACu;
// Where a screen record keeps its index in the image (the firmware asserts it).
constexpr uint32_t kScreenIndexOffset = 36;

std::string profileTip(int profile) { return profile == 2 ? "010" : "B"; }

// Why the emulated chip stopped, in the virtual board's words where they mean the same thing:
// the firmware's error loop with the line it recorded is "halted at main.cpp:234".
std::string stopText(const Halt& halt) {
  // Only the last path component is kept, so the text does not depend on where the image was
  // built. A self-loop without a source falls through to the general form.
  if (halt.kind == HaltKind::SelfLoop && !halt.source.empty()) {
    return "halted at " + std::filesystem::path(halt.source).filename().string();
  }
  return toString(halt.kind) + ": " + halt.text;
}

}  // namespace

std::string defaultImagePath(int profile) {
  const std::string p = std::to_string(profile);
  return std::string(TIPCTL_FIRMWARE_BUILD_DIR) + "/firmware-p" + p + "/tipctl-p" + p + ".elf";
}

int EmuStation::imageProfile(const ElfImage& image, const std::string& imageName) {
  // The result is dropped: the call is here to check that the image names the values a station
  // reads.
  findReadouts(image, imageName);
  const auto profile = FirmwareExports::read(image).requireValue(names::kFactoryProfile, imageName);
  uint8_t value = 0;
  // The size is checked as well, because only one byte is fetched and a wider export would be cut
  // short.
  if (profile.size != 1 || !image.read(profile.valueAddress, &value, 1) ||
      (value != 1 && value != 2)) {
    throw std::runtime_error(imageName + " names no factory profile of 1 or 2");
  }
  return value;
}

// Each initializer uses earlier members: the image needs its path, the readouts need the image,
// the probe needs the world, and wires_ selects the probe if there is one, else the world. C++
// initializes in declaration order, so the class must keep declaring them in this order.
EmuStation::EmuStation(const EmuStationConfig& config)
    : WorldStation(config.tip.empty() ? profileTip(config.profile) : config.tip),
      config_(config),
      imagePath_(config.elf.empty() ? defaultImagePath(config.profile) : config.elf),
      image_(ElfImage::load(imagePath_)),
      readouts_(findReadouts(image_, imagePath_)),
      pageFile_(config.flashFile),
      world_(
          [&] {
            world::WorldParams p = config.world;
            p.seed = config.seed;
            return p;
          }(),
          world::simTip(tip())),
      probe_(config.probe ? config.probe(world_) : nullptr),
      wires_(probe_ ? static_cast<world::ChipSide*>(probe_.get()) : &world_) {
  attachWorld(world_);
  world_.setInHand(config.inHand, 0);
  // Throwing here leaves this class's destructor unrun, so its save cannot replace a file that
  // failed to load.
  if (!config.fresh && !pageFile_.load(flash_)) {
    throw std::runtime_error(config.flashFile + " is not a 1 or 2 KiB settings page image");
  }
  if (config.fresh) pageFile_.forceNextSave();
  powerUp();
}

EmuStation::Readouts EmuStation::findReadouts(const ElfImage& image, const std::string& imageName) {
  const FirmwareExports exports = FirmwareExports::read(image);
  // The values fill Readouts by position, so their order must match its fields. The heater fault
  // is looked up with find because an image may lack it.
  return {exports.requireValue(names::kIronMode, imageName),
          exports.requireValue(names::kSetTemperature, imageName),
          exports.requireValue(names::kTipReading, imageName),
          exports.requireValue(names::kCurrentScreen, imageName),
          exports.find(names::kHeaterFault)};
}

// Zero also stands for an image that does not export the value.
int EmuStation::heaterFault() const {
  return readouts_.heaterFault ? static_cast<int>(read(*readouts_.heaterFault)) : 0;
}

EmuStation::~EmuStation() { pageFile_.saveIfChanged(flash_); }

// Saves before asking for failures, so that an error in this last save is reported too. Both
// messages are joined by "; ", and an empty string means success.
std::string EmuStation::finish() {
  pageFile_.saveIfChanged(flash_);
  std::string failure =
      pageFile_.failedOnce() ? "cannot save the settings page to " + pageFile_.path() : "";
  const std::string probeFailure = probe_ ? probe_->finish(world_.now()) : "";
  if (!probeFailure.empty()) failure += (failure.empty() ? "" : "; ") + probeFailure;
  return failure;
}

void EmuStation::powerUp() {
  // The old chip goes first because it was given a plain pointer to the panel replaced next.
  // flash_ is not recreated, so the settings outlive a power cycle.
  chip_.reset();
  panel_ = std::make_unique<world::Ssd1306Panel>();  // the module loses its state with the power
  chip_ = std::make_unique<Stm32f103>(*wires_, flash_, panel_.get(), config_.timing, world_.now());
  chip_->load(image_);
  // Each power-up builds a new chip and loads the image again, so the recorded patches have to be
  // applied again after the load.
  for (auto [address, value] : patches_) {
    std::memcpy(chip_->machine().cpu().flash() + (address - Cpu::kFlashBase), &value, 4);
  }
  if (!patches_.empty()) chip_->machine().reset();
  if (config_.startTick != 0) {
    const auto main = image_.symbol("main");
    const auto tick = image_.symbol("(anonymous namespace)::tickCount");
    if (!main || !tick) throw std::runtime_error("image has no main or no tick counter");
    const uint32_t start = config_.startTick;
    const uint32_t tickAddress = tick->address;
    Cpu& cpu = chip_->machine().cpu();
    // The tick is set on reaching main, because C start-up code initializes static variables
    // before that and would overwrite an earlier write.
    chip_->machine().onceAt(main->address, [&cpu, start, tickAddress] {
      cpu.writeMemory(tickAddress, &start, sizeof start);
    });
  }
  // Paint the RAM that start-up leaves alone (heap and stack) to find the stack's peak later.
  const auto end = image_.symbol("_end");
  const auto top = image_.symbol("_estack");
  if (end && top) {
    const std::vector<uint32_t> paint((top->address - end->address) / 4, kStackPaint);
    chip_->machine().cpu().writeMemory(end->address, paint.data(), paint.size() * 4);
  }
  // The observer belongs to the chip, so every new chip needs it installed again.
  chip_->heaterObserver = [this](const world::PwmDrive& d, uint64_t ns) {
    if (logHeater) heaterLog.emplace_back(ns, d);
  };
}

// Searches upward from the heap's end for the first word that lost its paint. With _estack at
// 0x20005000 and that word at 0x20004F00, the peak is 0x100, or 256 bytes; with all paint intact
// it is 0.
uint32_t EmuStation::stackPeakBytes() const {
  const auto top = image_.symbol("_estack");
  const auto end = image_.symbol("_end");
  if (!top || !end) return 0;
  uint32_t a = end->address + heapBytes();
  // Rounds up to a whole word, since the heap may end at any byte: 0x20000401 becomes 0x20000404.
  a = (a + 3) & ~3u;
  for (; a < top->address; a += 4) {
    if (chip_->machine().cpu().read32(a) != kStackPaint) break;
  }
  return top->address - a;
}

// Takes the current break from the firmware's own _sbrk variable, so the result follows the heap
// as it grows.
uint32_t EmuStation::heapBytes() const {
  const auto start = image_.symbol("__heap_start");
  const auto heapEnd = image_.symbol("_sbrk::heapEnd");
  if (!start || !heapEnd) return 0;
  return chip_->machine().cpu().read32(heapEnd->address) - start->address;
}

// Finds the word inside _sbrk that holds the address of __heap_limit and records a replacement.
// With the heap starting at 0x20000400, a limit of 1024 bytes gives 0x20000800. It takes effect at
// the next power-up.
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

// Only records the word; the running chip keeps its flash until powerUp. Patches are applied in
// order, so the last one for an address wins.
void EmuStation::patchFlashWord(uint32_t address, uint32_t value) {
  patches_.emplace_back(address, value);
}

void EmuStation::advanceTo(Nanoseconds t) {
  const auto target = static_cast<uint64_t>(std::max<Nanoseconds>(t, 0));
  if (!halted() && target > chip_->nanos()) {
    chip_->runUntilNanos(target);
  }
  // A halted chip stands still while the world goes on.
  if (target > world_.now()) world_.advanceTo(target);
  // The probe is told only after chip and world have been advanced, even when the target is not
  // ahead of them.
  if (probe_) probe_->settledTo(target);
  pageFile_.saveIfChanged(flash_);
}

Nanoseconds EmuStation::now() const { return static_cast<Nanoseconds>(world_.now()); }

void EmuStation::powerCycle() {
  // Saved while the old chip still exists, before the power-up replaces it.
  pageFile_.saveIfChanged(flash_);
  wires_->heaterDriveChanged(world::PwmDrive::off(), world_.now());  // power gone: gate low
  powerUp();
}

// Values narrower than four bytes are zero-extended, so a signed byte of -1 reads as 255. The size
// must not exceed four, the room in v.
uint32_t EmuStation::read(const FirmwareExports::Entry& value) const {
  uint32_t v = 0;
  chip_->machine().cpu().readMemory(value.valueAddress, &v, value.size);
  return v;
}

tipctl::scenario::StationStatus EmuStation::status() {
  tipctl::scenario::StationStatus s = worldStatus();
  s.readingC = static_cast<int>(read(readouts_.tipReading));
  s.setC = static_cast<int>(read(readouts_.setTemperature));
  s.mode = static_cast<tipctl::scenario::IronMode>(read(readouts_.mode));
  s.screen = currentScreen();
  if (halted()) s.stopped = stopText(*chip_->halt());
  return s;
}

// The export holds a pointer into the chip's memory, so this takes two reads: the pointer, then
// the index byte in the record. A null pointer gives -1.
int EmuStation::currentScreen() const {
  const uint32_t screen = read(readouts_.currentScreen);
  if (screen == 0) return -1;
  uint8_t index = 0;
  chip_->machine().cpu().readMemory(screen + kScreenIndexOffset, &index, 1);
  return index;
}

tipctl::image::MonoImage EmuStation::panel() { return panel_->picture(); }

}  // namespace tipctl::emu
