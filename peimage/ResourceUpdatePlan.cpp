// Choosing where an edit's resource tree goes: in place, by growing its section, by moving the
// sections after it, or in a new section; each choice only where the image stays sound.
#include "peimage/ResourceUpdatePlan.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

#include "peimage/CertificateTable.h"
#include "peimage/HexText.h"
#include "peimage/ImageBytes.h"
#include "peimage/ImageLayout.h"
#include "platform/LittleEndian.h"

namespace {

constexpr int32_t kResourceDirectory = 2, kBaseRelocationDirectory = 5, kDebugDirectory = 6;
constexpr uint32_t kDebugRecordSize = 28, kSectionHeaderSize = 40;
// The largest RVA or file offset a 32-bit header field can hold; sums are formed in 64 bits and
// compared with it before they are narrowed.
constexpr uint64_t kMax32 = 0xFFFFFFFFull;

// A name that fills its 8 bytes has no terminating NUL, hence the bounded length.
std::string NameOf(const ImageSectionHeader& h) { return std::string(h.Name, strnlen(h.Name, sizeof h.Name)); }

// The headers as the file read holds them: the module's copies may carry an edit's changes already.
struct FileHeaders {
  // These are file offsets: FileHeaderAt lies just past the PE signature, and TableEnd just past
  // the last section header, where NewSection looks for room.
  uint64_t FileHeaderAt = 0, OptionalAt = 0, TableAt = 0, TableEnd = 0;
  const OptionalHeaderForm* Form = nullptr;
  uint32_t DirectoryCount = 0;
  std::vector<ImageSectionHeader> Sections;
  uint32_t FileAlignment = 0, SectionAlignment = 0, SizeOfHeaders = 0, SizeOfImage = 0, EntryPoint = 0;
  uint32_t PointerToSymbolTable = 0, NumberOfSymbols = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Directories;  // RVA (a file offset for certificates), size

  uint64_t DirectoryAt(int32_t d) const { return OptionalAt + Form->DataDirectories + 8ull * d; }
  uint64_t SectionAt(size_t i) const { return TableAt + uint64_t(kSectionHeaderSize) * i; }
  // A directory beyond the stored count reads as 0, so callers can treat an absent directory like
  // an empty one.
  uint32_t Rva(int32_t d) const { return d < int32_t(Directories.size()) ? Directories[d].first : 0; }
  uint32_t Size(int32_t d) const { return d < int32_t(Directories.size()) ? Directories[d].second : 0; }
};

FileHeaders ReadHeaders(const ImageBytes& file, const OptionalHeaderForm& form) {
  FileHeaders h;
  h.Form = &form;
  // The remaining positions follow from e_lfanew. With 0x80 the file header is at 0x84 and the
  // optional header at 0x98; an optional header of 240 bytes puts the section table at 0x188, and
  // three sections end it at 0x200.
  const uint32_t lfanew = file.U32(60, "e_lfanew");
  h.FileHeaderAt = uint64_t(lfanew) + 4;
  const uint32_t count = file.U16(h.FileHeaderAt + 2, "NumberOfSections");
  h.PointerToSymbolTable = file.U32(h.FileHeaderAt + 8, "PointerToSymbolTable");
  h.NumberOfSymbols = file.U32(h.FileHeaderAt + 12, "NumberOfSymbols");
  const uint32_t optionalSize = file.U16(h.FileHeaderAt + 16, "SizeOfOptionalHeader");
  h.OptionalAt = uint64_t(lfanew) + 24;
  h.TableAt = h.OptionalAt + optionalSize;
  h.TableEnd = h.TableAt + uint64_t(kSectionHeaderSize) * count;
  h.SectionAlignment = file.U32(h.OptionalAt + OptionalField::SectionAlignment, "SectionAlignment");
  h.FileAlignment = file.U32(h.OptionalAt + OptionalField::FileAlignment, "FileAlignment");
  h.SizeOfImage = file.U32(h.OptionalAt + OptionalField::SizeOfImage, "SizeOfImage");
  h.SizeOfHeaders = file.U32(h.OptionalAt + OptionalField::SizeOfHeaders, "SizeOfHeaders");
  h.EntryPoint = file.U32(h.OptionalAt + OptionalField::AddressOfEntryPoint, "AddressOfEntryPoint");
  // Both values are rounding units for the layout computed later, so zero cannot be accepted.
  if (h.FileAlignment == 0 || h.SectionAlignment == 0)
    throw EPEException("The image's FileAlignment or SectionAlignment is 0");
  const uint32_t stored = file.U32(h.OptionalAt + form.NumberOfRvaAndSizes, "NumberOfRvaAndSizes");
  // The count is limited to the entries that SizeOfOptionalHeader leaves room for: (240 - 112) / 8
  // = 16 for a full PE32+ header. The first test keeps the unsigned subtraction from wrapping when
  // the header ends before its directories.
  h.DirectoryCount = optionalSize < form.DataDirectories ? 0 : std::min(stored, (optionalSize - form.DataDirectories) / 8);
  for (int32_t d = 0; d < int32_t(h.DirectoryCount); ++d)
    h.Directories.emplace_back(file.U32(h.DirectoryAt(d), "data directory"), file.U32(h.DirectoryAt(d) + 4, "data directory"));
  for (uint32_t i = 0; i < count; ++i) h.Sections.push_back(file.Read<ImageSectionHeader>(h.SectionAt(i), "section header"));
  return h;
}

class Planner {
public:
  // The initializers depend on the order in which the members are declared: h_ is read through
  // file_, so file_ must come first.
  Planner(const TPEResourceModule& module, uint32_t treeSize, const ResourceUpdateOptions& options)
      : module_(module),
        file_(module.FileBytes(), module.FileSize(), "image file"),
        h_(ReadHeaders(file_, module.OptionalForm())),
        treeSize_(treeSize),
        options_(options) {
    dataEnd_ = FileDataEnd(h_.Sections, h_.SizeOfHeaders);
    sourceEnd_ = file_.Size();
    if (options.RemoveCertificate) {
      // For certificates the directory holds a file offset, so it is compared with file positions
      // directly. The table must end exactly at the end of the file and start no earlier than the
      // end of the sections' data. An absent table reads as offset 0 and size 0 and is refused as
      // well.
      const uint64_t at = h_.Rva(kCertificateDirectory), size = h_.Size(kCertificateDirectory);
      if (at + size != file_.Size() || at < dataEnd_)
        throw EPEException("The certificate table at " + Hex(at) + " does not end the file, so it cannot be removed");
      // From here on the source ends where the certificate table began, which leaves the table out
      // of the output and of the overlay's length.
      sourceEnd_ = at;
    }
    ReadDebugRecords();
  }

