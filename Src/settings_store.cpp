// The settings record's store in flash: the settings page and a backup page below it, each
// holding the 664-byte record and, after it, a commit mark with the record's checksum.
//
// A save writes the whole record to one page at a time, in this order: erase, every half-word
// but the first, the commit mark, then the half-word holding `version` (programmed last, so a
// page never shows version 2 before the rest is there). A page is taken only if its mark and
// checksum match what it holds, so an operation cut short anywhere, inside an erase or inside a
// half-word program, leaves a page that is refused, never a mixed record. The page being
// written is never the only good copy: while the settings page holds the record start-up would
// take, the new record goes to the backup page first; the settings page's mark is then cleared
// before its erase (below).
//
// A settings page with version 2 and its mark area still erased was written by a firmware that
// knew no commit mark: this one programs the mark before the version, so its saves leave no such
// page (an erase cut short would have to keep every cleared bit of the version while setting
// every cleared bit of the mark). Such a page is newer than any backup page, which only this
// firmware writes, and is taken before it: a downgrade and back keeps the older firmware's saves.
//
// Whatever page it comes from, the record then goes through repairSettings; a repaired record
// is saved at once, so the next start finds it sound.
#include <cstring>

#include "settings.h"
#include "stm32f1xx_hal.h"

namespace {

constexpr uint32_t BACKUP_FLASH_ADDR = FLASH_ADDR - FLASH_PAGE_SIZE;
constexpr uint32_t RECORD_SIZE = sizeof(systemSettings_t);
constexpr uint32_t RECORD_HALF_WORDS = RECORD_SIZE / sizeof(uint16_t);
static_assert(RECORD_HALF_WORDS == 332);
constexpr uint32_t VERSION_HALF_WORD = offsetof(systemSettings_t, version) / sizeof(uint16_t);
static_assert(VERSION_HALF_WORD == 0);

// Written after the record; it says "this page holds the whole record with this checksum".
struct CommitMark {
  uint32_t magic;
  uint32_t checksum;  // CRC-32 of the record's 664 bytes as written
};
constexpr uint32_t COMMIT_MARK_OFFSET = RECORD_SIZE;
constexpr uint32_t COMMIT_MAGIC = 0x5E77C0DEu;
static_assert(sizeof(CommitMark) == 8 && COMMIT_MARK_OFFSET % sizeof(uint16_t) == 0);
static_assert(COMMIT_MARK_OFFSET + sizeof(CommitMark) <= FLASH_PAGE_SIZE);
constexpr uint32_t MARK_HALF_WORDS = sizeof(CommitMark) / sizeof(uint16_t);
constexpr uint8_t ERASED_BYTE = 0xFF;

uint8_t repairedAtStartUp = 0;

// Reflected CRC-32 (polynomial 0xEDB88320): any change confined to 32 bits is always caught,
// so a half-word left half programmed never passes.
uint32_t crc32(const volatile uint8_t* bytes, uint32_t size) {
  constexpr uint32_t POLYNOMIAL = 0xEDB88320u;
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t k = 0; k < size; ++k) {
    crc ^= bytes[k];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (POLYNOMIAL & (0u - (crc & 1u)));
  }
  return ~crc;
}

const volatile uint8_t* ramRecord() {
  return reinterpret_cast<const volatile uint8_t*>(&systemSettings);
}

uint32_t readWord(const volatile uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
         uint32_t{bytes[3]} << 24;
}

bool committed(uint32_t pageAddress) {
  const volatile uint8_t* page = platform_flashMemory(pageAddress);
  const volatile uint8_t* mark = page + COMMIT_MARK_OFFSET;
  return page[offsetof(systemSettings_t, version)] == SETTINGSVERSION &&
         readWord(mark + offsetof(CommitMark, magic)) == COMMIT_MAGIC &&
         readWord(mark + offsetof(CommitMark, checksum)) == crc32(page, RECORD_SIZE);
}

// A version-2 page written without a commit mark.
bool unmarked(uint32_t pageAddress) {
  const volatile uint8_t* page = platform_flashMemory(pageAddress);
  if (page[offsetof(systemSettings_t, version)] != SETTINGSVERSION) return false;
  for (uint32_t k = 0; k < sizeof(CommitMark); ++k) {
    if (page[COMMIT_MARK_OFFSET + k] != ERASED_BYTE) return false;
  }
  return true;
}

