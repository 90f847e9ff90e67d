// Flash programming on a simulated flash interface: key sequence, page erase, half-word
// programming order, error flags and the bound on the busy wait.
#include <gtest/gtest.h>

#include "register_file.h"
#include "stm32f103/flash_regs.h"
#include "stm32f103/memory_map.h"
#include "stm32f1xx_hal.h"

using namespace stm32f103;

namespace {

// Checks the flash programming calls against register and flash cells that are plain RAM. A test
// presets CR or SR, makes a call, then reads back what the call left in the registers and in the
// flash array. The RAM cells do not react to writes, so a start bit or a key stays visible after
// the call, and a preset busy bit never drops. Two tables, one of data widths and one of status
// flags, each run through a single parameterised body.
constexpr uint32_t kSettingsPage = 0x0800FC00u;
constexpr uint32_t CR_PG = 1u << 0, CR_PER = 1u << 1, CR_STRT = 1u << 6, CR_LOCK = 1u << 7;
constexpr uint32_t SR_BSY = 1u << 0, SR_PGERR = 1u << 2, SR_WRPRTERR = 1u << 4;

TEST(FlashControl, UnlockWritesBothKeysInOrderAndReportsAControllerThatStaysLocked) {
  // LOCK stays set because the RAM cell does not react to the keys, so the unlock has to report an
  // error even though it wrote both.
  FLASH->CR = CR_LOCK;
  // The register file keeps the last write: KEY2 shows KEY1 came before it.
  EXPECT_EQ(HAL_FLASH_Unlock(), HAL_ERROR);
  EXPECT_EQ(FLASH->KEYR, 0xCDEF89ABu);
  FLASH->CR = 0;  // as the hardware leaves it after the right keys
  // Without this, the KEY2 left by the first unlock would look like a new key write below.
  FLASH->KEYR = 0;
  EXPECT_EQ(HAL_FLASH_Unlock(), HAL_OK);
  EXPECT_EQ(FLASH->KEYR, 0u) << "an unlocked controller gets no keys (a second pair would lock it)";
  EXPECT_EQ(HAL_FLASH_Lock(), HAL_OK);
  EXPECT_EQ(FLASH->CR, CR_LOCK);
}

TEST(FlashControl, PageEraseAddressesThePageStartsAndEndsWithPerCleared) {
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kSettingsPage, 1};
  uint32_t pageError = 0;
  ASSERT_EQ(HAL_FLASHEx_Erase(&erase, &pageError), HAL_OK);
  // All ones means that no page failed. The variable starts at 0, so the call itself must have
  // stored this.
  EXPECT_EQ(pageError, 0xFFFFFFFFu);
  EXPECT_EQ(FLASH->AR, kSettingsPage);
  EXPECT_EQ(FLASH->CR & (CR_PER | CR_STRT), CR_STRT) << "STRT was set, PER is off again";
}

struct ProgramCase {
  const char* name;
  uint32_t type;
  uint64_t data;
  std::vector<uint16_t> halfWords;  // from the address upward
};

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the bytes of
// the row.
void PrintTo(const ProgramCase& row, std::ostream* out) { *out << row.name; }

class FlashProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(FlashProgram, WritesHalfWordsLowestFirstAndLeavesPgOff) {
  const ProgramCase& c = GetParam();
  // Starting 8 bytes into the page leaves erased cells on both sides to check.
  ASSERT_EQ(HAL_FLASH_Program(c.type, kSettingsPage + 8, c.data), HAL_OK);
  for (size_t i = 0; i < c.halfWords.size(); ++i) {
    EXPECT_EQ(register_file::flashHalfWord(kSettingsPage + 8 + 2 * i), c.halfWords[i]) << i;
  }
  // For the word case the data fills +8 and +10, so +12 and +6 must still read as erased.
  EXPECT_EQ(register_file::flashHalfWord(kSettingsPage + 8 + 2 * c.halfWords.size()), 0xFFFFu);
  EXPECT_EQ(register_file::flashHalfWord(kSettingsPage + 6), 0xFFFFu);
  EXPECT_EQ(FLASH->CR & CR_PG, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Types, FlashProgram,
    testing::Values(ProgramCase{"halfword", FLASH_TYPEPROGRAM_HALFWORD, 0x0302, {0x0302}},
                    ProgramCase{"word", FLASH_TYPEPROGRAM_WORD, 0x11223344, {0x3344, 0x1122}},
                    ProgramCase{"doubleword",
                                FLASH_TYPEPROGRAM_DOUBLEWORD,
                                0x8877665544332211,
                                {0x2211, 0x4433, 0x6655, 0x8877}}),
    [](const auto& info) { return std::string(info.param.name); });

struct FaultCase {
  const char* name;
  uint32_t sr;
  HAL_StatusTypeDef erase, program;
};

void PrintTo(const FaultCase& row, std::ostream* out) { *out << row.name; }

class FlashFault : public testing::TestWithParam<FaultCase> {};

TEST_P(FlashFault, ErrorFlagsAndAStuckBusyBitAreReported) {
  const FaultCase& c = GetParam();
  FLASH->SR = c.sr;
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kSettingsPage, 1};
  uint32_t pageError = 0;
  EXPECT_EQ(HAL_FLASHEx_Erase(&erase, &pageError), c.erase);
  // On failure pageError holds the address of the page that failed, here the only one asked for.
  EXPECT_EQ(pageError, kSettingsPage);
  // Preset again, so that the program call meets the same status whatever the erase wrote to SR.
  FLASH->SR = c.sr;
  EXPECT_EQ(HAL_FLASH_Program(FLASH_TYPEPROGRAM_HALFWORD, kSettingsPage, 0x0002), c.program);
}

INSTANTIATE_TEST_SUITE_P(
    Status, FlashFault,
    testing::Values(FaultCase{"programming_error", SR_PGERR, HAL_ERROR, HAL_ERROR},
                    FaultCase{"write_protected", SR_WRPRTERR, HAL_ERROR, HAL_ERROR},
                    FaultCase{"busy_forever", SR_BSY, HAL_TIMEOUT, HAL_TIMEOUT}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FlashControl, ReadsOfTheSettingsPageSeeWhatWasProgrammed) {
  ASSERT_EQ(HAL_FLASH_Program(FLASH_TYPEPROGRAM_HALFWORD, kSettingsPage, 0x0102), HAL_OK);
  const volatile uint8_t* page = platform_flashMemory(kSettingsPage);
  // The low byte comes first: 0x0102 reads as 0x02, then 0x01, and the next cell is still erased.
  EXPECT_EQ(page[0], 0x02);
  EXPECT_EQ(page[1], 0x01);
  EXPECT_EQ(page[2], 0xFF);
}

}  // namespace
