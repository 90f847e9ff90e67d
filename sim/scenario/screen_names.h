// The firmware's screen indices by the names scenarios, traces and the status pane use: the
// names of the GUI's screen index list without their "screen_" prefix.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tipctl::scenario {

struct ScreenName {
  int index;
  const char* name;
};

// Every registered screen of the firmware, in index order.
inline constexpr ScreenName kScreenNames[] = {
    {0, "splash"},
    {1, "main"},
    {2, "settings"},
    {4, "debug"},
    {5, "debug2"},
    {6, "edit_pid"},
    {7, "edit_sleep"},
    {8, "edit_contrast"},
    {9, "edit_boost"},
    {10, "edit_iron_tips"},
    {12, "edit_tip_name"},
    {13, "edit_calibration_wait"},
    {14, "edit_calibration_input"},
};

// The name of a screen index; "?" for one no screen has (or -1: not known).
const char* screenName(int index);

// The index named, if any.
std::optional<int> screenIndex(std::string_view name);

// "splash, main, ...", for messages.
std::string screenNameList();

}  // namespace tipctl::scenario
