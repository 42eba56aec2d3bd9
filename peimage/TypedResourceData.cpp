/*
 * Decides whether bytes offered for a standard resource type can be stored, and converts bitmaps
 * between file form and stored form. TypedResourceBytes first asks TypedResourceKeepsBytes, which
 * runs the check for the type and raises on a fault; a false answer means a bitmap, and only then
 * are the bytes rewritten. Both bitmap directions rely on CheckDib, which works out the start of
 * the pixels from the header and colour table, since a stored bitmap has no field that gives it.
 */
#include "peimage/TypedResourceData.h"

#include <algorithm>
#include <cstring>

#include "peimage/AnimatedCursor.h"
#include "peimage/IconFile.h"
#include "peimage/ImageBytes.h"
#include "peimage/ManifestEdit.h"
#include "peimage/StringTable.h"
#include "peimage/VersionInfo.h"

namespace {

constexpr uint32_t kFileHeaderSize = 14;  // BITMAPFILEHEADER
constexpr uint32_t kCoreHeaderSize = 12;  // BITMAPCOREHEADER
constexpr uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3;

// A DIB as LoadBitmap reads it: the header, the colour table right after it, then the pixels.
// Gives the bytes where the pixels start, and raises when the pixels run past the end.
uint64_t CheckDib(const ImageBytes& dib, const std::string& fileName) {
  const uint32_t headerSize = dib.U32(0, "bitmap header size");
  int64_t width, height;
  uint32_t bitCount, compression = kRgb, colours = 0, imageSize = 0, entrySize = 4;
  if (headerSize == kCoreHeaderSize) {
    width = dib.U16(4, "bitmap width");
    height = dib.U16(6, "bitmap height");
    bitCount = dib.U16(10, "bitmap bit count");
    // This older header is followed by 3-byte colour entries, the later ones by 4-byte entries.
    entrySize = 3;
  } else if (headerSize >= kInfoHeaderSize) {
    // Width and height are signed in this header: a negative height marks rows stored top down,
    // and its absolute value is the row count.
    width = static_cast<int32_t>(dib.U32(4, "bitmap width"));
    height = static_cast<int32_t>(dib.U32(8, "bitmap height"));
    bitCount = dib.U16(14, "bitmap bit count");
    compression = dib.U32(16, "bitmap compression");
    imageSize = dib.U32(20, "bitmap image size");
    colours = dib.U32(32, "bitmap colours used");
  } else {
    throw EPEException(fileName + ": a bitmap header of " + std::to_string(headerSize) + " bytes is none Windows reads");
  }
  if (width <= 0 || height == 0 || !(bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 ||
                                     bitCount == 24 || bitCount == 32))
    throw EPEException(fileName + ": the bitmap's size " + std::to_string(width) + "x" + std::to_string(height) +
                       " or depth of " + std::to_string(bitCount) + " bits is none Windows draws");
  // A count of zero means the full table for the depth: 4 bits give 16 entries, or 64 bytes. Above
  // 8 bits it means no table.
  if (colours == 0 && bitCount <= 8) colours = 1u << bitCount;
  uint64_t pixels = uint64_t(headerSize) + uint64_t(colours) * entrySize;
  // The three colour masks follow a 40-byte header as 12 extra bytes; a longer header has room for
  // them within itself.
  if (compression == kBitFields && headerSize == kInfoHeaderSize) pixels += 12;
  // The height is held in 64 bits, so negating even the lowest 32-bit value does not overflow.
  const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
  // Uncompressed rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, which round up to
  // 8 DWORDs or 32 bytes. The size of compressed pixels does not follow from the dimensions, so
  // the header's figure is used.
  const uint64_t need = compression == kRgb || compression == kBitFields
                            ? (uint64_t(width) * bitCount + 31) / 32 * 4 * rows
                            : imageSize;
  if (compression != kRgb && compression != kBitFields && compression != kRle8 && compression != kRle4 && need == 0)
    throw EPEException(fileName + ": the bitmap's compression " + std::to_string(compression) + " gives no image size");
  if (!dib.Holds(pixels, need))
    throw EPEException(fileName + ": the bitmap's pixels (" + std::to_string(need) + " bytes after " +
                       std::to_string(pixels) + ") run past its end (" + std::to_string(dib.Size()) + " bytes)");
  return pixels;
}

// A .bmp file becomes the DIB LoadBitmap takes: without its file header, the pixels right after
// the colour table even where the file left a gap before them.
std::vector<uint8_t> BitmapBytes(std::vector<uint8_t> bytes, const std::string& fileName) {
  // Without the BM mark the bytes are taken to be a DIB already, and are stored unchanged once
  // checked.
  if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') {
    CheckDib(ImageBytes(bytes.data(), bytes.size(), "bitmap"), fileName);
    return bytes;
  }
  const ImageBytes file(bytes.data(), bytes.size(), "bitmap file");
  const uint32_t offBits = file.U32(10, "bitmap file header");
  const ImageBytes dib(bytes.data() + kFileHeaderSize, bytes.size() - std::min<size_t>(bytes.size(), kFileHeaderSize),
                       "bitmap");
  const uint64_t pixels = CheckDib(dib, fileName);
  // The pixels may start later than the colour table ends, but not earlier: with a 40-byte header
  // and no table the lowest offset is 14 + 40 = 54.
  if (offBits < kFileHeaderSize + pixels || offBits > bytes.size())
    throw EPEException(fileName + ": the bitmap file's pixels at offset " + std::to_string(offBits) +
                       " overlap its header or lie past its end");
  std::vector<uint8_t> stored(bytes.begin() + kFileHeaderSize, bytes.begin() + kFileHeaderSize + pixels);
  stored.insert(stored.end(), bytes.begin() + offBits, bytes.end());
  // The first check measured from the end of the colour table, so bytes of a gap could count as
  // pixels. With the gap gone, the check must hold for the pixels alone.
  CheckDib(ImageBytes(stored.data(), stored.size(), "bitmap"), fileName);
  return stored;
}

