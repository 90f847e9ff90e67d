// SSD1306 128x64 OLED on SPI1: page-format frame buffer, pixel callback, refresh and contrast.
// Every transfer is blocking; a failed or timed-out transfer is not reported and the sequence
// goes on.
#include "ssd1306.h"

#include "main.h"
#include "work_points.h"

namespace {

// SSD1306 commands (datasheet names), as sent by this driver.
constexpr uint8_t SET_LOWER_COLUMN_START = 0x00;   // | column bits 3:0 (page addressing)
constexpr uint8_t SET_HIGHER_COLUMN_START = 0x10;  // | column bits 7:4 (page addressing)
constexpr uint8_t SET_MEMORY_ADDRESSING_MODE = 0x20;
constexpr uint8_t MEMORY_MODE_PAGE = 0x02;
constexpr uint8_t SET_DISPLAY_START_LINE = 0x40;  // | line 5:0
constexpr uint8_t SET_CONTRAST_CONTROL = 0x81;
constexpr uint8_t CHARGE_PUMP_SETTING = 0x8D;
constexpr uint8_t CHARGE_PUMP_ENABLE = 0x14;
constexpr uint8_t SET_SEGMENT_REMAP_127 = 0xA1;  // column 127 drives SEG0
constexpr uint8_t ENTIRE_DISPLAY_FOLLOWS_RAM = 0xA4;
constexpr uint8_t SET_NORMAL_DISPLAY = 0xA6;
constexpr uint8_t SET_MULTIPLEX_RATIO = 0xA8;
constexpr uint8_t MULTIPLEX_64 = 0x3F;  // ratio - 1
constexpr uint8_t SET_DISPLAY_OFF = 0xAE;
constexpr uint8_t SET_DISPLAY_ON = 0xAF;
constexpr uint8_t SET_PAGE_START = 0xB0;         // | page 2:0 (page addressing)
constexpr uint8_t SET_COM_SCAN_REMAPPED = 0xC8;  // COM63 to COM0
constexpr uint8_t SET_DISPLAY_OFFSET = 0xD3;
constexpr uint8_t SET_DISPLAY_CLOCK = 0xD5;
constexpr uint8_t CLOCK_DIV1_FOSC8 = 0x80;  // bits 7:4 oscillator code 8, bits 3:0 divide ratio 1
constexpr uint8_t SET_PRECHARGE_PERIOD = 0xD9;
constexpr uint8_t PRECHARGE_2_2 = 0x22;  // phase 2 in bits 7:4, phase 1 in bits 3:0, clocks
constexpr uint8_t SET_COM_PINS = 0xDA;
constexpr uint8_t COM_PINS_ALTERNATIVE = 0x12;  // bit 4 alternative, bit 5 no left/right remap
constexpr uint8_t SET_VCOMH_DESELECT = 0xDB;
constexpr uint8_t VCOMH_CODE_30 = 0x30;

constexpr uint8_t CONTRAST_AT_RESET = 0xCF;

// The init sequence, one command or parameter byte per entry, sent in this order.
constexpr uint8_t INIT_SEQUENCE[] = {
    SET_DISPLAY_OFF,
    SET_DISPLAY_CLOCK,
    CLOCK_DIV1_FOSC8,
    SET_MULTIPLEX_RATIO,
    MULTIPLEX_64,
    SET_DISPLAY_OFFSET,
    0x00,
    SET_DISPLAY_START_LINE | 0,
    CHARGE_PUMP_SETTING,
    CHARGE_PUMP_ENABLE,
    SET_MEMORY_ADDRESSING_MODE,
    MEMORY_MODE_PAGE,
    SET_SEGMENT_REMAP_127,
    SET_COM_SCAN_REMAPPED,
    SET_COM_PINS,
    COM_PINS_ALTERNATIVE,
    SET_CONTRAST_CONTROL,
    CONTRAST_AT_RESET,
    SET_PRECHARGE_PERIOD,
    PRECHARGE_2_2,
    SET_VCOMH_DESELECT,
    VCOMH_CODE_30,
    ENTIRE_DISPLAY_FOLLOWS_RAM,
    SET_NORMAL_DISPLAY,
    SET_DISPLAY_ON,
};

constexpr uint32_t SPI_TIMEOUT_MS = 1000;
constexpr uint32_t RESET_PULSE_MS = 100;  // reset held low, then time to wake up

unsigned char buffer[SSD1306_BUFFER_SIZE];  // pixel (x, y): bit y % 8 of byte x + 128 * (y / 8)
SPI_HandleTypeDef* m_hspi = nullptr;
uint8_t m_contrast = CONTRAST_AT_RESET;

// One selected transfer: chip select high, DC set, chip select low, bytes, chip select high.
void transfer(GPIO_PinState dc, uint8_t* data, uint16_t size) {
  HAL_GPIO_WritePin(OLED_CS_GPIO_Port, OLED_CS_Pin, GPIO_PIN_SET);
  HAL_GPIO_WritePin(OLED_DC_GPIO_Port, OLED_DC_Pin, dc);
  HAL_GPIO_WritePin(OLED_CS_GPIO_Port, OLED_CS_Pin, GPIO_PIN_RESET);
  (void)HAL_SPI_Transmit(m_hspi, data, size, SPI_TIMEOUT_MS);
  HAL_GPIO_WritePin(OLED_CS_GPIO_Port, OLED_CS_Pin, GPIO_PIN_SET);
}

}  // namespace