  // Tries the placements from least to most disturbing and returns the first that works. A failure
  // in Grown leaves its reason in refusal, which NewSection appends to its own, so the final
  // exception tells why both failed.
  ResourceUpdatePlan Plan() {
    const uint32_t rva = h_.Rva(kResourceDirectory);
    const int32_t holder = rva != 0 ? SectionHolding(h_.Sections, rva) : -1;
    // A resource directory whose address lies in no section counts as no tree here; with entries
    // to write, such an image goes straight to NewSection.
    if (holder < 0 && module_.Entries.empty()) return Unchanged();
    if (h_.DirectoryCount <= uint32_t(kResourceDirectory))
      throw EPEException("The image has " + std::to_string(h_.DirectoryCount) +
                         " data directories, too few for a resource table");
    std::string refusal;
    if (holder >= 0) {
      // A tree the reader could not take apart has entries the module does not hold.
      if (module_.ResourceTreeEnd == 0)
        throw EPEException("The resource tree at " + Hex(rva) + " was not read, so it cannot be rewritten");
      section_ = size_t(holder);
      // Stays empty when no raw data backs the tree's address, which Grown later takes as a reason
      // to refuse.
      if (const auto run = FileRunAt(h_.Sections, rva)) oldRoot_ = run->Offset;
      // Must run before InPlace and Grown, as both decide by the foreign_ and treeEnd_ it
      // computes.
      FindForeign(rva);
      if (auto plan = InPlace(rva)) return *plan;
      if (auto plan = Grown(rva, refusal)) return *plan;
    }
    if (auto plan = NewSection(refusal)) return *plan;
    throw EPEException(refusal);
  }

private:
  // No tree before and none after: the file as it was, with its checksum brought up to date.
  ResourceUpdatePlan Unchanged() {
    ResourceUpdatePlan plan = Base();
    // An empty range at the end of the source: no byte is replaced, and the patches from Base are
    // the whole change.
    plan.SpliceStart = plan.SpliceEnd = sourceEnd_;
    return plan;
  }

  // The part common to the placements. It copies oldRoot_ and sourceEnd_, so it must be called
  // after those are settled.
  ResourceUpdatePlan Base() const {
    ResourceUpdatePlan plan;
    plan.HeadersEnd = h_.TableEnd;
    plan.OldRoot = oldRoot_;
    plan.SourceEnd = sourceEnd_;
    plan.ChecksumOffset = h_.OptionalAt + OptionalField::CheckSum;
    // The checksum field starts out as zero, and its offset travels in the plan. Patches are keyed
    // by offset, so a later assignment to the same key replaces an earlier one.
    plan.Patches[plan.ChecksumOffset] = Bytes32(0);
    if (options_.RemoveCertificate || options_.ClearCertificateEntry) {
      plan.Patches[h_.DirectoryAt(kCertificateDirectory)] = Bytes32(0);
      plan.Patches[h_.DirectoryAt(kCertificateDirectory) + 4] = Bytes32(0);
    }
    return plan;
  }

  static std::vector<uint8_t> Bytes32(uint32_t value) {
    std::vector<uint8_t> bytes;
    AppendU32(bytes, value);
    return bytes;
  }
  static std::vector<uint8_t> Bytes16(uint16_t value) {
    std::vector<uint8_t> bytes;
    AppendU16(bytes, value);
    return bytes;
  }

  // Valid only once Plan has set section_ from a holder; without one, section_ is still 0 and
  // names an unrelated section.
  const ImageSectionHeader& S() const { return h_.Sections[section_]; }

  // Where the section after the resource section starts in memory; none when it is the last.
  std::optional<uint64_t> NextVirtualAddress() const {
    // The whole table is scanned, so the result does not depend on the sections being sorted by
    // address. The starting value kMax32 + 1 is above any 32-bit address.
    std::optional<uint64_t> next;
    for (size_t i = 0; i < h_.Sections.size(); ++i)
      if (i != section_ && h_.Sections[i].VirtualAddress > S().VirtualAddress)
        next = std::min<uint64_t>(next.value_or(kMax32 + 1), h_.Sections[i].VirtualAddress);
    return next;
  }

