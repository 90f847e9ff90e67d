// PNG files without libpng, for builds that have none (the web page): files are written with
// uncompressed deflate blocks, and any 8-bit PNG without interlacing is read back.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "crc32.h"
#include "png_file.h"
#include "png_raster.h"

namespace tipctl::image {
namespace {

using Bytes = std::vector<uint8_t>;

// Turns monochrome pictures into PNG files and back without a compression library. Writing goes
// from styled RGB rows, each with a zero filter byte in front, through stored deflate blocks into
// checksummed chunks. Reading runs the other way: the chunks are checked and the IDAT bodies
// joined, Inflater unpacks them, unfilter() restores the rows, and the pixels become grey values
// that sampleGray() turns into a picture. Each stage needs the whole output of the one before, and
// a failure in a reading stage ends readPng() with a message and no picture.
constexpr std::array<uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Keeps two sums modulo 65521: a starts at 1 and adds the bytes, b adds up the successive values
// of a. For the single byte 97 both end at 98, which gives 0x00620062.
uint32_t adler32(const Bytes& data) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

void putBigEndian(Bytes& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

uint32_t bigEndian(const uint8_t* p) {
  // The bytes are widened before the shift, because a top byte of 0x80 or more would overflow an
  // int. Four bytes must be readable at p.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

void putChunk(Bytes& out, const char* type, const Bytes& body) {
  putBigEndian(out, static_cast<uint32_t>(body.size()));
  // The length field counts the body alone, while the CRC covers type and body, so the checksum
  // starts after the length. An empty body, as in IEND, still gets a CRC over its four type bytes.
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  putBigEndian(out, crc32(&out[start], out.size() - start));
}

// A zlib stream of stored deflate blocks (at most 65535 bytes each).
Bytes storedZlib(const Bytes& raw) {
  Bytes out{0x78, 0x01};
  size_t at = 0;
  // The body runs at least once, so empty input still yields a final block. 70000 bytes become a
  // block of 65535 with flag 0 and one of 4465 with flag 1. The flag byte also holds the block
  // type 0 and padding, so the length, and then its complement, start on a byte boundary.
  do {
    const size_t size = std::min<size_t>(raw.size() - at, 65535);
    const bool last = at + size == raw.size();
    out.push_back(last ? 1 : 0);
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size >> 8));
    out.push_back(static_cast<uint8_t>(~size));
    out.push_back(static_cast<uint8_t>(~size >> 8));
    out.insert(out.end(), raw.begin() + static_cast<long>(at),
               raw.begin() + static_cast<long>(at + size));
    at += size;
  } while (at < raw.size());
  putBigEndian(out, adler32(raw));
  return out;
}

// ---- inflate (RFC 1951): stored, fixed and dynamic Huffman blocks.

class Inflater {
 public:
  // Only a reference is kept, so the input must outlive the Inflater.
  explicit Inflater(const Bytes& in) : in_(in) {}

  // Decodes the deflate data from byte offset start; false on malformed data.
  bool run(size_t start, Bytes& out) {
    pos_ = start;
    bool last = false;
    while (!last) {
      if (!bits(1, last)) return false;
      uint32_t type = 0;
      if (!bits(2, type)) return false;
      // Block type 3 is reserved in deflate and counts as malformed.
      bool ok = type == 0 ? stored(out) : type == 1 ? fixed(out) : type == 2 ? dynamic(out) : false;
      if (!ok) return false;
    }
    return true;
  }

 private:
  struct Huffman {
    std::array<uint16_t, 16> count{};
    std::array<uint16_t, 320> symbol{};
  };

  template <typename T>
  bool bits(int n, T& value) {
    // Bits come lowest first from each byte, and the first one read becomes bit 0 of the value.
    // With n = 0 the value is 0 and nothing is consumed; when the input runs out, value stays
    // untouched.
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= in_.size()) return false;
      v |= static_cast<uint32_t>((in_[pos_] >> bit_) & 1u) << i;
      if (++bit_ == 8) {
        bit_ = 0;
        ++pos_;
      }
    }
    value = static_cast<T>(v);
    return true;
  }

