// Interactive mode: the panel in block characters beside the status pane, driven by keys, with
// simulated time following the wall clock at the chosen speed.
#include <curses.h>
#include <langinfo.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <limits>
#include <optional>

#include "paced_station.h"
#include "screenshot.h"
#include "station_app.h"
#include "status_text.h"
#include "terminal_picture.h"

namespace tipctl::app {
namespace {

using Clock = std::chrono::steady_clock;
using scenario::kMillisecond;
using scenario::Nanoseconds;

constexpr auto kFrame = std::chrono::milliseconds(33);
// Less than kFrame, which leaves about 8 ms of each frame for drawing and keys even when the
// simulation uses up its budget.
constexpr auto kWorkPerFrame = std::chrono::milliseconds(25);  // simulation budget per frame
// The deadline is looked at only between steps, so a smaller step overruns the budget by less and
// a larger one makes keys feel slower.
constexpr Nanoseconds kChunk = 5 * kMillisecond;                // simulated time per step
// The steps of + and -; beyond the last comes "as fast as possible" (speed 0).
constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
constexpr int kStatusWidth = 38;

constexpr const char* kHelp[] = {
    "Keys",
    "",
    "Up/Right, k      turn one detent clockwise",
    "Down/Left, j     turn one detent back",
    "Shift+arrow, K/J turn while pressed",
    "Enter, space     click",
    "L                long click",
    "s                lift the iron / rest it in the stand",
    "r                remove / insert the tip",
    "l                touch a joint (on / off)",
    "t                next simulated tip",
    "+ / -            faster / slower",
    "p                save a PNG screenshot",
    "P                power cycle",
    "c                compact / full panel",
    "?                this help",
    "q                quit",
    "",
    "any key closes this help",
};

// ncurses on while this lives; the terminal is given back on every way out, signals included.
class TerminalSession {
 public:
  TerminalSession() {
    std::setlocale(LC_ALL, "");
    // Only the character type falls back to C.UTF-8, and this must happen before newterm because
    // ncurses takes its encoding from the locale. If UTF-8 is still not in force, utf8_ stays
    // false and draw() uses plain ASCII rows.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // newterm reports failure with a null pointer where initscr would end the process, so the
    // caller gets an exception to report.
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      const char* term = std::getenv("TERM");
      throw std::runtime_error(std::string("cannot drive this terminal (TERM=") +
                               (term ? term : "unset") + ")");
    }
    // Set only once ncurses owns the screen; until then restore() does nothing.
    active_ = true;
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) std::signal(signal, onCrash);
    // exit() does not unwind the stack, so the destructor alone would not cover it.
    std::atexit([] { restore(); });
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    // ncurses waits this many milliseconds after an Escape byte to tell a lone key from an arrow's
    // sequence; its default of a second would stall the frame.
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      use_default_colors();
      init_pair(1, COLOR_CYAN, -1);
    }
  }
  ~TerminalSession() {
    restore();
    delscreen(screen_);
  }
  bool utf8() const { return utf8_; }

 private:
  // Can be reached from the destructor, the atexit hook and a crash signal. The flag is cleared
  // before endwin, so whichever comes first does the work and the rest return at once.
  static void restore() {
    if (!active_) return;
    active_ = false;
    endwin();
  }
  // Puts the default action back and raises the signal again, so the process still dies by it and
  // its parent sees the true cause.
  static void onCrash(int signal) {
    restore();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  // Static because the signal handler and the atexit hook have no object to work on.
  static inline volatile bool active_ = false;
  SCREEN* screen_ = nullptr;
  bool utf8_ = false;
};

class Interactive {
 public:
  // A negative speed in the options means real time, while 0 is kept as "as fast as possible".
  // Both station and options are held by reference and must outlive this object.
  Interactive(scenario::StationControl& station, const SimOptions& options, bool utf8)
      : station_(station), options_(options), utf8_(utf8), tips_(station.tipNames()),
        speed_(options.speed < 0 ? 1.0 : options.speed) {}

  // Each frame simulates the wall time since the previous frame began, takes one status snapshot,
  // draws it, then spends what is left of the frame waiting for keys. The snapshot has to precede
  // both, since the drawing and the toggle keys read status_.
  int loop() {
    auto last = Clock::now();
    auto rate_wall = last;
    Nanoseconds rate_sim = station_.now();
    while (!quit_ && !stopRequested()) {
      auto frame_start = Clock::now();
      simulate(frame_start - last);
      last = frame_start;
      // The achieved speed is averaged over at least a second: 5 simulated seconds in 1.25 wall
      // seconds give 4.
      if (frame_start - rate_wall >= std::chrono::seconds(1)) {
        double wall = std::chrono::duration<double>(frame_start - rate_wall).count();
        actual_speed_ = static_cast<double>(station_.now() - rate_sim) / scenario::kSecond / wall;
        rate_wall = frame_start;
        rate_sim = station_.now();
      }
      status_ = station_.status();
      draw();
      handleKeys(frame_start + kFrame);
    }
    return stopRequested() ? kExitInterrupted : kExitOk;
  }

