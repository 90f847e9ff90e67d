// The FPEC over the world's NOR model of the settings and backup pages.
#include "emu/emu_flash_interface.h"

namespace tipctl::emu {
namespace {

using tipctl::world::FlashPage;

// RM0008 values, declared again here on purpose instead of shared with platform/stm32f103: an
// independent reading, so that a wrong constant in the backend shows up against this model.
constexpr uint32_t FLASH_ACR = 0x00;
constexpr uint32_t FLASH_KEYR = 0x04;
constexpr uint32_t FLASH_OPTKEYR = 0x08;
constexpr uint32_t FLASH_SR = 0x0C;
constexpr uint32_t FLASH_CR = 0x10;
constexpr uint32_t FLASH_AR = 0x14;
constexpr uint32_t FLASH_OBR = 0x1C;
constexpr uint32_t FLASH_WRPR = 0x20;

constexpr uint32_t ACR_LATENCY_MASK = 0x7u;
constexpr uint32_t ACR_PRFTBE = 1u << 4;
constexpr uint32_t ACR_PRFTBS = 1u << 5;
constexpr uint32_t ACR_MAX_LATENCY = 2;

constexpr uint32_t SR_BSY = 1u << 0;
constexpr uint32_t SR_PGERR = 1u << 2;
constexpr uint32_t SR_WRPRTERR = 1u << 4;
constexpr uint32_t SR_EOP = 1u << 5;
// BSY is left out, so a write to SR cannot end a running operation; only finishOperation clears
// it.
constexpr uint32_t SR_CLEARABLE = SR_PGERR | SR_WRPRTERR | SR_EOP;

constexpr uint32_t CR_PG = 1u << 0;
constexpr uint32_t CR_PER = 1u << 1;
constexpr uint32_t CR_STRT = 1u << 6;
constexpr uint32_t CR_LOCK = 1u << 7;
constexpr uint32_t CR_MODELLED = CR_PG | CR_PER | CR_STRT | CR_LOCK;

constexpr uint32_t OBR_RESET = 0x03FFFFFCu;   // option bytes erased: no read protection
constexpr uint32_t WRPR_RESET = 0xFFFFFFFFu;  // no page write-protected

constexpr uint32_t kFlashAliasBase = 0x00000000u;

}  // namespace

FlashInterface::FlashInterface(Scheduler& scheduler, Cpu& cpu, FlashPage& page, FaultSink& faults,
                               std::array<uint32_t, 3> quarterCpi)
    : Peripheral("FLASH", kBase, 0x400, faults),
      scheduler_(scheduler),
      cpu_(cpu),
      page_(page),
      quarterCpi_(quarterCpi) {
  // Brings the page model and the CPU timing in line with the reset values of cr_ (LOCK set) and
  // acr_ (zero wait states).
  page_.lock();
  cpu_.setQuarterCyclesPerInstruction(quarterCpi_[0]);
}

uint32_t FlashInterface::readRegister(uint32_t offset) {
  switch (offset) {
    case FLASH_ACR: return acr_;
    case FLASH_SR: return sr_;
    case FLASH_CR: return cr_;
    case FLASH_AR: return ar_;
    case FLASH_OBR: return OBR_RESET;
    case FLASH_WRPR: return WRPR_RESET;
    case FLASH_KEYR:
    case FLASH_OPTKEYR: return 0;  // write-only
    default: unmodelled(offset, false, 0, "register"); return 0;
  }
}

void FlashInterface::writeRegister(uint32_t offset, uint32_t value, uint32_t lanes) {
  switch (offset) {
    case FLASH_ACR: {
      const uint32_t v = merge(acr_, value, lanes);
      // PRFTBS is a status bit that reads back as set, so it is masked out before the check;
      // otherwise an ordinary read-modify-write of ACR would be refused.
      if (!onlyModelledBits(offset, v & ~ACR_PRFTBS, ACR_LATENCY_MASK | ACR_PRFTBE,
                            "FLASH_ACR (HLFCYA)"))
        return;
      if ((v & ACR_LATENCY_MASK) > ACR_MAX_LATENCY)
        return unmodelled(offset, true, value, "FLASH_ACR LATENCY > 2");
      // The status bit follows the enable at once, whatever was written to it: 0x12 is stored as
      // 0x32, and 0x22 as 0x02.
      acr_ = (v & (ACR_LATENCY_MASK | ACR_PRFTBE)) | ((v & ACR_PRFTBE) ? ACR_PRFTBS : 0);
      // The latency check above keeps this index within the three entries of quarterCpi_.
      cpu_.setQuarterCyclesPerInstruction(quarterCpi_[acr_ & ACR_LATENCY_MASK]);
      return;
    }
    case FLASH_KEYR:
      if (lockedOut_) return;
      // The keys must arrive in order, kKey1 then kKey2. Any other value, including a repeated
      // kKey1, leads to the lockout, after which further key writes are ignored.
      if (keyStep_ == 0 && value == kKey1) {
        keyStep_ = 1;
      } else if (keyStep_ == 1 && value == kKey2) {
        keyStep_ = 0;
        // The lock exists twice, as the bit in cr_ and as the state of page_, and both must change
        // together here and when LOCK is written back.
        cr_ &= ~CR_LOCK;
        page_.unlock();
      } else {
        lockedOut_ = true;  // wrong sequence: locked until the next reset
        keyStep_ = 0;
      }
      return;
    case FLASH_OPTKEYR: return unmodelled(offset, true, value, "FLASH_OPTKEYR (option bytes)");
    case FLASH_SR:
      sr_ &= ~(value & SR_CLEARABLE);  // write one to clear
      return;
    case FLASH_CR: {
      const uint32_t v = merge(cr_, value, lanes);
      if (!onlyModelledBits(offset, v, CR_MODELLED,
                            "FLASH_CR (mass erase, option bytes, interrupts)"))
        return;
      if (cr_ & CR_LOCK) {
        // Locked: only LOCK itself stays; the rest of the register is write-protected.
        return;
      }
      if (sr_ & SR_BSY) return unmodelled(offset, true, value, "FLASH_CR written while BSY");
      // STRT acts as a trigger and is not stored, so it reads back as zero. PER can be set in the
      // same write that starts the erase, because startErase is called after this assignment.
      cr_ = v & (CR_PG | CR_PER | CR_LOCK);
      if (cr_ & CR_LOCK) page_.lock();
      if ((v & CR_STRT) && (cr_ & CR_PER)) startErase();
      return;
    }
    case FLASH_AR:
      // The address is held while an operation is busy; writes to it are dropped.
      if (sr_ & SR_BSY) return;
      ar_ = value;
      return;
    default: return unmodelled(offset, true, value, "register");
  }
}

// Turns an alias address into its real one, so 0x0000F800 becomes 0x0800F800; addresses from
// kFlashBase up pass unchanged.
uint32_t FlashInterface::flashAddress(uint32_t address) const {
  return address >= Cpu::kFlashBase ? address : address - kFlashAliasBase + Cpu::kFlashBase;
}

uint32_t FlashInterface::mmioRead(uint32_t address, unsigned size) {
  const uint32_t at = flashAddress(address);
  uint32_t v = 0;
  // Builds the value little-endian: bytes 0x34 and 0x12 at rising addresses read as 0x1234.
  for (unsigned i = 0; i < size; ++i) v |= uint32_t{page_.byteAt(at + i)} << (8 * i);
  return v;
}

// A store to the mapped pages programs one half-word and needs PG set. A missing PG or a wrong
// size is reported, while a store during BSY is dropped silently.
void FlashInterface::mmioWrite(uint32_t address, unsigned size, uint32_t value) {
  const uint32_t at = flashAddress(address);
  if (!(cr_ & CR_PG)) {
    unmodelled(0, true, value, "write to the settings page without FLASH_CR PG");
    return;
  }
  if (size != 2) {
    unmodelled(0, true, value, "flash programming with a " + std::to_string(size) + "-byte write");
    return;
  }
  if (sr_ & SR_BSY) return;
  const auto r = page_.programHalfWord(at, static_cast<uint16_t>(value));
  if (r == FlashPage::Result::ProgramError) {
    sr_ |= SR_PGERR;  // the cell was not erased: nothing is written, no busy time
    return;
  }
  // Like a program error, a locked page only sets its flag: no event is scheduled and the CPU is
  // not stalled.
  if (r == FlashPage::Result::Locked) {
    sr_ |= SR_WRPRTERR;
    return;
  }
  sr_ |= SR_BSY;
  // The duration is added in nanoseconds and then converted, giving the absolute cycle at which
  // the operation ends.
  const Cycles done = scheduler_.cyclesAtNanos(scheduler_.nanos() + FlashPage::kProgramNs);
  // The result is captured by value because the callback runs after this function has returned.
  busyEvent_ =
      scheduler_.schedule(done, [this, r] { finishOperation(r == FlashPage::Result::Ok); });
  // The hook is optional, and calling an empty std::function would throw. Without it the CPU keeps
  // running and can poll BSY.
  if (stallCpu) stallCpu(done);
}

// Erases the page that holds ar_, which must be set before STRT. Subtracting the remainder of its
// offset from kAreaAddress, modulo kSize, gives the page start. The page model is asked to erase
// immediately; BSY and EOP then follow the simulated time.
void FlashInterface::startErase() {
  if (!page_.contains(ar_)) {
    unmodelled(FLASH_AR, true, ar_,
               "erase of a flash page other than the settings and backup pages");
    return;
  }
  // The page erase takes any address inside the page.
  const auto r = page_.erase(ar_ - (ar_ - FlashPage::kAreaAddress) % FlashPage::kSize);
  sr_ |= SR_BSY;
  const Cycles done = scheduler_.cyclesAtNanos(scheduler_.nanos() + FlashPage::kEraseNs);
  busyEvent_ =
      scheduler_.schedule(done, [this, r] { finishOperation(r == FlashPage::Result::Ok); });
  if (stallCpu) stallCpu(done);
}

// Runs as a scheduler event at the end of the busy time. EOP is raised only for an Ok result and
// stays set until software writes one to it in SR.
void FlashInterface::finishOperation(bool ok) {
  sr_ &= ~SR_BSY;
  if (ok) sr_ |= SR_EOP;
}

}  // namespace tipctl::emu
