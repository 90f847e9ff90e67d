// The screen manager and default screen behaviour: registration, the switch order and ignored
// requests, press-and-turn paging, refresh and draw routing, the first focus, heap exhaustion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui_fixture.h"
#include "oled.h"
#include "screen.h"
#include "ssd1306.h"
#include "widgets.h"

namespace tipctl::gui_test {
namespace {

// Drives the screen manager with screens whose hooks append to a shared log, so an order of calls
// can be compared as a list of strings. A test sets nextRequest, sends an event through
// oled_processInput and reads which hooks ran. The hooks are plain function pointers that cannot
// capture, which is why their state lives in these variables; SetUp clears the log and the request
// before each fixture test. The default screen functions are called directly on single records,
// without the manager, and the allocation failures run in child processes.
std::vector<std::string> hookLog;
int nextRequest = -1;
bool bufferWasBlack = false;
class ScreenManagerTest;
// Lets the onExit hook reach panelPicture, a member of the fixture. It is valid only while the
// test that set it is running.
ScreenManagerTest* fixture = nullptr;

std::string name(screen_t* scr) { return std::to_string(scr->index); }

class ScreenManagerTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    fixture = this;
    hookLog.clear();
    nextRequest = -1;
  }

  // A screen whose hooks log what they are called with; processInput returns nextRequest.
  static screen_t* addLoggingScreen(uint8_t index) {
    screen_t* scr = oled_addScreen(index);
    scr->processInput = [](screen_t* s, RE_Rotation_t, RE_State_t*) {
      hookLog.push_back("input " + name(s));
      return nextRequest;
    };
    scr->draw = [](screen_t* s) { hookLog.push_back("draw " + name(s)); };
    scr->init = [](screen_t* s) { hookLog.push_back("init " + name(s)); };
    scr->update = [](screen_t* s) { hookLog.push_back("update " + name(s)); };
    // Each of these two hooks receives the other screen: onExit the one being entered, onEnter the
    // one being left. The log entries therefore name the partner, not the owner of the hook.
    scr->onExit = [](screen_t* entered) {
      // Taking the picture sends the frame buffer to the panel, so this shows what the buffer held
      // when the exit hook ran.
      bufferWasBlack = fixture->panelPicture().litCount() == 0;
      hookLog.push_back("exit to " + name(entered));
    };
    scr->onEnter = [](screen_t* left) { hookLog.push_back("enter from " + name(left)); };
    return scr;
  }
};

TEST_F(ScreenManagerTest, RegistersScreensInOrderWithEmptyHooks) {
  screen_t* first = oled_addScreen(screen_splash);
  screen_t* second = oled_addScreen(screen_main);
  EXPECT_EQ(first->next_screen, second);
  EXPECT_EQ(second->next_screen, nullptr);
  EXPECT_EQ(second->index, screen_main);
  for (screen_t* scr : {first, second}) {
    EXPECT_EQ(scr->widgets, nullptr);
    EXPECT_EQ(scr->current_widget, nullptr);
    EXPECT_EQ(scr->update, nullptr);
    EXPECT_EQ(scr->onExit, nullptr);
    EXPECT_EQ(scr->onEnter, nullptr);
  }
}

TEST_F(ScreenManagerTest, InitMakesTheSplashCurrentAndRunsItsInitOnce) {
  addLoggingScreen(screen_main);
  // The splash is registered second, so it must be found by its index and not by being first in
  // the list.
  addLoggingScreen(screen_splash);
  oled_init();
  EXPECT_EQ(hookLog, (std::vector<std::string>{"init 0"}));
  hookLog.clear();
  oled_update();
  oled_processInput(Rotate_Nothing, turned(0));
  oled_draw();
  EXPECT_EQ(hookLog, (std::vector<std::string>{"update 0", "input 0", "draw 0"}));
}

