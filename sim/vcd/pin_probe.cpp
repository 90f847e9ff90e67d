// The probe's record of the pins and its writing in time order.
#include "vcd/pin_probe.h"

#include <algorithm>
#include <cmath>

namespace tipctl::vcd {
namespace {

// Forwards chip and world events to the inner side and queues the pin levels they imply until
// their time is settled. Bus edges, other pin changes and heater drives wait in separate queues,
// all stamped with the chip's time. settledTo() expands the heater drives into edges, merges the
// queues by time and passes what is due to the writer, adding the dump offset only there. A
// power-up discards queued chip-driven changes from that time on, and finish() settles the rest
// and closes the dump.
constexpr int kBitsPerByte = 8;

// Rounds half up and holds negative times at 0: 12.5 becomes 13.
uint64_t nearestNs(double t) { return t <= 0.0 ? 0 : static_cast<uint64_t>(t + 0.5); }
char bit(bool level) { return level ? '1' : '0'; }

}  // namespace

// Chosen pins get consecutive signal numbers in table order, so with only the heater and the stand
// chosen they are 0 and 1. `decls` and `sources_` are indexed by that number and must grow
// together.
PinProbe::PinProbe(world::ChipSide& inner, const ProbeOptions& options)
    : inner_(inner), path_(options.path) {
  signalOfPin_.fill(kNotProbed);
  std::vector<SignalDecl> decls;
  for (size_t i = 0; i < kStationPinCount; ++i) {
    if (!options.pins.test(i)) continue;
    const StationPin& p = stationPins()[i];
    const auto signal = static_cast<int8_t>(decls.size());
    signalOfPin_[p.pin.key()] = signal;
    sources_.push_back(p.source);
    char initial = 'z';  // not driven until the firmware sets the pin up
    if (p.source == Source::heaterGate) initial = '0';  // its pull-down
    if (p.source == Source::worldInput) initial = bit(inner.inputLevel(p.pin));
    decls.push_back({signalName(p), initial});
    if (p.source == Source::heaterGate) heater_ = signal;
    if (p.source == Source::spiClock) sck_ = signal;
    if (p.source == Source::spiData) mosi_ = signal;
  }
  if (options.resume) {
    writer_ = VcdWriter::resume(options.path, decls.size());
    offsetNs_ = writer_->endNs();
    // A continued dump already has its header, so the initial levels go in as ordinary changes at
    // chip time 0. With an offset of 5000 ns they land at 5000.
    for (size_t s = 0; s < decls.size(); ++s) record(0, static_cast<int8_t>(s), decls[s].initial);
  } else {
    writer_ = VcdWriter::start(options.path, decls, options.version, options.about);
  }
}

PinProbe::~PinProbe() {
  // Without an explicit finish the dump ends at the last settled time, and queued changes after it
  // are dropped.
  if (!finished_) finish(committedNs_);
}

void PinProbe::record(std::vector<Change>& into, uint64_t timeNs, int8_t signal, char value) {
  // Callers may pass a pin that was not chosen; this test must precede the cast to an unsigned
  // signal number.
  if (signal == kNotProbed) return;
  // `order_` is shared by both queues, so changes at the same time can still be put in arrival
  // order when they are merged.
  into.push_back({timeNs, order_++, static_cast<uint8_t>(signal), value});
}

std::optional<world::InputChange> PinProbe::takeInputChange(uint64_t timeNs) {
  std::optional<world::InputChange> change = inner_.takeInputChange(timeNs);
  // Stamped with the time of the change itself, which may differ from the time at which the chip
  // asked for it.
  if (change) record(change->timeNs, signalOf(change->pin), bit(change->level));
  return change;
}

void PinProbe::outputChanged(world::Pin pin, bool level, uint64_t timeNs) {
  inner_.outputChanged(pin, level, timeNs);
  const int8_t signal = signalOf(pin);
  // The gate's level follows its drive, whatever else writes PB8's latch.
  if (signal != kNotProbed && signal != heater_) record(timeNs, signal, bit(level));
}

void PinProbe::heaterDriveChanged(const world::PwmDrive& drive, uint64_t timeNs) {
  inner_.heaterDriveChanged(drive, timeNs);
  // Only the drive is kept here: its edges cannot be listed until it is known how long it lasts.
  if (heater_ != kNotProbed) drives_.push_back({timeNs, drive});
}

void PinProbe::spiShifted(const world::SpiShift& shift) {
  inner_.spiShifted(shift);
  if (sck_ == kNotProbed && mosi_ == kNotProbed) return;
  for (size_t j = 0; j < shift.count; ++j) {
    const double start = static_cast<double>(shift.startNs) + static_cast<double>(j) * shift.byteNs;
    recordByte(start, shift.bitNs, shift.bytes[j], shift);
  }
}

// For a 100 ns bit starting at 0, phase 0 sets the data at 0, the active clock edge at 50 and the
// idle one at 100. Phase 1 puts the active edge at 0 and the idle one at 50.
void PinProbe::recordByte(double startNs, double bitNs, uint8_t byte, const world::SpiShift& mode) {
  const char idle = bit(mode.cpol);
  const char active = bit(!mode.cpol);
  // With phase 1 the first edge comes at the start itself.
  if (!mode.cpha) record(bus_, nearestNs(startNs), sck_, idle);
  for (int i = 0; i < kBitsPerByte; ++i) {
    // Most significant bit first, 0x80 sends its 1 at i = 0, with a shift of 7; least significant
    // first, that bit goes out last.
    const int shiftBy = mode.lsbFirst ? i : kBitsPerByte - 1 - i;
    const double bitStart = startNs + i * bitNs;
    // The data changes at the start of its bit; the clock's first edge of the bit comes at its
    // middle (phase 0: the slave takes the data there) or at its start (phase 1: the slave
    // takes it at the second edge, in the middle).
    const double lead = mode.cpha ? bitStart : bitStart + bitNs / 2;
    record(bus_, nearestNs(bitStart), mosi_, bit((byte >> shiftBy) & 1u));
    record(bus_, nearestNs(lead), sck_, active);
    record(bus_, nearestNs(lead + bitNs / 2), sck_, idle);
  }
}

void PinProbe::chipPoweredUp(uint64_t timeNs) {
  inner_.chipPoweredUp(timeNs);
  // Old changes go first, as the fill-in below is stamped with the same time and would be dropped
  // too. The off drive then ends the old waveform when the heater is settled.
  dropFrom(timeNs, true);
  if (heater_ != kNotProbed) drives_.push_back({timeNs, world::PwmDrive::off()});
  for (size_t s = 0; s < sources_.size(); ++s) {
    const Source source = sources_[s];
    if (source != Source::worldInput && source != Source::heaterGate)
      record(timeNs, static_cast<int8_t>(s), 'z');
  }
}

void PinProbe::dropFrom(uint64_t timeNs, bool chipDrivenOnly) {
  auto dropped = [&](const Change& c) {
    return c.timeNs >= timeNs && (!chipDrivenOnly || sources_[c.signal] != Source::worldInput);
  };
  std::erase_if(bus_, dropped);
  std::erase_if(pins_, dropped);
  // Drives come from the chip, so they are dropped whatever `chipDrivenOnly` says.
  std::erase_if(drives_, [&](const DriveChange& d) { return d.timeNs >= timeNs; });
}

void PinProbe::heaterEdgesUntil(uint64_t untilNs) {
  const world::PwmDrive& d = drive_;
  const double from = static_cast<double>(heaterDoneNs_);
  const double until = static_cast<double>(untilNs);
  // Moves on even when the drive is constant and gives no edges, so the next call starts where
  // this one ended.
  heaterDoneNs_ = std::max(heaterDoneNs_, untilNs);
  if (d.constantLow() || d.constantHigh() || until <= from) return;
  // Rising edges at origin + k * period, falling ones `high` later.
  for (double k = std::ceil((from - d.originNs - d.highNs) / d.periodNs);; ++k) {
    // Origin 0, period 100, high 30, range 120 to 250: k starts at 1, whose rise at 100 is too
    // early but whose fall at 130 counts. Then come 200 and 230, and the rise at 300 ends the
    // loop.
    const double rise = d.originNs + k * d.periodNs;
    const double fall = rise + d.highNs;
    if (rise >= until) break;
    if (rise >= from) record(nearestNs(rise), heater_, '1');
    // A fall at or after `until` is left to the next call, whose first k is chosen to include it.
    if (fall >= from && fall < until) record(nearestNs(fall), heater_, '0');
  }
}

void PinProbe::settledTo(uint64_t timeNs) {
  if (heater_ != kNotProbed) {
    // Stable, so of several drives set at one time the last to arrive stays in effect.
    std::stable_sort(
        drives_.begin(), drives_.end(),
        [](const DriveChange& a, const DriveChange& b) { return a.timeNs < b.timeNs; });
    size_t taken = 0;
    for (; taken < drives_.size() && drives_[taken].timeNs < timeNs; ++taken) {
      const DriveChange& change = drives_[taken];
      // The old drive's edges must be listed before `drive_` is replaced. The level recorded at
      // the switch covers a new drive that begins in the middle of its high part.
      heaterEdgesUntil(change.timeNs);
      drive_ = change.drive;
      heaterDoneNs_ = std::max(heaterDoneNs_, change.timeNs);
      record(change.timeNs, heater_, bit(drive_.levelAt(static_cast<double>(change.timeNs))));
    }
    drives_.erase(drives_.begin(), drives_.begin() + static_cast<std::ptrdiff_t>(taken));
    heaterEdgesUntil(timeNs);
  }
  auto earlier = [](const Change& a, const Change& b) {
    return a.timeNs != b.timeNs ? a.timeNs < b.timeNs : a.order < b.order;
  };
  auto due = [&](const Change& c) { return c.timeNs < timeNs; };
  std::sort(pins_.begin(), pins_.end(), earlier);
  // `due` excludes timeNs itself. An edge just below it that rounded up to timeNs stays queued for
  // the next settling.
  const auto pinsEnd = std::partition_point(pins_.begin(), pins_.end(), due);
  const auto busEnd = std::partition_point(bus_.begin(), bus_.end(), due);
  auto pin = pins_.begin();
  auto line = bus_.begin();
  while (pin != pinsEnd || line != busEnd) {
    // Merges the two sorted queues; at equal times the change that arrived first is written first.
    const bool takeLine = pin == pinsEnd || (line != busEnd && earlier(*line, *pin));
    const Change& c = takeLine ? *line++ : *pin++;
    writer_->change(offsetNs_ + c.timeNs, c.signal, c.value);
  }
  pins_.erase(pins_.begin(), pinsEnd);
  bus_.erase(bus_.begin(), busEnd);
  committedNs_ = std::max(committedNs_, timeNs);
}

std::string PinProbe::finish(uint64_t timeNs) {
  if (finished_) return *finished_;
  // settledTo() stops short of its argument, so the +1 lets changes at exactly timeNs into the
  // dump.
  dropFrom(timeNs + 1, false);
  settledTo(timeNs + 1);
  finished_ = writer_->end(offsetNs_ + timeNs) ? "" : writer_->error();
  if (!finished_->empty()) {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed removal, which matters because
    // the destructor can come through here.
    std::filesystem::remove(path_, ignored);
  }
  return *finished_;
}

}  // namespace tipctl::vcd