  static bool build(Huffman& h, const uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int i = 0; i < n; ++i) ++h.count[lengths[i]];
    // Canonical order: by length, then by symbol. Lengths of zero are left out.
    std::array<uint16_t, 16> next{};
    // next[len] is where the symbols of that length start in h.symbol. Lengths {2, 1, 0, 2} give
    // next[1] = 0 and next[2] = 1, so the table becomes 1, 0, 3.
    uint16_t at = 0;
    for (int len = 1; len < 16; ++len) {
      next[len] = at;
      at += h.count[len];
    }
    for (int i = 0; i < n; ++i) {
      if (lengths[i] != 0) h.symbol[next[lengths[i]]++] = static_cast<uint16_t>(i);
    }
    h.count[0] = 0;
    return true;
  }

  // Reads a code bit by bit, highest bit first. At each length, first is the lowest code of that
  // length and index the table position of its symbol. With symbols 0, 1, 2 of lengths 1, 2, 2,
  // the bits 1, 0 go as follows: code 1 is not below 0 + 1, so index becomes 1, first 2 and code
  // 2; then 2 - 2 < 2 selects symbol[1], which is 1. A code that matches no length up to 15 fails.
  bool decode(const Huffman& h, int& symbol) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len < 16; ++len) {
      uint32_t b = 0;
      if (!bits(1, b)) return false;
      code |= static_cast<int>(b);
      const int count = h.count[len];
      if (code - count < first) {
        symbol = h.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first = (first + count) << 1;
      code <<= 1;
    }
    return false;
  }

  bool stored(Bytes& out) {
    // A stored block starts at a byte boundary, so the rest of a partly read byte is dropped. With
    // bit_ at 0, pos_ already names an unread byte.
    if (bit_ != 0) {
      bit_ = 0;
      ++pos_;
    }
    if (pos_ + 4 > in_.size()) return false;
    const size_t len = in_[pos_] | (in_[pos_ + 1] << 8);
    const size_t nlen = in_[pos_ + 2] | (in_[pos_ + 3] << 8);
    pos_ += 4;
    if ((len ^ 0xFFFF) != nlen || pos_ + len > in_.size()) return false;
    out.insert(out.end(), in_.begin() + static_cast<long>(pos_),
               in_.begin() + static_cast<long>(pos_ + len));
    pos_ += len;
    return true;
  }

  bool fixed(Bytes& out) {
    std::array<uint8_t, 320> lengths{};
    int i = 0;
    for (; i < 144; ++i) lengths[i] = 8;
    for (; i < 256; ++i) lengths[i] = 9;
    for (; i < 280; ++i) lengths[i] = 7;
    // Symbols 286 and 287 take part in building the fixed code but are no valid lengths; codes()
    // rejects them.
    for (; i < 288; ++i) lengths[i] = 8;
    Huffman literals, distances;
    build(literals, lengths.data(), 288);
    std::array<uint8_t, 30> distanceLengths;
    distanceLengths.fill(5);
    build(distances, distanceLengths.data(), 30);
    return codes(out, literals, distances);
  }

  bool dynamic(Bytes& out) {
    int nlen = 0, ndist = 0, ncode = 0;
    if (!bits(5, nlen) || !bits(5, ndist) || !bits(4, ncode)) return false;
    nlen += 257;
    ndist += 1;
    ncode += 4;
    // With these limits the two sets of lengths take at most 286 + 30 = 316 entries, which fit in
    // the 320 of the array.
    if (nlen > 286 || ndist > 30) return false;
    static constexpr std::array<uint8_t, 19> kOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                    11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::array<uint8_t, 320> lengths{};
    for (int i = 0; i < ncode; ++i) {
      if (!bits(3, lengths[kOrder[i]])) return false;
    }
    Huffman lencode;
    build(lencode, lengths.data(), 19);
    lengths.fill(0);
    // Literal and distance lengths form one sequence, so a repeat may run across the border
    // between them. Symbol 16 repeats the previous length 3-6 times, 17 writes 3-10 zeros and 18
    // writes 11-138.
    for (int index = 0; index < nlen + ndist;) {
      int symbol = 0;
      if (!decode(lencode, symbol)) return false;
      if (symbol < 16) {
        lengths[index++] = static_cast<uint8_t>(symbol);
        continue;
      }
      uint8_t repeated = 0;
      int times = 0;
      if (symbol == 16) {
        if (index == 0 || !bits(2, times)) return false;
        repeated = lengths[index - 1];
        times += 3;
      } else if (symbol == 17) {
        if (!bits(3, times)) return false;
        times += 3;
      } else {
        if (!bits(7, times)) return false;
        times += 11;
      }
      if (index + times > nlen + ndist) return false;
      while (times-- > 0) lengths[index++] = repeated;
    }
    Huffman literals, distances;
    build(literals, lengths.data(), nlen);
    build(distances, lengths.data() + nlen, ndist);
    return codes(out, literals, distances);
  }

  bool codes(Bytes& out, const Huffman& literals, const Huffman& distances) {
    static constexpr std::array<uint16_t, 29> kLengthBase{
        3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
        31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static constexpr std::array<uint8_t, 29> kLengthExtra{
        0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr std::array<uint16_t, 30> kDistanceBase{
        1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static constexpr std::array<uint8_t, 30> kDistanceExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                            4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                            9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    for (;;) {
      int symbol = 0;
      if (!decode(literals, symbol)) return false;
      if (symbol < 256) {
        out.push_back(static_cast<uint8_t>(symbol));
        continue;
      }
      if (symbol == 256) return true;
      symbol -= 257;
      if (symbol >= 29) return false;
      uint32_t extra = 0;
      // The extra bits select within the range that starts at the base: symbol 266 becomes index
      // 9, with base 13 and one extra bit, so the length is 13 or 14.
      if (!bits(kLengthExtra[symbol], extra)) return false;
      const size_t length = kLengthBase[symbol] + extra;
      int d = 0;
      if (!decode(distances, d) || d >= 30) return false;
      if (!bits(kDistanceExtra[d], extra)) return false;
      const size_t distance = kDistanceBase[d] + extra;
      if (distance > out.size()) return false;
      // Copied byte by byte because the source may overlap what is being written: distance 1 and
      // length 5 repeat the last byte five times. out.size() grows with each step, which moves the
      // source along.
      for (size_t i = 0; i < length; ++i) out.push_back(out[out.size() - distance]);
    }
  }

  const Bytes& in_;
  size_t pos_ = 0;
  int bit_ = 0;
};

// Picks the neighbour nearest to a + b - c, with ties going to a, then b. For a = 10, b = 20, c =
// 15 the estimate is 15, so c wins.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes the per-row filters of data into pixels; false on an unknown filter or a short image.
bool unfilter(Bytes& data, size_t rowBytes, size_t height, size_t pixelBytes, Bytes& pixels) {
  if (data.size() < (rowBytes + 1) * height) return false;
  pixels.assign(rowBytes * height, 0);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t filter = data[y * (rowBytes + 1)];
    const uint8_t* in = &data[y * (rowBytes + 1) + 1];
    uint8_t* row = &pixels[y * rowBytes];
    const uint8_t* up = y > 0 ? row - rowBytes : nullptr;
    for (size_t x = 0; x < rowBytes; ++x) {
      // The neighbours come from restored bytes, not from the filtered input, so rows and bytes
      // must be processed in this order. Those outside the picture count as 0.
      const int a = x >= pixelBytes ? row[x - pixelBytes] : 0;
      const int b = up ? up[x] : 0;
      const int c = up && x >= pixelBytes ? up[x - pixelBytes] : 0;
      int predicted = 0;
      switch (filter) {
        case 0: predicted = 0; break;
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: predicted = paeth(a, b, c); break;
        default: return false;
      }
      // The sum wraps modulo 256, as the filters require: 200 + 100 gives 44.
      row[x] = static_cast<uint8_t>(in[x] + predicted);
    }
  }
  return true;
}

// Luma of an sRGB colour, 0..255 (Rec. 709 weights).
uint8_t luma(int r, int g, int b) {
  // The weights add up to 32768, so white stays exactly 255 after the shift.
  return static_cast<uint8_t>((r * 6966 + g * 23436 + b * 2366) >> 15);
}

std::optional<MonoImage> fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return std::nullopt;
}

}  // namespace

