// ELF32 reader for the firmware images: program headers and the symbol table.
#include "elf_image.h"

#include <cxxabi.h>
#include <elf.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tipctl::emu {
namespace {

// The images with their debug information take under a MiB; a file far larger is not one.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

template <typename T>
T at(const std::vector<uint8_t>& file, size_t offset, const std::string& path) {
  // Testing the offset first keeps the subtraction from wrapping. In a 100-byte file, a 52-byte
  // header at offset 60 throws, because only 40 bytes remain.
  if (offset > file.size() || sizeof(T) > file.size() - offset)
    throw std::runtime_error(path + ": ELF file truncated");
  T v;
  // The offset comes from the file and may not be aligned for T, so the bytes are copied rather
  // than read through a cast pointer.
  std::memcpy(&v, file.data() + offset, sizeof(T));
  return v;
}

// The whole file, if it is a regular file of a plausible size.
std::vector<uint8_t> readImageFile(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw std::runtime_error("cannot open " + path);
  if (!std::filesystem::is_regular_file(path, ec))
    throw std::runtime_error(path + " is not a regular file");
  // On an error file_size returns the largest uintmax_t, so a size that cannot be read ends in
  // this throw too.
  if (std::filesystem::file_size(path, ec) > kMaxFileBytes)
    throw std::runtime_error(path + " is too large for a firmware image");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// C++ names as people write them ("(anonymous namespace)::currentMode", "mainLoopPass()").
std::string demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  // A name that is not a valid mangled name gives a nonzero status and is kept as it stands.
  if (status != 0 || text == nullptr) return name;
  std::string out(text);
  // The demangler allocates its result with malloc, so it must be released with free once copied.
  std::free(text);
  return out;
}

}  // namespace

ElfImage ElfImage::load(const std::string& path) {
  const std::vector<uint8_t> file = readImageFile(path);
  if (file.size() < SELFMAG || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0)
    throw std::runtime_error(path + " is not an ELF file");
  const auto eh = at<Elf32_Ehdr>(file, 0, path);
  if (eh.e_ident[EI_CLASS] != ELFCLASS32 || eh.e_ident[EI_DATA] != ELFDATA2LSB ||
      eh.e_machine != EM_ARM || eh.e_type != ET_EXEC) {
    throw std::runtime_error(path + " is not a 32-bit little-endian ARM executable");
  }
  ElfImage image;
  image.entry_ = eh.e_entry;
  for (unsigned i = 0; i < eh.e_phnum; ++i) {
    // The step between entries is the size the ELF header states, which may exceed the struct read
    // here.
    const auto ph = at<Elf32_Phdr>(file, eh.e_phoff + size_t{i} * eh.e_phentsize, path);
    if (ph.p_type != PT_LOAD || ph.p_filesz == 0) continue;
    if (size_t{ph.p_offset} + ph.p_filesz > file.size())
      throw std::runtime_error(path + ": ELF segment truncated");
    Segment s;
    // The physical address is where the bytes are stored: initial values of .data lie in flash,
    // though the program uses them in SRAM.
    s.physicalAddress = ph.p_paddr;
    s.bytes.assign(file.begin() + ph.p_offset, file.begin() + ph.p_offset + ph.p_filesz);
    image.segments_.push_back(std::move(s));
  }
  for (unsigned i = 0; i < eh.e_shnum; ++i) {
    const auto sh = at<Elf32_Shdr>(file, eh.e_shoff + size_t{i} * eh.e_shentsize, path);
    if (sh.sh_type != SHT_SYMTAB) continue;
    // For a symbol table, sh_link is the section index of the string table that holds its names.
    const auto strtab =
        at<Elf32_Shdr>(file, eh.e_shoff + size_t{sh.sh_link} * eh.e_shentsize, path);
    // A partial entry at the end is not read: with 16-byte entries, a 40-byte table yields two
    // symbols.
    for (size_t off = sh.sh_offset; off + sizeof(Elf32_Sym) <= size_t{sh.sh_offset} + sh.sh_size;
         off += sizeof(Elf32_Sym)) {
      const auto sym = at<Elf32_Sym>(file, off, path);
      const int type = ELF32_ST_TYPE(sym.st_info);
      if (type != STT_FUNC && type != STT_OBJECT && type != STT_NOTYPE) continue;
      const size_t nameAt = size_t{strtab.sh_offset} + sym.st_name;
      if (nameAt >= file.size()) continue;
      const char* name = reinterpret_cast<const char*>(file.data() + nameAt);
      ElfSymbol s{demangled(std::string(name, strnlen(name, file.size() - nameAt))),
                  sym.st_value & ~1u, sym.st_size, type == STT_FUNC};
      if (s.name.empty() || s.name[0] == '$') continue;  // mapping symbols ($t, $d)
      // emplace keeps the first entry, so a later symbol with the same name does not replace it.
      image.byName_.emplace(s.name, s);
      // A symbol without a size covers no address. Entering it here could take the key of a sized
      // symbol at the same address.
      if (s.size) image.byAddress_.emplace(s.address, s);
    }
  }
  return image;
}

std::optional<ElfSymbol> ElfImage::symbol(const std::string& name) const {
  auto it = byName_.find(name);
  if (it == byName_.end()) return std::nullopt;
  return it->second;
}

const ElfSymbol* ElfImage::symbolAt(uint32_t address) const {
  // upper_bound finds the first symbol past the address, so the candidate is the one before it.
  // With symbols at 0x100 (size 0x20) and 0x140, 0x110 steps back to 0x100 and matches, while
  // 0x130 falls in the gap and gives null.
  auto it = byAddress_.upper_bound(address);
  if (it == byAddress_.begin()) return nullptr;
  --it;
  return address < it->second.address + it->second.size ? &it->second : nullptr;
}

bool ElfImage::read(uint32_t address, void* out, uint32_t size) const {
  for (const Segment& s : segments_) {
    // The first test keeps the subtraction from wrapping, and the 64-bit sum does the same for a
    // large size.
    if (address < s.physicalAddress ||
        address - s.physicalAddress + uint64_t{size} > s.bytes.size())
      continue;
    std::memcpy(out, s.bytes.data() + (address - s.physicalAddress), size);
    return true;
  }
  return false;
}

std::string ElfImage::describe(uint32_t address) const {
  char buf[32];
  std::snprintf(buf, sizeof buf, "0x%08x", address);
  // Code addresses may carry the Thumb bit, while stored symbols have it cleared. So 0x08000113 in
  // a function f at 0x08000100 reads "0x08000113 <f+0x12>".
  const ElfSymbol* s = symbolAt(address & ~1u);
  if (!s) return buf;
  char off[24];
  std::snprintf(off, sizeof off, "+0x%x", (address & ~1u) - s->address);
  return std::string(buf) + " <" + s->name + off + ">";
}

}  // namespace tipctl::emu
