// Our small graphics kit: fixed-width text, frames, fills, lines and pixels, all drawn through
// the pixel callback of the current UG_GUI record. Nothing here allocates.
#include "ugui.h"

#include "work_points.h"

namespace {

// Public calls work on the record this pointer names and end in its pset callback; the pointer is
// null until UG_Init or UG_SelectGUI succeeds, and the record must outlive its use. Strings go
// cell by cell through UG_PutChar, while fills and frames go through the line helpers, which clip
// first. Text, sloped lines and single pixels go out unclipped and rely on the callback to drop
// outside coordinates. The helpers use the pointer unchecked, so their callers test it.
UG_GUI* gui = nullptr;

template <typename T>
void orderPair(T& low, T& high) {
  if (low > high) {
    const T t = low;
    low = high;
    high = t;
  }
}

// Clips [low, high] to [0, dim - 1]; false when nothing of it is on the display.
bool clipSpan(UG_S16& low, UG_S16& high, UG_S16 dim) {
  // Needs low <= high. With dim 128, -5..200 becomes 0..127 and 130..140 is refused.
  if (high < 0 || low > dim - 1) return false;
  if (low < 0) low = 0;
  if (high > dim - 1) high = dim - 1;
  return true;
}

void horizontalLine(UG_S16 x1, UG_S16 x2, UG_S16 y, UG_COLOR c) {
  orderPair(x1, x2);
  if (y < 0 || y > gui->y_dim - 1 || !clipSpan(x1, x2, gui->x_dim)) return;
  for (UG_S16 x = x1; x <= x2; ++x) gui->pset(x, y, c);
}

void verticalLine(UG_S16 x, UG_S16 y1, UG_S16 y2, UG_COLOR c) {
  orderPair(y1, y2);
  if (x < 0 || x > gui->x_dim - 1 || !clipSpan(y1, y2, gui->y_dim)) return;
  for (UG_S16 y = y1; y <= y2; ++y) gui->pset(x, y, c);
}

// Bit i of a glyph's continuous bit run, most significant bit first.
bool glyphBit(const UG_U8* glyph, UG_U16 i) { return (glyph[i / 8] >> (7 - i % 8)) & 1u; }

}  // namespace

UG_RESULT UG_Init(UG_GUI* g, UG_PSET p, UG_S16 x, UG_S16 y) {
  if (g == nullptr || p == nullptr) return UG_RESULT_FAIL;
  g->pset = p;
  g->x_dim = x;
  g->y_dim = y;
  g->font = FONT_8X14;
  g->char_h_space = 0;
  g->char_v_space = 0;
  g->fore_color = C_WHITE;
  g->back_color = C_BLACK;
  gui = g;
  return UG_RESULT_OK;
}

UG_RESULT UG_SelectGUI(UG_GUI* g) {
  // A zeroed record that never went through UG_Init has a null callback and is refused; the
  // current record then stays.
  if (g == nullptr || g->pset == nullptr) return UG_RESULT_FAIL;
  gui = g;
  return UG_RESULT_OK;
}

void UG_FontSelect(const UG_FONT* font) {
  if (gui != nullptr && font != nullptr) gui->font = font;
}

void UG_FontSetHSpace(UG_U16 s) {
  // Stored as signed 8 bits, so 0xFFFF becomes -1 and neighbouring cells overlap by one pixel.
  if (gui != nullptr) gui->char_h_space = static_cast<UG_S8>(s);
}

void UG_FontSetVSpace(UG_U16 s) {
  if (gui != nullptr) gui->char_v_space = static_cast<UG_S8>(s);
}

void UG_SetForecolor(UG_COLOR c) {
  if (gui != nullptr) gui->fore_color = c;
}

void UG_SetBackcolor(UG_COLOR c) {
  if (gui != nullptr) gui->back_color = c;
}

UG_S16 UG_GetXDim(void) { return gui != nullptr ? gui->x_dim : 0; }

UG_S16 UG_GetYDim(void) { return gui != nullptr ? gui->y_dim : 0; }

