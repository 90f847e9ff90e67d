// How the interactive station fills a terminal: the panel (full size in half blocks, or compact
// in braille) and the status pane beside it, under it, or under it in two columns. A terminal
// too small for any of these gets a message instead of a garbled screen. The help box takes the
// status pane's place when it fits there, else the whole screen.
#pragma once

#include <optional>

namespace tipctl::app {

enum class PanelForm { full, compact };

// Columns between the panel and the status pane beside it, and between the pane's two columns; a
// pane below the panel starts one column in, under the inside of the panel's frame.
constexpr int kPaneGap = 2;
constexpr int kPaneIndent = 1;

enum class StatusPlace { beside, below, belowInTwoColumns };

struct Layout {
  bool fits = false;
  PanelForm form = PanelForm::compact;
  StatusPlace status = StatusPlace::below;
  int cols = 0, rows = 0;      // what it takes (when nothing fits: the smallest layout's needs)
  bool wantedFormFits = true;  // false: the form asked for does not fit, the other is shown
};

// Cells of the panel in each form, its frame included.
int panelCols(PanelForm form);
int panelRows(PanelForm form);

// The first layout that fits, preferring the wanted form (else the full one), then the status
// beside, below, below in two columns.
Layout chooseLayout(int cols, int rows, std::optional<PanelForm> wanted, int statusLines,
                    int statusWidth);

// Where the help box of helpCols x helpRows goes on a terminal of cols x rows shown with layout:
// beside or below the panel, in the status pane's place, when it fits there (the panel stays in
// view), else alone on a cleared screen, centred. Every layout that fits leaves room for it.
struct HelpPlace {
  int x = 0, y = 0;
  bool alone = false;  // the screen shows the help box only
};
HelpPlace placeHelp(const Layout& layout, int cols, int rows, int helpCols, int helpRows);

}  // namespace tipctl::app
