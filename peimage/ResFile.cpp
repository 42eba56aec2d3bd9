/*
 * Parses .res bytes into entries and lays entries out as .res bytes again. The reader walks from
 * header to header, checking each span before using it, and leaves the data in the caller's
 * buffer. The writer makes two passes: the first validates keys and adds up the size, the second
 * fills a buffer of exactly that size. Both rely on the same field sizes, so the size helpers and
 * the code that stores the fields must change together.
 */
#include "peimage/ResFile.h"

#include <cstring>

#include "peimage/HexText.h"
#include "peimage/ImageBytes.h"
#include "platform/LittleEndian.h"

namespace {

constexpr uint32_t kPrefixSize = 8;       // DataSize, HeaderSize
constexpr uint32_t kFixedFieldsSize = 16;  // DataVersion, MemoryFlags, LanguageId, Version, Characteristics
// Two ordinal keys of 4 bytes each make this 8 + 4 + 4 + 16 = 32, also the least any header can
// take.
constexpr uint32_t kEmptyHeaderSize = kPrefixSize + 4 + 4 + kFixedFieldsSize;
constexpr uint16_t kOrdinalMark = 0xFFFF;

[[noreturn]] void Malformed(const std::string& what, uint64_t offset) {
  throw EPEException(".res file: " + what + " at offset " + Hex(offset));
}

// Reads the TYPE or NAME field at `at`, which must end by `limit`, the end of the header; gives the
// offset just after it.
uint64_t ReadKey(const ImageBytes& file, uint64_t at, uint64_t limit, const char* what, ResFileKey& key) {
  if (at + 2 > limit) Malformed(std::string("the header ends inside its ") + what, at);
  if (file.U16(at, what) == kOrdinalMark) {
    if (at + 4 > limit) Malformed(std::string("the header ends inside its ") + what, at);
    key = ResFileKey::Id(file.U16(at + 2, what));
    return at + 4;
  }
  std::u16string text;
  // Starts at the unit already tested for the mark, so an empty text is just its terminator and
  // takes 2 bytes.
  for (uint64_t p = at;; p += 2) {
    if (p + 2 > limit) Malformed(std::string("unterminated ") + what, at);
    char16_t unit = file.U16(p, what);
    if (unit == 0) {
      key = ResFileKey::Named(std::move(text));
      return p + 2;
    }
    text.push_back(unit);
  }
}

// The bytes a TYPE or NAME field takes.
uint64_t KeySize(const ResFileKey& key) { return key.IsOrdinal ? 4 : 2 * (uint64_t(key.Text.size()) + 1); }

// Only the keys are padded: ordinal type 3 with the name "AB" gives 8 + 4 + 6 = 18, aligned to 20,
// plus 16 makes 36.
uint64_t HeaderSize(const ResFileEntry& entry) {
  return AlignUp(kPrefixSize + KeySize(entry.Type) + KeySize(entry.Name), 4) + kFixedFieldsSize;
}

// Either text would be read back as something else: a NUL ends the key early and shifts the fields
// after it, and a leading 0xFFFF turns the next unit into an ordinal.
void CheckWritable(const ResFileKey& key, const char* what) {
  if (key.IsOrdinal) return;
  if (key.Text.find(u'\0') != std::u16string::npos)
    throw EPEException(std::string("A .res file cannot hold a ") + what + " with a NUL character in it");
  if (!key.Text.empty() && key.Text[0] == kOrdinalMark)
    throw EPEException(std::string("A .res file cannot hold a ") + what + " that starts with U+FFFF");
}

uint8_t* PutKey(uint8_t* at, const ResFileKey& key) {
  if (key.IsOrdinal) return StoreU16(StoreU16(at, kOrdinalMark), key.Ordinal);
  // Copies the units in memory order, which matches the file on a little-endian host.
  std::memcpy(at, key.Text.data(), 2 * key.Text.size());
  return StoreU16(at + 2 * key.Text.size(), 0);
}

}  // namespace

