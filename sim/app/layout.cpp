// Layout choice for the interactive terminal.
#include "layout.h"

#include <algorithm>

namespace tipctl::app {
namespace {

// Chooses where the panel and status pane go on a terminal and where the help box opens.
// chooseLayout tries the preferred form in all three status places before the other form, and the
// first candidate within the terminal's limits wins. If none fits, the smallest arrangement comes
// back with fits still false, so its size can be reported. placeHelp then works from the chosen
// layout.
Layout place(PanelForm form, StatusPlace status, int lines, int width) {
  Layout l;
  l.form = form;
  l.status = status;
  const int pc = panelCols(form), pr = panelRows(form);
  switch (status) {
    case StatusPlace::beside:
      l.cols = pc + kPaneGap + width;
      l.rows = std::max(pr, lines);
      break;
    case StatusPlace::below:
      l.cols = std::max(pc, kPaneIndent + width);
      l.rows = pr + lines;
      break;
    case StatusPlace::belowInTwoColumns:
      l.cols = std::max(pc, kPaneIndent + 2 * width + kPaneGap);
      // Rounds up so an odd last line keeps its row: 7 lines need 4 rows.
      l.rows = pr + (lines + 1) / 2;
      break;
  }
  return l;
}

}  // namespace

int panelCols(PanelForm form) { return (form == PanelForm::full ? 128 : 64) + 2; }
int panelRows(PanelForm form) { return (form == PanelForm::full ? 32 : 16) + 2; }

Layout chooseLayout(int cols, int rows, std::optional<PanelForm> wanted, int statusLines,
                    int statusWidth) {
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

HelpPlace placeHelp(const Layout& layout, int cols, int rows, int helpCols, int helpRows) {
  const int pc = panelCols(layout.form), pr = panelRows(layout.form);
  // The width left beside the panel must hold the box: with the full panel (130 columns), a
  // 160-column terminal leaves 28.
  if (layout.status == StatusPlace::beside && cols - pc - kPaneGap >= helpCols &&
      rows >= helpRows) {
    return {pc + kPaneGap, 0, false};
  }
  if (rows - pr >= helpRows && cols >= helpCols) {
    return {0, pr, false};
  }
  // Clamped at 0, so a box larger than the terminal starts at the top left.
  return {std::max(0, (cols - helpCols) / 2), std::max(0, (rows - helpRows) / 2), true};
}

}  // namespace tipctl::app
