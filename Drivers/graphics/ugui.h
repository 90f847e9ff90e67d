// Our small graphics kit: fixed-width fonts, opaque text cells, frames, fills, lines and pixels,
// all drawn through the pixel callback of the current UG_GUI record.
#pragma once

#include <cstdint>

typedef uint8_t UG_U8;
typedef int8_t UG_S8;
typedef uint16_t UG_U16;
typedef int16_t UG_S16;
typedef uint32_t UG_U32;
typedef int32_t UG_S32;

// Colours are 24-bit RGB; on the monochrome panel every non-zero colour lights a pixel.
typedef UG_U32 UG_COLOR;
constexpr UG_COLOR C_BLACK = 0x000000u;
constexpr UG_COLOR C_WHITE = 0xFFFFFFu;

typedef UG_S8 UG_RESULT;
constexpr UG_RESULT UG_RESULT_OK = 0;
constexpr UG_RESULT UG_RESULT_FAIL = -1;

// Pixel callback: sets one pixel; must ignore coordinates outside the display.
typedef void (*UG_PSET)(UG_S16 x, UG_S16 y, UG_COLOR c);

// A fixed-width 1-bit font. Each glyph is char_width x char_height bits, stored row by row from
// the top, left to right, most significant bit first, as one continuous bit run padded to whole
// bytes per glyph (bytes_per_char). Glyphs are indexed by character code from first_char.
typedef struct {
  const UG_U8* glyphs;
  UG_U8 char_width;
  UG_U8 char_height;
  UG_U16 bytes_per_char;
  UG_U16 first_char;
  UG_U16 last_char;
} UG_FONT;

// A 1-bit bitmap in the display's page layout: pixel (x, y) is bit (y % 8) of
// p[x + width * (y / 8)]; a set bit is white. bpp and colors are carried for callers only.
typedef struct {
  void* p;
  UG_U16 width;
  UG_U16 height;
  UG_U8 bpp;
  UG_U8 colors;
} UG_BMP;

// The kit's drawing context; one is current at a time (the last one passed to UG_Init).
typedef struct {
  UG_PSET pset;
  UG_S16 x_dim;
  UG_S16 y_dim;
  const UG_FONT* font;
  UG_S8 char_h_space;
  UG_S8 char_v_space;
  UG_COLOR fore_color;
  UG_COLOR back_color;
} UG_GUI;

// The three fonts, codes 0 to 255 each; code 0xA7 is the degree sign (a small ring at the top).
extern const UG_FONT ugFont6x8;
extern const UG_FONT ugFont8x14;
extern const UG_FONT ugFont12x20;
inline constexpr const UG_FONT* FONT_6X8 = &ugFont6x8;
inline constexpr const UG_FONT* FONT_8X14 = &ugFont8x14;
inline constexpr const UG_FONT* FONT_12X20 = &ugFont12x20;

// Makes g current with pixel callback p and size x by y; white on black, FONT_8X14, no spacing.
UG_RESULT UG_Init(UG_GUI* g, UG_PSET p, UG_S16 x, UG_S16 y);
// Makes an already initialised record current again.
UG_RESULT UG_SelectGUI(UG_GUI* g);

void UG_FontSelect(const UG_FONT* font);
void UG_FontSetHSpace(UG_U16 s);
void UG_FontSetVSpace(UG_U16 s);
void UG_SetForecolor(UG_COLOR c);
void UG_SetBackcolor(UG_COLOR c);
UG_S16 UG_GetXDim(void);
UG_S16 UG_GetYDim(void);

// Draws str from the top-left (x, y) of its first cell in the current font and colours; a
// character that would pass x = UG_GetXDim() - 1 starts a new line at x.
void UG_PutString(UG_S16 x, UG_S16 y, const char* str);
// One opaque character cell at (x, y) in the given colours; the current colours stay.
void UG_PutChar(char chr, UG_S16 x, UG_S16 y, UG_COLOR fc, UG_COLOR bc);

void UG_FillScreen(UG_COLOR c);
// Corners are inclusive and may come in either order.
void UG_FillFrame(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c);
void UG_DrawFrame(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c);
void UG_DrawLine(UG_S16 x1, UG_S16 y1, UG_S16 x2, UG_S16 y2, UG_COLOR c);
void UG_DrawPixel(UG_S16 x, UG_S16 y, UG_COLOR c);

// Window updates: the kit has no windows, so this draws nothing.
void UG_Update(void);

// Bitmaps in page layout; defined by the display driver (ssd1306), which owns that layout.
void UG_DrawBMP(UG_S16 xp, UG_S16 yp, UG_BMP* bmp);
