// The settings page as NOR flash: erase, program only into erased cells, lock, power cut, file
// image; and the flash interface's timing on the virtual MCU.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "board_fixture.h"

namespace tipctl::sim::testing {
namespace {

using world::FlashPage;
// Start of the settings page. programHalfWord, erase and byteAt take absolute addresses such as
// kBase + 6, while halfWordAt takes an offset into this page, so halfWordAt(6) reads the same
// cell. The backup page ends where this one starts.
constexpr uint32_t kBase = FlashPage::kBaseAddress;

// Rewriting the value a cell already holds is refused too, though no bit would change: what counts
// is whether the cell is erased, with 0x0000 as the one value accepted over anything.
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
    // A fresh page for each case, so neither cells nor a raised error flag carry over from the
    // case before.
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
  EXPECT_EQ(page.erase(kBase), FlashPage::Result::Locked);
  // The locked calls come first. From here on the page is unlocked, so the refusals below can only
  // be about the address.
  page.unlock();
  // Three ways to miss: an odd address, the first one past the settings page, and the last half
  // word below the backup page.
  EXPECT_EQ(page.programHalfWord(kBase + 1, 0), FlashPage::Result::BadAddress);
  EXPECT_EQ(page.programHalfWord(kBase + FlashPage::kSize, 0), FlashPage::Result::BadAddress);
  EXPECT_EQ(page.programHalfWord(FlashPage::kBackupAddress - 2, 0), FlashPage::Result::BadAddress);
  for (uint8_t byte : page.image()) ASSERT_EQ(byte, 0xFF);
}

TEST(FlashPageNor, PowerCutAfterNOperationsStopsEveryLaterOne) {
  FlashPage page;
  page.unlock();
  // Erases and programs draw on the same allowance: the erase and two programs use up the 3, and
  // the third program meets the cut.
  page.cutPowerAfter(3);
  EXPECT_EQ(page.erase(kBase), FlashPage::Result::Ok);
  EXPECT_EQ(page.programHalfWord(kBase, 0x0102), FlashPage::Result::Ok);
  EXPECT_EQ(page.programHalfWord(kBase + 2, 0x0304), FlashPage::Result::Ok);
  // Using up the allowance is not yet the cut. The flag is still clear here, before an operation
  // has been refused.
  EXPECT_FALSE(page.powerCut());
  EXPECT_EQ(page.programHalfWord(kBase + 4, 0x0506), FlashPage::Result::PowerCut);
  EXPECT_EQ(page.erase(kBase), FlashPage::Result::PowerCut);
  EXPECT_TRUE(page.powerCut());
  EXPECT_EQ(page.halfWordAt(2), 0x0304);
  EXPECT_EQ(page.halfWordAt(4), 0xFFFF);
}

TEST(FlashPageNor, TheBackupPageBelowIsItsOwnPage) {
  FlashPage page;
  page.unlock();
  ASSERT_EQ(page.programHalfWord(FlashPage::kBackupAddress + 4, 0x1234), FlashPage::Result::Ok);
  ASSERT_EQ(page.programHalfWord(kBase + 4, 0x5678), FlashPage::Result::Ok);
  // Half words are stored low byte first: 0x1234 puts 0x34 at offset 4 and 0x12 at offset 5.
  EXPECT_EQ(page.byteAt(FlashPage::kBackupAddress + 4), 0x34);
  EXPECT_EQ(page.erase(kBase), FlashPage::Result::Ok);
  EXPECT_EQ(page.halfWordAt(4), 0xFFFF);
  EXPECT_EQ(page.byteAt(FlashPage::kBackupAddress + 5), 0x12) << "the other page keeps its cells";
  EXPECT_EQ(page.erase(kBase + 2), FlashPage::Result::BadAddress) << "not a page start";
  EXPECT_EQ(page.erase(FlashPage::kBackupAddress - FlashPage::kSize),
            FlashPage::Result::BadAddress);
}

// A cut inside an operation leaves only bits on the way: a program can only have cleared bits it
// was clearing, an erase only have returned cleared bits to 1.
TEST(FlashPageNor, ACutInsideAnOperationLeavesPartOfItsBits) {
  const struct {
    const char* what;
    uint16_t before;  // 0xFFFF: erased
    bool erase;       // else program `write`
    uint16_t write;
  } cases[] = {{"program over erased", 0xFFFF, false, 0x0002},
               {"program 0x0000 over a record", 0xA55A, false, 0x0000},
               {"erase", 0x1248, true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The value the finished operation would leave. Programming only clears bits, hence the AND:
    // 0xA55A with 0x0000 gives 0x0000. An erase sets every bit, so 0x1248 goes to 0xFFFF.
    const uint16_t target = c.erase ? 0xFFFF : static_cast<uint16_t>(c.before & c.write);
    std::set<uint16_t> seen;
    for (uint64_t seed = 1; seed <= 64; ++seed) {
      FlashPage page;
      page.unlock();
      if (c.before != 0xFFFF) {
        ASSERT_EQ(page.programHalfWord(kBase + 8, c.before), FlashPage::Result::Ok);
      }
      // Zero further operations complete and the next one is cut halfway, with the seed varying
      // which bits it has reached. This has to follow the set-up program above, which would
      // otherwise take the cut itself.
      page.cutPowerInside(0, {0.5, seed});
      const auto result = c.erase ? page.erase(kBase) : page.programHalfWord(kBase + 8, c.write);
      EXPECT_EQ(result, FlashPage::Result::PowerCut);
      EXPECT_TRUE(page.powerCut());
      const uint16_t after = page.halfWordAt(8);
      const uint16_t changed = after ^ c.before;
      // target ^ before marks the bits the operation had to change, and a change outside that mask
      // fails. Erasing 0x1248 gives the mask 0xEDB7, so the four bits that were already 1 must
      // stay 1.
      EXPECT_EQ(changed & ~(target ^ c.before), 0) << "a bit the operation was not changing";
      seen.insert(after);
      // 0x0000 is accepted over any cell content while there is power, so a refusal here can only
      // come from the cut.
      EXPECT_EQ(page.programHalfWord(kBase + 8, 0x0000), FlashPage::Result::PowerCut);
      EXPECT_EQ(page.halfWordAt(8), after) << "nothing after the cut";
    }
    // Two distinct results could be just the untouched and the finished value. A third proves that
    // some seed left the cell partly changed.
    EXPECT_GT(seen.size(), 2u) << "the cut falls at different bits, not only at the ends";
  }
  FlashPage none;
  none.unlock();
  none.cutPowerInside(0, {0.0, 1});
  EXPECT_EQ(none.programHalfWord(kBase, 0x0000), FlashPage::Result::PowerCut);
  EXPECT_EQ(none.halfWordAt(0), 0xFFFF) << "progress 0: nothing changed yet";
}

TEST(FlashPageNor, FileImageRoundTripsAndAMissingFileIsAnErasedPage) {
  // The process id keeps test processes that run at the same time off each other's file.
  const std::string path =
      ::testing::TempDir() + "tipctl_flash_page_" + std::to_string(getpid()) + ".bin";
  // Clears any leftover, so that the first load really meets a missing file, which counts as
  // success.
  std::remove(path.c_str());
  FlashPage page;
  ASSERT_TRUE(page.loadFile(path));
  page.unlock();
  ASSERT_EQ(page.programHalfWord(kBase + 10, 0xBEEF), FlashPage::Result::Ok);
  ASSERT_TRUE(page.saveFile(path));
  FlashPage again;
  ASSERT_TRUE(again.loadFile(path));
  EXPECT_EQ(again.image(), page.image());
  // The temporary stream closes at the end of this statement, so its five bytes are in the file
  // before loadFile reads it.
  std::ofstream(path, std::ios::trunc) << "short";
  EXPECT_FALSE(again.loadFile(path)) << "neither a 1 KiB nor a 2 KiB image";
  EXPECT_EQ(again.halfWordAt(10), 0xBEEF) << "a refused file leaves the page as it was";
  std::remove(path.c_str());
}

TEST(FlashPageNor, AFileHoldsBothPagesAndAOneKibFileIsTheSettingsPageAlone) {
  const std::string path =
      ::testing::TempDir() + "tipctl_flash_pages_" + std::to_string(getpid()) + ".bin";
  FlashPage page;
  page.unlock();
  ASSERT_EQ(page.programHalfWord(kBase, 0x0102), FlashPage::Result::Ok);
  ASSERT_EQ(page.programHalfWord(FlashPage::kBackupAddress, 0x0304), FlashPage::Result::Ok);
  ASSERT_TRUE(page.saveFile(path));
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
  // Stops the test on a wrong size, since the checks below index into the second page.
  ASSERT_EQ(bytes.size(), 2 * FlashPage::kSize);
  EXPECT_EQ(bytes[0], 0x02) << "the settings page first";
  EXPECT_EQ(bytes[FlashPage::kSize], 0x04) << "then the backup page";
  FlashPage again;
  ASSERT_TRUE(again.loadFile(path));
  EXPECT_EQ(again.image(), page.image());
  EXPECT_EQ(again.backupImage(), page.backupImage());
  // Cuts the file down to its first page. The page object still holds 0x0304 in its backup page
  // from the load above, so the next load must reset that page to erased, not merely leave it
  // alone.
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), FlashPage::kSize);
  ASSERT_TRUE(again.loadFile(path));
  EXPECT_EQ(again.image(), page.image());
  for (uint8_t byte : again.backupImage()) {
    ASSERT_EQ(byte, 0xFF) << "a 1 KiB file has no backup page";
  }
  std::remove(path.c_str());
}