TEST_F(ScreenManagerTest, SwitchClearsThenExitsEntersInitsAndUpdatesInOrder) {
  addLoggingScreen(screen_splash);
  addLoggingScreen(screen_main);
  oled_init();
  // Lights part of the frame first; on a blank frame the check for clearing would pass even if
  // nothing were cleared.
  UG_FillFrame(0, 0, 20, 20, C_WHITE);
  hookLog.clear();
  nextRequest = screen_main;
  oled_processInput(Click, turned(0));
  EXPECT_EQ(hookLog, (std::vector<std::string>{"input 0", "exit to 1", "enter from 0", "init 1",
                                               "update 1"}));
  EXPECT_TRUE(bufferWasBlack) << "the frame is cleared before the hooks run";
  hookLog.clear();
  nextRequest = -1;
  oled_draw();
  EXPECT_EQ(hookLog, (std::vector<std::string>{"draw 1"}));

  // Asking for itself re-enters with the same steps.
  hookLog.clear();
  nextRequest = screen_main;
  oled_processInput(Click, turned(0));
  EXPECT_EQ(hookLog, (std::vector<std::string>{"input 1", "exit to 1", "enter from 1", "init 1",
                                               "update 1"}));
}

TEST_F(ScreenManagerTest, SwitchRunsOnlyTheHooksAScreenHas) {
  // The hooks are taken away on both sides of the switch: the exit hook of the screen left, the
  // enter and update hooks of the one entered. Of the five entries of a full switch, "input 0" and
  // "init 1" remain.
  addLoggingScreen(screen_splash)->onExit = nullptr;
  screen_t* bare = addLoggingScreen(screen_main);
  bare->onEnter = nullptr;
  bare->update = nullptr;
  oled_init();
  hookLog.clear();
  nextRequest = screen_main;
  oled_processInput(Click, turned(0));
  EXPECT_EQ(hookLog, (std::vector<std::string>{"input 0", "init 1"}));
}

TEST_F(ScreenManagerTest, RequestsForNoRegisteredScreenChangeNothing) {
  for (uint8_t index : {screen_splash, screen_main, screen_settings, screen_debug}) {
    addLoggingScreen(index);
  }
  oled_init();
  UG_FillFrame(0, 0, 20, 20, C_WHITE);
  const image::MonoImage before = panelPicture();
  // 256 is the telling case: narrowed to 8 bits it would be 0, the registered splash, and the log
  // would show a re-entry. The request must be compared before it is narrowed.
  for (int request : {-1, -2, 3, 11, 15, 255, 256}) {
    SCOPED_TRACE(request);
    hookLog.clear();
    nextRequest = request;
    oled_processInput(Rotate_Increment, turned(1));
    EXPECT_EQ(hookLog, (std::vector<std::string>{"input 0"}));
    // The lit block would vanish if an ignored request still cleared the frame.
    EXPECT_EQ(panelPicture(), before);
  }
}

// Everything after start-up (refresh, input, drawing, switching) runs without the heap.
TEST_F(ScreenManagerTest, UiPassesAfterStartUpNeverAllocate) {
  // Static, because the hooks below have no captures and the widgets keep pointers to these after
  // the loop.
  static uint16_t value = 5;
  static char name[] = "T1";
  static char* options[] = {name, name};
  for (uint8_t index : {screen_splash, screen_main}) {
    screen_t* scr = oled_addScreen(index);
    scr->processInput = default_screenProcessInput;
    scr->update = default_screenUpdate;
    scr->draw = default_screenDraw;
    scr->init = default_init;
    for (widgetType kind : {widget_label, widget_display, widget_editable, widget_multi_option,
                            widget_button, widget_bmp, widget_combo}) {
      widget_t* w = screen_addWidget(scr);
      widgetDefaultsInit(w, kind);
      if (displayOnly_wiget_t* display = extractDisplayPartFromWidget(w)) {
        display->getData = [] { return static_cast<void*>(&value); };
      }
      if (editable_wiget_t* editable = extractEditablePartFromWidget(w)) {
        // Reduces what a widget stores to 0 or 1, the indexes of the two options, since one value
        // is shared by all these widgets.
        editable->setData = [](void* v) { value = *static_cast<uint16_t*>(v) % 2; };
      }
      if (kind == widget_multi_option) {
        w->multiOptionWidget.options = options;
        w->multiOptionWidget.numberOfOptions = 2;
      }
      if (kind == widget_combo) {
        comboAddItem(w, name, screen_main);
        comboAddItem(w, name, screen_splash);
      }
    }
  }
  oled_init();
  oled_draw();
  // Counted after start-up and a first draw, so registration, widgets and combo items are not held
  // against the passes.
  const int before = allocationCount();
  const RE_Rotation_t events[] = {Rotate_Increment,
                                  Click,
                                  Rotate_Increment,
                                  Rotate_Decrement,
                                  Click,
                                  LongClick,
                                  Rotate_Increment_while_click,
                                  Rotate_Decrement_while_click,
                                  Rotate_Nothing};
  for (int pass = 0; pass < 40; ++pass) {
    oled_update();
    // The 9 list positions and the 5 turns from -2 to 2 share no factor, so the pairs would first
    // repeat after 45 passes; these 40 are all different.
    oled_processInput(events[pass % std::size(events)], turned(pass % 5 - 2));
    oled_draw();
  }
  EXPECT_EQ(allocationCount(), before);
}

