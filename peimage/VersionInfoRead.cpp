// Reading VS_VERSIONINFO: every length and offset is checked against its block, its parent and
// the resource; whatever is wrong is named with the block's path and offset.

#include "peimage/HexText.h"
#include "peimage/ImageBytes.h"
#include "peimage/Utf8Text.h"
#include "peimage/VersionInfo.h"
#include "platform/LittleEndian.h"

namespace {

// Where a block sits in the tree decides what its value and children are.
enum class BlockKind { None, Root, StringFileInfo, StringTable, String, VarFileInfo, Translation, Unknown };

// The key decides only under the root and VarFileInfo. Below StringFileInfo and StringTable
// position alone decides, so a string whose key is "Translation" is still a String.
BlockKind KindOf(BlockKind parent, const std::u16string& key) {
  switch (parent) {
    case BlockKind::None: return BlockKind::Root;
    case BlockKind::Root:
      if (SameVersionKey(key, u"StringFileInfo")) return BlockKind::StringFileInfo;
      if (SameVersionKey(key, u"VarFileInfo")) return BlockKind::VarFileInfo;
      return BlockKind::Unknown;
    case BlockKind::StringFileInfo: return BlockKind::StringTable;
    case BlockKind::StringTable: return BlockKind::String;
    case BlockKind::VarFileInfo: return SameVersionKey(key, u"Translation") ? BlockKind::Translation : BlockKind::Unknown;
    default: return BlockKind::Unknown;
  }
}

// Reads depth first: each block is bounded by its parent's end, and the parent goes on from the
// end its child returns. Unknown, String and Translation blocks do not recurse, so nesting stops
// at four levels (root, StringFileInfo, StringTable, String). A child is appended to Children
// before it is read, and reading it grows only its own Children, so the reference passed down
// stays valid.
class VersionReader {
public:
  VersionReader(const uint8_t* data, uint64_t size) : bytes_(data, size, "version resource") {}

