// The settings page as NOR flash: erase, program only into erased cells, lock, power cut, file
// image; and the flash interface's timing on the virtual MCU.
#include <cstdio>
#include <fstream>

#include "board_fixture.h"

namespace tipctl::sim::testing {
namespace {

using world::FlashPage;
constexpr uint32_t kBase = FlashPage::kBaseAddress;

TEST(FlashPageNor, ProgramsOnlyErasedCellsExceptToZero) {
  const struct {
    uint16_t before;  // 0xFFFF: erased
    uint16_t write;
    FlashPage::Result result;
    uint16_t after;
  } cases[] = {{0xFFFF, 0x1234, FlashPage::Result::Ok, 0x1234},
               {0x1234, 0x5678, FlashPage::Result::ProgramError, 0x1234},
               {0x1234, 0x1234, FlashPage::Result::ProgramError, 0x1234},
               {0x1234, 0x0000, FlashPage::Result::Ok, 0x0000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.write);
    FlashPage page;
    page.unlock();
    if (c.before != 0xFFFF) {
      ASSERT_EQ(page.programHalfWord(kBase + 6, c.before), FlashPage::Result::Ok);
    }
    EXPECT_EQ(page.programHalfWord(kBase + 6, c.write), c.result);
    EXPECT_EQ(page.halfWordAt(6), c.after);
    EXPECT_EQ(page.programErrorFlag(), c.result == FlashPage::Result::ProgramError);
  }
}

TEST(FlashPageNor, LockedWritesAndBadAddressesChangeNothing) {
  FlashPage page;
  EXPECT_EQ(page.programHalfWord(kBase, 0x0002), FlashPage::Result::Locked);
  EXPECT_TRUE(page.writeProtectErrorFlag());
  EXPECT_EQ(page.erase(), FlashPage::Result::Locked);
  page.unlock();
  EXPECT_EQ(page.programHalfWord(kBase + 1, 0), FlashPage::Result::BadAddress);
  EXPECT_EQ(page.programHalfWord(kBase + FlashPage::kSize, 0), FlashPage::Result::BadAddress);
  EXPECT_EQ(page.programHalfWord(kBase - 2, 0), FlashPage::Result::BadAddress);
  for (uint8_t byte : page.image()) ASSERT_EQ(byte, 0xFF);
}

TEST(FlashPageNor, PowerCutAfterNOperationsStopsEveryLaterOne) {
  FlashPage page;
  page.unlock();
  page.cutPowerAfter(3);
  EXPECT_EQ(page.erase(), FlashPage::Result::Ok);
  EXPECT_EQ(page.programHalfWord(kBase, 0x0102), FlashPage::Result::Ok);
  EXPECT_EQ(page.programHalfWord(kBase + 2, 0x0304), FlashPage::Result::Ok);
  EXPECT_FALSE(page.powerCut());
  EXPECT_EQ(page.programHalfWord(kBase + 4, 0x0506), FlashPage::Result::PowerCut);
  EXPECT_EQ(page.erase(), FlashPage::Result::PowerCut);
  EXPECT_TRUE(page.powerCut());
  EXPECT_EQ(page.halfWordAt(2), 0x0304);
  EXPECT_EQ(page.halfWordAt(4), 0xFFFF);
}

TEST(FlashPageNor, FileImageRoundTripsAndAMissingFileIsAnErasedPage) {
  const std::string path = ::testing::TempDir() + "tipctl_flash_page.bin";
  std::remove(path.c_str());
  FlashPage page;
  ASSERT_TRUE(page.loadFile(path));
  page.unlock();
  ASSERT_EQ(page.programHalfWord(kBase + 10, 0xBEEF), FlashPage::Result::Ok);
  ASSERT_TRUE(page.saveFile(path));
  FlashPage again;
  ASSERT_TRUE(again.loadFile(path));
  EXPECT_EQ(again.image(), page.image());
  std::ofstream(path, std::ios::trunc) << "short";
  EXPECT_FALSE(again.loadFile(path)) << "not a 1 KiB image";
  EXPECT_EQ(again.halfWordAt(10), 0xBEEF) << "a refused file leaves the page as it was";
  std::remove(path.c_str());
}

class FlashInterface : public BoardTest {
 protected:
  FlashInterface() {
    clockAsStation();
    mcu.sysTick().config(mcu.rcc().hclkHz() / 1000);
    mcu.setVector(exception::kSysTick, [this] { mcu.sysTick().incTick(); });
  }
};

TEST_F(FlashInterface, EraseAndProgramTakeTheirTimeWithInterruptsRunning) {
  mcu.flashInterface().unlock();
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase, 1};
  uint32_t pageError = 0;
  const uint64_t t0 = mcu.now();
  ASSERT_EQ(mcu.flashInterface().erase(erase, &pageError), HAL_OK);
  EXPECT_EQ(pageError, 0xFFFFFFFFu);
  EXPECT_EQ(mcu.now() - t0, FlashPage::kEraseNs);
  EXPECT_EQ(mcu.sysTick().tick(), 20u);
  ASSERT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x0002), HAL_OK);
  EXPECT_EQ(mcu.now() - t0, FlashPage::kEraseNs + FlashPage::kProgramNs);
  EXPECT_EQ(mcu.flashInterface().memory(kBase)[0], 0x02);
}

TEST_F(FlashInterface, WhenTheCpuStallsOnFlashTheTickLosesTheErasesMilliseconds) {
  mcu.flashInterface().setStallsCpu(true);
  mcu.flashInterface().unlock();
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase, 1};
  uint32_t pageError = 0;
  ASSERT_EQ(mcu.flashInterface().erase(erase, &pageError), HAL_OK);
  EXPECT_EQ(mcu.sysTick().tick(), 1u) << "SysTick pended 20 times but ran once, after the erase";
}

TEST_F(FlashInterface, ChipErrorsAreFlaggedAndRecorded) {
  EXPECT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x1234), HAL_ERROR) << "locked";
  mcu.flashInterface().unlock();
  ASSERT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x1234), HAL_OK);
  EXPECT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x4321), HAL_ERROR);
  EXPECT_EQ(mcu.flashInterface().memory(kBase)[0], 0x34);
  FLASH_EraseInitTypeDef imagePage{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase - 1024, 1};
  uint32_t pageError = 0;
  EXPECT_EQ(mcu.flashInterface().erase(imagePage, &pageError), HAL_ERROR) << "the firmware image's own page";
  EXPECT_EQ(pageError, kBase - 1024);
  EXPECT_EQ(mcu.errors().size(), 3u);
  EXPECT_THROW(mcu.flashInterface().memory(kBase - 4), FaultUnwind);
}

TEST_F(FlashInterface, APowerCutUnwindsTheFirmware) {
  mcu.flashInterface().unlock();
  mcu.flash().cutPowerAfter(1);
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase, 1};
  uint32_t pageError = 0;
  ASSERT_EQ(mcu.flashInterface().erase(erase, &pageError), HAL_OK);
  EXPECT_THROW(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 2), PowerCutUnwind);
  EXPECT_TRUE(mcu.flash().powerCut());
  EXPECT_EQ(mcu.flash().halfWordAt(0), 0xFFFF);
}

}  // namespace
}  // namespace tipctl::sim::testing
