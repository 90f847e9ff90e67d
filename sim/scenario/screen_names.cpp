// Screen names and indices.
#include "screen_names.h"

namespace tipctl::scenario {

const char* screenName(int index) {
  // Searches instead of subscripting because the indices have gaps: 3 and 11 are not in the table.
  for (const ScreenName& s : kScreenNames) {
    if (s.index == index) return s.name;
  }
  return "?";
}

std::optional<int> screenIndex(std::string_view name) {
  // The match is exact and case-sensitive, so "Main" finds nothing.
  for (const ScreenName& s : kScreenNames) {
    if (name == s.name) return s.index;
  }
  return std::nullopt;
}

std::string screenNameList() {
  std::string list;
  for (const ScreenName& s : kScreenNames) {
    if (!list.empty()) list += ", ";
    list += s.name;
  }
  return list;
}

}  // namespace tipctl::scenario
