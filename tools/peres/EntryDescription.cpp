/*
 * Gives a short text about a resource entry, such as a picture's size and depth, a group's count
 * or a file version. EntryDescription picks a reader by the numeric type id, and each reader takes
 * only the few header fields it needs from the raw bytes. A reader's exception becomes part of the
 * text, so one malformed entry does not stop a caller that describes many.
 */
#include "tools/peres/EntryDescription.h"

#include "peimage/IconGroup.h"
#include "peimage/IconPicture.h"
#include "peimage/ImageBytes.h"
#include "peimage/ManifestEdit.h"
#include "peimage/ResourceKey.h"
#include "peimage/StringTable.h"
#include "peimage/VersionResource.h"
#include "peimage/unitPEFile.h"

namespace {

// The numbers Windows assigns to its predefined resource types.
constexpr uint32_t kCursor = 1, kBitmap = 2, kIcon = 3, kString = 6, kGroupCursor = 12, kGroupIcon = 14,
                   kVersion = 16, kManifest = 24;

// PNG stores its numbers with the high byte first: 00 00 01 00 is 256. The first three bytes are
// widened before shifting because a byte promoted to int could overflow when shifted by 24.
uint32_t BigEndian32(const ImageBytes& record, uint64_t offset, const char* what) {
  const uint8_t* b = record.Span(offset, 4, what);
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// The size its own header gives, even one that Windows would not draw as an icon (over 256).
std::string Picture(const uint8_t* bytes, uint64_t size) {
  ImageBytes record(bytes, size, "the picture");
  // In a PNG, width and height follow the 8-byte signature and the IHDR chunk's length and type, 4
  // bytes each, hence offsets 16 and 20.
  if (IsPng(bytes, size))
    return std::to_string(BigEndian32(record, 16, "PNG width")) + "x" +
           std::to_string(BigEndian32(record, 20, "PNG height")) + " PNG";
  // These are BITMAPINFOHEADER offsets. A 32-pixel icon stores a height of 64, which is halved
  // below.
  int32_t width = static_cast<int32_t>(record.U32(4, "width")), height = static_cast<int32_t>(record.U32(8, "height"));
  // A DIB icon's height counts its AND mask too.
  return std::to_string(width) + "x" + std::to_string(height / 2) + " " + std::to_string(record.U16(14, "bit count")) +
         "-bit";
}

std::string Cursor(const uint8_t* bytes, uint64_t size) {
  ImageBytes record(bytes, size, "the cursor");
  uint16_t x = record.U16(0, "hotspot"), y = record.U16(2, "hotspot");
  // A cursor resource puts its hotspot, x then y, before the picture, so Picture gets the bytes
  // after it and its header offsets count from there.
  return Picture(record.Span(kCursorHotspotBytes, size - kCursorHotspotBytes, "picture"), size - kCursorHotspotBytes) + ", hotspot " +
         std::to_string(x) + "," + std::to_string(y);
}

std::string Bitmap(const uint8_t* bytes, uint64_t size) {
  ImageBytes record(bytes, size, "the bitmap");
  uint32_t headerSize = record.U32(0, "BITMAPINFOHEADER");
  // The older 12-byte header has 16-bit width and height, so its fields lie at other offsets than
  // in the longer headers read below.
  if (headerSize == 12)  // BITMAPCOREHEADER
    return std::to_string(record.U16(4, "width")) + "x" + std::to_string(record.U16(6, "height")) + " " +
           std::to_string(record.U16(10, "bit count")) + "-bit";
  int32_t width = static_cast<int32_t>(record.U32(4, "width")), height = static_cast<int32_t>(record.U32(8, "height"));
  // A negative height marks a bitmap stored top row first; the sign is dropped for display.
  // Widening to 64 bits first keeps the negation defined even for the lowest 32-bit value.
  return std::to_string(width) + "x" + std::to_string(height < 0 ? -int64_t(height) : height) + " " +
         std::to_string(record.U16(14, "bit count")) + "-bit";
}

std::string Group(const uint8_t* bytes, uint64_t size, bool cursors) {
  ImageBytes record(bytes, size, "the group");
  uint16_t count = record.U16(4, "GRPICONDIR count");
  // Called only for its checks, as the result is dropped: if it raises, the entry is described as
  // unreadable and not by its count.
  if (!cursors) ReadIconGroup(bytes, size, "the group");
  return std::to_string(count) + (cursors ? (count == 1 ? " cursor" : " cursors") : (count == 1 ? " icon" : " icons"));
}

std::string Version(const uint8_t* bytes, uint64_t size) {
  const VersionInfo info = VersionInfo::Read(bytes, size);
  if (!info.HasFixed()) return "no fixed info";
  FixedFileInfo fixed = info.Fixed();
  // The MS half holds the first two numbers and the LS half the last two: 0x00010002 and
  // 0x00030004 give 1.2.3.4.
  return "FileVersion " + VersionNumber::FromWords(fixed.FileVersionMS, fixed.FileVersionLS).Text();
}

std::string Strings(const TResourceDetails& entry) {
  ResourceKey name = NameKeyOf(entry);
  // Block names start at 1, and 16 strings per block over 65536 ids make 4096 the last. Block 1
  // covers strings 0-15 and block 4096 covers 65520-65535; a name of 0 would wrap in the
  // subtraction below.
  if (!name.IsId || name.IdValue() == 0 || name.IdValue() > 4096) return "not a string block: named " + name.Text;
  uint32_t first = (name.IdValue() - 1) * kStringsPerBlock;
  return "strings " + std::to_string(first) + "-" + std::to_string(first + kStringsPerBlock - 1);
}

std::string Manifest(const uint8_t* bytes, uint64_t size) {
  std::string level = ExecutionLevelOf(std::string(reinterpret_cast<const char*>(bytes), size));
  return level.empty() ? "no execution level" : "level " + level;
}

}  // namespace

std::string EntryDescription(const TResourceDetails& entry) {
  ResourceKey type = TypeKeyOf(entry);
  // A type with a text name has no known layout, so its description is empty, as it is for numeric
  // types not listed below.
  if (!type.IsId) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(entry.DataStream->Data());
  uint64_t size = entry.DataStream->GetSize();
  try {
    switch (type.IdValue()) {
      case kCursor: return Cursor(bytes, size);
      case kBitmap: return Bitmap(bytes, size);
      case kIcon: return Picture(bytes, size);
      case kString: return Strings(entry);
      case kGroupCursor: return Group(bytes, size, true);
      case kGroupIcon: return Group(bytes, size, false);
      case kVersion: return Version(bytes, size);
      case kManifest: return Manifest(bytes, size);
      default: return {};
    }
  } catch (const std::exception& e) {
    return "unreadable: " + std::string(e.what());
  }
}
