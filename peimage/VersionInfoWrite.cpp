// Writing VS_VERSIONINFO: each block's wLength is what it holds, measured as it is written.
#include "peimage/Utf8Text.h"
#include "peimage/VersionInfo.h"
#include "peimage/unitPEFile.h"
#include "platform/LittleEndian.h"

namespace {

// Blocks start on DWORD boundaries of the resource, which starts with the root.
void WriteBlock(std::vector<uint8_t>& out, const VersionBlock& block, const std::string& parentPath) {
  // Goes out with the wLength it was read with; the other fields of the block are not used. The
  // parent has already padded to the boundary it starts on.
  if (!block.Verbatim.empty()) {
    out.insert(out.end(), block.Verbatim.begin(), block.Verbatim.end());
    return;
  }
  std::string path = (parentPath.empty() ? "" : parentPath + "\\") + Utf16ToUtf8(block.Key);
  std::size_t start = out.size();
  // Holds the place of wLength, which is filled in low byte first once the block's end is known.
  AppendU16(out, 0);
  // Written as stored, not worked out from Value, so code that changes Value must keep ValueLength
  // in step.
  AppendU16(out, block.ValueLength);
  AppendU16(out, block.Type);
  for (char16_t unit : block.Key) AppendU16(out, unit);
  AppendU16(out, 0);
  if (!block.Value.empty() || !block.Children.empty()) PadToAlignment(out, 4);
  out.insert(out.end(), block.Value.begin(), block.Value.end());
  for (const VersionBlock& child : block.Children) {
    // This padding lies before the child's start, so it counts in the parent's wLength and not in
    // the child's.
    PadToAlignment(out, 4);
    WriteBlock(out, child, path);
  }
  if (block.PaddedEnd) PadToAlignment(out, 4);
  std::size_t length = out.size() - start;
  // Must come before the two casts below, which would store a length of 65536 as 0.
  if (length > 0xFFFF)
    throw EPEException("version information: block \"" + path + "\" would be " + std::to_string(length) +
                       " bytes, more than its WORD wLength can count (65535)");
  out[start] = static_cast<uint8_t>(length);
  out[start + 1] = static_cast<uint8_t>(length >> 8);
}

std::size_t MeasuredSize(const VersionBlock& block) {
  // An upper bound, used only to reserve: 14 is 8 bytes for three WORDs and the key's NUL, plus up
  // to 3 of padding after the key and 3 at the end.
  std::size_t size = block.Verbatim.size() + 14 + 2 * block.Key.size() + block.Value.size();
  for (const VersionBlock& child : block.Children) size += MeasuredSize(child) + 3;
  return size;
}

}  // namespace

std::vector<uint8_t> VersionInfo::Write() const {
  std::vector<uint8_t> out;
  out.reserve(MeasuredSize(Root) + Trailer.size());
  WriteBlock(out, Root, "");
  out.insert(out.end(), Trailer.begin(), Trailer.end());
  return out;
}