void ssd1306_init(SPI_HandleTypeDef* hspi) {
  m_hspi = hspi;
  HAL_GPIO_WritePin(OLED_RST_GPIO_Port, OLED_RST_Pin, GPIO_PIN_RESET);
  HAL_Delay(RESET_PULSE_MS);
  HAL_GPIO_WritePin(OLED_RST_GPIO_Port, OLED_RST_Pin, GPIO_PIN_SET);
  HAL_Delay(RESET_PULSE_MS);
  for (uint8_t command : INIT_SEQUENCE) write_cmd(command);
}

void write_cmd(uint8_t data) { transfer(GPIO_PIN_RESET, &data, 1); }

void write_data(uint8_t* data) { transfer(GPIO_PIN_SET, data, SSD1306_WIDTH); }

void pset(UG_S16 x, UG_S16 y, UG_COLOR c) {
  platform_workBegins(PLATFORM_WORK_PIXEL);
  if (x < 0 || y < 0 || x >= SSD1306_WIDTH || y >= SSD1306_HEIGHT) return;
  const uint16_t index = static_cast<uint16_t>(x + SSD1306_WIDTH * (y / 8));
  const uint8_t mask = static_cast<uint8_t>(1u << (y % 8));
  if (c != 0) {
    buffer[index] |= mask;
  } else {
    buffer[index] &= static_cast<uint8_t>(~mask);
  }
}

void update_display(void) {
  for (uint8_t page = 0; page < SSD1306_PAGES; ++page) {
    write_cmd(SET_PAGE_START | page);
    write_cmd(SET_LOWER_COLUMN_START | 0);
    write_cmd(SET_HIGHER_COLUMN_START | 0);
    write_data(buffer + SSD1306_WIDTH * page);
  }
}

void setContrast(uint8_t value) {
  write_cmd(SET_CONTRAST_CONTROL);
  write_cmd(value);
  m_contrast = value;
}

uint8_t getContrast(void) { return m_contrast; }

void UG_DrawBMP(UG_S16 xp, UG_S16 yp, UG_BMP* bmp) {
  if (bmp == nullptr || bmp->p == nullptr) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(bmp->p);
  for (UG_U16 y = 0; y < bmp->height; ++y) {
    for (UG_U16 x = 0; x < bmp->width; ++x) {
      const bool lit = (bytes[x + bmp->width * (y / 8)] >> (y % 8)) & 1u;
      UG_DrawPixel(static_cast<UG_S16>(xp + x), static_cast<UG_S16>(yp + y),
                   lit ? C_WHITE : C_BLACK);
    }
  }
}
