#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Little-endian values at a raw pointer, appended to a byte vector, and the alignment of offsets.
// The caller has checked the bounds: bytes from outside are read through ImageBytes
// (peimage/ImageBytes.h), which checks them once and then loads here. Written with shifts, which
// compilers turn into one move on a little-endian target.

constexpr uint16_t LoadU16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

constexpr uint32_t LoadU32(const uint8_t* at) {
  return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

// Each store gives the position just after what it wrote, so that records can be written in a chain.
constexpr uint8_t* StoreU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  return at + 2;
}

constexpr uint8_t* StoreU32(uint8_t* at, uint32_t value) {
  StoreU16(at, static_cast<uint16_t>(value));
  return StoreU16(at + 2, static_cast<uint16_t>(value >> 16));
}

inline void AppendU16(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void AppendU32(std::vector<uint8_t>& out, uint32_t value) {
  AppendU16(out, static_cast<uint16_t>(value));
  AppendU16(out, static_cast<uint16_t>(value >> 16));
}

// The least multiple of `alignment` (not 0) that is not below `value`; any alignment, not only
// powers of two, since some come from image headers.
constexpr uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// Zeros after the last byte up to the next multiple of `alignment`.
inline void PadToAlignment(std::vector<uint8_t>& out, std::size_t alignment) {
  out.resize(static_cast<std::size_t>(AlignUp(out.size(), alignment)), 0);
}
