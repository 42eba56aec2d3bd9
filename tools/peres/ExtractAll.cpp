/*
 * Writes each resource of an image to a file of its own under a new or empty folder and lists them
 * in index.tsv. The folder is examined before the image is read but made only after the image has
 * passed its check, so an unreadable image leaves no folder behind. Each entry goes through
 * FileOf, which picks the extension and converts the bytes by type, while the index row gives the
 * size and CRC-32 of the bytes as stored in the image. The index is written last, after a second
 * check of the image.
 */
#include "tools/peres/ExtractAll.h"

#include <cstring>
#include <filesystem>
#include <system_error>

#include "peimage/CursorGroup.h"
#include "peimage/IconFile.h"
#include "peimage/IconGroupEdit.h"
#include "peimage/ResourceKey.h"
#include "peimage/StringResource.h"
#include "peimage/TypedResourceData.h"
#include "peimage/Utf8Text.h"
#include "platform/Exception.h"
#include "tools/peres/Crc32.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Keys.h"
#include "tools/peres/Output.h"

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kBitmap = 2, kString = 6, kGroupCursor = 12, kGroupIcon = 14, kManifest = 24;

// A char8_t string makes std::filesystem take the bytes as UTF-8; on Windows a plain char string
// would be read in the active code page.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// A key as one folder name on every system: bytes a file name cannot hold, or that would make it
// another folder ("..", "/"), as %XX.
std::string FolderName(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    // Only a leading dot is escaped: ".." becomes "%2E." and "a.b" stays. '%' is escaped too, so
    // that the names "a/b" and "a%2Fb" get different folders. The control character test comes
    // first because strchr would also find a zero byte, at the list's terminator.
    if (c < 0x20 || std::strchr("%/\\:*?\"<>|", c) != nullptr || (out.empty() && c == '.')) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string TypeFolder(const ResourceKey& type) {
  std::string name = type.IsId ? StandardTypeName(type) : "";
  // Named types, and numbered ones without a standard name, use their key's text.
  return FolderName(name.empty() ? KeyText(type, true) : name);
}

std::string StringsText(const TResourceDetails& entry) {
  StringBlock block = ReadStringBlock(entry);
  // Blocks count from 1 and string IDs from 0: with 16 strings a block, block 7 starts at ID 96.
  // Block 0 would wrap below zero; FileOf lets none through.
  const uint32_t first = (NameKeyOf(entry).IdValue() - 1) * kStringsPerBlock;
  std::string text;
  for (unsigned slot = 0; slot < kStringsPerBlock; ++slot)
    if (!block.Strings[slot].empty())
      text += std::to_string(first + slot) + "\t" + EscapedText(Utf16ToUtf8(block.Strings[slot])) + "\n";
  return text;
}

struct FileBytes {
  std::string Extension;
  std::vector<uint8_t> Bytes;
};

// The file an entry becomes; its own bytes as .bin when they are not what its type says.
FileBytes FileOf(const std::string& image, const TPEResourceModule& module, const TResourceDetails& entry,
                 const std::string& what) {
  // Taken before the try block, so that the stored bytes are at hand for the fallback when a
  // conversion throws.
  const uint8_t* data = entry.DataStream->Data();
  const uint64_t size = entry.DataStream->GetSize();
  const ResourceKey type = TypeKeyOf(entry), name = NameKeyOf(entry);
  try {
    // Only numbered types are converted; a type whose name is a text goes straight to .bin.
    if (type.IsId) switch (type.IdValue()) {
        case kGroupIcon: return {".ico", WriteIconFile(IconGroupPictures(module, {name, entry.Language}))};
        case kGroupCursor:
          return {".cur", WriteIconFile(CursorGroupFilePictures(module, {name, entry.Language}), kCursorType)};
        case kBitmap: return {".bmp", BitmapFileBytes(data, size, what)};
        case kManifest: return {".manifest", std::vector<uint8_t>(data, data + size)};
        case kString:
          // Blocks 1 to 4096 cover the string IDs 0 to 65535; a block with any other key has no
          // valid IDs to print and is written as .bin.
          if (name.IsId && name.IdValue() >= 1 && name.IdValue() <= 4096) {
            std::string text = StringsText(entry);
            return {".txt", std::vector<uint8_t>(text.begin(), text.end())};
          }
          break;
        default: break;
      }
  } catch (const std::exception& e) {
    // One damaged entry does not stop the rest: after the warning, control falls to the .bin
    // return. The image's path is left out of the error text because Warn is given it already.
    Warn(image, what + ": written as it is stored (.bin): " + ErrorTextWithin(e, image));
  }
  return {".bin", std::vector<uint8_t>(data, data + size)};
}

void RefuseUsedFolder(const std::string& folder) {
  std::error_code error;
  const fs::path path = PathOf(folder);
  if (!fs::exists(path, error)) return;
  if (!fs::is_directory(path, error)) throw AboutFile(folder, Exception("it exists and is not a folder"));
  if (!fs::is_empty(path, error) || error) throw AboutFile(folder, Exception("it exists and is not empty"));
}

void MakeFolder(const std::string& folder) {
  std::error_code error;
  // A folder that is there already is no error, so this can run for every entry, also when several
  // share a type and name.
  fs::create_directories(PathOf(folder), error);
  if (error) throw AboutFile(folder, Exception("cannot make the folder: " + error.message()));
}

}  // namespace

int ExtractAll(const std::string& image, const std::string& folder) {
  RefuseUsedFolder(folder);
  auto module = ReadImage(image);
  module->CheckImageFile();
  MakeFolder(folder);
  std::string index;
  for (int32_t i = 0; i < module->EntryCount(); ++i) {
    const TResourceDetails& entry = *module->EntryAt(i);
    const ResourceKey type = TypeKeyOf(entry), name = NameKeyOf(entry);
    const std::string relative = TypeFolder(type) + "/" + FolderName(KeyText(name, false));
    const std::string what = EntryKeyOf(entry).Text();
    FileBytes file = FileOf(image, *module, entry, what);
    const std::string path = relative + "/" + std::to_string(entry.Language) + file.Extension;
    MakeFolder(folder + "/" + relative);
    WriteOutput(folder + "/" + path, file.Bytes.data(), file.Bytes.size());
    const uint32_t size = entry.DataStream->GetSize();
    char crc[9];
    // An entry without bytes gets 00000000, which is the CRC-32 of no data, and its pointer is not
    // used.
    std::snprintf(crc, sizeof crc, "%08x", size > 0 ? Crc32(entry.DataStream->Data(), size) : 0u);
    index += KeyText(type, true) + "\t" + KeyText(name, false) + "\t" + std::to_string(entry.Language) + "\t" +
             std::to_string(size) + "\t" + std::to_string(entry.CodePage) + "\t" + crc + "\t" + path + "\n";
  }
  module->CheckImageFile();  // the bytes written were the file's
  WriteOutput(folder + "/index.tsv", index.data(), index.size());
  return 0;
}
