#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Win32 .res files, as windres and rc.exe write them: an empty entry, then one entry per resource,
// each a header (DataSize, HeaderSize, TYPE, NAME, DataVersion, MemoryFlags, LanguageId, Version,
// Characteristics) and its data, both DWORD-aligned.

// A TYPE or NAME field: 0xFFFF and a WORD ordinal, or a NUL-terminated UTF-16 string.
struct ResFileKey {
  bool IsOrdinal = true;
  uint16_t Ordinal = 0;
  std::u16string Text;

  static ResFileKey Id(uint16_t ordinal) { return {true, ordinal, {}}; }
  static ResFileKey Named(std::u16string text) { return {false, 0, std::move(text)}; }
  bool operator==(const ResFileKey&) const = default;
};

namespace ResMemoryFlag {
constexpr uint16_t Moveable = 0x0010, Pure = 0x0020, Preload = 0x0040, Discardable = 0x1000;
}

struct ResFileEntry {
  ResFileKey Type;
  ResFileKey Name;
  uint32_t DataVersion = 0;
  uint16_t MemoryFlags = 0;
  uint16_t Language = 0;
  uint32_t Version = 0;
  uint32_t Characteristics = 0;
  const uint8_t* Data = nullptr;  // not owned: the bytes read, or the caller's
  uint32_t Size = 0;
  uint64_t Offset = 0;  // where the reader found the entry's header
};

// The resources of a .res file, in the file's order, without the leading empty entry; their Data
// points into `bytes`. Raises EPEException naming the offset of anything malformed: a file that
// does not start with the empty entry, a header or data past the end, a HeaderSize that does not
// match the header's fields, an unterminated name.
std::vector<ResFileEntry> ReadResFile(const uint8_t* bytes, uint64_t size);

// The whole .res file: the empty entry, then the entries in order. Raises EPEException for a text
// key a .res file cannot hold (a NUL inside it, or 0xFFFF first, which marks an ordinal).
std::vector<uint8_t> WriteResFile(const std::vector<ResFileEntry>& entries);

// The MemoryFlags windres gives a resource of this type when it compiles a script.
uint16_t DefaultMemoryFlags(const ResFileKey& type);
