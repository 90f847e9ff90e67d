// The JavaScript face of the WebAssembly module: one boot of the virtual station (WebStation: the
// board's HostStation, its times, looks and pictures as JavaScript numbers, objects and arrays),
// and the scenario runner (runScenario), which drives boots living in other instances of the
// module through a JavaScript object, since a power cycle needs a fresh instance.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/stored_page.h"
#include "adapter/world_station.h"
#include "app/run_output.h"
#include "app/status_text.h"
#include "js_station.h"
#include "link/carry.h"
#include "scenario/parser.h"
#include "scenario/player.h"
#include "station/host_station.h"

namespace tipctl::web {
namespace {

using emscripten::val;

// Where the page keeps the settings page and the scenario files inside the module's file system.
constexpr const char* kSettingsFile = "/settings.bin";
constexpr const char* kScenarioDir = "/scenario";
constexpr const char* kRunDir = "/run";

val statusObject(const scenario::StationStatus& s) {
  val o = val::object();
  o.set("timeNs", static_cast<double>(s.timeNs));
  o.set("trueTipC", s.trueTipC);
  o.set("readingC", s.readingC);
  o.set("setC", s.setC);
  o.set("duty", s.duty);
  o.set("mode", std::string(scenario::modeName(s.mode)));
  o.set("screen", s.screen);
  o.set("buzzer", s.buzzer);
  o.set("inStand", s.inStand);
  o.set("tipPresent", s.tipPresent);
  o.set("load", s.load);
  o.set("tip", s.tip);
  o.set("stopped", s.stopped);
  return o;
}

val stringArray(const std::vector<std::string>& items) {
  val a = val::array();
  for (const auto& item : items) a.call<void>("push", item);
  return a;
}

// A Uint8Array of its own holding a copy of the bytes.
val byteArray(const std::vector<uint8_t>& bytes) {
  return val::global("Uint8Array").new_(emscripten::typed_memory_view(bytes.size(), bytes.data()));
}

// 128 x 64 bytes, row-major, 1 for a lit pixel.
val pixelArray(const image::MonoImage& picture) {
  std::vector<uint8_t> bytes(static_cast<size_t>(picture.width() * picture.height()));
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      bytes[static_cast<size_t>(y * picture.width() + x)] = picture.pixel(x, y) ? 1 : 0;
    }
  }
  return byteArray(bytes);
}

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// "HAL_ADC_Start:ADC2,HAL_SPI_Init" as the board's failures; nullopt if one is not a failure.
std::optional<std::vector<sim::BoardFailure>> failuresFrom(const std::string& text) {
  std::vector<sim::BoardFailure> failures;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    const auto failure = sim::BoardFailure::fromText(item);
    if (!failure) return std::nullopt;
    failures.push_back(*failure);
  }
  return failures;
}

// One boot over the settings page in kSettingsFile (an absent file is an erased page), the
// module's WebStation. carry: the world as the previous boot left it ("" on the first boot); tip:
// the first boot's simulated tip ("" for the profile's usual one); fail: chip operations that fail
// ("" for none, see failuresFrom). When the firmware stops for good, the module instance ends:
// onStop is called first with why, the world to carry to the next boot, the last look and the
// last picture.
sim::HostStation* bootStation(const std::string& carry, const std::string& tip, double seed,
                              const std::string& fail, val onStop) {
  sim::HostStationConfig config;
  config.profile = TIPCTL_FACTORY_PROFILE;
  config.flashFile = kSettingsFile;
  config.seed = static_cast<uint64_t>(seed);
  config.tip = tip;
  if (!carry.empty()) config.carry = link::Carry::fromText(carry);
  config.failures = failuresFrom(fail).value_or(std::vector<sim::BoardFailure>{});
  config.onStop = [onStop](sim::HostStation& station) {
    val stopped = val::object();
    stopped.set("why", station.board().stopReport());
    stopped.set("carry", station.shutdown().toText());
    stopped.set("status", statusObject(station.status()));
    stopped.set("panel", pixelArray(station.panel()));
    onStop(stopped);
  };
  return new sim::HostStation(config);
}

// What keeps `fail` from being a list of the board's failures, or "".
std::string failProblem(const std::string& fail) {
  return failuresFrom(fail) ? "" : "not OPERATION[:INSTANCE],... (HAL_...)";
}