// The page start-up takes the record from, or 0 if neither holds one.
uint32_t storedRecordPage() {
  if (committed(FLASH_ADDR) || unmarked(FLASH_ADDR)) return FLASH_ADDR;
  if (committed(BACKUP_FLASH_ADDR)) return BACKUP_FLASH_ADDR;
  return 0;
}

bool pageHoldsRamRecord(uint32_t pageAddress) {
  const volatile uint8_t* page = platform_flashMemory(pageAddress);
  const volatile uint8_t* record = ramRecord();
  for (uint32_t k = 0; k < RECORD_SIZE; ++k) {
    if (page[k] != record[k]) return false;
  }
  return true;
}

uint16_t halfWordOf(const volatile uint8_t* bytes, uint32_t index) {
  return static_cast<uint16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
}

void programHalfWord(uint32_t address, uint16_t value) {
  HAL_FLASH_Program(FLASH_TYPEPROGRAM_HALFWORD, address, value);
}

void erasePage(uint32_t pageAddress) {
  FLASH_EraseInitTypeDef erase = {};
  erase.TypeErase = FLASH_TYPEERASE_PAGES;
  erase.Banks = FLASH_BANK_1;
  erase.PageAddress = pageAddress;
  erase.NbPages = 1;
  uint32_t pageError = 0;
  HAL_FLASHEx_Erase(&erase, &pageError);
}

void writeRecordPage(uint32_t pageAddress, const CommitMark& mark) {
  const volatile uint8_t* record = ramRecord();
  erasePage(pageAddress);
  for (uint32_t j = VERSION_HALF_WORD + 1; j < RECORD_HALF_WORDS; ++j) {
    programHalfWord(pageAddress + 2 * j, halfWordOf(record, j));
  }
  uint8_t markBytes[sizeof(CommitMark)];
  std::memcpy(markBytes, &mark, sizeof(mark));
  for (uint32_t j = 0; j < MARK_HALF_WORDS; ++j) {
    programHalfWord(pageAddress + COMMIT_MARK_OFFSET + 2 * j, halfWordOf(markBytes, j));
  }
  programHalfWord(pageAddress + 2 * VERSION_HALF_WORD, halfWordOf(record, VERSION_HALF_WORD));
}

// Clears every bit of the settings page's mark area (programming 0x0000 is allowed over any
// cell): from here on the page is refused, and an erase cut short could pass it for a page
// written without a mark, which start-up takes before the backup, only by setting all 64 bits
// again while every cleared bit of the version stays cleared.
void retireSettingsPage() {
  for (uint32_t j = 0; j < MARK_HALF_WORDS; ++j) {
    programHalfWord(FLASH_ADDR + COMMIT_MARK_OFFSET + 2 * j, 0x0000);
  }
}

}  // namespace

void saveSettings(void) {
  const uint32_t source = storedRecordPage();
  if (source == FLASH_ADDR && pageHoldsRamRecord(FLASH_ADDR)) return;
  const CommitMark mark = {COMMIT_MAGIC, crc32(ramRecord(), RECORD_SIZE)};
  HAL_FLASH_Unlock();
  // The backup already holds the only good copy when the settings page was refused: leave it.
  if (source != BACKUP_FLASH_ADDR) writeRecordPage(BACKUP_FLASH_ADDR, mark);
  retireSettingsPage();
  writeRecordPage(FLASH_ADDR, mark);
  HAL_FLASH_Lock();
}

void restoreSettings(void) {
  const uint32_t source = storedRecordPage();
  const volatile uint8_t* page = platform_flashMemory(source != 0 ? source : FLASH_ADDR);
  uint8_t* record = reinterpret_cast<uint8_t*>(&systemSettings);
  for (uint32_t k = 0; k < RECORD_SIZE; ++k) record[k] = page[k];
  if (source == 0) {
    resetSettings();
    saveSettings();
  } else if (repairSettings()) {
    repairedAtStartUp = 1;
    saveSettings();
  }
}

uint8_t settingsRepaired(void) { return repairedAtStartUp; }
