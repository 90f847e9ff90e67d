// Heater fault guard: the bound of the tip's temperature, the cut-the-heater probe, the jump check
// and the over-temperature cut.
#include "heater_guard.h"

#include "buzzer.h"
#include "heater_gate.h"
#include "iron.h"
#include "station_exports.h"
#include "tempsensors.h"

namespace {

constexpr double MS_PER_S = 1000.0;
constexpr double US_PER_S = 1e6;
// Heat of one drive count (a compare count held for one ring half) at the assumed heater power.
constexpr double JOULES_PER_DRIVE_COUNT =
    HEATER_GUARD_HEATER_W / (IRON_PWM_PERIOD + 1) * HEATER_GATE_RING_HALF_US / US_PER_S;
// The bound is integrated over at most this much time per step (a long stall is not a long step).
constexpr uint32_t MAX_STEP_MS = 1000;
// Where the bound starts while the reading is not known to answer: this far below the limit, so
// that a drive that never runs steadily still meets a probe after this much heat.
constexpr double UNVERIFIED_HEADROOM_C = 15.0;
// Counts per degree taken from a calibration, within what any tip can have.
constexpr double MIN_COUNTS_PER_C = 0.5;
constexpr double MAX_COUNTS_PER_C = 25.0;
constexpr double CAL_SPAN_C = 200.0;  // from the 200 C point to the 400 C point
constexpr long CAL_T300 = 300;
constexpr long CAL_STEP_C = 100;
constexpr long ADC_MAX = 4095;
// A line needs this many bins with readings in them.
constexpr uint8_t MIN_LINE_BINS = 3;
constexpr uint8_t MAX_BIN_READINGS = UINT8_MAX;
// A probe waits this many times as long as the least answer would take, plus two bins: at
// a weak drive the answer stops growing as fast once the heater's heat has drained into the tip.
constexpr double PROBE_TIME_FACTOR = 3.0;

heater_fault_t fault = heater_fault_none;

// ---- The reading's course: completed bins of HEATER_GUARD_BIN_MS, back to back, and the open one.
struct Bin {
  uint32_t readingSum;
  uint32_t drive;
  uint16_t timeSum;  // ms since the bin's start, over its readings
  uint8_t readings;
};
Bin bins[HEATER_GUARD_BINS] = {};
uint8_t binNext = 0;   // slot the next completed bin goes to
uint8_t binsKept = 0;  // completed bins held, up to HEATER_GUARD_BINS
Bin open = {};
uint32_t openStart = 0;
bool started = false;

// ---- The bound and the probe.
double boundC = HEATER_GUARD_ROOM_C;
uint32_t lastStep = 0;
bool verified = false;
// Since the reading was last in doubt: whether the heater has driven, and whether the bound was
// taken from the settled reading of an idle tip (which can only cool from there).
bool heatedSinceDoubt = false;
bool idleBound = false;
uint32_t lastDriveAt = 0;  // tick of the last drive while the reading is in doubt
bool hotter = false;       // the reading is hotter than the bound allows, since hotterSince
uint32_t hotterSince = 0;
uint32_t verifiedAt = 0;
bool probing = false;
uint32_t probeStart = 0;
uint32_t probeMs = 0;
bool probeDecisive = false;  // a sensor that sees the tip would have answered by probeMs
// A decisive probe found no answer: one more decides. A joint let go just before a cut bends
// the course after the line was taken, and can hide one answer, not two in a row.
bool suspect = false;
double lineAtCut = 0;       // counts
double lineSlope = 0;       // counts per ms
double slopeAllowance = 0;  // counts per ms since the cut
bool probeAnswered = false;
uint32_t probesStarted = 0;
uint32_t probesAnswered = 0;

// ---- Jumps: highest and lowest reading of the present and the previous window.
uint32_t windowStart = 0;
uint16_t windowHigh = 0, windowLow = 0, previousHigh = 0, previousLow = 0;
bool settling = true;
uint32_t disturbedAt = 0;

uint8_t readingsAboveOverTemp = 0;

void latch(heater_fault_t found) {
  fault = found;
  probing = false;
  heaterGateLatch();
  buzzer_alarm_start();
}

double withinTipSlopes(double perC) {
  if (!(perC > MIN_COUNTS_PER_C)) return MIN_COUNTS_PER_C;
  return perC < MAX_COUNTS_PER_C ? perC : MAX_COUNTS_PER_C;
}

// The calibration's mean slope from the 200 C point to the 400 C point.
double countsPerDegree(const tipData& tip) {
  return withinTipSlopes((static_cast<double>(tip.calADC_At_400) - tip.calADC_At_200) / CAL_SPAN_C);
}

// The calibration's lesser slope of its two segments: what a degree moves the reading by at
// least. A curved calibration ("D24": 664 counts from 200 to 300 C, 1666 from 300 to 400 C) moves
// the reading by far less than its mean slope over the lower segment, and the answer to a cut is
// expected in counts.
double leastCountsPerDegree(const tipData& tip) {
  const double lower = (static_cast<double>(tip.calADC_At_300) - tip.calADC_At_200) / CAL_STEP_C;
  const double upper = (static_cast<double>(tip.calADC_At_400) - tip.calADC_At_300) / CAL_STEP_C;
  return withinTipSlopes(lower < upper ? lower : upper);
}

// Counts at which the calibration's top line reaches `riseC` above the cold junction, within the
// ADC's range (a line that falls gives a low limit: the cut then errs on the safe side).
uint16_t countsAtRise(const tipData& tip, long riseC) {
  const long c300 = tip.calADC_At_300;
  const long counts = c300 + (riseC - CAL_T300) * (tip.calADC_At_400 - c300) / CAL_STEP_C;
  if (counts < 0) return 0;
  return counts > ADC_MAX ? ADC_MAX : static_cast<uint16_t>(counts);
}

// What the guard takes from the selected tip's calibration, worked out again only when the
// calibration changes (the conversions cost the chip more than the rest of a step).
struct TipScale {
  uint16_t c200 = 0, c300 = 0, c400 = 0;
  bool known = false;
  double answerCountsPerC = MIN_COUNTS_PER_C;  // the least slope: answers are expected in counts
  uint16_t jumpCounts = 0;
  uint16_t overTempCounts = 0;
};
TipScale scale;

const TipScale& scaleOf(const tipData& tip) {
  if (!scale.known || tip.calADC_At_200 != scale.c200 || tip.calADC_At_300 != scale.c300 ||
      tip.calADC_At_400 != scale.c400) {
    scale.known = true;
    scale.c200 = tip.calADC_At_200;
    scale.c300 = tip.calADC_At_300;
    scale.c400 = tip.calADC_At_400;
    scale.answerCountsPerC = leastCountsPerDegree(tip);
    scale.jumpCounts = static_cast<uint16_t>(HEATER_GUARD_JUMP_C * countsPerDegree(tip) + 0.5);
    scale.overTempCounts = countsAtRise(tip, HEATER_GUARD_OVER_TEMP_C);
  }
  return scale;
}

// ---- Bins.
const Bin& binBack(uint8_t back) {  // 0: the latest completed bin
  return bins[(binNext + HEATER_GUARD_BINS - 1 - back) % HEATER_GUARD_BINS];
}

// Start of a completed bin, `back` bins before the open one.
uint32_t binStartBack(uint8_t back) { return openStart - (back + 1u) * HEATER_GUARD_BIN_MS; }

double binMean(const Bin& bin) { return static_cast<double>(bin.readingSum) / bin.readings; }

// Mean time of a bin's readings, ms relative to `origin` (before it: negative).
double binTime(const Bin& bin, uint32_t start, uint32_t origin) {
  return static_cast<double>(static_cast<int32_t>(start - origin)) +
         static_cast<double>(bin.timeSum) / bin.readings;
}

void openBin(uint32_t start) {
  open = {};
  openStart = start;
}

void judgeBin(const Bin& bin, uint32_t start);

void pushBin(const Bin& bin, uint32_t start) {
  bins[binNext] = bin;
  binNext = static_cast<uint8_t>((binNext + 1) % HEATER_GUARD_BINS);
  if (binsKept < HEATER_GUARD_BINS) ++binsKept;
  if (probing) judgeBin(bin, start);
}

// Completes the bins that end by `now`; returns whether any did.
bool closeBinsUpTo(uint32_t now) {
  uint8_t pushed = 0;
  for (; now - openStart >= HEATER_GUARD_BIN_MS; ++pushed) {
    if (pushed == HEATER_GUARD_BINS) {  // a long gap: nothing before it counts
      binsKept = 0;
      openBin(now);
      return true;
    }
    const Bin done = open;
    const uint32_t start = openStart;
    openBin(start + HEATER_GUARD_BIN_MS);
    pushBin(done, start);
  }
  return pushed > 0;
}

void addToBin(uint32_t now, uint16_t reading, uint32_t drive) {
  if (open.readings == MAX_BIN_READINGS) return;
  open.readingSum += reading;
  open.timeSum = static_cast<uint16_t>(open.timeSum + (now - openStart));
  open.drive += drive;
  ++open.readings;
}

// Completed bins, newest first, through which the heater was driven steadily (at most `most`):
// each delivered drive, and none more than twice as much as another. Heat that only just
// started has not reached the sensor yet, and a cut of it shows nothing.
uint8_t steadyBins(uint8_t most) {
  constexpr uint32_t MOST_DRIVE_RATIO = 2;
  uint8_t n = 0;
  uint32_t least = UINT32_MAX, largest = 0;
  while (n < most && n < binsKept) {
    const Bin& bin = binBack(n);
    if (bin.readings == 0 || bin.drive == 0) break;
    if (bin.drive < least) least = bin.drive;
    if (bin.drive > largest) largest = bin.drive;
    if (largest / MOST_DRIVE_RATIO > least) break;
    ++n;
  }
  return n;
}

// Mean power over the last `n` completed bins, at the assumed heater power.
double powerOver(uint8_t n) {
  uint32_t drive = 0;
  for (uint8_t back = 0; back < n && back < binsKept; ++back) drive += binBack(back).drive;
  return n == 0 ? 0 : drive * JOULES_PER_DRIVE_COUNT / (n * HEATER_GUARD_BIN_MS / MS_PER_S);
}

// ---- The probe.
// The least answer (counts per second) a sensor that sees the tip gives to a cut of `watts`.
double leastAnswer(double watts, double countsPerC) {
  return HEATER_GUARD_LEAST_POWER_SHARE * watts * HEATER_GUARD_CUT_RESPONSE_C_PER_WS * countsPerC;
}

// A line over `bins` bins tilts by up to this much (counts per second).
double slopeAllowanceOver(uint8_t bins) {
  return HEATER_GUARD_SLOPE_COUNTS / (bins * HEATER_GUARD_BIN_MS / MS_PER_S);
}

// A probe decides only if the least answer outgrows the line's tilt at least twice over;
// otherwise a sensor that sees the tip may not show its answer, and the probe can only pass.
bool decisiveOver(uint8_t bins, double answer) { return answer >= 2 * slopeAllowanceOver(bins); }

// Bins of the window over which the least answer moves the reading by TREND_COUNTS.
uint8_t windowFor(double answer) {
  const double bins = HEATER_GUARD_TREND_COUNTS / answer * MS_PER_S / HEATER_GUARD_BIN_MS;
  if (!(bins > HEATER_GUARD_TREND_MIN_BINS)) return HEATER_GUARD_TREND_MIN_BINS;
  return bins < HEATER_GUARD_TREND_MAX_BINS ? static_cast<uint8_t>(bins)
                                            : HEATER_GUARD_TREND_MAX_BINS;
}

struct Line {
  double slope;  // counts per ms
  double atNow;  // counts
  bool found;
};

// The sums of a least-squares line through bin means over their times.
struct LineSums {
  double n = 0, t = 0, r = 0, tt = 0, tr = 0;
  void add(double time, double reading) {
    n += 1;
    t += time;
    r += reading;
    tt += time * time;
    tr += time * reading;
  }
  LineSums operator+(const LineSums& o) const {
    return {n + o.n, t + o.t, r + o.r, tt + o.tt, tr + o.tr};
  }
  Line line() const {
    const double spread = n * tt - t * t;
    if (n < MIN_LINE_BINS || !(spread > 0)) return {0, 0, false};
    const double slope = (n * tr - t * r) / spread;
    return {slope, (r - slope * t) / n, true};
  }
};

// The sums over `n` bins from `back` bins before the latest, times seen from `now`.
LineSums sumBins(uint8_t back, uint8_t n, uint32_t now) {
  LineSums sums;
  for (uint8_t b = back; b < back + n && b < binsKept; ++b) {
    const Bin& bin = binBack(b);
    if (bin.readings != 0) sums.add(binTime(bin, binStartBack(b), now), binMean(bin));
  }
  return sums;
}

// Least-squares line through the last `n` bins, seen from `now`.
void fitLine(uint8_t n, uint32_t now, uint16_t reading) {
  const Line line = sumBins(0, n, now).line();
  lineSlope = line.found ? line.slope : 0;
  lineAtCut = line.found ? line.atNow : reading;
}

// The time the least answer `answer` needs to lie far enough below a line that tilts by up to
// `allowancePerS`; 0 if it never does.
double leastAnswerTimeS(double answer, double allowancePerS) {
  const double beyond = answer - allowancePerS;
  if (!(beyond > 0)) return 0;
  return (HEATER_GUARD_ANSWER_COUNTS + answer * HEATER_GUARD_CUT_DELAY_MS / MS_PER_S) / beyond;
}

// Whether the reading's course over the last `n` bins is straight enough to be carried through a
// cut. A joint touched or let go, or a drive that just changed, bends it (a tip under a fresh
// joint falls ever more slowly); a stuck or drifting amplifier never does. The bend, from the
// slopes of the window's two halves, carried on to the time the least answer needs, must stay
// within half of that answer; and no bin may lie further from the line than a count (what whole
// counts and noise give a straight course) or than the least answer grows in a bin.
bool straightCourse(uint8_t n, uint32_t now, double answer) {
  constexpr double MOST_RESIDUAL_COUNTS = 1.0;
  const uint8_t half = n / 2;
  const LineSums newerSums = sumBins(0, half, now);
  const LineSums olderSums = sumBins(half, n - half, now);
  const Line line = (newerSums + olderSums).line();
  const Line newer = newerSums.line();
  const Line older = olderSums.line();
  if (!line.found || !newer.found || !older.found) return true;
  const double windowS = n * HEATER_GUARD_BIN_MS / MS_PER_S;
  const double answerS = leastAnswerTimeS(answer, slopeAllowanceOver(n));
  const double bendPerS2 = (newer.slope - older.slope) * MS_PER_S / (windowS / 2);
  const double carried = bendPerS2 * (answerS * answerS / 2 + windowS / 2 * answerS);
  if (carried > answer * answerS / 2 || carried < -answer * answerS / 2) return false;
  const double answerInABin = answer * HEATER_GUARD_BIN_MS / MS_PER_S;
  const double tolerance =
      answerInABin > MOST_RESIDUAL_COUNTS ? answerInABin : MOST_RESIDUAL_COUNTS;
  for (uint8_t back = 0; back < n && back < binsKept; ++back) {
    const Bin& bin = binBack(back);
    if (bin.readings == 0) continue;
    const double off =
        binMean(bin) - (line.atNow + line.slope * binTime(bin, binStartBack(back), now));
    if (off > tolerance || off < -tolerance) return false;
  }
  return true;
}

// The time a sensor that gives the least answer `answer` gets to lie far enough below the line.
uint32_t probeTimeFor(double answer, double allowancePerS) {
  const double answerS = leastAnswerTimeS(answer, allowancePerS);
  if (!(answerS > 0)) return HEATER_GUARD_PROBE_MAX_MS;
  const double ms = PROBE_TIME_FACTOR * answerS * MS_PER_S + 2 * HEATER_GUARD_BIN_MS;
  if (ms < HEATER_GUARD_PROBE_MIN_MS) return HEATER_GUARD_PROBE_MIN_MS;
  return ms > HEATER_GUARD_PROBE_MAX_MS ? HEATER_GUARD_PROBE_MAX_MS : static_cast<uint32_t>(ms);
}

void startProbe(uint8_t window, uint32_t now, uint16_t reading, double countsPerC) {
  fitLine(window, now, reading);
  const double allowancePerS = slopeAllowanceOver(window);
  const double answer = leastAnswer(powerOver(window), countsPerC);
  slopeAllowance = allowancePerS / MS_PER_S;
  probeDecisive = decisiveOver(window, answer);
  probeMs = probeDecisive ? probeTimeFor(answer, allowancePerS) : HEATER_GUARD_PROBE_MAX_MS;
  probing = true;
  probeAnswered = false;
  probeStart = now;
  ++probesStarted;
  openBin(now);  // the bin in which the heater is cut is the first one after the cut
}

// A bin completed during the probe: after the one in which the heater was cut, its mean must lie
// far enough below the line.
void judgeBin(const Bin& bin, uint32_t start) {
  if (bin.readings == 0 || start - probeStart < HEATER_GUARD_BIN_MS) return;
  const double t = binTime(bin, start, probeStart);
  const double below = lineAtCut + lineSlope * t - binMean(bin);
  if (below >= HEATER_GUARD_ANSWER_COUNTS + slopeAllowance * t) probeAnswered = true;
}

// ---- Jumps and the tip coming and going.
void restartWindows(uint32_t now, uint16_t reading) {
  windowStart = now;
  windowHigh = windowLow = previousHigh = previousLow = reading;
}

void followWindows(uint32_t now, uint16_t reading) {
  if (now - windowStart >= HEATER_GUARD_FALL_WINDOW_MS) {
    previousHigh = windowHigh;
    previousLow = windowLow;
    windowHigh = windowLow = reading;
    windowStart = now;
  } else {
    if (reading > windowHigh) windowHigh = reading;
    if (reading < windowLow) windowLow = reading;
  }
}

// The reading cannot be trusted for a while: the tip is out, just in, or jumped.
void disturbed(uint32_t now, uint16_t reading) {
  settling = true;
  disturbedAt = now;
  verified = false;
  probing = false;
  heatedSinceDoubt = false;
  idleBound = false;
  suspect = false;
  restartWindows(now, reading);
}

// Follows the tip coming and going; returns the fault a jump shows, if any.
heater_fault_t checkJumps(uint32_t now, uint16_t reading, uint16_t jump) {
  if (reading > NO_IRON_ADC) {
    disturbed(now, reading);
    return heater_fault_none;
  }
  followWindows(now, reading);
  const uint16_t high = windowHigh > previousHigh ? windowHigh : previousHigh;
  const uint16_t low = windowLow < previousLow ? windowLow : previousLow;
  if (reading - low > jump) {
    disturbed(now, reading);
    return heater_fault_none;
  }
  if (settling && now - disturbedAt > HEATER_GUARD_SETTLE_MS) settling = false;
  if (!settling && high - reading > jump) return heater_fault_implausible;
  return heater_fault_none;
}

// While the reading settles (a tip just put in, or out for a moment) its average holds part of
// an open input's reading: only a settled reading counts.
bool overTemperature(const heater_guard_step_t& s, uint16_t overTempCounts) {
  const bool above = !settling && s.reading <= NO_IRON_ADC &&
                     (s.readingC > HEATER_GUARD_OVER_TEMP_C || s.reading > overTempCounts);
  if (!above) {
    readingsAboveOverTemp = 0;
    return false;
  }
  if (readingsAboveOverTemp <= HEATER_GUARD_OVER_TEMP_READINGS) ++readingsAboveOverTemp;
  return readingsAboveOverTemp > HEATER_GUARD_OVER_TEMP_READINGS;
}

// ---- The bound.
double limitC(uint16_t targetC) {
  const double top = HEATER_GUARD_LIMIT_C + HEATER_GUARD_SENSOR_LEAD_C;
  const double limit =
      static_cast<double>(targetC) + HEATER_GUARD_OVER_TARGET_C - HEATER_GUARD_READING_MARGIN_C;
  return limit < top ? limit : top;
}

void followBound(uint32_t now, uint32_t drive, double limit, uint16_t readingC) {
  // Degrees a drive count heats the tip model, and the share of its excess over the room it
  // loses in a millisecond.
  constexpr double C_PER_DRIVE_COUNT = JOULES_PER_DRIVE_COUNT / HEATER_GUARD_TIP_J_PER_K;
  constexpr double LOSS_PER_MS =
      HEATER_GUARD_TIP_LOSS_W_PER_K / HEATER_GUARD_TIP_J_PER_K / MS_PER_S;
  uint32_t ms = now - lastStep;
  if (ms > MAX_STEP_MS) ms = MAX_STEP_MS;
  boundC += drive * C_PER_DRIVE_COUNT - (boundC - HEATER_GUARD_ROOM_C) * (LOSS_PER_MS * ms);
  if (verified) return;
  // Not known to answer: an idle tip's settled reading is where it is (it can only cool); once the
  // heater drives, the bound is held near the limit so that a probe comes soon. A drive that
  // stopped before any probe (a reading that rose past the target as a stuck amplifier's average
  // does) leaves an idle tip again once its heat has settled.
  if (drive > 0) {
    heatedSinceDoubt = true;
    lastDriveAt = now;
  } else if (heatedSinceDoubt && now - lastDriveAt > HEATER_GUARD_SETTLE_MS) {
    heatedSinceDoubt = false;
  }
  if (!heatedSinceDoubt) {
    if (!settling && !idleBound) {
      idleBound = true;
      boundC = readingC;
    }
    return;
  }
  idleBound = false;
  if (boundC < limit - UNVERIFIED_HEADROOM_C) boundC = limit - UNVERIFIED_HEADROOM_C;
}

// A settled reading hotter than the bound allows, for longer than a tip takes to settle, with the
// heater idle all along. While it drives, the reading follows the tip through the calibration,
// which a curved tip can bend far from the degrees the heat gives ("D24" reads 56 C above its
// true 58 C on the way up); a reading that runs away above its target stops the drive.
bool hotterThanTheHeat(uint32_t now, uint16_t readingC, uint32_t drive) {
  const bool hotterNow = (verified || idleBound) && !settling && drive == 0 &&
                         readingC > boundC + HEATER_GUARD_MOST_LEAD_C;
  if (!hotterNow) {
    hotter = false;
    return false;
  }
  if (!hotter) {
    hotter = true;
    hotterSince = now;
  }
  return now - hotterSince > HEATER_GUARD_SETTLE_MS;
}

// Starts a probe when one is due and the drive allows it; returns whether it did.
bool considerProbe(uint32_t now, uint16_t reading, double limit, double countsPerC) {
  const bool atLimit = boundC >= limit;
  const bool dueByBound = !verified || suspect || boundC >= limit - HEATER_GUARD_DUE_MARGIN_C;
  if (!dueByBound && now - verifiedAt <= HEATER_GUARD_VERIFY_EVERY_MS) return false;
  const double answer = leastAnswer(powerOver(HEATER_GUARD_TREND_MIN_BINS), countsPerC);
  if (!dueByBound && answer < HEATER_GUARD_VERIFY_MIN_ANSWER_COUNTS_PER_S) return false;
  const uint8_t window = windowFor(answer);
  const uint8_t steady = steadyBins(window + HEATER_GUARD_LEAD_BINS);
  uint8_t line = window;
  if (steady < window + HEATER_GUARD_LEAD_BINS) {
    // At the limit a shorter line will do, if it still decides, but never one through an
    // earlier cut.
    if (!atLimit || steady < HEATER_GUARD_TREND_MIN_BINS + HEATER_GUARD_LEAD_BINS) return false;
    line = steady - HEATER_GUARD_LEAD_BINS;
    if (!decisiveOver(line, answer)) return false;
  }
  if (!straightCourse(line, now, answer)) return false;
  startProbe(line, now, reading, countsPerC);
  return true;
}

// The probe's verdict once its bins are in: an answer resets the bound to the reading.
void stepProbe(uint32_t now, uint16_t readingC) {
  if (probeAnswered) {
    probing = false;
    ++probesAnswered;
    verified = true;
    suspect = false;
    verifiedAt = now;
    boundC = readingC;
  } else if (now - probeStart >= probeMs) {
    if (probeDecisive && suspect) {
      latch(heater_fault_no_response);
    } else {
      // The first probe without an answer (or one too weak to tell): the heater resumes, and
      // the next probe comes as soon as the drive allows.
      suspect = suspect || probeDecisive;
      probing = false;
    }
  }
}

}  // namespace