  // The first address at or after the tree's start that holds something else: another
  // directory's data, the entry point, or bytes of the section that the tree does not reach.
  void FindForeign(uint32_t rva) {
    const ImageSectionHeader& s = S();
    // The larger of the mapped and the raw size is used, so that bytes stored beyond VirtualSize
    // are also examined.
    const uint64_t start = s.VirtualAddress, end = start + std::max(MappedSize(s), s.SizeOfRawData);
    foreign_ = end;
    auto claim = [&](uint64_t from, uint64_t length) {
      // A length of 0 still claims one byte, since something points at that address. Ranges
      // outside the section or wholly before the tree do not count. A range that begins before the
      // tree and reaches into it yields the tree's own start: for a tree at 0x3100, a claim on
      // 0x3080..0x3180 sets foreign_ to 0x3100, which leaves no room in place.
      const uint64_t to = from + std::max<uint64_t>(length, 1);
      if (to <= start || from >= end || to <= rva) return;
      foreign_ = std::min(foreign_, std::max<uint64_t>(from, rva));
    };
    // The certificate entry is skipped because it holds a file offset, which would be misread as
    // an address.
    for (int32_t d = 0; d < int32_t(h_.DirectoryCount); ++d)
      if (d != kResourceDirectory && d != kCertificateDirectory && h_.Rva(d) != 0) claim(h_.Rva(d), h_.Size(d));
    if (h_.EntryPoint != 0) claim(h_.EntryPoint, 1);
    for (const DebugRecord& r : debug_)
      if (r.Address != 0) claim(r.Address, r.Size);

    // The old tree ends at the farther of what the reader reached and what the directory entry
    // declares, kept within the section. Taking the larger avoids treating the tree's own bytes as
    // foreign.
    const uint64_t treeEnd = std::clamp<uint64_t>(std::max<uint64_t>(module_.ResourceTreeEnd, uint64_t(rva) + h_.Size(kResourceDirectory)), rva, end);
    treeEnd_ = treeEnd;
    const uint64_t rawEnd = start + RawHeld(s);
    if (treeEnd < rawEnd) {
      const uint8_t* bytes = file_.Span(s.PointerToRawData + (treeEnd - start), rawEnd - treeEnd, "resource section");
      // Zeros after the tree are taken as padding that a larger tree may use; the first other byte
      // ends the room. If the tree ends at 0x3500 and that byte is at 0x3540, there are 0x40 bytes
      // to spare.
      const uint8_t* other = std::find_if(bytes, bytes + (rawEnd - treeEnd), [](uint8_t b) { return b != 0; });
      if (other != bytes + (rawEnd - treeEnd)) foreign_ = std::min<uint64_t>(foreign_, treeEnd + (other - bytes));
    }
  }

  // Raw data that also serves as the headers or as another section's is not the tree's to rewrite.
  bool SharesFileBytes(const ImageSectionHeader& s) const {
    // Ranges are half-open, so a section that starts exactly where this one ends shares nothing
    // with it.
    const uint64_t start = s.PointerToRawData, end = start + RawHeld(s);
    if (start < std::max<uint64_t>(h_.TableEnd, h_.SizeOfHeaders)) return true;
    for (size_t i = 0; i < h_.Sections.size(); ++i) {
      const ImageSectionHeader& o = h_.Sections[i];
      if (i == section_ || o.SizeOfRawData == 0) continue;
      if (o.PointerToRawData < end && uint64_t(o.PointerToRawData) + o.SizeOfRawData > start) return true;
    }
    return false;
  }

  // The PE format allows file alignments that are powers of two up to 64 KiB; a larger one would
  // pad the file with up to gigabytes of zeros.
  bool SoundFileAlignment(std::string& refusal) const {
    const uint32_t a = h_.FileAlignment;
    // A power of two has no bit in common with its predecessor: 0x200 & 0x1FF is 0, but 0x300 &
    // 0x2FF is 0x200. Zero would pass as well, but ReadHeaders has refused it already.
    if ((a & (a - 1)) == 0 && a <= 0x10000) return true;
    refusal = "The image's FileAlignment " + Hex(a) + " is not a power of two up to 0x10000";
    return false;
  }

  // Raw data that the file does not hold is none to write into.
  uint64_t RawHeld(const ImageSectionHeader& s) const {
    // The inner minimum keeps the subtraction from wrapping when the pointer lies past the end of
    // the file; the result is then 0. In a file of 0x1000 bytes, raw data of 0x400 at 0xE00 counts
    // as 0x200.
    return std::min<uint64_t>(s.SizeOfRawData, file_.Size() - std::min<uint64_t>(file_.Size(), s.PointerToRawData));
  }

  // Succeeds when the new tree ends before the first foreign byte and within raw data the file
  // really holds. It sets no refusal, as Grown is tried next and gives the reason that matters.
  std::optional<ResourceUpdatePlan> InPlace(uint32_t rva) {
    const ImageSectionHeader& s = S();
    const uint64_t rawEnd = uint64_t(s.VirtualAddress) + RawHeld(s);
    const uint64_t treeEnd = uint64_t(rva) + treeSize_;
    if (treeEnd > std::min(foreign_, rawEnd) || SharesFileBytes(s)) return std::nullopt;
    const uint64_t mappedEnd = uint64_t(s.VirtualAddress) + MappedSize(s);
    const std::optional<uint64_t> next = NextVirtualAddress();
    // Raw data may be longer than the gap to the next section in memory, so fitting in the file
    // does not prove that the tree fits in memory.
    if (next && treeEnd > *next) return std::nullopt;

    ResourceUpdatePlan plan = Base();
    plan.Placement = TreePlacement::InPlace;
    plan.TreeRva = rva;
    // The old tree's bytes past the new one are the edit's own: they go to zero.
    const uint64_t clearEnd = std::max(treeEnd, std::min({treeEnd_, foreign_, rawEnd}));
    // The replacement is exactly as long as the range it replaces, so nothing after it moves. With
    // the tree at 0x3000, an old end of 0x3500 and a new end of 0x3300, both lengths are 0x500 and
    // the last 0x200 bytes are cleared.
    plan.SpliceStart = s.PointerToRawData + (rva - s.VirtualAddress);
    plan.SpliceEnd = plan.SpliceStart + (clearEnd - rva);
    plan.ReplacementLength = clearEnd - rva;
    // The tree fits the raw data but may pass the mapped size, in which case VirtualSize (at +8 in
    // the section header) must grow for the loader to map it. A VirtualSize of 0 is left alone, as
    // the raw size then counts as the mapped size.
    if (s.VirtualSize != 0 && treeEnd > mappedEnd) {
      plan.Patches[h_.SectionAt(section_) + 8] = Bytes32(uint32_t(treeEnd - s.VirtualAddress));
      PatchSizeOfImage(plan, AlignUp(treeEnd, h_.SectionAlignment));
    }
    PatchResourceDirectory(plan, rva);
    return plan;
  }