TEST(DefaultScreenProcessInput, PressAndTurnPagesBetweenNeighbours) {
  struct Case {
    uint8_t index;
    RE_Rotation_t input;
    int request;
  };
  // Main and settings lead to each other in both directions, so paging from main never reaches the
  // splash. Other screens step by one in 8 bits: 0 - 1 gives 255 and 255 + 1 gives 0. The result
  // may be an unregistered index, which the manager ignores.
  const Case cases[] = {
      {screen_main, Rotate_Increment_while_click, screen_settings},
      {screen_main, Rotate_Decrement_while_click, screen_settings},
      {screen_settings, Rotate_Increment_while_click, screen_main},
      {screen_settings, Rotate_Decrement_while_click, screen_main},
      {screen_debug, Rotate_Increment_while_click, screen_debug2},
      {screen_debug, Rotate_Decrement_while_click, 3},
      {screen_splash, Rotate_Decrement_while_click, 255},
      {255, Rotate_Increment_while_click, 0},
  };
  RE_State_t encoder{};
  for (const Case& c : cases) {
    screen_t scr{};
    scr.index = c.index;
    EXPECT_EQ(default_screenProcessInput(&scr, c.input, &encoder), c.request)
        << "screen " << int(c.index) << " event " << int(c.input);
  }
}

TEST(DefaultScreenProcessInput, OtherEventsGoToTheFocusedWidget) {
  screen_t& scr = *newTestScreen();
  RE_State_t encoder{};
  EXPECT_EQ(default_screenProcessInput(&scr, Click, &encoder), -1);  // nothing focused
  widget_t* label = screen_addWidget(&scr);
  widgetDefaultsInit(label, widget_label);
  scr.current_widget = label;
  EXPECT_EQ(default_screenProcessInput(&scr, Click, &encoder), -1);  // nothing selectable
  widget_t* button = screen_addWidget(&scr);
  widgetDefaultsInit(button, widget_button);
  button->buttonWidget.selectable.processInput = [](widget_t*, RE_Rotation_t input,
                                                    RE_State_t* state) {
    // Puts both arguments into the result, so the final check proves that the event and the
    // encoder record arrive and that the answer comes back unchanged.
    return 100 + input * 10 + static_cast<int>(state->Diff);
  };
  scr.current_widget = button;
  encoder.Diff = 3;
  EXPECT_EQ(default_screenProcessInput(&scr, LongClick, &encoder), 100 + LongClick * 10 + 3);
}

TEST(DefaultScreen, UpdateRefreshesOnlyWidgetsWithADisplayPartAndDrawPaintsAllInOrder) {
  static std::vector<std::string> calls;
  calls.clear();
  screen_t& scr = *newTestScreen();
  const widgetType kinds[] = {widget_label, widget_display,      widget_bmp,   widget_editable,
                              widget_combo, widget_multi_option, widget_button};
  for (widgetType kind : kinds) {
    widget_t* w = screen_addWidget(&scr);
    widgetDefaultsInit(w, kind);
    w->posX = kind;  // identifies the widget in the log
    if (displayOnly_wiget_t* display = extractDisplayPartFromWidget(w)) {
      display->update = [](widget_t* self) {
        calls.push_back("update " + std::to_string(self->posX));
      };
    }
    w->draw = [](widget_t* self) { calls.push_back("draw " + std::to_string(self->posX)); };
  }
  // The third widget in the list is the bitmap. It must be skipped without ending the walk, as the
  // four widgets after it still have to be drawn.
  scr.widgets->next_widget->next_widget->draw = nullptr;  // the bitmap: no draw hook
  default_screenUpdate(&scr);
  default_screenDraw(&scr);
  // The numbers are widget kinds in list order, not sorted: label 1, display 2, editable 3, combo
  // 0, multi-option 5, button 6. All updates come before the first draw because the two functions
  // are called one after the other.
  EXPECT_EQ(calls, (std::vector<std::string>{"update 2", "update 3", "update 5", "draw 1", "draw 2",
                                             "draw 3", "draw 0", "draw 5", "draw 6"}));
}