  // The block at `offset`, which must end by `limit`, its parent's end; gives the block's end.
  uint64_t ReadBlock(uint64_t offset, uint64_t limit, BlockKind parent, const std::string& parentPath,
                     VersionBlock& block) {
    std::string where = parentPath.empty() ? "the root block" : "a block in \"" + parentPath + "\"";
    uint16_t length = bytes_.U16(offset, "version block wLength");
    uint64_t end = offset + length;
    if (end > limit)
      Refuse(where, offset, "its wLength of " + std::to_string(length) + " bytes runs past " +
                                (parentPath.empty() ? "the resource's end" : "its parent's end") + " at " + Hex(limit));
    block.ValueLength = bytes_.U16(offset + 2, "version block wValueLength");
    block.Type = bytes_.U16(offset + 4, "version block wType");
    uint64_t keyEnd = offset + 6;
    for (;; keyEnd += 2) {
      // Tested before each unit is read, so a key cannot run on into the next block. A wLength of
      // 6 fails here at once; the shortest block that passes has 8 bytes, the three WORDs and the
      // NUL.
      if (keyEnd + 2 > end) Refuse(where, offset, "its key has no terminating NUL within its wLength");
      char16_t unit = bytes_.U16(keyEnd, "version block key");
      if (unit == 0) break;
      block.Key += unit;
    }
    keyEnd += 2;
    BlockKind kind = KindOf(parent, block.Key);
    std::string path = (parentPath.empty() ? "" : parentPath + "\\") + Utf16ToUtf8(block.Key);
    where = "block \"" + path + "\"";
    if (kind == BlockKind::Unknown) {
      // Takes the whole block, header and key included. As length is at least 8 here, Verbatim is
      // never empty for such a block, and the writer tells it from a parsed one by that.
      block.Verbatim = Copy(offset, length);
      return end;
    }
    if (kind == BlockKind::Root && !SameVersionKey(block.Key, u"VS_VERSION_INFO"))
      Refuse(where, offset, "the root block's key is not VS_VERSION_INFO");

    // Alignment counts from the start of the resource, not of the block. For the root, the 15
    // characters of VS_VERSION_INFO end at 6 + 30 + 2 = 38, so its value starts at 40.
    uint64_t valueStart = AlignUp(keyEnd, 4), contentEnd = keyEnd;
    if (kind == BlockKind::String || kind == BlockKind::Translation) {
      // Rounding up can carry valueStart past end when the block stops right after its key; the
      // test keeps the unsigned subtraction from wrapping.
      uint64_t room = valueStart < end ? end - valueStart : 0;
      bool text = kind == BlockKind::String;
      // A string's wValueLength counts UTF-16 units whatever wType says: 5 means 10 bytes.
      uint64_t valueSize = text ? 2ull * block.ValueLength : block.ValueLength;
      if (valueSize > room)
        Refuse(where, offset, "its value of " + std::to_string(block.ValueLength) + (text ? " characters" : " bytes") +
                                  " runs past its wLength (" + std::to_string(room) + " bytes after the key)");
      if (!text && valueSize % 4 != 0)
        Refuse(where, offset, "its value of " + std::to_string(valueSize) + " bytes is not a whole number of DWORDs");
      if (room != 0) {
        // Keeps all the bytes up to the block's end, not just the declared valueSize, so whatever
        // follows the value inside wLength survives a rewrite.
        block.Value = Copy(valueStart, room);
        contentEnd = end;
      }
    } else {
      // The root's value is VS_FIXEDFILEINFO, counted in bytes whatever wType says.
      uint64_t valueSize = kind == BlockKind::Root || block.Type != 1 ? block.ValueLength : 2ull * block.ValueLength;
      if (kind == BlockKind::Root && valueSize != 0 && valueSize != sizeof(FixedFileInfo))
        Refuse(where, offset, "its VS_FIXEDFILEINFO is " + std::to_string(valueSize) + " bytes, not 52");
      // Without a value contentEnd stays at keyEnd, and the first child is looked for at the next
      // DWORD after the key.
      if (valueSize != 0) {
        if (valueStart + valueSize > end)
          Refuse(where, offset, "its value of " + std::to_string(valueSize) + " bytes at " + Hex(valueStart) +
                                    " runs past its wLength, to " + Hex(end));
        block.Value = Copy(valueStart, valueSize);
        contentEnd = valueStart + valueSize;
      }
      if (kind == BlockKind::Root && valueSize != 0) {
        uint32_t signature = bytes_.U32(valueStart, "VS_FIXEDFILEINFO dwSignature");
        if (signature != kFixedFileInfoSignature)
          Refuse(where, valueStart, "VS_FIXEDFILEINFO has the signature " + Hex(signature) + ", not 0xFEEF04BD");
      }
      // A child is at least a header and a key's NUL, so the walk always moves on.
      for (uint64_t child = AlignUp(contentEnd, 4); child < end; child = AlignUp(contentEnd, 4))
        contentEnd = ReadBlock(child, end, kind, path, block.Children.emplace_back());
    }
    // Only 1 to 3 bytes can be left over here, since the child walk stops once the next DWORD
    // boundary reaches end. With a key ending at 38 and a block ending at 40, the flag is set.
    block.PaddedEnd = end > contentEnd;
    return end;
  }

private:
  std::vector<uint8_t> Copy(uint64_t offset, uint64_t length) {
    const uint8_t* at = bytes_.Span(offset, length, "version block");
    return std::vector<uint8_t>(at, at + length);
  }

  [[noreturn]] static void Refuse(const std::string& where, uint64_t offset, const std::string& problem) {
    throw EPEException("version information: " + where + " at offset " + Hex(offset) + ": " + problem);
  }

  ImageBytes bytes_;
};

}  // namespace

VersionInfo VersionInfo::Read(const uint8_t* data, uint64_t size) {
  VersionInfo info;
  uint64_t end = VersionReader(data, size).ReadBlock(0, size, BlockKind::None, "", info.Root);
  // The root may end before the resource does; the rest is kept as it is. ReadBlock has refused an
  // end beyond size, so the range cannot run backwards.
  info.Trailer.assign(data + end, data + size);
  return info;
}