void UG_PutChar(char chr, UG_S16 x, UG_S16 y, UG_COLOR fc, UG_COLOR bc) {
  platform_workBegins(PLATFORM_WORK_CHARACTER);
  if (gui == nullptr) return;
  const UG_FONT* font = gui->font;
  // Where char is signed, code 0xA7 would be negative and fail the range test without this cast.
  const UG_U8 code = static_cast<UG_U8>(chr);
  if (code < font->first_char || code > font->last_char) return;
  const UG_U8* glyph = font->glyphs + (code - font->first_char) * font->bytes_per_char;
  UG_U16 bit = 0;
  for (UG_S16 row = 0; row < font->char_height; ++row) {
    // The bit index runs on across rows because rows are not padded: in a 12-pixel-wide glyph, row
    // 1 starts at bit 12, in the middle of byte 1.
    for (UG_S16 col = 0; col < font->char_width; ++col, ++bit) {
      gui->pset(static_cast<UG_S16>(x + col), static_cast<UG_S16>(y + row),
                glyphBit(glyph, bit) ? fc : bc);
    }
  }
}

void UG_PutString(UG_S16 x, UG_S16 y, const char* str) {
  if (gui == nullptr || str == nullptr) return;
  const UG_FONT* font = gui->font;
  UG_S16 xp = x;
  UG_S16 yp = y;
  for (; *str != '\0'; ++str) {
    // With 8-pixel cells from x = 0 on a 128-pixel display, the cell at 112 stays and the one at
    // 120 wraps, since 128 > 127.
    if (xp + font->char_width > gui->x_dim - 1) {
      xp = x;
      yp = static_cast<UG_S16>(yp + font->char_height + gui->char_v_space);
    }
    UG_PutChar(*str, xp, yp, gui->fore_color, gui->back_color);
    // Characters the font lacks draw nothing but still take up a cell.
    xp = static_cast<UG_S16>(xp + font->char_width + gui->char_h_space);
  }
}

void UG_FillScreen(UG_COLOR c) {
  if (gui == nullptr) return;
  UG_FillFrame(0, 0, static_cast<UG_S16>(gui->x_dim - 1), static_cast<UG_S16>(gui->y_dim - 1), c);
}

void UG_FillFrame(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c) {
  if (gui == nullptr) return;
  orderPair(x1, x2);
  orderPair(y1, y2);
  // Rows are clipped here, so the loop skips those off the display; columns are clipped in
  // horizontalLine.
  if (!clipSpan(y1, y2, gui->y_dim)) return;
  for (UG_S16 y = y1; y <= y2; ++y) horizontalLine(x1, x2, y, c);
}

void UG_DrawFrame(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c) {
  if (gui == nullptr) return;
  horizontalLine(x1, x2, y1, c);
  horizontalLine(x1, x2, y2, c);
  verticalLine(x1, y1, y2, c);
  verticalLine(x2, y1, y2, c);
}

void UG_DrawLine(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c) {
  if (gui == nullptr) return;
  // Bresenham: step along the longer axis, carry the error of the shorter one.
  const int dx = x2 > x1 ? x2 - x1 : x1 - x2;
  const int dy = y2 > y1 ? y1 - y2 : y2 - y1;  // negative
  const int sx = x1 < x2 ? 1 : -1;
  const int sy = y1 < y2 ? 1 : -1;
  // For (0,0) to (3,1), dx = 3, dy = -1 and the error starts at 2; the pixels are (0,0), (1,0),
  // (2,1), (3,1).
  int error = dx + dy;
  int x = x1;
  int y = y1;
  for (;;) {
    gui->pset(static_cast<UG_S16>(x), static_cast<UG_S16>(y), c);
    // Testing after drawing includes both ends, and equal ends give one pixel.
    if (x == x2 && y == y2) break;
    // Both tests use this one value, so a single pass can step in x and y together.
    const int twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

void UG_DrawPixel(UG_S16 x, UG_S16 y, UG_COLOR c) {
  platform_workBegins(PLATFORM_WORK_BITMAP_PIXEL);
  if (gui != nullptr) gui->pset(x, y, c);
}

void UG_Update(void) {}
