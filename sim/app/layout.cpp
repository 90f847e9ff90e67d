// Layout choice for the interactive terminal.
#include "layout.h"

#include <algorithm>

namespace tipctl::app {
namespace {

// Finds an arrangement of panel and status lines that fits the terminal, measured in character
// cells. place works out the size one combination needs, and chooseLayout tries the combinations
// in order of preference and returns the first that fits.
constexpr int kGap = 2;  // columns between the panel and the status, or between status columns

Layout place(PanelForm form, StatusPlace status, int lines, int width) {
  Layout l;
  l.form = form;
  l.status = status;
  const int pc = panelCols(form), pr = panelRows(form);
  switch (status) {
    case StatusPlace::beside:
      l.cols = pc + kGap + width;
      l.rows = std::max(pr, lines);
      break;
    case StatusPlace::below:
      l.cols = std::max(pc, width);
      l.rows = pr + lines;
      break;
    case StatusPlace::belowInTwoColumns:
      l.cols = std::max(pc, 2 * width + kGap);
      // Rounded up: 9 lines in two columns take 5 rows.
      l.rows = pr + (lines + 1) / 2;
      break;
  }
  return l;
}

}  // namespace

// A half block shows 1 by 2 pixels and a braille cell 2 by 4, so both forms hold the same 128 by
// 64 picture. The 2 is the frame.
int panelCols(PanelForm form) { return (form == PanelForm::full ? 128 : 64) + 2; }
int panelRows(PanelForm form) { return (form == PanelForm::full ? 32 : 16) + 2; }

Layout chooseLayout(int cols, int rows, std::optional<PanelForm> wanted, int statusLines,
                    int statusWidth) {
  // The wanted form is tried in all three placements before the other form. With 34 columns of
  // status, a terminal 120 wide rules out the full panel (130), while the compact one beside it
  // needs 66 + 2 + 34 = 102.
  const PanelForm first = wanted.value_or(PanelForm::full);
  const PanelForm second = first == PanelForm::full ? PanelForm::compact : PanelForm::full;
  for (PanelForm form : {first, second}) {
    for (StatusPlace status :
         {StatusPlace::beside, StatusPlace::below, StatusPlace::belowInTwoColumns}) {
      Layout l = place(form, status, statusLines, statusWidth);
      if (l.cols > cols || l.rows > rows) continue;
      l.fits = true;
      l.wantedFormFits = !wanted || form == *wanted;
      return l;
    }
  }
  // The smallest of all: the compact panel over two columns of status.
  return place(PanelForm::compact, StatusPlace::belowInTwoColumns, statusLines, statusWidth);
}

}  // namespace tipctl::app