// A .ico or .cur file holds pictures and a directory of its own; stored raw, no API reads it.
void RefuseIconFile(const std::vector<uint8_t>& bytes, const std::string& fileName, const char* how) {
  // Only a cheap test for candidates: a zero word, then 1 for icons or 2 for cursors. A stored
  // group begins the same way, so the full parse below decides.
  if (bytes.size() < 6 || bytes[0] != 0 || bytes[1] != 0 || (bytes[2] != 1 && bytes[2] != 2) || bytes[3] != 0) return;
  try {
    ReadIconOrCursorFile(bytes.data(), bytes.size(), fileName);
  } catch (const EPEException&) {
    return;  // not a .ico or .cur file's layout: a group's own bytes, stored as given
  }
  // Thrown outside the try block, whose handler would otherwise swallow it and let the file pass.
  throw EPEException(fileName + " is a " + (bytes[2] == 2 ? ".cur" : ".ico") + " file: " + how +
                     " (--raw stores it as it is)");
}

void CheckStringBlock(const std::vector<uint8_t>& bytes, const std::string& fileName) {
  StringBlock block;
  try {
    block = StringBlock::Read(bytes.data(), bytes.size());
  } catch (const EPEException& e) {
    throw EPEException(fileName + ": not a string block: " + e.what());
  }
  // Zero bytes after the last string pass as padding; other values mean the data was probably
  // something else that happened to parse.
  if (std::any_of(block.Trailer.begin(), block.Trailer.end(), [](uint8_t b) { return b != 0; }))
    throw EPEException(fileName + ": not a string block: " + std::to_string(block.Trailer.size()) +
                       " bytes follow its 16 strings");
}

}  // namespace

std::vector<uint8_t> BitmapFileBytes(const uint8_t* dib, uint64_t size, const std::string& what) {
  const uint64_t pixels = CheckDib(ImageBytes(dib, size, "bitmap"), what);
  const uint64_t fileSize = kFileHeaderSize + size;
  // The file header records the size in 32 bits, and the pixel offset written below is no larger
  // than the size.
  if (fileSize > 0xFFFFFFFFu) throw EPEException(what + ": a bitmap of " + std::to_string(size) + " bytes is too large for a .bmp file");
  std::vector<uint8_t> file(fileSize);
  auto put32 = [&](size_t at, uint64_t value) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, fileSize);
  // For an 8-bit bitmap with a 40-byte header and a full colour table this is 14 + 40 + 1024 =
  // 1078.
  put32(10, kFileHeaderSize + pixels);  // bfOffBits; bfReserved1 and 2 stay 0
  std::memcpy(file.data() + kFileHeaderSize, dib, size);
  return file;
}

bool TypedResourceKeepsBytes(const ResourceKey& typeKey, const uint8_t* data, size_t size, const std::string& fileName) {
  if (!typeKey.IsId) return true;  // a named type is no standard one, whatever its text
  const std::string& type = typeKey.Text;
  // BitmapBytes checks a bitmap while it converts it, so no check is made here.
  if (type == "2") return false;
  // Only these types have checks that take a vector, so the others avoid copying the data.
  const bool checked = type == "3" || type == "14" || type == "1" || type == "12" || type == "6" || type == "24";
  const std::vector<uint8_t> bytes = checked ? std::vector<uint8_t>(data, data + size) : std::vector<uint8_t>();
  // Types 3 and 14 are a single icon and an icon group, 1 and 12 the same for cursors. Either kind
  // of file is refused under all four; only the advice differs.
  if (type == "3" || type == "14") RefuseIconFile(bytes, fileName, "set-icon stores it as an icon group and its pictures");
  if (type == "1" || type == "12") RefuseIconFile(bytes, fileName, "set-cursor stores it as a cursor group and its pictures");
  if (type == "21" || type == "22") CheckAnimatedCursor(data, size, fileName);
  if (type == "6") CheckStringBlock(bytes, fileName);
  if (type == "16") {
    try {
      VersionInfo::Read(data, size);
    } catch (const EPEException& e) {
      throw EPEException(fileName + ": not version information: " + e.what());
    }
  }
  if (type == "24") {
    if (std::string problem = ManifestProblem(std::string(bytes.begin(), bytes.end())); !problem.empty())
      throw EPEException(fileName + ": " + problem);
  }
  return true;
}

std::vector<uint8_t> TypedResourceBytes(const ResourceKey& typeKey, std::vector<uint8_t> bytes,
                                        const std::string& fileName) {
  if (TypedResourceKeepsBytes(typeKey, bytes.data(), bytes.size(), fileName)) return bytes;
  // The bytes may be moved now because the check above has finished with the pointer it was given.
  return BitmapBytes(std::move(bytes), fileName);
}
