// Tip management: the tips list (one row per stored tip, "ADD NEW", "EXIT") and the tip editor,
// which renames the highlighted tip, names a new one, or deletes it. Tips are found by name.
#include "tips_screen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "main.h"
#include "pid.h"
#include "screen_builders.h"
#include "settings.h"
#include "tempsensors.h"
#include "widgets.h"

static constexpr uint8_t TIP_NAME_CHARS = TIP_NAME_SIZE - 1;
// Where a halted station reports a failed tip-text allocation: a fixed position under the name
// of the settings module, which these screens belong to, so every build reports the same place.
static constexpr const char* TIP_TEXT_ALLOC_FILE = "../Drivers/graphics/gui/settings_screen";
static constexpr int TIP_TEXT_ALLOC_LINE = 681;

static widget_t* tipCombo;
static comboBox_item_t* tipItems[MAX_TIPS];
static comboBox_item_t* addNewTipComboItem;
static widget_t* delTipButton;
static char str[20];

static char itemAddNew[] = "ADD NEW";
static char itemExit[] = "EXIT";

// Copies a stored name (possibly unterminated within its slot) as a terminated text.
static void copyTipName(char* dest, const char* name) {
  snprintf(dest, TIP_NAME_SIZE, "%.*s", TIP_NAME_CHARS, name);
}

// First slot, among all ten, whose name equals text; -1 when none does.
static int findTipSlot(const char* text) {
  for (int k = 0; k < MAX_TIPS; k++) {
    if (strncmp(systemSettings.ironTips[k].name, text, TIP_NAME_SIZE) == 0) return k;
  }
  return -1;
}

static const char* highlightedText(void) { return tipCombo->comboBoxWidget.currentItem->text; }
static bool addingNewTip(void) {
  return tipCombo->comboBoxWidget.currentItem == addNewTipComboItem;
}

static void loadEditedName(const char* text) { snprintf(str, sizeof(str), "%s", text); }

static void* getTipStr(void) { return str; }
static void setTipStr(void* s) { loadEditedName(static_cast<const char*>(s)); }

static int saveTip(widget_t* w) {
  (void)w;
  if (addingNewTip()) {
    if (systemSettings.currentNumberOfTips < MAX_TIPS) {
      copyTipName(systemSettings.ironTips[systemSettings.currentNumberOfTips].name, str);
      systemSettings.currentNumberOfTips++;
      saveSettings();
    }
    return screen_edit_iron_tips;
  }
  const int k = findTipSlot(highlightedText());
  if (k >= 0) {
    copyTipName(systemSettings.ironTips[k].name, str);
    saveSettings();
  }
  return screen_edit_iron_tips;
}

static int cancelTip(widget_t* w) {
  (void)w;
  return screen_edit_iron_tips;
}

// The tip selected after deleting slot `deleted` from a list now `count` long: the same physical
// tip when a tip below it went, otherwise whatever now occupies its slot, or the new last tip.
static uint8_t tipAfterDeletion(uint8_t current, uint8_t deleted, uint8_t count) {
  if (deleted < current) return current - 1;
  if (current >= count) return count - 1;
  return current;
}

// Points the conversion at the selected slot after the slots moved. Only a different tip loads
// its tuning: the selected tip keeps the tuning in force, edited or not.
static void followSelectedTip(bool sameTip) {
  const pid_values_t inForce = currentPID;
  setCurrentTip(systemSettings.currentTip);
  if (sameTip) {
    currentPID = inForce;
  } else {
    setupPIDFromStruct();
  }
}

