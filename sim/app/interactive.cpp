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
#include <limits>
#include <optional>
#include <stdexcept>

#include "layout.h"
#include "paced_station.h"
#include "run_output.h"
#include "screenshot.h"
#include "speed_meter.h"
#include "station_app.h"
#include "status_text.h"
#include "terminal_picture.h"
#include "waveform_file.h"

namespace tipctl::app {
namespace {

using Clock = std::chrono::steady_clock;
using scenario::kMillisecond;
using scenario::Nanoseconds;

// Runs a station on a curses screen. Each frame advances simulated time by the wall-clock time
// since the last one times the speed, takes one look at the station, draws the panel with status
// or help, and spends the rest of the frame waiting for keys. Keys act on the station at once, and
// their names are gathered for the next trace row. TerminalSession owns the screen, Interactive
// the loop and its state, and runInteractive opens the outputs before the screen changes and
// reports after it has been given back.
constexpr auto kFrame = std::chrono::milliseconds(33);
// Leaves about 8 ms of the 33 ms frame for drawing and keys, so the keyboard still answers when
// the simulation cannot keep up.
constexpr auto kWorkPerFrame = std::chrono::milliseconds(25);  // simulation budget per frame
constexpr Nanoseconds kChunk = 5 * kMillisecond;               // simulated time per step
// The steps of + and -; beyond the last comes "as fast as possible" (speed 0).
constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 5, 10, 20, 50, 100, 200, 500};
// Simulated time, not wall time: 50 rows per simulated second at every speed.
constexpr Nanoseconds kTraceInterval = 20 * kMillisecond;
// Limits one sampleEvery call to about a simulated second (50 times 20 ms), so that simulate gets
// back to its deadline check between calls even when the target is unlimited.
constexpr int kMaxSamplesPerAdvance = 50;

using HelpPage = std::vector<const char*>;

// Must be kept in step with onKey by hand. The number of lines sets the height of this page's box,
// and the longest line of all pages sets the width of every box, so a longer line widens them all.
const HelpPage kKeysPage = {
    "Keys                                        page 1 of 3",
    "",
    "Up/Right, k        turn one detent clockwise",
    "Down/Left, j       turn one detent back",
    "Shift+arrow, K/J   press and turn: one detent, button held",
    "Enter, space       click",
    "L                  long click",
    "s                  lift the iron / rest it in the stand",
    "r                  remove / insert the tip",
    "l                  touch a joint (on / off)",
    "t                  next simulated tip",
    "+ / -              faster / slower",
    "p                  save a PNG screenshot",
    "P                  power cycle",
    "c                  compact / full panel",
    "z                  zoom the compact panel: every pixel",
    "?                  this help",
    "q                  quit: the session's folder is named",
    "",
    "any key: the knob's gestures on each screen",
};

// Plain text about the firmware's screens; nothing here compares it with what the firmware does,
// so it has to be changed along with it.
const HelpPage kGesturesPage = {
    "The knob on each screen                     page 2 of 3",
    "",
    "Main screen (from start: editing the set temperature)",
    "  turn         set temperature, 1 a detent, 10 a fast turn;",
    "               in standby or sleep the first detent wakes",
    "  click        stop editing: turns then pick the mode, the",
    "               set temperature or the tip; click edits it",
    "  long click   boost",
    "  press+turn   settings menu",
    "Settings menu: turn picks an item, click opens it;",
    "  press+turn or EXIT goes back to the main screen",
    "Editors (PID, SCREEN, BOOST, SLEEP): turn picks a field,",
    "  click edits it, turn changes it, click ends; SAVE or",
    "  CANCEL goes to the main screen; press+turn goes to the",
    "  next screen without saving (back from PID: debug screens)",
    "Tips: turn picks a tip, ADD NEW or EXIT; click opens it",
    "Calibration: the tip heats to 200, 300 and 400 C; at each",
    "  set what a tip thermometer reads (click, turn, click), OK",
    "",
    "any key: what the station and its pane show",
};

// What the pane's temperatures mean and why the station starts as it does.
const HelpPage kStationPage = {
    "The station and its pane                    page 3 of 3",
    "",
    "reading     the firmware's: the thermocouple inside the",
    "            cartridge, beside the heater",
    "tip (true)  the tip itself, as a tip thermometer reads",
    "            it. Heat flows from the heater through the",
    "            tip into the air, so the tip holds some 7 C",
    "            below the reading at 320 (some 40 on a",
    "            joint); CALIBRATION with a thermometer makes",
    "            the reading follow the tip",
    "At power-up this station has the iron in the hand, so",
    "  the firmware starts in standby, heater off (it starts",
    "  asleep only with the iron in the stand)",
    "standby     only the knob wakes it: a turn or click on",
    "            the main screen; the stand plays no part",
    "sleep       lifting the iron wakes it, as the knob does",
    "set         resting it in the stand puts it to sleep",
    "            (after SLEEP's sleep time, 0 s at first)",
    "",
    "any key closes this help",
};

// The order here is the order in which keys page through the help. The "page 1 of 3" headings are
// part of the texts and do not follow this array.
const HelpPage* const kHelpPages[] = {&kKeysPage, &kGesturesPage, &kStationPage};

// The compact panel's zoom: the first row of each view of half the panel's rows, and its name.
// The views overlap by a quarter, so that every line of text up to 16 pixels high is whole in one.
struct ZoomView {
  int top;
  const char* name;
};
// On the 64 rows of the panel the views cover rows 0 to 31, 16 to 47 and 32 to 63. A line of text
// on rows 24 to 39 is cut by the first and the last view but whole in the middle one.
constexpr ZoomView kZoomViews[] = {{0, "top half"}, {16, "middle half"}, {32, "bottom half"}};
constexpr int kZoomRows = 32;

// ncurses on while this lives; the terminal is given back on every way out, signals included.
class TerminalSession {
 public:
  TerminalSession() {
    // The locale must be set before newterm, since curses chooses its output encoding by it.
    std::setlocale(LC_ALL, "");
    // In another character set, C.UTF-8 is tried for the characters alone. That may fail, so the
    // next line asks again what is really in force; utf8() then decides between block characters
    // and plain ASCII.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
    utf8_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // newterm returns null on failure, where initscr would end the process, so the caller can
    // print a proper message.
    screen_ = newterm(nullptr, stdout, stdin);
    if (!screen_) {
      const char* term = std::getenv("TERM");
      throw std::runtime_error(std::string("cannot drive this terminal (TERM=") +
                               (term ? term : "unset") + ")");
    }
    // Set only once there is a screen to give back, and before the handlers below, which do
    // nothing while it is false.
    active_ = true;
    for (int signal : {SIGSEGV, SIGABRT, SIGFPE, SIGBUS, SIGILL}) std::signal(signal, onCrash);
    // Covers a call of exit, which does not run the destructors of local objects.
    std::atexit([] { restore(); });
    cbreak();
    noecho();
    // Enter now arrives as a carriage return instead of a newline; onKey accepts both.
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    // Milliseconds to wait after Escape for the rest of a key sequence; the library's default of a
    // second would make a lone Escape feel stuck.
    set_escdelay(25);
    if (has_colors()) {
      start_color();
      // Allows -1 in init_pair, which keeps the terminal's own background behind the panel.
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
  // Reached from the destructor, a crash signal or exit, whichever comes first. Clearing active_
  // before endwin keeps the later ones from ending the screen again.
  static void restore() {
    if (!active_) return;
    active_ = false;
    endwin();
  }
  static void onCrash(int signal) {
    restore();
    // With the default action back in place, raising the signal again lets the process end by it,
    // so the shell still sees the crash as such.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
  }
  // Static because signal and exit handlers carry no object; this allows one session at a time.
  static inline volatile bool active_ = false;
  SCREEN* screen_ = nullptr;
  bool utf8_ = false;
};

// Holds references to the station, options, trace and screenshot list, which must outlive it. A
// single loop() call is the whole session; the screenshot names are still there for the summary
// when the object is gone.
class Interactive {
 public:
  // The screenshots it saves are added to `screenshots` (their names in the output folder).
  Interactive(scenario::StationControl& station, const SimOptions& options, bool utf8,
              RunOutput& trace, std::vector<std::string>& screenshots)
      : station_(station),
        options_(options),
        utf8_(utf8),
        tips_(station.tipNames()),
        speed_(options.speed < 0 ? 1.0 : options.speed),
        trace_(trace),
        screenshots_(screenshots),
        nextSample_((station.now() / kTraceInterval + 1) * kTraceInterval) {}

  int loop() {
    // The first frame starts from here, so it simulates next to nothing instead of catching up on
    // the time the start took.
    auto last = Clock::now();
    while (!quit_ && !stopRequested()) {
      auto frameStart = Clock::now();
      simulate(frameStart - last);
      // Taken from the start of the frame, so the time spent simulating, drawing and waiting
      // counts towards the next frame.
      last = frameStart;
      // The frame's simulation brought simulated time up to the wall clock at frameStart.
      speedMeter_.note(frameStart, station_.now());
      // The meter may have no figure yet; the last one then stays on show.
      if (auto measured = speedMeter_.speed()) actualSpeed_ = *measured;
      status_ = station_.status();
      // Reacts to a change only, so the message appears once per stop and does not overwrite later
      // ones in every frame.
      if (status_.stopped != stopped_) {
        stopped_ = status_.stopped;
        if (!stopped_.empty()) message_ = "the station stopped: " + stopped_;
      }
      draw();
      // Also paces the loop: it returns when the frame's time is up.
      handleKeys(frameStart + kFrame);
    }
    return stopRequested() ? kExitInterrupted : kExitOk;
  }

 private:
  double speed() const { return speed_; }

  void faster() {
    if (speed_ == 0) return;
    // Finds the first step above the present speed, so a speed between steps, such as 3 from the
    // command line, goes to 5. Past 500 comes 0, as fast as possible, where faster does nothing
    // more.
    auto next = std::upper_bound(std::begin(kSpeeds), std::end(kSpeeds), speed_);
    setSpeed(next == std::end(kSpeeds) ? 0 : *next);
  }

  void slower() {
    if (speed_ == 0) {
      setSpeed(kSpeeds[std::size(kSpeeds) - 1]);
      return;
    }
    // Finds the first step not below the present speed and takes the one before it: 3 goes to 2,
    // and 2 goes to 1. At 0.25 or less there is none before, and the speed stays.
    auto below = std::lower_bound(std::begin(kSpeeds), std::end(kSpeeds), speed_);
    if (below != std::begin(kSpeeds)) setSpeed(*(below - 1));
  }

  void setSpeed(double speed) {
    speed_ = speed;
    // A figure measured across the change would mix the two speeds.
    speedMeter_.restart();
  }

  // Advances simulated time by wall-clock time times speed, within the frame's work budget,
  // taking a trace row every kTraceInterval on the way.
  void simulate(Clock::duration wall) {
    // At speed 2, a frame of 33 ms asks for 66 ms of simulated time. Speed 0 asks for the largest
    // value, which serves as "no limit".
    Nanoseconds wanted =
        speed() == 0 ? std::numeric_limits<Nanoseconds>::max()
                     : static_cast<Nanoseconds>(
                           std::chrono::duration<double, std::nano>(wall).count() * speed());
    // The unlimited value is passed on as it is, since adding the present time to it would
    // overflow.
    Nanoseconds target =
        wanted == std::numeric_limits<Nanoseconds>::max() ? wanted : station_.now() + wanted;
    // What is not reached by the deadline is dropped, not owed: the next frame counts its wall
    // time from this frame's start. Simulated time then runs slower than asked, which the measured
    // speed shows.
    auto deadline = Clock::now() + kWorkPerFrame;
    while (station_.now() < target && Clock::now() < deadline) {
      // No row falls due before the target, so the station only has to be moved on.
      if (nextSample_ > target) {
        station_.advanceTo(target);
        break;
      }
      // The number of rows from nextSample_ up to the target, both ends included. With the next
      // row at 40 ms and the target at 95 ms it is 55 / 20 + 1 = 3: rows at 40, 60 and 80 ms, and
      // the next at 100.
      const Nanoseconds due =
          (std::min(target, nextSample_ + kMaxSamplesPerAdvance * kTraceInterval) - nextSample_) /
              kTraceInterval +
          1;
      for (const auto& look :
           station_.sampleEvery(nextSample_, kTraceInterval, static_cast<int>(due))) {
        // The first row after the keys carries their events; clearing the text at once keeps them
        // out of the rows that follow.
        trace_.sample(look, events_);
        events_.clear();
      }
      // Steps by whole intervals, so the rows stay on multiples of 20 ms however the frames fall.
      nextSample_ += due * kTraceInterval;
    }
  }

  // Several actions before one trace row share its event text, as in "turn +1; click".
  void event(const std::string& what) {
    if (!events_.empty()) events_ += "; ";
    events_ += what;
  }

  void handleKeys(Clock::time_point until) {
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      // Never below zero, because a negative timeout makes getch wait for a key without end. Once
      // the frame's time is up, keys already queued are still read, until ERR tells that none is
      // left.
      timeout(std::max<int>(0, static_cast<int>(left.count())));
      int key = getch();
      if (key == ERR) return;
      if (helpPage_ >= 0) {
        // With help on show any key only turns the page, 0 to 1 to 2 and then to -1, closed. The
        // key does not reach onKey, so it cannot also act on the station.
        helpPage_ = helpPage_ + 1 < static_cast<int>(std::size(kHelpPages)) ? helpPage_ + 1 : -1;
        continue;
      }
      onKey(key);
      timeout(0);
    }
  }

  void onKey(int key) {
    if (messageBoxed_) message_.clear();  // the box over the panel goes at the next key
    messageBoxed_ = false;
    switch (key) {
      case KEY_UP:
      case KEY_RIGHT:
      case 'k':
        station_.turn(1);
        event("turn +1");
        break;
      case KEY_DOWN:
      case KEY_LEFT:
      case 'j':
        station_.turn(-1);
        event("turn -1");
        break;
      // Curses knows shifted up and down as scroll backward (KEY_SR) and scroll forward (KEY_SF).
      case KEY_SR:
      case KEY_SRIGHT:
      case 'K':
        station_.pressTurn(1);
        event("press-turn +1");
        break;
      case KEY_SF:
      case KEY_SLEFT:
      case 'J':
        station_.pressTurn(-1);
        event("press-turn -1");
        break;
      case '\n':
      case '\r':
      case KEY_ENTER:
      case ' ':
        station_.click();
        event("click");
        break;
      case 'L':
        station_.longClick();
        event("long-click");
        break;
      case 's':
        station_.setInStand(!status_.inStand);
        // status_ is still the look from before the key, so the event is named by the state that
        // is being left: a true inStand means a lift. The tip and load keys below work the same
        // way.
        event(status_.inStand ? "stand lift" : "stand rest");
        break;
      case 'r':
        station_.setTipPresent(!status_.tipPresent);
        event(status_.tipPresent ? "tip remove" : "tip insert");
        break;
      case 'l':
        station_.setLoad(!status_.load);
        event(status_.load ? "load off" : "load on");
        break;
      case 't': nextTip(); break;
      case '+':
      // Accepts '=' too, which on many keyboards is the plus key without shift.
      case '=': faster(); break;
      case '-': slower(); break;
      case 'p': screenshot(); break;
      case 'P':
        station_.powerCycle();
        event("power-cycle");
        message_ = "power cycled: a fresh boot over the same settings page";
        stopped_.clear();  // a stop of the new boot is a stop of its own
        break;
      case 'c':
        // Switches away from the form on screen, because wantedForm_ is unset as long as the
        // terminal's size decides.
        wantedForm_ = shownForm_ == PanelForm::full ? PanelForm::compact : PanelForm::full;
        zoom_ = -1;
        break;
      case 'z': nextZoom(); break;
      case '?': helpPage_ = 0; break;
      case 'q':
      case 'Q': quit_ = true; break;
      // Nothing to do: draw asks for the screen's size in every frame.
      case KEY_RESIZE: break;
      default: break;
    }
  }

  // Top, middle, bottom half, then the whole compact panel again; the full panel needs none.
  void nextZoom() {
    if (shownForm_ == PanelForm::full) {
      message_ = "the full panel shows every pixel; z zooms the compact one";
      return;
    }
    // Runs from -1 through 0, 1 and 2 and back to -1, the whole panel.
    zoom_ = zoom_ + 1 < static_cast<int>(std::size(kZoomViews)) ? zoom_ + 1 : -1;
  }

  void nextTip() {
    if (tips_.empty()) return;
    auto it = std::find(tips_.begin(), tips_.end(), status_.tip);
    // Wraps after the last name: of three tips, index 2 leads to (2 + 1) % 3 = 0. A current tip
    // that is not in the list leads to the first one.
    size_t next = it == tips_.end() ? 0 : (it - tips_.begin() + 1) % tips_.size();
    station_.selectTip(tips_[next]);
    event("tip select " + tips_[next]);
    message_ = "simulated tip: " + tips_[next];
  }

  void screenshot() {
    ScreenshotFiles files =
        saveScreenshot(station_.panel(), statusLines(status_, speedInfo()), options_.out);
    // An empty panel path means that nothing usable was saved, so no name goes to the summary.
    if (files.panel.empty()) {
      message_ = files.error;
      return;
    }
    // Named within the session's folder, which the summary at quit names.
    screenshots_.push_back(files.panel.filename().string());
    message_ = "saved " + screenshots_.back();
    // The picture with the status beside it is optional; without it the message names the panel's
    // file alone.
    if (!files.withStatus.empty()) {
      screenshots_.push_back(files.withStatus.filename().string());
      message_ += " and " + screenshots_.back();
    }
  }

  SpeedInfo speedInfo() const { return {speed(), actualSpeed_}; }

  void draw() {
    // Every frame is composed from nothing; curses sends only the cells that differ from the
    // screen, so this does not flicker.
    erase();
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    auto lines = statusLines(status_, speedInfo());
    const int count = static_cast<int>(lines.size());
    Layout layout = chooseLayout(cols, rows, wantedForm_, count, kStatusColumns);
    if (!layout.fits) {
      drawTooSmall(rows, cols, layout);
      refresh();
      return;
    }
    // Kept for the c and z keys, which depend on the form on show and not on the one asked for.
    shownForm_ = layout.form;
    // Reading wantedForm_ below relies on chooseLayout clearing wantedFormFits only when a form
    // was asked for. Dropping the wish returns the choice to the terminal's size and keeps the
    // message from coming back in every frame.
    if (!layout.wantedFormFits) {
      message_ = std::string(*wantedForm_ == PanelForm::full ? "the full" : "the compact") +
                 " panel does not fit this terminal";
      wantedForm_.reset();
    }
    if (helpPage_ >= 0) {
      const HelpPage& page = *kHelpPages[helpPage_];
      const HelpPlace place = placeHelp(layout, cols, rows, helpCols(), helpRows(page));
      // When the help is placed alone, the panel is left out.
      if (!place.alone) drawPanel(layout.form);
      drawHelp(place, page);
    } else {
      drawPanel(layout.form);
      drawStatus(layout, lines);
    }
    refresh();
  }

  void drawStatus(const Layout& layout, const std::vector<std::string>& lines) {
    const int count = static_cast<int>(lines.size());
    const int pc = panelCols(layout.form), pr = panelRows(layout.form);
    for (int i = 0; i < count; ++i) {
      switch (layout.status) {
        case StatusPlace::beside: mvaddstr(i, pc + kPaneGap, lines[i].c_str()); break;
        case StatusPlace::below: mvaddstr(pr + i, kPaneIndent, lines[i].c_str()); break;
        case StatusPlace::belowInTwoColumns: {
          const int half = (count + 1) / 2;
          mvaddstr(pr + i % half, kPaneIndent + (i / half) * (kStatusColumns + kPaneGap),
                   lines[i].c_str());
          break;
        }
      }
    }
  }

  // The panel in its frame; the key hint sits in the top edge, the latest message in the bottom
  // (one too long for it in a box over the panel's lower rows, until the next key).
  void drawPanel(PanelForm form) {
    const int pc = panelCols(form), pr = panelRows(form);
    drawFrame(0, 0, pc, pr);
    const bool zoomed = form == PanelForm::compact && zoom_ >= 0;
    if (has_colors()) attron(COLOR_PAIR(1));
    if (zoomed) {
      // Half the rows at the full width of 128 pixels: the zoom trades height for detail within
      // the same frame.
      const auto band = station_.panel().crop(0, kZoomViews[zoom_].top, 128, kZoomRows);
      drawRows(utf8_ ? quadrantRows(band) : asciiRows(band, 2));
    } else if (!utf8_) {
      drawRows(asciiRows(station_.panel()));
    } else if (form == PanelForm::full) {
      drawRows(halfBlockRows(station_.panel()));
    } else {
      // Written cell by cell, as each cell has its own reverse flag, which curses takes as an
      // attribute and not as part of the text.
      auto picture = brailleCells(station_.panel());
      for (size_t y = 0; y < picture.size(); ++y) {
        move(1 + static_cast<int>(y), 1);
        for (size_t x = 0; x < picture[y].cells.size(); ++x) {
          if (picture[y].reversed[x]) attron(A_REVERSE);
          addstr(picture[y].cells[x].c_str());
          if (picture[y].reversed[x]) attroff(A_REVERSE);
        }
      }
    }
    if (has_colors()) attroff(COLOR_PAIR(1));
    mvaddstr(0, 2, form == PanelForm::compact ? " ? help  z zoom  q quit " : " ? help  q quit ");
    if (zoomed) {
      const std::string label = std::string(" zoom: ") + kZoomViews[zoom_].name + " ";
      // Placed by its own length so that it ends just before the right corner, with one piece of
      // the edge between.
      mvaddstr(0, pc - 2 - static_cast<int>(label.size()), label.c_str());
    }
    if (message_.empty()) return;
    // The message starts at column 2 with a blank on either side. In a frame 66 wide, 60
    // characters fill columns 2 to 63 and leave the corner at 65 untouched; the box below has room
    // for the same width.
    const size_t room = static_cast<size_t>(pc - 6);
    if (message_.size() <= room) {
      mvaddstr(pr - 1, 2, (" " + message_ + " ").c_str());
      return;
    }
    // Tells onKey to clear this message at the next key; one that fits the edge stays until
    // another replaces it.
    messageBoxed_ = true;
    auto text = wrapWords(message_, room);
    // Lines beyond this are cut. In a frame of 18 rows, 14 lines make a box of 16 rows starting at
    // row 1, which just leaves the outer frame whole.
    text.resize(std::min(text.size(), static_cast<size_t>(pr - 4)));  // the box inside the frame
    const int h = static_cast<int>(text.size()) + 2, y = pr - 1 - h;
    // The panel is already drawn underneath and drawFrame sets only the edges, so the inside is
    // blanked first.
    for (int i = 0; i < h; ++i) mvhline(y + i, 1, ' ', pc - 2);
    drawFrame(y, 1, pc - 2, h);
    for (size_t i = 0; i < text.size(); ++i) {
      mvaddstr(y + 1 + static_cast<int>(i), 3, text[i].c_str());
    }
  }

  // Rows of the picture inside the panel's frame.
  void drawRows(const std::vector<std::string>& picture) {
    for (size_t y = 0; y < picture.size(); ++y) {
      mvaddstr(1 + static_cast<int>(y), 1, picture[y].c_str());
    }
  }

  void drawTooSmall(int rows, int cols, const Layout& needed) {
    const std::string text = "terminal too small (need " + std::to_string(needed.cols) + "x" +
                             std::to_string(needed.rows) + ")";
    const std::string hint = "make it larger, or q to quit";
    // The lower limit of 0 keeps the start of the text visible when the terminal is narrower than
    // the text.
    mvaddstr(std::max(0, rows / 2 - 1), std::max(0, (cols - static_cast<int>(text.size())) / 2),
             text.c_str());
    mvaddstr(std::max(0, rows / 2), std::max(0, (cols - static_cast<int>(hint.size())) / 2),
             hint.c_str());
  }

  // Takes the outer size, edges included; the sides are 2 shorter because the corners are set on
  // their own.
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

  // One width for every page, so that the box stays put from page to page.
  static int helpCols() {
    int widest = 0;
    for (const HelpPage* page : kHelpPages) {
      for (const char* line : *page) {
        widest = std::max(widest, static_cast<int>(std::strlen(line)));
      }
    }
    // Two columns on each side: the edge and a blank, which is why drawHelp starts its text at x +
    // 2.
    return widest + 4;
  }
  static int helpRows(const HelpPage& page) { return static_cast<int>(page.size()) + 2; }

  // The help page in a box sized to it, where placeHelp put it.
  void drawHelp(const HelpPlace& place, const HelpPage& page) {
    const int w = helpCols(), h = helpRows(page);
    // Wipes whatever part of the panel lies under the box.
    for (int i = 0; i < h; ++i) mvhline(place.y + i, place.x, ' ', w);
    drawFrame(place.y, place.x, w, h);
    for (size_t i = 0; i < page.size(); ++i) {
      mvaddstr(place.y + 1 + static_cast<int>(i), place.x + 2, page[i]);
    }
  }

  scenario::StationControl& station_;
  const SimOptions& options_;
  bool utf8_;
  std::vector<std::string> tips_;
  double speed_;  // simulated seconds per wall-clock second; 0: as fast as possible
  SpeedMeter speedMeter_;
  double actualSpeed_ = 0;  // the meter's last figure
  // The look taken once per frame; drawing and the toggling keys both go by it, so they agree with
  // what is on screen.
  scenario::StationStatus status_;
  RunOutput& trace_;
  std::vector<std::string>& screenshots_;
  // The multiple of kTraceInterval after the start: a station at 0 gets its first row at 20 ms,
  // one at 45 ms at 60.
  Nanoseconds nextSample_;
  std::string events_;                   // the person's actions since the last trace row
  std::optional<PanelForm> wantedForm_;  // unset: by terminal size
  PanelForm shownForm_ = PanelForm::full;
  int helpPage_ = -1;  // -1: no help shown
  int zoom_ = -1;      // index into kZoomViews; -1: the whole compact panel
  bool quit_ = false;
  std::string message_;
  bool messageBoxed_ = false;  // the message did not fit the frame's edge
  std::string stopped_;        // why the firmware stopped, as the last look said
};

}  // namespace

// Returns the exit code of the session. Unlike a headless run, an interrupted session still
// finishes its trace and plot and names them.
int runInteractive(const SimOptions& options, const StationBackend& backend) {
  installStopSignals();
  // Declared outside the try blocks because the station must outlive the terminal session: finish
  // is called on it after the screen is back.
  std::unique_ptr<scenario::StationControl> station;
  if (std::string error; !makeOutputFolder(options.out, error)) {
    std::cerr << error << "\n";
    return kExitFailure;
  }
  RunOutput trace(options.out);
  if (!trace.ok()) {
    std::cerr << trace.error() << "\n";
    return kExitFailure;
  }
  WaveformFile waveform(options);
  if (!waveform.ok()) {
    std::cerr << waveform.error() << "\n";
    return kExitFailure;
  }
  try {
    // Before the screen changes, so errors read plainly.
    station = backend.start(waveform.forStation(options));
  } catch (const std::exception& e) {
    std::cerr << "cannot start the station: " << e.what() << "\n";
    return kExitFailure;
  }
  int code;
  std::string failure;
  std::vector<std::string> screenshots;
  try {
    // Lives only in this block, so the terminal is restored before any failure is printed; on the
    // curses screen the text would be lost. The inner try handles a station that fails during the
    // loop, the outer one a terminal that cannot be driven.
    TerminalSession terminal;
    try {
      code = Interactive(*station, options, terminal.utf8(), trace, screenshots).loop();
    } catch (const std::exception& e) {
      failure = std::string("the station stopped: ") + e.what();
      // A stop signal to the whole process group can reach the station before this process.
      code = stopRequested() ? kExitInterrupted : kExitFailure;
    }
  } catch (const std::runtime_error& e) {
    failure = e.what();
    code = kExitFailure;
  }
  // A station that has already failed is not asked to finish, so the first failure is the one
  // reported.
  if (failure.empty()) {
    try {
      failure = station->finish();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    // Replaces only kExitOk, so an interrupted session keeps its own code.
    if (!failure.empty() && code == kExitOk) code = kExitFailure;
  }
  if (!failure.empty()) std::cerr << failure << "\n";
  std::string error;
  // The dump is whole once the station has finished with it.
  if (failure.empty() && !options.vcd.empty()) {
    if (waveform.commit(error)) {
      std::cout << "waveform of the session: " << options.vcd.string() << "\n";
    } else {
      std::cerr << error << "\n";
      if (code == kExitOk) code = kExitFailure;
    }
  }
  std::vector<std::string> written;
  // Tried even after a failure, so the rows up to that moment are kept; the plot follows only if
  // the trace was finished.
  if (!trace.finish(error)) {
    std::cerr << error << "\n";
  } else {
    written.push_back("trace.csv");
    if (trace.plot(plotTitle("interactive session", options), error)) {
      written.push_back("plot.png");
    } else {
      std::cerr << error << "\n";
    }
  }
  written.insert(written.end(), screenshots.begin(), screenshots.end());
  std::cout << outputsLine(options.out, written) << "\n";
  return code;
}

}  // namespace tipctl::app
