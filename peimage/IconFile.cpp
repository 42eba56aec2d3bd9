/*
 * Reads .ico, .cur and single PNG files into lists of pictures and writes such a list back as one
 * file. The readers differ in the types they accept and in how they word a refusal; behind the
 * header they share PicturesOfDirectory, which passes each picture's bytes to PictureOf. Sizes in
 * the result come from the pictures themselves, so a directory entry with wrong dimensions is
 * corrected on reading.
 */
#include "peimage/IconFile.h"

#include <cstring>

#include "peimage/IconPicture.h"
#include "peimage/ImageBytes.h"

namespace {

IconPicture PictureOf(const uint8_t* bytes, uint64_t size, IconPictureFields fields, const std::string& what) {
  IconPictureFacts facts = ReadIconPicture(bytes, size, what);
  // Only the dimensions and the byte count are replaced. Planes and BitCount pass through as
  // given, because in a .cur entry they are the hotspot.
  fields.Width = DirectorySide(facts.Width);
  fields.Height = DirectorySide(facts.Height);
  fields.BytesInRes = static_cast<uint32_t>(size);
  // The bytes are copied, so the result does not depend on the caller's buffer.
  return IconPicture{fields, std::vector<uint8_t>(bytes, bytes + size)};
}

std::vector<IconPicture> PicturesOfDirectory(const ImageBytes& file, const IconDirectoryHeader& header,
                                             const std::string& fileName) {
  if (header.Count == 0)
    throw EPEException(fileName + " is a " + (header.Type == kCursorType ? ".cur" : ".ico") + " file with no pictures");
  std::vector<IconPicture> pictures;
  pictures.reserve(header.Count);
  for (uint32_t i = 0; i < header.Count; ++i) {
    std::string what = fileName + " picture " + std::to_string(i + 1);
    // The entries follow the 6-byte header at 16 bytes each, so the third (i = 2) is at offset 38.
    auto entry = file.Read<IconFileEntry>(sizeof header + uint64_t(i) * sizeof(IconFileEntry), "ICONDIRENTRY");
    // Each entry names its own offset, so the pictures need not be stored in the order of the
    // entries.
    const uint8_t* picture = file.Span(entry.ImageOffset, entry.Fields.BytesInRes, ("the bytes of " + what).c_str());
    pictures.push_back(PictureOf(picture, entry.Fields.BytesInRes, entry.Fields, what));
  }
  return pictures;
}

}  // namespace

std::vector<IconPicture> ReadIconFile(const uint8_t* bytes, uint64_t size, const std::string& fileName) {
  // A PNG has no icon directory, so it becomes a list of one picture with 1 plane and 32 bits
  // filled in here, whatever its own depth.
  if (IsPng(bytes, size)) {
    IconPictureFields fields{};
    fields.Planes = 1;
    fields.BitCount = 32;
    return {PictureOf(bytes, size, fields, fileName)};
  }
  std::string block = "file " + fileName;
  ImageBytes file(bytes, size, block.c_str());
  if (size < sizeof(IconDirectoryHeader))
    throw EPEException(fileName + " is neither a .ico file nor a PNG file (" + std::to_string(size) + " bytes)");
  auto header = file.Read<IconDirectoryHeader>(0, "ICONDIR");
  // Tested ahead of the general refusal so that the message can name the kind of file;
  // ReadCursorFile does the same for icons.
  if (header.Reserved == 0 && header.Type == kCursorType)
    throw EPEException(fileName + " is a cursor (.cur) file, not an icon");
  if (header.Reserved != 0 || header.Type != kIconType)
    throw EPEException(fileName + " is neither a .ico file nor a PNG file");
  return PicturesOfDirectory(file, header, fileName);
}

