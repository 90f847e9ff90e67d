// The engineer's tools on a run of the image: the register trace (names, values, the PC of the
// accessing instruction, the peripheral filter) and the cycle profile by function (the same
// counting as the core's instruction counter).
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "emu/cycle_profile.h"
#include "emu/emu_station.h"
#include "emu/mmio_trace.h"
#include "emulated_image.h"

namespace {

namespace emu = tipctl::emu;

// Runs the emulated image with an observer attached and checks what the observer reports, both in
// memory and in the CSV file it writes. The register trace is checked row by row against the
// image's symbols and instructions; the cycle profile is checked against the core's own
// instruction counter. Both are attached with follow before time advances, because the totals only
// agree if the whole run is seen.
constexpr uint64_t kMs = 1'000'000;

class EmulatorTools : public EmulatedImage {
 protected:
  emu::EmuStationConfig config() const {
    emu::EmuStationConfig c;
    c.profile = kProfile;
    c.fresh = true;
    return c;
  }
  // The profile number and process id keep test processes that run side by side from sharing a
  // file.
  std::string path(const std::string& name) const {
    return (std::filesystem::temp_directory_path() /
            ("tipctl-emu-tools-p" + std::to_string(kProfile) + "-" + std::to_string(getpid()) +
             "-" + name))
        .string();
  }
};

// A file that cannot be opened gives an empty list rather than an error.
std::vector<std::string> lines(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST_F(EmulatorTools, RegisterTraceNamesTheHeaterTimersSetUpAndKeepsToTheFilter) {
  emu::EmuStation s(config());
  const std::string file = path("mmio.csv");
  {
    // The block ends the trace's life before the file is read back, since rows may still be
    // buffered while it exists.
    emu::MmioTrace trace(file, {"TIM4"});
    trace.follow(s.chip(), s.image());
    s.advanceTo(500 * kMs);
  }
  const auto rows = lines(file);
  // Without a row beyond the header, the filter check in the loop would pass without testing
  // anything.
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[0], "time_us,pc,peripheral,register,access,size,value,function");
  bool ccmr2 = false, arr = false;
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_NE(rows[i].find(",TIM4,"), std::string::npos) << rows[i];
    // 0x68 is 0x60, the PWM mode 1 bits, plus 0x08, the preload bit.
    if (rows[i].find(",TIM4,CCMR2,write,4,0x00000068") != std::string::npos) ccmr2 = true;
    // 0x5dc is 1500, so the timer counts 1501 steps per period when counting up from 0.
    if (rows[i].find(",TIM4,ARR,write,4,0x000005dc") != std::string::npos) {
      arr = true;
      // The PC is the storing instruction, inside the function named beside it.
      const std::string pcText = rows[i].substr(rows[i].find(',') + 1, 10);
      // The ten characters are 0x and eight hex digits; base 16 accepts the prefix.
      const uint32_t pc = static_cast<uint32_t>(std::stoul(pcText, nullptr, 16));
      const emu::ElfSymbol* f = s.image().symbolAt(pc);
      ASSERT_NE(f, nullptr);
      // Searching with the quotes included matches the whole name, not part of a longer one.
      EXPECT_NE(rows[i].find("\"" + f->name + "\""), std::string::npos) << rows[i];
      EXPECT_FALSE(s.chip().machine().cpu().memoryInstructions(pc, 4, true).empty())
          << rows[i] << " is a store";
    }
  }
  EXPECT_TRUE(ccmr2) << "PWM mode 1 with preload on channel 3";
  EXPECT_TRUE(arr) << "the PWM period";
  std::filesystem::remove(file);
}

TEST_F(EmulatorTools, CycleProfileAddsUpToTheCoresInstructionCount) {
  emu::EmuStation s(config());
  emu::CycleProfile profile(s.image());
  profile.follow(s.chip());
  s.advanceTo(2000 * kMs);
  uint64_t instructions = 0;
  // An instruction counted twice, or left out of every function, would break this sum.
  for (const auto& [name, t] : profile.byFunction()) instructions += t.instructions;
  EXPECT_EQ(instructions, s.chip().machine().cpu().instructions());
  // Checked first because at() throws on a missing name.
  ASSERT_TRUE(profile.byFunction().count("handleIron(unsigned char)"));
  EXPECT_GT(profile.byFunction().at("handleIron(unsigned char)").cycles, 0u);
  const std::string file = path("cycles.csv");
  ASSERT_TRUE(profile.write(file));
  const auto rows = lines(file);
  EXPECT_EQ(rows[0], "scope,cycles,percent,instructions,function");
  // One row for each entry of both maps, plus the header; a function found in both scopes has two
  // rows.
  EXPECT_EQ(rows.size(), profile.byFunction().size() + profile.measurementBranch().size() + 1);
  // The measurement branch runs handleIron in thread mode; the tick's handler is not part of it.
  ASSERT_TRUE(profile.measurementBranch().count("handleIron(unsigned char)"));
  EXPECT_FALSE(profile.measurementBranch().count("SysTick_Handler()"));
  EXPECT_LE(profile.measurementBranch().at("handleIron(unsigned char)").cycles,
            profile.byFunction().at("handleIron(unsigned char)").cycles);
  std::filesystem::remove(file);
}

}  // namespace