  // The resource section grows at its end; what lies after it in the file, and in memory, moves.
  std::optional<ResourceUpdatePlan> Grown(uint32_t rva, std::string& refusal) {
    const ImageSectionHeader& s = S();
    const uint64_t sectionEnd = uint64_t(s.VirtualAddress) + std::max(MappedSize(s), s.SizeOfRawData);
    // Growing replaces everything from the tree's start to the end of the raw data, so any foreign
    // byte in that stretch would be lost.
    if (foreign_ < sectionEnd) {
      refusal = "Data of the image lies in the resource section \"" + NameOf(s) + "\" after its tree, at " +
                Hex(foreign_);
      return std::nullopt;
    }
    const uint64_t rawStart = s.PointerToRawData, rawEnd = rawStart + s.SizeOfRawData;
    if (!SoundFileAlignment(refusal)) return std::nullopt;
    // A section without raw data tells nothing about where its bytes would go in the file.
    if (s.SizeOfRawData == 0) {
      refusal = "The resource section \"" + NameOf(s) + "\" has no raw data to grow";
      return std::nullopt;
    }
    if (RawHeld(s) != s.SizeOfRawData) {
      refusal = "The resource section's raw data at " + Hex(rawStart) + " extends beyond the end of the file";
      return std::nullopt;
    }
    if (SharesFileBytes(s)) {
      refusal = "The resource section \"" + NameOf(s) + "\" shares its file bytes with the headers or another section";
      return std::nullopt;
    }
    // Growing there would write the zeros before it into the file, up to gigabytes of them.
    if (!oldRoot_) {
      refusal = "The resource tree at " + Hex(rva) + " lies past the raw data of section \"" + NameOf(s) +
                "\", in the zeros the loader maps";
      return std::nullopt;
    }

    // Worked case: a section at 0x3000 with raw size 0x1000, the tree at its start, a new tree of
    // 0x1234 bytes and a FileAlignment of 0x200. newRaw becomes 0x1400 and fileDelta 0x400. The
    // maximum keeps the section from shrinking when the new tree is smaller.
    const uint64_t treeOffset = rva - s.VirtualAddress;
    const uint64_t newRaw = std::max<uint64_t>(s.SizeOfRawData, AlignUp(treeOffset + treeSize_, h_.FileAlignment));
    const uint64_t fileDelta = newRaw - s.SizeOfRawData;
    const uint64_t newVirtualSize = s.VirtualSize == 0 ? 0 : std::max<uint64_t>(s.VirtualSize, treeOffset + treeSize_);
    const uint64_t newMapped = newVirtualSize != 0 ? newVirtualSize : newRaw;
    // In the same case the section now ends at 0x4234, rounded up to 0x5000 for a SectionAlignment
    // of 0x1000. If the next section starts at 0x4000, memoryDelta is 0x1000. The sections behind
    // move by this one amount, which keeps their distances and their alignment.
    uint64_t memoryDelta = 0;
    if (const auto next = NextVirtualAddress(); next) {
      const uint64_t needed = AlignUp(uint64_t(s.VirtualAddress) + newMapped, h_.SectionAlignment);
      if (needed > *next) memoryDelta = AlignUp(needed - *next, h_.SectionAlignment);
    }

    ResourceUpdatePlan plan = Base();
    plan.TreeRva = rva;
    // The replaced range runs from the tree to the old end of the raw data, and the replacement
    // from the same start to the new end. In the worked case 0x1000 bytes give way to 0x1400, the
    // difference being fileDelta.
    plan.SpliceStart = rawStart + std::min<uint64_t>(treeOffset, s.SizeOfRawData);
    plan.SpliceEnd = rawEnd;
    plan.TreeLead = treeOffset - std::min<uint64_t>(treeOffset, s.SizeOfRawData);
    plan.ReplacementLength = rawStart + newRaw - plan.SpliceStart;

    // Moved means that another section changes its address or its file offset. Shifting just the
    // overlay still counts as Grown, though KeepLayout refuses that too.
    bool othersMove = memoryDelta != 0;
    for (const ImageSectionHeader& o : h_.Sections)
      if (o.SizeOfRawData != 0 && o.PointerToRawData >= rawEnd && fileDelta != 0) othersMove = true;
    plan.Placement = othersMove ? TreePlacement::Moved : TreePlacement::Grown;
    // A shift in the file needs no such check, since MoveInFile can patch the header fields that
    // hold file offsets. A shift in memory can break references that no header lists.
    if (memoryDelta != 0 && !CanMoveAfter(memoryDelta, refusal)) return std::nullopt;
    if (options_.KeepLayout && (othersMove || (fileDelta != 0 && sourceEnd_ > rawEnd))) {
      refusal = "--keep-layout: the resource section \"" + NameOf(s) + "\" would grow by " + Hex(fileDelta) +
                " bytes and move what follows it";
      return std::nullopt;
    }
    // Checked before the patches below are built, because they narrow these sums to 32 bits.
    if (uint64_t(s.VirtualAddress) + newMapped + memoryDelta > kMax32 || plan.OutputLength() > kMax32) {
      refusal = "The image would exceed 4 GiB";
      return std::nullopt;
    }

    const uint64_t at = h_.SectionAt(section_);
    if (newVirtualSize != s.VirtualSize) plan.Patches[at + 8] = Bytes32(uint32_t(newVirtualSize));
    plan.Patches[at + 16] = Bytes32(uint32_t(newRaw));
    if (s.Characteristics & SectionFlag::InitializedData) PatchInitializedData(plan, fileDelta);
    MoveInMemory(plan, memoryDelta);
    MoveInFile(plan, fileDelta);
    // Two cases meet here: when later sections move, the image grows by memoryDelta; when this
    // section is the last, memoryDelta is 0 and its own new end decides.
    PatchSizeOfImage(plan, std::max<uint64_t>(uint64_t(h_.SizeOfImage) + memoryDelta,
                                              AlignUp(uint64_t(s.VirtualAddress) + newMapped, h_.SectionAlignment)));
    PatchResourceDirectory(plan, rva);
    return plan;
  }