class FlashInterface : public BoardTest {
 protected:
  // The clock tree comes first because the SysTick reload is derived from it: 48 MHz / 1000 =
  // 48000 counts, or 1 ms. The handler is what advances the tick, so tick() counts handler runs
  // rather than elapsed time.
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
  // The HAL's value for no failed page. The variable starts at 0, so this also shows that the
  // erase wrote it.
  EXPECT_EQ(pageError, 0xFFFFFFFFu);
  EXPECT_EQ(mcu.now() - t0, FlashPage::kEraseNs);
  // The erase spans 20 SysTick periods and the handler ran in each of them, since the CPU is not
  // stalled here.
  EXPECT_EQ(mcu.sysTick().tick(), 20u);
  ASSERT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x0002), HAL_OK);
  EXPECT_EQ(mcu.now() - t0, FlashPage::kEraseNs + FlashPage::kProgramNs);
  EXPECT_EQ(mcu.flashInterface().memory(kBase)[0], 0x02);
}

TEST_F(FlashInterface, WhenTheCpuStallsOnFlashTheTickLosesTheErasesMilliseconds) {
  // An exception has a single pending bit, so requests that arrive while the CPU is stalled merge
  // into one.
  mcu.flashInterface().setStallsCpu(true);
  mcu.flashInterface().unlock();
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase, 1};
  uint32_t pageError = 0;
  ASSERT_EQ(mcu.flashInterface().erase(erase, &pageError), HAL_OK);
  EXPECT_EQ(mcu.sysTick().tick(), 1u) << "SysTick pended 20 times but ran once, after the erase";
}