std::vector<IconPicture> ReadIconOrCursorFile(const uint8_t* bytes, uint64_t size, const std::string& fileName) {
  std::string block = "file " + fileName;
  ImageBytes file(bytes, size, block.c_str());
  // A bare PNG is not accepted here, and a cursor's hotspot is not checked. CheckAnimatedCursor
  // calls this for its exceptions alone and drops the pictures.
  auto header = file.Read<IconDirectoryHeader>(0, "ICONDIR");
  if (header.Reserved != 0 || (header.Type != kIconType && header.Type != kCursorType))
    throw EPEException(fileName + " is neither a .ico nor a .cur file");
  return PicturesOfDirectory(file, header, fileName);
}

std::vector<IconPicture> ReadCursorFile(const uint8_t* bytes, uint64_t size, const std::string& fileName) {
  if (IsPng(bytes, size)) throw EPEException(fileName + " is a PNG file, not a cursor (.cur)");
  std::string block = "file " + fileName;
  ImageBytes file(bytes, size, block.c_str());
  if (size < sizeof(IconDirectoryHeader))
    throw EPEException(fileName + " is not a .cur file (" + std::to_string(size) + " bytes)");
  auto header = file.Read<IconDirectoryHeader>(0, "ICONDIR");
  if (header.Reserved == 0 && header.Type == kIconType)
    throw EPEException(fileName + " is an icon (.ico) file, not a cursor");
  if (header.Reserved != 0 || header.Type != kCursorType)
    throw EPEException(fileName + " is not a .cur file: its header says reserved " + std::to_string(header.Reserved) +
                       ", type " + std::to_string(header.Type));
  std::vector<IconPicture> pictures = PicturesOfDirectory(file, header, fileName);
  for (size_t i = 0; i < pictures.size(); ++i) {
    const IconPictureFields& f = pictures[i].Fields;
    const uint32_t width = SideOf(f.Width), height = SideOf(f.Height);
    // Planes is the hotspot's x and BitCount its y, both counted from 0: in a 32x32 picture (31,
    // 31) passes and (32, 0) is refused.
    if (f.Planes >= width || f.BitCount >= height)
      throw EPEException(fileName + " picture " + std::to_string(i + 1) + " has its hotspot at (" +
                         std::to_string(f.Planes) + ", " + std::to_string(f.BitCount) + "), outside its " +
                         std::to_string(width) + "x" + std::to_string(height) + " pixels");
  }
  return pictures;
}

// The fields go out as they are, so cursor pictures must already have the .cur form, with the
// hotspot in Planes and BitCount, and `recordType` has to match them.
std::vector<uint8_t> WriteIconFile(const std::vector<IconPicture>& pictures, uint16_t recordType) {
  uint64_t total = sizeof(IconDirectoryHeader) + pictures.size() * sizeof(IconFileEntry);
  for (const auto& picture : pictures) total += picture.Bytes.size();
  std::vector<uint8_t> file(total);
  // The count field has 16 bits, so the list may hold at most 65535 pictures.
  IconDirectoryHeader header{0, recordType, static_cast<uint16_t>(pictures.size())};
  std::memcpy(file.data(), &header, sizeof header);
  // The pictures start behind the last entry: two of 100 and 200 bytes lie at 38 and 138, in a
  // file of 338 bytes.
  uint64_t at = sizeof header + pictures.size() * sizeof(IconFileEntry);
  for (size_t i = 0; i < pictures.size(); ++i) {
    IconFileEntry entry{pictures[i].Fields, static_cast<uint32_t>(at)};
    // Taken from the bytes really held, so that size and offset agree even if the caller's field
    // is out of date.
    entry.Fields.BytesInRes = static_cast<uint32_t>(pictures[i].Bytes.size());
    std::memcpy(file.data() + sizeof header + i * sizeof entry, &entry, sizeof entry);
    // An empty vector may give a null pointer, which memcpy must not receive even for a length of
    // 0.
    if (!pictures[i].Bytes.empty()) std::memcpy(file.data() + at, pictures[i].Bytes.data(), pictures[i].Bytes.size());
    at += pictures[i].Bytes.size();
  }
  return file;
}
