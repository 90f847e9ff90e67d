// Register access trace as CSV.
#include "mmio_trace.h"

#include <stdexcept>

#include "register_names.h"

namespace tipctl::emu {

// Writes one CSV row for each observed register access that passes the peripheral filter. The
// constructor opens the file and writes the header, follow hooks the trace to a chip's core, and
// record then names the register and the function for every access.
MmioTrace::MmioTrace(const std::string& path, std::set<std::string> peripherals)
    : file_(std::fopen(path.c_str(), "w")), peripherals_(std::move(peripherals)) {
  if (!file_) throw std::runtime_error("cannot write the register trace " + path);
  std::fprintf(file_, "time_us,pc,peripheral,register,access,size,value,function\n");
}

MmioTrace::~MmioTrace() { std::fclose(file_); }

void MmioTrace::follow(Stm32f103& chip, const ElfImage& image) {
  // record needs the exact instruction address, so tracking is switched on before the observer is
  // added. The observer holds references to this trace, the chip and the image, which must outlive
  // its calls.
  chip.machine().cpu().trackInstructions(true);
  chip.machine().cpu().addMmioObserver(
      [this, &chip, &image](uint32_t address, unsigned size, uint32_t value, bool write) {
        record(chip, image, address, size, value, write);
      });
}

void MmioTrace::record(Stm32f103& chip, const ElfImage& image, uint32_t address, unsigned size,
                       uint32_t value, bool write) {
  const RegisterName r = registerName(address);
  if (r.peripheral.empty()) return;  // flash and the settings page are memory, not registers
  // An empty set means no filter.
  if (!peripherals_.empty() && !peripherals_.count(r.peripheral)) return;
  const uint32_t pc = chip.machine().cpu().currentInstruction();
  const ElfSymbol* function = image.symbolAt(pc);
  std::fprintf(file_, "%.3f,0x%08x,%s,%s,%s,%u,0x%08x,\"%s\"\n",
               static_cast<double>(chip.nanos()) / 1000.0, pc, r.peripheral.c_str(), r.name.c_str(),
               write ? "write" : "read", size, value, function ? function->name.c_str() : "");
}

}  // namespace tipctl::emu
