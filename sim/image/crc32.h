// The reflected CRC-32 (polynomial 0xEDB88320) of PNG chunks and of the settings store's commit
// mark: a running checksum, so that one value can cover several pieces.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tipctl {

// CRC-32 of `size` bytes, continuing from `crc` (0 to start).
inline uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace tipctl
