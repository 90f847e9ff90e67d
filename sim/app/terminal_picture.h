// The panel as text for a terminal: Unicode block characters, two pixels per cell at full
// resolution (128 x 32 cells) or eight per cell in the compact form (64 x 16 cells), whose zoom
// shows half the panel's rows at four pixels per cell.
#pragma once

#include <string>
#include <vector>

#include "image/mono_image.h"

namespace tipctl::app {

// One UTF-8 string per terminal row; each cell shows the upper and lower pixel of its column
// with ' ', '▀', '▄' or '█'.
std::vector<std::string> halfBlockRows(const image::MonoImage& picture);

// The compact form's zoom: each cell shows a 2 x 2 block of pixels as quadrant blocks (' ', '▘',
// '▝', '▀', '▖', '▌', ..., '█'), so that every pixel is a solid quarter of its cell and the
// strokes of the small fonts join as on the panel.
std::vector<std::string> quadrantRows(const image::MonoImage& picture);

// Compact: each cell shows a 2 x 4 block of pixels as braille dots.
std::vector<std::string> brailleRows(const image::MonoImage& picture);

// The compact form as a terminal shows it legibly: a cell inside a lit area (an inverted field,
// dark text on a lit box) shows its unlit pixels as dots and is drawn in reverse video, so that
// the text stays text instead of a mass of dots.
struct CellRow {
  std::vector<std::string> cells;  // one UTF-8 character each
  std::vector<bool> reversed;
};
std::vector<CellRow> brailleCells(const image::MonoImage& picture);

// Compact in plain ASCII for terminals without UTF-8: a cell is '#' when any of its 2 x
// cellHeight pixels is lit (4 for the compact form, 2 for its zoom).
std::vector<std::string> asciiRows(const image::MonoImage& picture, int cellHeight = 4);

}  // namespace tipctl::app