  // A new section after the last one, its header in free room after the section table.
  std::optional<ResourceUpdatePlan> NewSection(std::string& refusal) {
    // Keeps the reason Grown gave, before refusal is overwritten; it is empty when the image had
    // no tree to grow.
    const std::string why = refusal.empty() ? "" : " (" + refusal + ")";
    if (std::string bad; !SoundFileAlignment(bad)) {
      refusal = bad + why;
      return std::nullopt;
    }
    // Raw data claimed past the end of the file leaves no end of the data to put a section after.
    if (dataEnd_ > file_.Size()) {
      refusal = "A section's raw data reaches " + Hex(dataEnd_) + ", past the end of the file (" + Hex(file_.Size()) +
                " bytes)" + why;
      return std::nullopt;
    }
    // memoryEnd starts at SizeOfImage, so the new section lies past the declared image even if the
    // sections end earlier.
    uint64_t firstData = file_.Size(), firstAddress = kMax32 + 1, memoryEnd = h_.SizeOfImage;
    bool hasRsrc = false;
    for (const ImageSectionHeader& o : h_.Sections) {
      if (o.SizeOfRawData != 0) firstData = std::min<uint64_t>(firstData, o.PointerToRawData);
      firstAddress = std::min<uint64_t>(firstAddress, o.VirtualAddress);
      // An empty section still holds its address: the new one must not start there too.
      memoryEnd = std::max<uint64_t>(memoryEnd, uint64_t(o.VirtualAddress) + std::max<uint32_t>(MappedSize(o), 1));
      hasRsrc |= NameOf(o) == ".rsrc";
    }
    // The new header needs 40 bytes, and SizeOfHeaders must cover it. With the table ending at
    // 0x200 and a FileAlignment of 0x200, headerEnd is 0x228 and sizeOfHeaders 0x400; that works
    // if the first raw data and the first section address are both at 0x400 or later.
    const uint64_t headerEnd = h_.TableEnd + kSectionHeaderSize;
    const uint64_t sizeOfHeaders = std::max<uint64_t>(h_.SizeOfHeaders, AlignUp(headerEnd, h_.FileAlignment));
    bool room = headerEnd <= firstData && headerEnd <= firstAddress && sizeOfHeaders <= firstData &&
                sizeOfHeaders <= firstAddress && h_.Sections.size() < 0xFFFF && file_.Holds(h_.TableEnd, kSectionHeaderSize);
    if (room) {
      const uint8_t* free = file_.Span(h_.TableEnd, kSectionHeaderSize, "section table");
      // Bytes that are not zero may be data kept behind the table, so they are not overwritten.
      // Zeros are not proof enough either: a directory may point at them. The headers are mapped
      // from address 0, so an RVA there can be compared with a file offset.
      room = std::all_of(free, free + kSectionHeaderSize, [](uint8_t b) { return b == 0; });
      for (int32_t d = 0; room && d < int32_t(h_.DirectoryCount); ++d)
        if (d != kCertificateDirectory && h_.Rva(d) != 0 && h_.Rva(d) < headerEnd &&
            uint64_t(h_.Rva(d)) + std::max<uint32_t>(h_.Size(d), 1) > h_.TableEnd)
          room = false;
    }
    if (!room) {
      refusal = "The image has no room for another section header after its section table (at " + Hex(h_.TableEnd) +
                ")" + why;
      return std::nullopt;
    }

    const uint64_t address = AlignUp(memoryEnd, h_.SectionAlignment);
    const uint64_t pointer = AlignUp(dataEnd_, h_.FileAlignment);
    const uint64_t raw = AlignUp(treeSize_, h_.FileAlignment);
    ResourceUpdatePlan plan = Base();
    plan.Placement = TreePlacement::NewSection;
    plan.TreeRva = uint32_t(address);
    // Nothing is replaced; the new bytes are inserted at the end of the sections' data. TreeLead
    // is the padding up to the aligned raw pointer. With data ending at 0x1810, a FileAlignment of
    // 0x200 and a tree of 0x1234 bytes, pointer is 0x1A00, the lead 0x1F0, raw 0x1400 and the
    // replacement 0x15F0.
    plan.SpliceStart = plan.SpliceEnd = std::min(dataEnd_, sourceEnd_);
    plan.TreeLead = pointer - plan.SpliceStart;
    plan.ReplacementLength = plan.TreeLead + raw;
    if (address + treeSize_ > kMax32 || plan.OutputLength() > kMax32) {
      refusal = "The image would exceed 4 GiB" + why;
      return std::nullopt;
    }
    // Since the replaced range is empty, what follows moves by the whole replacement, the lead
    // included.
    const uint64_t fileDelta = plan.ReplacementLength;
    if (options_.KeepLayout && sourceEnd_ > dataEnd_) {
      refusal = "--keep-layout: a new resource section would move the " + std::to_string(sourceEnd_ - dataEnd_) +
                " bytes after the sections' data" + why;
      return std::nullopt;
    }

    ImageSectionHeader header{};
    // The old section stays in the table, so a second name avoids two sections called ".rsrc". The
    // rest of the 8 bytes is zero from the initializer.
    std::memcpy(header.Name, hasRsrc ? ".rsrc2" : ".rsrc", hasRsrc ? 6 : 5);
    header.VirtualSize = treeSize_;
    header.VirtualAddress = uint32_t(address);
    header.SizeOfRawData = uint32_t(raw);
    header.PointerToRawData = uint32_t(pointer);
    header.Characteristics = SectionFlag::InitializedData | SectionFlag::Read;
    std::vector<uint8_t> record(kSectionHeaderSize);
    std::memcpy(record.data(), &header, kSectionHeaderSize);
    // This patch fills the 40 bytes found free above. The section count must rise with it, or the
    // loader would not see the new header.
    plan.Patches[h_.TableEnd] = record;
    plan.Patches[h_.FileHeaderAt + 2] = Bytes16(uint16_t(h_.Sections.size() + 1));
    if (sizeOfHeaders != h_.SizeOfHeaders)
      plan.Patches[h_.OptionalAt + OptionalField::SizeOfHeaders] = Bytes32(uint32_t(sizeOfHeaders));
    PatchInitializedData(plan, raw);
    // No existing section follows the insertion point, so this matters for the symbol table, the
    // certificate table, debug data and the overlay.
    MoveInFile(plan, fileDelta);
    PatchSizeOfImage(plan, AlignUp(address + treeSize_, h_.SectionAlignment));
    PatchResourceDirectory(plan, uint32_t(address));
    return plan;
  }