STATION_EXPORT_VALUE(tipctl_export_heater_fault, station_export_name::kHeaterFault, fault);

double heaterGuardStep(const heater_guard_step_t& step) {
  if (fault != heater_fault_none) return 0;
  const uint32_t now = step.now;
  const uint16_t reading = step.reading;
  const TipScale& tip = scaleOf(*getCurrentTip());
  if (!started) {
    started = true;
    lastStep = now;
    openBin(now);
    disturbed(now, reading);
  }

  const heater_fault_t jumped = checkJumps(now, reading, tip.jumpCounts);
  if (jumped != heater_fault_none) {
    latch(jumped);
    return 0;
  }
  if (overTemperature(step, tip.overTempCounts)) {
    latch(heater_fault_over_temperature);
    return 0;
  }

  const double limit = limitC(step.targetC);
  followBound(now, step.drive, limit, step.readingC);
  if (hotterThanTheHeat(now, step.readingC, step.drive)) {
    latch(heater_fault_implausible);
    return 0;
  }
  lastStep = now;
  const bool binCompleted = closeBinsUpTo(now);
  addToBin(now, reading, step.drive);

  // With the input open there is nothing to heat and nothing that could see it.
  if (reading > NO_IRON_ADC) return 0;
  if (probing) {
    stepProbe(now, step.readingC);
    return probing || fault != heater_fault_none ? 0 : step.output;
  }
  // What a probe looks at changes only as bins complete.
  if (binCompleted && step.drive > 0 && considerProbe(now, reading, limit, tip.answerCountsPerC)) {
    return 0;
  }
  return step.output;
}

heater_fault_t heaterGuardFault(void) { return fault; }

uint32_t heaterGuardProbes(void) { return probesStarted; }

uint32_t heaterGuardProbesPassed(void) { return probesAnswered; }

double heaterGuardBoundC(void) { return boundC; }

bool heaterGuardReadingVerified(void) { return verified; }