 private:
  double speed() const { return speed_; }

  // Picks the first step strictly above the current speed, which need not be a step itself: 1 goes
  // to 2, 3 goes to 5, and 500 goes to 0, the unlimited speed.
  void faster() {
    if (speed_ == 0) return;
    auto next = std::upper_bound(std::begin(kSpeeds), std::end(kSpeeds), speed_);
    speed_ = next == std::end(kSpeeds) ? 0 : *next;
  }

  void slower() {
    if (speed_ == 0) {
      speed_ = kSpeeds[std::size(kSpeeds) - 1];
      return;
    }
    // lower_bound finds the first step not below the speed, so the one before it is strictly
    // slower: 3 goes to 2, 2 goes to 1, and 0.25 stays.
    auto below = std::lower_bound(std::begin(kSpeeds), std::end(kSpeeds), speed_);
    if (below != std::begin(kSpeeds)) speed_ = *(below - 1);
  }

  // Advances simulated time by wall-clock time times speed, within the frame's work budget.
  void simulate(Clock::duration wall) {
    Nanoseconds wanted = speed() == 0
                             ? std::numeric_limits<Nanoseconds>::max()
                             : static_cast<Nanoseconds>(
                                   std::chrono::duration<double, std::nano>(wall).count() * speed());
    // The unlimited case keeps the maximum as its target, because adding it to the current time
    // would overflow.
    Nanoseconds target = wanted == std::numeric_limits<Nanoseconds>::max()
                             ? wanted
                             : station_.now() + wanted;
    auto deadline = Clock::now() + kWorkPerFrame;
    // At speed 1 a 33 ms frame takes six steps of 5 ms and one of 3 ms. If the deadline cuts this
    // short, the remainder is dropped rather than carried over, so a slow host lowers the achieved
    // speed instead of building up a backlog.
    while (station_.now() < target && Clock::now() < deadline) {
      station_.advanceTo(std::min(target, station_.now() + kChunk));
    }
  }

