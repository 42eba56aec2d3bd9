/*
 * Converts a string block between its stored bytes and sixteen UTF-16 strings, keeping the bytes
 * after the sixteenth so that reading and then writing gives back the same bytes.
 */
#include "peimage/StringTable.h"

#include "peimage/ImageBytes.h"

StringBlock StringBlock::Read(const uint8_t* data, uint64_t size) {
  ImageBytes bytes(data, size, "string table entry");
  StringBlock block;
  uint64_t at = 0;
  // The entry holds no offsets, so a slot is found by walking over those before it; an empty one
  // still takes its 2 length bytes.
  for (unsigned slot = 0; slot < kStringsPerBlock; ++slot) {
    std::string what = "string table slot " + std::to_string(slot);
    uint16_t length = bytes.U16(at, (what + " length").c_str());
    const uint8_t* units = bytes.Span(at + 2, 2ull * length, (what + " of " + std::to_string(length) + " characters").c_str());
    std::u16string& text = block.Strings[slot];
    text.resize(length);
    for (uint16_t i = 0; i < length; ++i) text[i] = static_cast<char16_t>(units[2 * i] | units[2 * i + 1] << 8);
    at += 2 + 2ull * length;
  }
  block.Trailer.assign(data + at, data + size);
  return block;
}

std::vector<uint8_t> StringBlock::Write() const {
  std::size_t size = Trailer.size();
  for (const std::u16string& text : Strings) size += 2 + 2 * text.size();
  std::vector<uint8_t> out;
  out.reserve(size);
  auto put = [&out](char16_t unit) {
    out.push_back(static_cast<uint8_t>(unit));
    out.push_back(static_cast<uint8_t>(unit >> 8));
  };
  for (const std::u16string& text : Strings) {
    // Checked before the cast, which would store 65536 as a length of 0 and make a reader take the
    // text for the next slots.
    if (text.size() > 0xFFFF)
      throw EPEException("a string table string is " + std::to_string(text.size()) +
                         " characters, more than its WORD length can count (65535)");
    put(static_cast<char16_t>(text.size()));
    for (char16_t unit : text) put(unit);
  }
  out.insert(out.end(), Trailer.begin(), Trailer.end());
  return out;
}
