// How the interactive station fills a terminal: the panel (full size in half blocks, or compact
// in braille) and the status pane beside it, under it, or under it in two columns. A terminal
// too small for any of these gets a message instead of a garbled screen.
#pragma once

#include <optional>

namespace tipctl::app {

enum class PanelForm { full, compact };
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

}  // namespace tipctl::app