TEST_F(FlashInterface, ChipErrorsAreFlaggedAndRecorded) {
  EXPECT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x1234), HAL_ERROR)
      << "locked";
  mcu.flashInterface().unlock();
  ASSERT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x1234), HAL_OK);
  EXPECT_EQ(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 0x4321), HAL_ERROR);
  // Still the low byte of 0x1234. Had the refused write been ANDed in, the cell would hold 0x0220
  // and this byte would read 0x20.
  EXPECT_EQ(mcu.flashInterface().memory(kBase)[0], 0x34);
  // Two 1 KiB pages below the settings page, and so just under the backup page.
  FLASH_EraseInitTypeDef imagePage{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase - 2048, 1};
  uint32_t pageError = 0;
  EXPECT_EQ(mcu.flashInterface().erase(imagePage, &pageError), HAL_ERROR)
      << "the firmware image's own page";
  EXPECT_EQ(pageError, kBase - 2048);
  // One record each for the locked program, the program over a written cell and the erase outside
  // both pages. The successful calls added none.
  EXPECT_EQ(mcu.errors().size(), 3u);
  FLASH_EraseInitTypeDef backupPage{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase - 1024, 1};
  EXPECT_EQ(mcu.flashInterface().erase(backupPage, &pageError), HAL_OK);
  EXPECT_EQ(mcu.flashInterface().memory(kBase - 4)[0], 0xFF) << "the backup page reads as memory";
  // Four bytes below the start of the backup page. A bad read has no status to return, so it ends
  // the calling code by exception.
  EXPECT_THROW(mcu.flashInterface().memory(kBase - 1028), FaultUnwind);
}

TEST_F(FlashInterface, APowerCutUnwindsTheFirmware) {
  mcu.flashInterface().unlock();
  // The allowance covers the erase alone, so the program after it meets the cut.
  mcu.flash().cutPowerAfter(1);
  FLASH_EraseInitTypeDef erase{FLASH_TYPEERASE_PAGES, FLASH_BANK_1, kBase, 1};
  uint32_t pageError = 0;
  ASSERT_EQ(mcu.flashInterface().erase(erase, &pageError), HAL_OK);
  // The cut arrives as an exception, not as a HAL status, so no firmware code after the flash call
  // gets to run.
  EXPECT_THROW(mcu.flashInterface().program(FLASH_TYPEPROGRAM_HALFWORD, kBase, 2), PowerCutUnwind);
  EXPECT_TRUE(mcu.flash().powerCut());
  EXPECT_EQ(mcu.flash().halfWordAt(0), 0xFFFF);
}

}  // namespace
}  // namespace tipctl::sim::testing
