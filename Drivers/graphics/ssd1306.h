// SSD1306 128x64 OLED on SPI1: page-format frame buffer, pixel callback, refresh and contrast.
#pragma once

#include <cstdint>

#include "stm32f1xx_hal.h"
#include "ugui.h"

constexpr uint8_t SSD1306_WIDTH = 128;
constexpr uint8_t SSD1306_HEIGHT = 64;
constexpr uint8_t SSD1306_PAGES = SSD1306_HEIGHT / 8;
constexpr uint16_t SSD1306_BUFFER_SIZE = SSD1306_WIDTH * SSD1306_PAGES;

// Resets the controller and sends the init sequence; the frame buffer goes out with the first
// update_display. Call once, after the SPI and GPIO set-up.
void ssd1306_init(SPI_HandleTypeDef* hspi);
// One command byte (DC low).
void write_cmd(uint8_t data);
// One page row: exactly SSD1306_WIDTH display-data bytes from data (DC high).
void write_data(uint8_t* data);
// The pixel callback for UG_Init: non-zero c lights (x, y), zero darkens it; outside is ignored.
void pset(UG_S16 x, UG_S16 y, UG_COLOR c);
// Sends the whole frame buffer, page by page.
void update_display(void);
void setContrast(uint8_t value);
// The last value given to setContrast (0xCF before any).
uint8_t getContrast(void);
