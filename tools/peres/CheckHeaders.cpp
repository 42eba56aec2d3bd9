// `peres check` on the headers and sections: checksum, SizeOfHeaders, bytes past VirtualSize,
// relocations and the overlay.
#include <algorithm>

#include "platform/PECheckSum.h"
#include "tools/peres/CheckFindings.h"
#include "tools/peres/CommandInfo.h"

namespace {

constexpr uint16_t kDllFlag = 0x2000;         // IMAGE_FILE_DLL
// The field is 16 bits wide but is read as 32, so the use below masks off the upper half, which
// belongs to the next field.
constexpr uint32_t kSubsystemField = 68;      // the same place in both forms
constexpr uint16_t kNativeSubsystem = 1;      // drivers
constexpr int32_t kRelocationDirectory = 5;

// Sections are counted from 1 in the text, so index 0 reads "section 1 .text". A name of a full
// eight bytes has no terminator, so the search is bounded by the array's end.
std::string SectionWhere(const TPEModule& module, int32_t index) {
  const ImageSectionHeader& h = module.SectionAt(index)->Header;
  return "section " + std::to_string(index + 1) + " " + std::string(h.Name, std::find(h.Name, h.Name + 8, '\0'));
}

void CheckChecksum(TPEResourceModule& module, FindingList& findings) {
  uint32_t computed = 0;
  // Without a computed sum there is nothing to compare, so no finding is made.
  if (!ComputeImageChecksum(module.FileBytes(), static_cast<uint32_t>(module.FileSize()), computed)) return;
  const uint32_t stored = module.OptionalU32(OptionalField::CheckSum);
  if (stored == computed) return;
  // The loader checks the sums of drivers and of DLLs loaded at boot only; a program's 0 is usual.
  const bool checked = (module.FileHeader.Characteristics & kDllFlag) != 0 ||
                       (module.OptionalU32(kSubsystemField) & 0xFFFF) == kNativeSubsystem;
  // Just a stored 0 is excused; a wrong sum other than 0 is reported for a program too.
  if (stored == 0 && !checked) return;
  findings.Add("PE200", "optional header CheckSum",
               "stored " + Hex(stored) + ", the image's checksum is " + Hex(computed));
}

void CheckSizeOfHeaders(TPEResourceModule& module, FindingList& findings) {
  // With e_lfanew 0x80, a 20-byte file header, an optional header of 0xE0 and three sections of 40
  // bytes, the end is 0x1F0, which a SizeOfHeaders of 0x200 covers.
  const uint64_t end = uint64_t(module.MsDosHeader.e_lfanew) + 4 + sizeof(ImageFileHeader) +
                       module.FileHeader.SizeOfOptionalHeader + uint64_t(40) * module.FileHeader.NumberOfSections;
  const uint32_t size = module.OptionalU32(OptionalField::SizeOfHeaders);
  if (size < end)
    findings.Add("PE204", "optional header SizeOfHeaders",
                 "SizeOfHeaders is " + Hex(size) + ", but the headers and section table end at " + Hex(end));
}

// Raw bytes the loader does not map, past VirtualSize: only zeros there are padding.
void CheckRawTails(TPEResourceModule& module, FindingList& findings) {
  const uint8_t* file = module.FileBytes();
  for (int32_t i = 0; i < module.SectionCount(); ++i) {
    const ImageSectionHeader& h = module.SectionAt(i)->Header;
    if (h.VirtualSize == 0 || h.SizeOfRawData <= h.VirtualSize) continue;
    // With raw data at 0x400, 0x200 bytes long, and a VirtualSize of 0x1A3, the bytes from 0x5A3
    // up to 0x600 must be zeros.
    const uint64_t from = uint64_t(h.PointerToRawData) + h.VirtualSize;
    // Cut to the file's size so that the search does not read past the file's bytes when the
    // header claims more.
    const uint64_t to = std::min<uint64_t>(uint64_t(h.PointerToRawData) + h.SizeOfRawData, module.FileSize());
    if (from >= to) continue;
    const uint8_t* data = std::find_if(file + from, file + to, [](uint8_t b) { return b != 0; });
    if (data != file + to)
      findings.Add("PE201", SectionWhere(module, i),
                   "raw data holds bytes other than zeros at file offset " + Hex(uint64_t(data - file)) +
                       ", past its VirtualSize (" + Hex(h.VirtualSize) + " of " + Hex(h.SizeOfRawData) +
                       " raw bytes are mapped)");
  }
}

void CheckRelocations(const CheckedImage& image, FindingList& findings) {
  TPEResourceModule& module = image.Module;
  // A short optional header may hold fewer directories, so the count is tested before the entry is
  // read.
  if (module.DataDirectoryCount() <= kRelocationDirectory) return;
  const DataDirectoryEntry directory = module.DataDirectoryAt(kRelocationDirectory);
  const uint32_t rva = directory.VirtualAddress(), size = directory.Size();
  if (rva == 0 || size == 0) return;
  const char* where = "data directory 5 (base relocations)";
  const int32_t holder = image.Map.SectionIndexAt(rva);
  if (holder < 0) {
    findings.Add("PE205", where, "the relocations at RVA " + Hex(rva) + " lie in no section");
    return;
  }
  const ImageBytes blocks = image.Map.From(rva, "relocation section", "Base relocations");
  // This has to pass before the walk, which then reads block headers within the directory alone.
  if (!blocks.Holds(0, size)) {
    findings.Add("PE205", where,
                 "the relocations at RVA " + Hex(rva) + " (" + Hex(size) + " bytes) run past the end of " +
                     SectionWhere(module, holder) + " (" + Hex(blocks.Size()) + " bytes from there)");
    return;
  }
  // The position never passes the size, because a larger block is refused first, so the
  // subtraction cannot wrap. A size of 0x1C with blocks of 0x10 and 0x0C is read at 0 and 0x10 and
  // ends at 0x1C.
  for (uint64_t at = 0; size - at >= 8;) {
    const uint32_t blockSize = blocks.U32(at + 4, "relocation block size");
    // A block counts its own 8-byte header in its size. Refusing less also refuses 0, which would
    // keep the walk in place forever.
    if (blockSize < 8 || blockSize > size - at) {
      findings.Add("PE205", where,
                   "the relocation block at RVA " + Hex(rva + at) + " gives SizeOfBlock " + Hex(blockSize) +
                       ", " + (blockSize < 8 ? "less than its header" : "past the directory's end"));
      // The next block is found through this size, so nothing after a bad one can be located.
      return;
    }
    at += blockSize;
  }
}

}  // namespace

// The checks do not depend on each other; their order fixes the order of findings of equal
// severity.
void CheckHeaders(const CheckedImage& image, FindingList& findings) {
  TPEResourceModule& module = image.Module;
  CheckChecksum(module, findings);
  CheckSizeOfHeaders(module, findings);
  CheckRawTails(module, findings);
  CheckRelocations(image, findings);
  const OverlayExtent overlay = OverlayOf(module);
  if (overlay.Length > 0)
    findings.Add("PE300", "file offset " + Hex(overlay.Start),
                 std::to_string(overlay.Length) + " bytes after the sections' data");
}