std::vector<ResFileEntry> ReadResFile(const uint8_t* bytes, uint64_t size) {
  ImageBytes file(bytes, size, ".res file");
  // The size test comes first, so the four reads after it stay within the bytes.
  if (size < kEmptyHeaderSize || file.U32(0, "empty entry") != 0 || file.U32(4, "empty entry") != kEmptyHeaderSize ||
      file.U32(8, "empty entry") != kOrdinalMark || file.U32(12, "empty entry") != kOrdinalMark)
    throw EPEException("Not a Win32 .res file: it does not start with the empty entry");

  std::vector<ResFileEntry> entries;
  // Aligning can carry `at` past `size` when the last padding is missing, hence `<` rather than a
  // test for equality.
  for (uint64_t at = kEmptyHeaderSize; at < size;) {
    ResFileEntry entry;
    entry.Offset = at;
    // The prefix must be present before HeaderSize can be read; the full header is checked once
    // that is known.
    file.Span(at, kPrefixSize, "entry header");
    entry.Size = file.U32(at, "DataSize");
    const uint32_t headerSize = file.U32(at + 4, "HeaderSize");
    // Also keeps `fixedAt` below from falling before the keys.
    if (headerSize < kEmptyHeaderSize)
      Malformed("HeaderSize " + Hex(headerSize) + " is smaller than any header", at);
    file.Span(at, headerSize, "entry header");
    const uint64_t headerEnd = at + headerSize, fixedAt = headerEnd - kFixedFieldsSize;
    uint64_t p = ReadKey(file, at + kPrefixSize, headerEnd, "TYPE", entry.Type);
    // Aligning the file offset equals aligning within the header, because each entry starts at a
    // multiple of 4.
    p = AlignUp(ReadKey(file, p, headerEnd, "NAME", entry.Name), 4);
    if (p != fixedAt)
      Malformed("HeaderSize " + Hex(headerSize) + " does not match the header's fields (" +
                    Hex(p + kFixedFieldsSize - at) + " bytes)",
                at);
    entry.DataVersion = file.U32(p, "DataVersion");
    entry.MemoryFlags = file.U16(p + 4, "MemoryFlags");
    entry.Language = file.U16(p + 6, "LanguageId");
    entry.Version = file.U32(p + 8, "Version");
    entry.Characteristics = file.U32(p + 12, "Characteristics");
    // No copy is made, so the caller's bytes must outlive the entries.
    entry.Data = file.Span(at + headerSize, entry.Size, "resource data");
    entries.push_back(std::move(entry));
    // The last entry's padding may be missing; nothing else may follow.
    at = AlignUp(at + headerSize + entries.back().Size, 4);
  }
  return entries;
}

std::vector<uint8_t> WriteResFile(const std::vector<ResFileEntry>& entries) {
  uint64_t total = kEmptyHeaderSize;
  for (const ResFileEntry& entry : entries) {
    CheckWritable(entry.Type, "type name");
    CheckWritable(entry.Name, "name");
    total += HeaderSize(entry) + AlignUp(entry.Size, 4);
  }
  // Matters where size_t is narrower than 64 bits, as the cast below would cut the total short.
  if (total > SIZE_MAX) throw EPEException("The .res file would be larger than this system can hold");

  // Zero filling supplies all the padding and the last 16 bytes of the empty entry, which are not
  // stored explicitly.
  std::vector<uint8_t> out(static_cast<size_t>(total), 0);
  uint8_t* at = out.data();
  StoreU32(StoreU32(StoreU32(StoreU32(at, 0), kEmptyHeaderSize), kOrdinalMark), kOrdinalMark);
  at += kEmptyHeaderSize;
  for (const ResFileEntry& entry : entries) {
    const uint64_t headerSize = HeaderSize(entry);
    uint8_t* start = at;
    // Both header fields depend on sizes known beforehand, so nothing is patched afterwards.
    at = StoreU32(StoreU32(at, entry.Size), static_cast<uint32_t>(headerSize));
    at = PutKey(PutKey(at, entry.Type), entry.Name);
    at = start + headerSize - kFixedFieldsSize;  // past the padding, already zero
    at = StoreU32(at, entry.DataVersion);
    at = StoreU16(StoreU16(at, entry.MemoryFlags), entry.Language);
    at = StoreU32(StoreU32(at, entry.Version), entry.Characteristics);
    // An entry without data may have a null pointer, which memcpy must not be given.
    if (entry.Size > 0) std::memcpy(at, entry.Data, entry.Size);
    at += AlignUp(entry.Size, 4);
  }
  return out;
}

uint16_t DefaultMemoryFlags(const ResFileKey& type) {
  using namespace ResMemoryFlag;
  // Tested first because a text key's Ordinal is 0 and says nothing about the type.
  if (!type.IsOrdinal) return Moveable | Pure | Discardable;
  switch (type.Ordinal) {
    case 1:   // RT_CURSOR
    case 3:   // RT_ICON
    case 7:   // RT_FONTDIR
    case 8:   // RT_FONT
    case 12:  // RT_GROUP_CURSOR
    case 14:  // RT_GROUP_ICON
      return Moveable | Discardable;
    case 16:  // RT_VERSION
      return 0;
    default:
      return Moveable | Pure | Discardable;
  }
}