// Deletes the highlighted tip by moving the slots above it down. The last remaining tip is never
// deleted, and the selection is re-applied so the conversion follows the moved slots.
static int delTip(widget_t* w) {
  (void)w;
  if (addingNewTip() || systemSettings.currentNumberOfTips <= 1) return screen_edit_iron_tips;
  const int k = findTipSlot(highlightedText());
  if (k < 0) return screen_edit_iron_tips;
  for (int j = k; j < MAX_TIPS - 1; j++) {
    systemSettings.ironTips[j] = systemSettings.ironTips[j + 1];
  }
  systemSettings.currentNumberOfTips--;
  const bool sameTip = getCurrentTip() != &systemSettings.ironTips[k];
  systemSettings.currentTip = tipAfterDeletion(systemSettings.currentTip, static_cast<uint8_t>(k),
                                               systemSettings.currentNumberOfTips);
  followSelectedTip(sameTip);
  saveSettings();
  return screen_edit_iron_tips;
}

// Rebuilds the rows from the library and puts the highlight back on the first row.
static void edit_iron_screen_init(screen_t* scr) {
  (void)scr;
  for (uint8_t x = 0; x < MAX_TIPS; x++) {
    comboBox_item_t* item = tipItems[x];
    if (item == nullptr) continue;  // its allocation failed at set-up: the row does not exist
    if (x < systemSettings.currentNumberOfTips) {
      copyTipName(item->text, systemSettings.ironTips[x].name);
      item->enabled = 1;
    } else {
      item->enabled = 0;
    }
  }
  tipCombo->comboBoxWidget.currentItem = tipCombo->comboBoxWidget.items;
  tipCombo->comboBoxWidget.currentScroll = 0;
  if (addNewTipComboItem != nullptr) {
    addNewTipComboItem->enabled = systemSettings.currentNumberOfTips < MAX_TIPS;
  }
}

// Loads the highlighted tip's name, or three spaces for a new one. DELETE is offered only for
// an existing tip that is not the last one.
static void edit_iron_tip_screen_init(screen_t* scr) {
  if (addingNewTip()) {
    loadEditedName("   ");
    delTipButton->enabled = 0;
  } else {
    loadEditedName(highlightedText());
    delTipButton->enabled = systemSettings.currentNumberOfTips > 1;
  }
  default_init(scr);
}

static void setListHooks(screen_t* scr, void (*init)(screen_t*)) {
  scr->draw = default_screenDraw;
  scr->processInput = default_screenProcessInput;
  scr->update = default_screenUpdate;
  scr->init = init;
}

static void tips_list_setup(screen_t* scr) {
  setListHooks(scr, edit_iron_screen_init);
  addLabel(scr, 0, 0, FONT_8X14, "TIPS");
  tipCombo = screen_addWidget(scr);
  widgetDefaultsInit(tipCombo, widget_combo);
  tipCombo->posX = 0;
  tipCombo->posY = 17;
  tipCombo->font_size = FONT_6X8;
  for (uint8_t x = 0; x < MAX_TIPS; x++) {
    char* text = static_cast<char*>(malloc(TIP_NAME_SIZE));
    if (text == nullptr) {
      _Error_Handler(TIP_TEXT_ALLOC_FILE, TIP_TEXT_ALLOC_LINE);
    }
    text[0] = '\0';
    tipItems[x] = comboAddItem(tipCombo, text, screen_edit_tip_name);
  }
  addNewTipComboItem = comboAddItem(tipCombo, itemAddNew, screen_edit_tip_name);
  comboAddItem(tipCombo, itemExit, screen_main);
  scr->current_widget = tipCombo;
}

static void tip_editor_setup(screen_t* scr) {
  setListHooks(scr, edit_iron_tip_screen_init);
  addLabel(scr, 0, 0, FONT_8X14, "TIP");
  widget_t* name = addEditable(scr, 30, 17, FONT_8X14, getTipStr, setTipStr, TIP_NAME_CHARS, 0);
  name->editable.inputData.type = field_string;
  name->editable.max_value = 9999;
  addButton(scr, 2, "SAVE", saveTip, 4, 1);
  addButton(scr, 50, "CANCEL", cancelTip, 6, 2);
  delTipButton = addButton(scr, 90, "DELETE", delTip, 6, 3);
}

void tips_screens_setup(screen_t* list, screen_t* editor) {
  tips_list_setup(list);
  tip_editor_setup(editor);
}