bool writePng(const MonoImage& picture, const std::string& path, const PngStyle& style,
              std::string* error) {
  if (style.scale < 1 || picture.width() < 1 || picture.height() < 1) {
    if (error) *error = "empty picture or scale below 1";
    return false;
  }
  const uint32_t width = static_cast<uint32_t>(picture.width() * style.scale);
  const uint32_t height = static_cast<uint32_t>(picture.height() * style.scale);
  const Bytes rgb = styledRgb(picture, style);
  Bytes raw;
  raw.reserve(rgb.size() + height);
  for (uint32_t y = 0; y < height; ++y) {
    raw.push_back(0);  // no filter
    auto row = rgb.begin() + static_cast<long>(y) * width * 3;
    raw.insert(raw.end(), row, row + static_cast<long>(width) * 3);
  }
  Bytes header;
  putBigEndian(header, width);
  putBigEndian(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  Bytes file(kSignature.begin(), kSignature.end());
  putChunk(file, "IHDR", header);
  putChunk(file, "IDAT", storedZlib(raw));
  putChunk(file, "IEND", {});
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // Closing flushes the buffered bytes, so the test after it also catches a write that fails only
  // then.
  out.close();
  if (!out) {
    if (error) *error = path + ": cannot write the file";
    return false;
  }
  return true;
}

std::optional<MonoImage> readPng(const std::string& path, int scale, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(error, path + ": cannot open the file");
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), file.begin())) {
    return fail(error, path + ": not a PNG file");
  }
  uint32_t width = 0, height = 0;
  int colourType = -1;
  Bytes compressed, palette;
  bool complete = false;
  for (size_t at = kSignature.size(); at + 12 <= file.size();) {
    const uint32_t length = bigEndian(&file[at]);
    // The loop condition keeps this subtraction from going below zero; the 12 bytes are length,
    // type and CRC.
    if (length > file.size() - at - 12) return fail(error, path + ": truncated chunk");
    const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
    const uint8_t* body = &file[at + 8];
    if (crc32(&file[at + 4], length + 4) != bigEndian(body + length)) {
      return fail(error, path + ": damaged " + type + " chunk");
    }
    if (type == "IHDR" && length >= 13) {
      width = bigEndian(body);
      height = bigEndian(body + 4);
      if (body[8] != 8 || body[12] != 0) {
        return fail(error, path + ": only 8-bit PNG files without interlacing are read");
      }
      colourType = body[9];
    } else if (type == "PLTE") {
      palette.assign(body, body + length);
    } else if (type == "IDAT") {
      // One zlib stream may be split over several IDAT chunks at arbitrary points, so the bodies
      // are joined before decoding.
      compressed.insert(compressed.end(), body, body + length);
    } else if (type == "IEND") {
      complete = true;
      break;
    }
    at += 12 + length;
  }
  if (!complete) return fail(error, path + ": the file ends early");
  // Indexed by PNG colour type; 0 marks the undefined types 1 and 5.
  static constexpr std::array<int, 7> kChannels{1, 0, 3, 1, 2, 0, 4};
  // A colourType still at -1 means that no usable IHDR was found. The size limit keeps the pixel
  // buffer at or below 4096 x 4096 x 4 bytes.
  if (colourType < 0 || colourType > 6 || kChannels[colourType] == 0 || width == 0 || height == 0 ||
      width > 4096 || height > 4096) {
    return fail(error, path + ": unsupported PNG header");
  }
  const size_t channels = kChannels[colourType];
  Bytes data, pixels;
  // Six bytes are the two of the zlib header plus the four of the checksum; decoding starts after
  // the header. The order of the tests matters, as unfilter() needs the data that run() fills in.
  if (compressed.size() < 6 || (compressed[0] & 0x0F) != 8 || !Inflater(compressed).run(2, data) ||
      !unfilter(data, width * channels, height, channels, pixels)) {
    return fail(error, path + ": damaged image data");
  }
  Bytes gray(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < gray.size(); ++i) {
    const uint8_t* p = &pixels[i * channels];
    switch (colourType) {
      // Types 4 and 6 carry alpha as their last channel, which is ignored.
      case 0:
      case 4: gray[i] = p[0]; break;
      case 2:
      case 6: gray[i] = luma(p[0], p[1], p[2]); break;
      case 3: {
        const size_t entry = size_t{p[0]} * 3;
        // With a palette of two colours (6 bytes), index 2 gives entry 6 and is refused.
        if (entry + 2 >= palette.size()) return fail(error, path + ": colour outside the palette");
        gray[i] = luma(palette[entry], palette[entry + 1], palette[entry + 2]);
        break;
      }
    }
  }
  return sampleGray(gray, static_cast<int>(width), static_cast<int>(height), scale, path, error);
}

}  // namespace tipctl::image