  // Also paces the loop: getch blocks for at most the time left until the frame's end. After an
  // overrun the wait is clamped to 0, so keys already queued are still handled before returning.
  void handleKeys(Clock::time_point until) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      timeout(std::max<int>(0, static_cast<int>(left.count())));
      int key = getch();
      if (key == ERR) return;
      // The key that closes the help is swallowed, so q here does not quit.
      if (help_) {
        help_ = false;
        continue;
      }
      onKey(key);
      timeout(0);
    }
  }

  void onKey(int key) {
    switch (key) {
      case KEY_UP: case KEY_RIGHT: case 'k': station_.turn(1); break;
      case KEY_DOWN: case KEY_LEFT: case 'j': station_.turn(-1); break;
      case KEY_SR: case KEY_SRIGHT: case 'K': station_.pressTurn(1); break;
      case KEY_SF: case KEY_SLEFT: case 'J': station_.pressTurn(-1); break;
      case '\n': case '\r': case KEY_ENTER: case ' ': station_.click(); break;
      case 'L': station_.longClick(); break;
      // This and the other toggles invert the frame's snapshot, that is, the state the user sees
      // on screen.
      case 's': station_.setInStand(!status_.in_stand); break;
      case 'r': station_.setTipPresent(!status_.tip_present); break;
      case 'l': station_.setLoad(!status_.load); break;
      case 't': nextTip(); break;
      case '+': case '=': faster(); break;
      case '-': slower(); break;
      case 'p': screenshot(); break;
      case 'P':
        station_.powerCycle();
        message_ = "power cycled: the firmware booted again over the same settings page";
        break;
      // Flips what is on screen now, and from then on the choice no longer follows the terminal's
      // size.
      case 'c': compact_ = !shown_compact_; break;
      case '?': help_ = true; break;
      case 'q': case 'Q': quit_ = true; break;
      // Nothing to do, as draw() asks for the size anew each frame.
      case KEY_RESIZE: break;
      default: break;
    }
  }

  void nextTip() {
    if (tips_.empty()) return;
    auto it = std::find(tips_.begin(), tips_.end(), status_.tip);
    // A current tip that is not in the list starts from the first; otherwise the modulo wraps, so
    // with 3 tips index 2 leads to 0.
    size_t next = it == tips_.end() ? 0 : (it - tips_.begin() + 1) % tips_.size();
    station_.selectTip(tips_[next]);
    message_ = "simulated tip: " + tips_[next];
  }

  void screenshot() {
    ScreenshotFiles files =
        saveScreenshot(station_.panel(), statusLines(status_, speedInfo()), options_.out);
    // An empty panel path marks failure; the picture with the status can be absent on its own.
    if (files.panel.empty()) {
      message_ = files.error;
    } else {
      message_ = "saved " + files.panel.string();
      if (!files.with_status.empty()) message_ += " and " + files.with_status.filename().string();
    }
  }

  SpeedInfo speedInfo() const { return {speed(), actual_speed_}; }

  void draw() {
    erase();
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    // The full picture needs 128 columns and 32 rows plus a frame of one cell on each side, and
    // one more row for the message line.
    bool full_fits = cols >= 130 && rows >= 34 + 1;
    bool compact = compact_.value_or(!full_fits);
    shown_compact_ = compact;
    image::MonoImage panel = station_.panel();
    std::vector<std::string> picture = !utf8_    ? asciiRows(panel)
                                       : compact ? brailleRows(panel)
                                                 : halfBlockRows(panel);
    int width = compact ? 64 : 128;
    int height = static_cast<int>(picture.size());
    drawFrame(0, 0, width + 2, height + 2);
    if (has_colors()) attron(COLOR_PAIR(1));
    for (int y = 0; y < height; ++y) mvaddstr(1 + y, 1, picture[y].c_str());
    if (has_colors()) attroff(COLOR_PAIR(1));

    auto lines = statusLines(status_, speedInfo());
    // With the compact picture the status goes beside it from 64 + 3 + 38 = 105 columns; in a
    // narrower terminal it moves below the frame, and the message line moves down after it.
    bool beside = cols >= width + 3 + kStatusWidth;
    int sx = beside ? width + 4 : 1;
    int sy = beside ? 1 : height + 2;
    for (size_t i = 0; i < lines.size(); ++i) {
      mvaddstr(sy + static_cast<int>(i), sx, lines[i].c_str());
    }
    int bottom = std::max(beside ? height + 2 : sy + static_cast<int>(lines.size()), 0);
    mvaddstr(bottom, 1, message_.empty() ? "? help   q quit" : message_.c_str());
    if (help_) drawHelp(rows, cols);
    refresh();
  }

  void drawFrame(int y, int x, int w, int h) {
    mvaddch(y, x, ACS_ULCORNER);
    mvaddch(y, x + w - 1, ACS_URCORNER);
    mvaddch(y + h - 1, x, ACS_LLCORNER);
    mvaddch(y + h - 1, x + w - 1, ACS_LRCORNER);
    mvhline(y, x + 1, ACS_HLINE, w - 2);
    mvhline(y + h - 1, x + 1, ACS_HLINE, w - 2);
    mvvline(y + 1, x, ACS_VLINE, h - 2);
    mvvline(y + 1, x + w - 1, ACS_VLINE, h - 2);
  }

  void drawHelp(int rows, int cols) {
    int h = static_cast<int>(std::size(kHelp)) + 2;
    int w = 44;
    int y = std::max(0, (rows - h) / 2);
    int x = std::max(0, (cols - w) / 2);
    // Blanks the box first, since the panel and status are already drawn underneath.
    for (int i = 0; i < h; ++i) mvhline(y + i, x, ' ', w);
    drawFrame(y, x, w, h);
    for (size_t i = 0; i < std::size(kHelp); ++i) {
      mvaddstr(y + 1 + static_cast<int>(i), x + 2, kHelp[i]);
    }
  }

  scenario::StationControl& station_;
  const SimOptions& options_;
  bool utf8_;
  std::vector<std::string> tips_;
  double speed_;  // simulated seconds per wall-clock second; 0: as fast as possible
  double actual_speed_ = 0;
  scenario::StationStatus status_;
  std::optional<bool> compact_;  // unset: by terminal size
  bool shown_compact_ = false;
  bool help_ = false;
  bool quit_ = false;
  std::string message_;
};

}  // namespace

int runInteractive(const SimOptions& options, const StationBackend& backend) {
  installStopSignals();
  std::unique_ptr<scenario::StationControl> station;
  try {
    station = backend.start(options);  // before the screen changes, so errors read plainly
  } catch (const std::exception& e) {
    std::cerr << "cannot start the station: " << e.what() << "\n";
    return kExitFailure;
  }
  int code;
  std::string failure;
  try {
    // Lives in its own block so the terminal is given back before anything is written to stderr.
    TerminalSession terminal;
    try {
      code = Interactive(*station, options, terminal.utf8()).loop();
    } catch (const std::exception& e) {
      failure = std::string("the station stopped: ") + e.what();
      // A stop signal to the whole process group can reach the station before this process.
      code = stopRequested() ? kExitInterrupted : kExitFailure;
    }
  } catch (const std::runtime_error& e) {
    failure = e.what();
    code = kExitFailure;
  }
  // finish() is asked only after a run without an error, so it cannot replace the first reason.
  // Its failure turns a normal exit into kExitFailure but leaves kExitInterrupted alone.
  if (failure.empty()) {
    try {
      failure = station->finish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty() && code == kExitOk) code = kExitFailure;
  }
  if (!failure.empty()) std::cerr << failure << "\n";
  return code;
}

}  // namespace tipctl::app