  // Only discardable sections that no base relocation patches may move in memory (code reaches
  // the others by addresses that cannot be followed), and none that holds the entry point.
  bool CanMoveAfter(uint64_t memoryDelta, std::string& refusal) {
    const uint32_t base = S().VirtualAddress;
    // The section with the relocation table is exempt from the tests after the entry point check:
    // it is found through its data directory, which MoveInMemory updates.
    const int32_t relocations = h_.Rva(kBaseRelocationDirectory) != 0
                                    ? SectionHolding(h_.Sections, h_.Rva(kBaseRelocationDirectory))
                                    : -1;
    std::optional<std::vector<bool>> targeted;
    for (size_t i = 0; i < h_.Sections.size(); ++i) {
      const ImageSectionHeader& o = h_.Sections[i];
      if (i == section_ || o.VirtualAddress <= base) continue;
      const std::string what = "Section \"" + NameOf(o) + "\" would have to move from virtual address " +
                               Hex(o.VirtualAddress) + " to " + Hex(o.VirtualAddress + memoryDelta);
      if (h_.EntryPoint != 0 && HoldsRva(o, h_.EntryPoint)) {
        refusal = what + ", and it holds the entry point";
        return false;
      }
      if (int32_t(i) == relocations) continue;
      if ((o.Characteristics & SectionFlag::Discardable) == 0) {
        refusal = what + ", and what refers to it cannot follow";
        return false;
      }
      // The relocation table is read at most once, and not at all unless a discardable section
      // would have to move.
      if (!targeted) {
        targeted.emplace();
        if (!ReadRelocationTargets(*targeted, refusal)) return false;
      }
      // Relocation blocks name the places they patch by address, and the plan does not rewrite
      // them, so a moved target would leave them pointing at the old place.
      if ((*targeted)[i]) {
        refusal = what + ", and base relocations patch it";
        return false;
      }
    }
    // An address in no section must not end up inside one that moved there.
    for (int32_t d = 0; d < int32_t(h_.DirectoryCount); ++d) {
      // Such an address stays as it is while sections shift around it. If a section of 0x800 bytes
      // moves from 0x4000 to 0x5000, a directory at 0x5200 that lay in no section would suddenly
      // point into it.
      const uint32_t rva = h_.Rva(d);
      if (d == kCertificateDirectory || rva == 0 || SectionHolding(h_.Sections, rva) >= 0) continue;
      for (const ImageSectionHeader& o : h_.Sections)
        if (o.VirtualAddress > base && rva >= o.VirtualAddress + memoryDelta &&
            rva < uint64_t(o.VirtualAddress) + memoryDelta + MappedSize(o)) {
          refusal = "Data directory " + std::to_string(d) + " at " + Hex(rva) + " would point into section \"" +
                    NameOf(o) + "\" once it moves";
          return false;
        }
    }
    return true;
  }

