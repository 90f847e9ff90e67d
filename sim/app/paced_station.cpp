// Pacing and interruption of runs.
#include "paced_station.h"

#include <algorithm>
#include <csignal>
#include <thread>

namespace tipctl::app {
namespace {
volatile std::sig_atomic_t caughtSignal = 0;
void onStopSignal(int signal) { caughtSignal = signal; }
}  // namespace

void installStopSignals() {
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

bool stopRequested() { return caughtSignal != 0; }
int stopSignal() { return caughtSignal; }

PacedStation::PacedStation(scenario::StationControl& inner, double speed)
    : inner_(inner),
      speed_(speed),
      wallStart_(std::chrono::steady_clock::now()),
      simStart_(inner.now()) {}

void PacedStation::advanceTo(scenario::Nanoseconds t) {
  if (stopRequested()) throw Interrupted();
  inner_.advanceTo(t);
  pace();
}

std::vector<scenario::StationStatus> PacedStation::sampleEvery(scenario::Nanoseconds first,
                                                               scenario::Nanoseconds interval,
                                                               int count) {
  if (stopRequested()) throw Interrupted();
  auto looks = inner_.sampleEvery(first, interval, count);
  pace();
  return looks;
}

// Waits until the wall clock has caught up with simulated time at the chosen speed.
void PacedStation::pace() {
  if (speed_ > 0) {
    // Saturated: a wall-clock offset beyond any clock's range just means "wait on".
    constexpr double kFarNs = 1e18;
    const double wallNs = std::min(static_cast<double>(inner_.now() - simStart_) / speed_, kFarNs);
    std::this_thread::sleep_until(wallStart_ +
                                  std::chrono::nanoseconds(static_cast<int64_t>(wallNs)));
  }
}

}  // namespace tipctl::app
