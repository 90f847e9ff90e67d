// Register maps of the blocks on the STM32F103C8 (RM0008) and of the Cortex-M3 system control
// space (SysTick, NVIC, SCB).
#include "register_names.h"

#include <cstdio>
#include <map>
#include <vector>

namespace tipctl::emu {
namespace {

using Map = std::map<uint32_t, const char*>;

// An absolute address becomes a peripheral and a register name by a linear search of kBlocks and a
// lookup of the word offset in that block's map. Blocks of the same kind share one map, as the
// three timers do. Inside a known block an offset without an entry is shown in hex; outside the
// blocks the result is empty. peripheralNames() reads the same table, so its spellings match those
// that registerName() returns.
const Map kRcc = {{0x00, "CR"},       {0x04, "CFGR"},   {0x08, "CIR"},     {0x0C, "APB2RSTR"},
                  {0x10, "APB1RSTR"}, {0x14, "AHBENR"}, {0x18, "APB2ENR"}, {0x1C, "APB1ENR"},
                  {0x20, "BDCR"},     {0x24, "CSR"}};
const Map kFlash = {{0x00, "ACR"}, {0x04, "KEYR"}, {0x08, "OPTKEYR"}, {0x0C, "SR"},
                    {0x10, "CR"},  {0x14, "AR"},   {0x1C, "OBR"},     {0x20, "WRPR"}};
const Map kAfio = {{0x00, "EVCR"},    {0x04, "MAPR"},    {0x08, "EXTICR1"}, {0x0C, "EXTICR2"},
                   {0x10, "EXTICR3"}, {0x14, "EXTICR4"}, {0x1C, "MAPR2"}};
const Map kExti = {{0x00, "IMR"},  {0x04, "EMR"},   {0x08, "RTSR"},
                   {0x0C, "FTSR"}, {0x10, "SWIER"}, {0x14, "PR"}};
const Map kGpio = {{0x00, "CRL"},  {0x04, "CRH"}, {0x08, "IDR"}, {0x0C, "ODR"},
                   {0x10, "BSRR"}, {0x14, "BRR"}, {0x18, "LCKR"}};
// Each channel's registers start 0x14 after the previous channel's. The table ends with channel 3,
// so offset 0x44 is named "0x044".
const Map kDma = {{0x00, "ISR"},   {0x04, "IFCR"},  {0x08, "CCR1"}, {0x0C, "CNDTR1"},
                  {0x10, "CPAR1"}, {0x14, "CMAR1"}, {0x1C, "CCR2"}, {0x20, "CNDTR2"},
                  {0x24, "CPAR2"}, {0x28, "CMAR2"}, {0x30, "CCR3"}, {0x34, "CNDTR3"},
                  {0x38, "CPAR3"}, {0x3C, "CMAR3"}};
const Map kAdc = {{0x00, "SR"},    {0x04, "CR1"},   {0x08, "CR2"},   {0x0C, "SMPR1"},
                  {0x10, "SMPR2"}, {0x14, "JOFR1"}, {0x18, "JOFR2"}, {0x1C, "JOFR3"},
                  {0x20, "JOFR4"}, {0x24, "HTR"},   {0x28, "LTR"},   {0x2C, "SQR1"},
                  {0x30, "SQR2"},  {0x34, "SQR3"},  {0x38, "JSQR"},  {0x3C, "JDR1"},
                  {0x40, "JDR2"},  {0x44, "JDR3"},  {0x48, "JDR4"},  {0x4C, "DR"}};
// Offsets 0x30 and 0x44 have no entry, since general-purpose timers lack the repetition counter
// and break register of the advanced ones.
const Map kTim = {{0x00, "CR1"},  {0x04, "CR2"},   {0x08, "SMCR"},  {0x0C, "DIER"}, {0x10, "SR"},
                  {0x14, "EGR"},  {0x18, "CCMR1"}, {0x1C, "CCMR2"}, {0x20, "CCER"}, {0x24, "CNT"},
                  {0x28, "PSC"},  {0x2C, "ARR"},   {0x34, "CCR1"},  {0x38, "CCR2"}, {0x3C, "CCR3"},
                  {0x40, "CCR4"}, {0x48, "DCR"},   {0x4C, "DMAR"}};
const Map kSpi = {{0x00, "CR1"},   {0x04, "CR2"},    {0x08, "SR"},     {0x0C, "DR"},
                  {0x10, "CRCPR"}, {0x14, "RXCRCR"}, {0x18, "TXCRCR"}, {0x1C, "I2SCFGR"}};
const Map kIwdg = {{0x00, "KR"}, {0x04, "PR"}, {0x08, "RLR"}, {0x0C, "SR"}};
const Map kUsart = {{0x00, "SR"},  {0x04, "DR"},  {0x08, "BRR"}, {0x0C, "CR1"},
                    {0x10, "CR2"}, {0x14, "CR3"}, {0x18, "GTPR"}};
// Offsets count from 0xE000E000. The interrupt priority registers are not listed because
// registerName() computes their names.
const Map kScs = {
    {0x010, "SYST_CSR"},   {0x014, "SYST_RVR"},   {0x018, "SYST_CVR"},   {0x01C, "SYST_CALIB"},
    {0x100, "NVIC_ISER0"}, {0x104, "NVIC_ISER1"}, {0x180, "NVIC_ICER0"}, {0x184, "NVIC_ICER1"},
    {0x200, "NVIC_ISPR0"}, {0x204, "NVIC_ISPR1"}, {0x280, "NVIC_ICPR0"}, {0x284, "NVIC_ICPR1"},
    {0x300, "NVIC_IABR0"}, {0x304, "NVIC_IABR1"}, {0xD00, "CPUID"},      {0xD04, "ICSR"},
    {0xD08, "VTOR"},       {0xD0C, "AIRCR"},      {0xD10, "SCR"},        {0xD14, "CCR"},
    {0xD18, "SHPR1"},      {0xD1C, "SHPR2"},      {0xD20, "SHPR3"},      {0xD24, "SHCSR"},
    {0xD28, "CFSR"},       {0xD2C, "HFSR"},       {0xD34, "MMFAR"},      {0xD38, "BFAR"}};

// The map is referenced, not copied, so it must outlive the table. Its address also identifies the
// block kind in registerName().
struct Block {
  uint32_t base;
  uint32_t size;
  const char* name;
  const Map* registers;
};

// The ranges do not overlap, so the first match is the only one. The order matters only to
// peripheralNames(), which returns it unchanged.
const std::vector<Block> kBlocks = {
    {0x40000000, 0x400, "TIM2", &kTim},     {0x40000400, 0x400, "TIM3", &kTim},
    {0x40000800, 0x400, "TIM4", &kTim},     {0x40003000, 0x400, "IWDG", &kIwdg},
    {0x40004800, 0x400, "USART3", &kUsart}, {0x40010000, 0x400, "AFIO", &kAfio},
    {0x40010400, 0x400, "EXTI", &kExti},    {0x40010800, 0x400, "GPIOA", &kGpio},
    {0x40010C00, 0x400, "GPIOB", &kGpio},   {0x40011000, 0x400, "GPIOC", &kGpio},
    {0x40012400, 0x400, "ADC1", &kAdc},     {0x40012800, 0x400, "ADC2", &kAdc},
    {0x40013000, 0x400, "SPI1", &kSpi},     {0x40020000, 0x400, "DMA1", &kDma},
    {0x40021000, 0x400, "RCC", &kRcc},      {0x40022000, 0x400, "FLASH", &kFlash},
    {0xE000E000, 0x1000, "SCS", &kScs},
};

}  // namespace

RegisterName registerName(uint32_t address) {
  for (const Block& b : kBlocks) {
    // The first test keeps the unsigned subtraction from wrapping for addresses below the block.
    if (address < b.base || address - b.base >= b.size) continue;
    const uint32_t offset = address - b.base;
    const uint32_t word = offset & ~3u;
    // The maps hold word offsets only, so a narrower access is looked up by its word and the byte
    // distance is appended: 0x40010C0E is offset 0x0E in GPIOB, word 0x0C, and gives "ODR+2".
    if (auto it = b.registers->find(word); it != b.registers->end()) {
      return {b.name, offset == word
                          ? it->second
                          : std::string(it->second) + "+" + std::to_string(offset - word)};
    }
    // Sixteen words hold one priority byte per interrupt. 0xE000E41C is offset 0x41C and gives
    // NVIC_IPR7; a byte access gets the name of its word without a suffix.
    if (b.registers == &kScs && word >= 0x400 && word < 0x440)
      return {b.name, "NVIC_IPR" + std::to_string((word - 0x400) / 4)};
    char hex[16];
    // The full offset is printed, not the word offset, so the exact byte stays visible.
    std::snprintf(hex, sizeof hex, "0x%03x", offset);
    return {b.name, hex};
  }
  return {};
}

std::vector<std::string> peripheralNames() {
  std::vector<std::string> names;
  for (const Block& b : kBlocks) names.emplace_back(b.name);
  return names;
}

}  // namespace tipctl::emu