// A screen with selectable widgets of the given tabs, in list order, after a label.
screen_t* screenWithTabs(std::initializer_list<int> tabs) {
  screen_t* scr = newTestScreen();
  widgetDefaultsInit(screen_addWidget(scr), widget_label);
  for (int tab : tabs) {
    widget_t* w = screen_addWidget(scr);
    widgetDefaultsInit(w, widget_editable);
    w->editable.selectable.tab = tab;
  }
  return scr;
}

// Position 0 is the head of the list. The position must exist, as the walk does not check for the
// end.
widget_t* widgetAt(screen_t* scr, int position) {
  widget_t* w = scr->widgets;
  while (position-- > 0) w = w->next_widget;
  return w;
}

TEST(DefaultInit, FocusesTheFirstWidgetWithTheLowestTabAndKeepsItLater) {
  // Tabs 2, 0, 0 sit at positions 1, 2, 3. Positions 2 and 3 tie for the lowest, and the earlier
  // one must win.
  screen_t* scr = screenWithTabs({2, 0, 0});
  default_init(scr);
  ASSERT_EQ(scr->current_widget, widgetAt(scr, 2));
  EXPECT_EQ(scr->current_widget->editable.selectable.state, widget_selected);
  EXPECT_EQ(widgetAt(scr, 3)->editable.selectable.state, widget_idle);

  // The user moves on; a second visit keeps that focus.
  widgetAt(scr, 2)->editable.selectable.state = widget_idle;
  scr->current_widget = widgetAt(scr, 1);
  // Position 1 has the higher tab, so a new search would move the focus back to position 2; an
  // existing focus has to stop the search.
  default_init(scr);
  EXPECT_EQ(scr->current_widget, widgetAt(scr, 1));
  EXPECT_EQ(widgetAt(scr, 2)->editable.selectable.state, widget_idle);
}

TEST(DefaultInit, CountsDisabledWidgetsKeepsNonIdleStatesAndMayFindNothing) {
  screen_t* scr = screenWithTabs({4, 1});
  widgetAt(scr, 2)->enabled = 0;
  widgetAt(scr, 2)->editable.selectable.state = widget_edit;
  default_init(scr);
  // Tab 1 beats tab 4 although its widget is disabled. Its state stays at edit, because only an
  // idle widget is turned to selected.
  EXPECT_EQ(scr->current_widget, widgetAt(scr, 2));
  EXPECT_EQ(scr->current_widget->editable.selectable.state, widget_edit);

  screen_t* labelsOnly = screenWithTabs({});
  default_init(labelsOnly);
  EXPECT_EQ(labelsOnly->current_widget, nullptr);
}

TEST(DefaultInit, LeavesAFocusChosenBySetupUntouched) {
  screen_t* scr = screenWithTabs({0, 1});
  // Position 2 has tab 1 and would lose to tab 0 at position 1 if the search ran.
  scr->current_widget = widgetAt(scr, 2);
  widgetAt(scr, 2)->editable.selectable.state = widget_edit;
  default_init(scr);
  EXPECT_EQ(scr->current_widget, widgetAt(scr, 2));
  EXPECT_EQ(widgetAt(scr, 1)->editable.selectable.state, widget_idle);
  EXPECT_EQ(widgetAt(scr, 2)->editable.selectable.state, widget_edit);
}

// Each statement runs in a child process, so the allocation limit ends with it and needs no reset
// here. The expected text contains source line numbers: adding or removing lines above those
// allocations in oled.cpp or screen.cpp means updating it.
TEST(HeapExhaustion, ScreenAndWidgetAllocationsHaltWithTheirPosition) {
  EXPECT_EXIT(
      {
        failAllocationsAfter(0);
        oled_addScreen(screen_main);
      },
      ::testing::ExitedWithCode(3), "halted at oled.cpp:18");
  EXPECT_EXIT(
      {
        screen_t* scr = oled_addScreen(screen_main);
        failAllocationsAfter(0);
        screen_addWidget(scr);
      },
      ::testing::ExitedWithCode(3), "halted at screen.cpp:23");
}

}  // namespace
}  // namespace tipctl::gui_test