  // Sets one flag per section that holds an address patched by a base relocation. Returns false
  // with a reason when the table cannot be read whole, because a partial answer could permit a
  // move that breaks the image. Without a table nothing is flagged.
  bool ReadRelocationTargets(std::vector<bool>& targeted, std::string& refusal) {
    targeted.assign(h_.Sections.size(), false);
    const uint32_t rva = h_.Rva(kBaseRelocationDirectory), size = h_.Size(kBaseRelocationDirectory);
    if (rva == 0 || size == 0) return true;
    const int32_t holder = SectionHolding(h_.Sections, rva);
    const std::optional<FileRun> run = FileRunAt(h_.Sections, rva);
    if (!run || size > run->Length || !file_.Holds(run->Offset, size)) {
      refusal = "Base relocations at " + Hex(rva) + " (" + Hex(size) + " bytes) extend beyond " +
                (holder < 0 ? std::string("every section") : "section \"" + NameOf(h_.Sections[holder]) + "\"") +
                ", so the sections after the resource section cannot move";
      return false;
    }
    const ImageBytes table(file_.Span(run->Offset, size, "base relocations"), size, "base relocation table");
    uint64_t offset = 0;
    while (offset + 8 <= size) {
      const uint32_t page = table.U32(offset, "base relocation block");
      const uint32_t blockSize = table.U32(offset + 4, "base relocation block");
      // The size includes the block's 8-byte header. Refusing smaller values also guarantees that
      // the loop advances; a size of 0 would repeat the same block without end.
      if (blockSize < 8 || offset + blockSize > size) {
        refusal = "Base relocation block at " + Hex(rva + offset) + " has a size of " + Hex(blockSize) +
                  ", which does not fit the relocation table";
        return false;
      }
      // Each 16-bit item has its type in the top 4 bits and an offset into the page in the low 12.
      // Item 0xA123 in the block for page 0x4000 has type 10 and patches address 0x4123.
      for (uint64_t e = offset + 8; e + 2 <= offset + blockSize; e += 2) {
        const uint16_t item = table.U16(e, "base relocation");
        if ((item >> 12) == 0) continue;  // padding
        const int32_t target = SectionHolding(h_.Sections, uint64_t(page) + (item & 0xFFF));
        if (target >= 0) targeted[size_t(target)] = true;
      }
      offset += blockSize;
    }
    return true;
  }

  struct DebugRecord {
    uint64_t At;  // the record's offset in the file
    // Address is where the data lies in memory and Pointer where it lies in the file. They are
    // updated separately, by MoveInMemory and MoveInFile, and 0 in either means there is nothing
    // to update.
    uint32_t Size, Address, Pointer;
  };

  // A debug directory that lies in no section's data is left alone: the loader never reads it.
  void ReadDebugRecords() {
    const uint32_t rva = h_.Rva(kDebugDirectory), size = h_.Size(kDebugDirectory);
    if (rva == 0) return;
    const std::optional<FileRun> run = FileRunAt(h_.Sections, rva);
    if (!run) return;
    const uint64_t at = run->Offset;
    // Reads whole records of 28 bytes: a directory of 84 bytes gives three, and an incomplete one
    // at the end is ignored. The loop also stops at the end of the file, whatever size the
    // directory claims.
    for (uint64_t r = at; r + kDebugRecordSize <= at + size && file_.Holds(r, kDebugRecordSize); r += kDebugRecordSize)
      debug_.push_back({r, file_.U32(r + 16, "debug record"), file_.U32(r + 20, "debug record"),
                        file_.U32(r + 24, "debug record")});
  }

  void MoveInMemory(ResourceUpdatePlan& plan, uint64_t delta) {
    if (delta == 0) return;
    const uint32_t base = S().VirtualAddress;
    // Membership is tested against the headers as read, which stay constant, so the order in which
    // the patches are made does not matter.
    auto moved = [&](uint64_t rva) {
      for (const ImageSectionHeader& o : h_.Sections)
        if (o.VirtualAddress > base && HoldsRva(o, rva)) return true;
      return false;
    };
    for (size_t i = 0; i < h_.Sections.size(); ++i)
      if (i != section_ && h_.Sections[i].VirtualAddress > base)
        plan.Patches[h_.SectionAt(i) + 12] = Bytes32(uint32_t(h_.Sections[i].VirtualAddress + delta));
    for (int32_t d = 0; d < int32_t(h_.DirectoryCount); ++d)
      if (d != kCertificateDirectory && h_.Rva(d) != 0 && moved(h_.Rva(d)))
        plan.Patches[h_.DirectoryAt(d)] = Bytes32(uint32_t(h_.Rva(d) + delta));
    for (const DebugRecord& r : debug_)
      if (r.Address != 0 && moved(r.Address)) plan.Patches[r.At + 20] = Bytes32(uint32_t(r.Address + delta));
  }

