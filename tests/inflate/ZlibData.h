#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>

// Builders for zlib inputs: real compression, and hand-made stored blocks whose size is known to the
// byte whatever zlib version the test runs against.
namespace zlibdata {

inline std::string Compress(const std::string& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  int result = compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                         reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), level);
  if (result != Z_OK) return {};
  out.resize(size);
  return out;
}

// Header 0x78 0x01, stored blocks of at most `blockSize` bytes, Adler-32 trailer: 6 + 5 per block +
// the data.
inline std::string Stored(const std::string& data, size_t blockSize = 65535) {
  std::string out = "\x78\x01";
  size_t at = 0;
  do {
    size_t n = data.size() - at < blockSize ? data.size() - at : blockSize;
    bool last = at + n == data.size();
    out += static_cast<char>(last ? 1 : 0);
    out += static_cast<char>(n & 0xFF);
    out += static_cast<char>(n >> 8);
    out += static_cast<char>(~n & 0xFF);
    out += static_cast<char>((~n >> 8) & 0xFF);
    out.append(data, at, n);
    at += n;
  } while (at < data.size());
  uLong check = adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()),
                        static_cast<uInt>(data.size()));
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((check >> shift) & 0xFF);
  return out;
}

// Deterministic bytes that do not compress.
inline std::string RandomBytes(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed ? seed : 1;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x >> 24);
  }
  return out;
}

}  // namespace zlibdata