// JavaScript numbers carry the times; they are exact up to 2^53 ns (104 days).
void advanceTo(sim::HostStation& station, double ns) {
  station.advanceTo(static_cast<scenario::Nanoseconds>(ns));
}
double now(const sim::HostStation& station) { return static_cast<double>(station.now()); }
val tipNames() { return stringArray(adapter::simTipNames()); }
val status(sim::HostStation& station) { return statusObject(station.status()); }
val panel(sim::HostStation& station) { return pixelArray(station.panel()); }
// The flash operations of this boot so far: the page file changes only after one.
double pageWrites(sim::HostStation& station) {
  return static_cast<double>(station.board().flash().operationCount());
}
// Saves the settings page and gives the world for the next boot.
std::string shutdown(sim::HostStation& station) { return station.shutdown().toText(); }

// A method HostStation inherits, as one of its own: embind binds only those of the class itself.
template <typename Result, typename Base, typename... Args>
constexpr auto own(Result (Base::*method)(Args...)) {
  return static_cast<Result (sim::HostStation::*)(Args...)>(method);
}

// Parses and plays a scenario against `station` (a JavaScript object with WebStation's methods
// whose times count from the first power-up, plus powerCycle). Pictures the scenario names are
// read from kScenarioDir; the trace and screenshots go to kRunDir.
val runScenario(const std::string& text, const std::string& name, val station) {
  val result = val::object();
  JsStation js(station);
  scenario::ParseResult parsed = scenario::parseScenario(text, name, kScenarioDir);
  if (parsed.ok()) parsed.errors = scenario::checkTipNames(parsed.scenario, js.tipNames());
  result.set("errors", stringArray(parsed.errors));
  if (!parsed.ok()) return result;

  std::error_code ec;
  std::filesystem::remove_all(kRunDir, ec);
  std::filesystem::create_directories(kRunDir, ec);
  app::RunOutput output(kRunDir);
  scenario::PlayReport report = scenario::play(parsed.scenario, js, output);
  std::string error;
  std::vector<std::string> failures = report.failures;
  if (!output.finish(error)) failures.push_back(error);
  std::vector<std::string> pictures;
  for (const auto& picture : output.pictures()) {
    pictures.push_back(std::filesystem::relative(picture, kRunDir).string());
  }
  result.set("failures", stringArray(failures));
  result.set("checksPassed", report.checksPassed);
  result.set("endNs", static_cast<double>(report.end));
  result.set("trace", readText(output.tracePath()));
  result.set("pictures", stringArray(pictures));
  return result;
}

// The stored text as {page: Uint8Array or null, problem: "" or what is wrong with it}.
val decodeStored(const std::string& text) {
  const adapter::StoredPage stored = adapter::decodeStoredPage(text);
  val result = val::object();
  result.set("page", stored.bytes.empty() ? val::null() : byteArray(stored.bytes));
  result.set("problem", stored.problem);
  return result;
}

// What keeps the bytes of a file (a Uint8Array) from being a settings page file, or "".
std::string pageProblem(const val& file) {
  const std::vector<uint8_t> bytes = emscripten::convertJSArrayToNumberVector<uint8_t>(file);
  return adapter::pageFileProblem(bytes.data(), bytes.size());
}

// The status pane's lines, as the terminal app shows them.
val statusLinesOf(const val& look, double wantedSpeed, double actualSpeed) {
  return stringArray(app::statusLines(statusFromJs(look), {wantedSpeed, actualSpeed}));
}

EMSCRIPTEN_BINDINGS(tipctl_station) {
  emscripten::constant("profile", TIPCTL_FACTORY_PROFILE);
  emscripten::constant("settingsFile", std::string(kSettingsFile));
  emscripten::constant("scenarioDir", std::string(kScenarioDir));
  emscripten::constant("runDir", std::string(kRunDir));
  using sim::HostStation;
  emscripten::class_<HostStation>("WebStation")
      .constructor(&bootStation, emscripten::allow_raw_pointers())
      .function("advanceTo", &advanceTo)
      .function("now", &now)
      .function("turn", own(&HostStation::turn))
      .function("pressTurn", own(&HostStation::pressTurn))
      .function("click", own(&HostStation::click))
      .function("longClick", own(&HostStation::longClick))
      .function("holdButton", own(&HostStation::holdButton))
      .function("setInStand", own(&HostStation::setInStand))
      .function("setLoad", own(&HostStation::setLoad))
      .function("setTipPresent", own(&HostStation::setTipPresent))
      .function("selectTip", own(&HostStation::selectTip))
      .function("status", &status)
      .function("panel", &panel)
      .function("pageWrites", &pageWrites)
      .function("shutdown", &shutdown);
  emscripten::function("runScenario", &runScenario);
  emscripten::function("statusLines", &statusLinesOf);
  emscripten::function("decodeStored", &decodeStored);
  emscripten::function("pageProblem", &pageProblem);
  emscripten::function("failProblem", &failProblem);
  emscripten::function("tipNames", &tipNames);
}

}  // namespace tipctl::web