  // Every file offset at or after the replaced range moves by `delta`: sections, the symbol
  // table, the certificate table and debug data; and so does the overlay.
  void MoveInFile(ResourceUpdatePlan& plan, uint64_t delta) {
    // The caller must have set SpliceEnd already. An offset of 0 means that the field names
    // nothing and must stay 0, even when the range would include it.
    const uint64_t from = plan.SpliceEnd;
    auto follows = [&](uint64_t offset) { return offset >= from && offset != 0; };
    // Recorded before the early return, so the result reports the unreferenced overlay even when
    // nothing shifts.
    if (sourceEnd_ > dataEnd_ && dataEnd_ >= from) {
      plan.OverlayShift = int64_t(delta);
      plan.UnreferencedOverlay = UnreferencedOverlay();
    }
    if (delta == 0) return;
    for (size_t i = 0; i < h_.Sections.size(); ++i) {
      const ImageSectionHeader& o = h_.Sections[i];
      if (i != section_ && o.SizeOfRawData != 0 && follows(o.PointerToRawData))
        plan.Patches[h_.SectionAt(i) + 20] = Bytes32(uint32_t(o.PointerToRawData + delta));
    }
    if (follows(h_.PointerToSymbolTable))
      plan.Patches[h_.FileHeaderAt + 8] = Bytes32(uint32_t(h_.PointerToSymbolTable + delta));
    // When the entry is being removed or cleared, Base has already set it to zero; a patch here
    // would replace that zero under the same key.
    if (!options_.RemoveCertificate && !options_.ClearCertificateEntry && follows(h_.Rva(kCertificateDirectory)))
      plan.Patches[h_.DirectoryAt(kCertificateDirectory)] = Bytes32(uint32_t(h_.Rva(kCertificateDirectory) + delta));
    for (const DebugRecord& r : debug_)
      if (follows(r.Pointer)) plan.Patches[r.At + 24] = Bytes32(uint32_t(r.Pointer + delta));
  }

  // The overlay less the symbol table and certificate table, which the headers point at.
  uint64_t UnreferencedOverlay() const {
    uint64_t length = sourceEnd_ - dataEnd_;
    // Subtracts just the part of the range that lies inside the overlay. The inner minimum keeps
    // length from wrapping if the symbol table and the certificate table overlap.
    auto less = [&](uint64_t from, uint64_t size) {
      const uint64_t a = std::max(from, dataEnd_), b = std::min(from + size, sourceEnd_);
      if (b > a) length -= std::min(length, b - a);
    };
    if (h_.PointerToSymbolTable != 0) {
      // A COFF symbol takes 18 bytes, and the string table follows directly, beginning with a
      // 4-byte size that counts itself. Ten symbols and a string table of 64 bytes come to 244.
      uint64_t size = 18ull * h_.NumberOfSymbols;
      const uint64_t strings = uint64_t(h_.PointerToSymbolTable) + size;
      if (file_.Holds(strings, 4)) size += file_.U32(strings, "COFF string table size");
      less(h_.PointerToSymbolTable, size);
    }
    if (!options_.RemoveCertificate && !options_.ClearCertificateEntry && h_.Rva(kCertificateDirectory) != 0)
      less(h_.Rva(kCertificateDirectory), h_.Size(kCertificateDirectory));
    return length;
  }

  void PatchResourceDirectory(ResourceUpdatePlan& plan, uint32_t rva) const {
    plan.Patches[h_.DirectoryAt(kResourceDirectory)] = Bytes32(rva);
    plan.Patches[h_.DirectoryAt(kResourceDirectory) + 4] = Bytes32(treeSize_);
  }

  void PatchSizeOfImage(ResourceUpdatePlan& plan, uint64_t atLeast) const {
    // SizeOfImage is raised when needed but not lowered, so a smaller tree leaves the declared
    // image size as it was.
    if (atLeast > h_.SizeOfImage)
      plan.Patches[h_.OptionalAt + OptionalField::SizeOfImage] = Bytes32(uint32_t(atLeast));
  }

  void PatchInitializedData(ResourceUpdatePlan& plan, uint64_t growth) const {
    if (growth == 0) return;
    const uint64_t at = h_.OptionalAt + OptionalField::SizeOfInitializedData;
    // The growth is added to the value in the file read, so the field keeps whatever it counted
    // before and changes by this section's share.
    plan.Patches[at] = Bytes32(uint32_t(file_.U32(at, "SizeOfInitializedData") + growth));
  }

  const TPEResourceModule& module_;
  const ImageBytes file_;
  const FileHeaders h_;
  const uint32_t treeSize_;
  const ResourceUpdateOptions options_;
  // These two are file offsets, while foreign_ and treeEnd_ below are addresses in memory; the two
  // kinds must not be compared without converting through the section.
  uint64_t dataEnd_ = 0, sourceEnd_ = 0;
  size_t section_ = 0;
  uint64_t foreign_ = 0, treeEnd_ = 0;
  std::vector<DebugRecord> debug_;
  std::optional<uint64_t> oldRoot_;
};

}  // namespace

ResourceUpdatePlan PlanResourceUpdate(const TPEResourceModule& module, uint32_t treeSize,
                                      const ResourceUpdateOptions& options) {
  if (module.FileBytes() == nullptr) throw EPEException("The module keeps no bytes of the file it was read from");
  ResourceUpdatePlan plan = Planner(module, treeSize, options).Plan();
  // Every choice keeps to the file's bounds; a plan that does not is a fault, not an image's.
  bool patchReplaced = plan.SpliceStart < plan.HeadersEnd;
  // Patch offsets refer to the file as read, so a patch that touches the replaced range would have
  // no definite place in the output. An insertion point, where SpliceStart equals SpliceEnd, is
  // caught as well if it falls inside a patch, but one at a patch's edge is accepted.
  for (const auto& [offset, bytes] : plan.Patches)
    patchReplaced |= offset < plan.SpliceEnd && offset + bytes.size() > plan.SpliceStart;
  if (patchReplaced || plan.SpliceStart > plan.SpliceEnd || plan.SpliceEnd > plan.SourceEnd ||
      plan.SourceEnd > module.FileSize())
    throw EPEException("The edit's layout does not fit the file (" + Hex(plan.SpliceStart) + ".." + Hex(plan.SpliceEnd) +
                       " of " + Hex(plan.SourceEnd) + " bytes)");
  return plan;
}
