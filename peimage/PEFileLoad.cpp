// Loading a PE32 or PE32+ image: the file into one block, the block taken apart into copies.
#include <algorithm>
#include <cstring>
#include <string>

#include "peimage/BlockCopy.h"
#include "peimage/HexText.h"
#include "peimage/ImageBytes.h"
#include "peimage/ImageLayout.h"
#include "peimage/unitPEFile.h"
#include "platform/FileStream.h"

uint32_t DataDirectoryEntry::VirtualAddress() const {
  uint32_t value;
  std::memcpy(&value, at_, 4);
  return value;
}

uint32_t DataDirectoryEntry::Size() const {
  uint32_t value;
  std::memcpy(&value, at_ + 4, 4);
  return value;
}

void DataDirectoryEntry::SetVirtualAddress(uint32_t value) { std::memcpy(at_, &value, 4); }
void DataDirectoryEntry::SetSize(uint32_t value) { std::memcpy(at_ + 4, &value, 4); }

TImageSection::TImageSection(TPEModule* owner, const uint8_t* rawBytes, const ImageSectionHeader& header)
    : Owner(owner), Header(header), Content(CreateMemoryStream()) {
  if (Header.SizeOfRawData < Header.VirtualSize) {
    KeepBytes(*Content, rawBytes, Header.SizeOfRawData);
    VirtualTail = Header.VirtualSize - Header.SizeOfRawData;
  } else {
    if (Header.VirtualSize == 0) Header.VirtualSize = Header.SizeOfRawData;
    KeepBytes(*Content, rawBytes, Header.VirtualSize);
  }
}

TPEModule::TPEModule() : MsDosStub(CreateMemoryStream()) {}

TPEModule::TPEModule(const TPEModuleOptions& options) : TPEModule() { Options = options; }

TPEModule::~TPEModule() = default;

// No trace of a previous image is kept, not even its headers, so a failed parse leaves nothing
// that could be mistaken for the new image.
void TPEModule::Clear() {
  Sections.clear();
  MsDosStub->SetSize(0);
  TableGap.clear();
  TableGap.shrink_to_fit();
  Overlay.clear();
  OptionalHeader.clear();
  OptionalHeader.shrink_to_fit();
  MsDosHeader = {};
  FileHeader = {};
  imageFile_.reset();
  keptMapping_.reset();
  keptCopy_.reset();
  fileBytes_ = nullptr;
  fileSize_ = 0;
}

void TPEModule::KeepFile(const uint8_t* block, uint64_t length) {
  if (readCopy_ && block == readCopy_->MemoryBlock()) {
    keptCopy_ = std::move(readCopy_);
  } else if (auto file = MappedFileHolding(block, length)) {
    keptMapping_ = std::move(file);
  } else {
    keptCopy_ = CreateMemoryStream();
    AppendBlock(*keptCopy_, block, static_cast<uint32_t>(length));
    block = keptCopy_->MemoryBlock();
  }
  fileBytes_ = block;
  fileSize_ = length;
}

// A mapped file is parsed where it lies, and what the module keeps of it views it; a file that
// cannot be mapped is read as specified, with the same results.
void TPEModule::ReadFromFile(const std::string& fileName) {
  if (Options.MapFile) {
    if (std::shared_ptr<const MappedFile> file = MapFileForReading(fileName)) {
      if (file->Size() > kMaxImageFileSize)
        throw EPEException("Image of " + std::to_string(file->Size()) + " bytes is too large");
      try {
        ParseImage(file->Bytes(), static_cast<int32_t>(file->Size()));
      } catch (const Exception&) {
        // What a cut-short file gave is not the image's fault.
        imageFile_ = file;
        CheckImageFile();
        throw;
      }
      imageFile_ = std::move(file);
      CheckImageFile();
      return;
    }
  }
  auto stream = OpenFileForReading(fileName);
  if (stream->GetSize() == kInvalidFileSize) throw EPEException("Cannot open the image file \"" + fileName + "\"");
  // What could not be mapped is read to its end, so that a pipe, which tells no size, gives the
  // same image as a file.
  ReadCopyOf(*stream, Options.MapFile ? 0xFFFFFFFFu : stream->GetSize());
}

void TPEModule::ReadFromStream(ByteStream& stream) { ReadCopyOf(stream, stream.GetSize()); }

void TPEModule::ReadCopyOf(ByteStream& stream, uint32_t count) {
  readCopy_ = CreateMemoryStream();
  struct Release {
    std::unique_ptr<MemoryStream>& copy;
    ~Release() { copy.reset(); }
  } release{readCopy_};
  // A stream of unknown size (0xFFFFFFFF) is copied to its end.
  CopyFromStream(*readCopy_, stream, count);
  uint32_t length = readCopy_->GetSize();
  if (length > kMaxImageFileSize) throw EPEException("Image of " + std::to_string(length) + " bytes is too large");
  ParseImage(readCopy_->MemoryBlock(), static_cast<int32_t>(length));
}

void TPEModule::ParseImage(const uint8_t* block, int32_t length) {
  Clear();
  if (block == nullptr || length <= 0) throw EPEException("Image is empty");
  const ImageBytes image(block, static_cast<uint64_t>(length), "image");

  if (image.U16(0, "DOS signature") != 0x5A4D) throw EPEException("Invalid DOS signature");
  MsDosHeader = image.Read<ImageDosHeader>(0, "DOS header");
  const uint64_t lfanew = MsDosHeader.e_lfanew;
  // Windows loads images whose headers overlap the DOS header (packers put e_lfanew at 0xC or
  // 0x10); they have no stub.
  if (lfanew < sizeof(ImageDosHeader) && !Options.ReadAsLoader)
    throw EPEException("e_lfanew " + Hex(lfanew) + " points into the DOS header (at least 0x40)");
  if (lfanew > sizeof(ImageDosHeader))
    MsDosStub->WriteBytes(image.Span(64, lfanew - 64, "MS-DOS stub"), static_cast<uint32_t>(lfanew - 64));

  if (image.U32(lfanew, "PE signature") != 0x4550) throw EPEException("Invalid COFF signature");
  FileHeader = image.Read<ImageFileHeader>(lfanew + 4, "file header");
  const uint64_t optionalStart = lfanew + 24;
  const OptionalHeaderForm* form = OptionalHeaderFormOf(image.U16(optionalStart, "optional header magic"));
  if (form == nullptr || (form == &kPE32PlusForm && !Options.AcceptPE32Plus))
    throw EPEException("Invalid Windows Image");

  const uint32_t optionalSize = FileHeader.SizeOfOptionalHeader;
  const uint8_t* optional = image.Span(optionalStart, optionalSize, "optional header");
  if (optionalSize < form->DataDirectories)
    throw EPEException("Optional header of " + Hex(optionalSize) + " bytes is shorter than its fixed part (" +
                       Hex(form->DataDirectories) + " bytes in the " + form->Name + " form)");
  uint32_t directoryCount;
  std::memcpy(&directoryCount, optional + form->NumberOfRvaAndSizes, 4);
  if (form->DataDirectories + 8ull * directoryCount > optionalSize)
    throw EPEException("Optional header of " + Hex(optionalSize) + " bytes is too short for its " +
                       std::to_string(directoryCount) + " data directories");

  const uint32_t sectionCount = FileHeader.NumberOfSections;
  const uint64_t tableStart = optionalStart + optionalSize;
  const uint64_t tableEnd = tableStart + 40ull * sectionCount;
  const uint8_t* table = image.Span(tableStart, 40ull * sectionCount, "section table");
  // Without sections there is no first or last record: no gap and no overlay either.
  if (sectionCount == 0) {
    OptionalHeader.assign(optional, optional + optionalSize);
    if (Options.KeepFileBytes) KeepFile(block, static_cast<uint64_t>(length));
    return;
  }

  auto record = [&](uint32_t index) {
    ImageSectionHeader header;
    std::memcpy(&header, table + 40ull * index, sizeof header);
    return header;
  };
  // A record without raw data (uninitialised data) tells nothing about where raw data lies, and
  // its PointerToRawData is often 0: the gap and the overlay go by the first and the last record
  // that has raw data (OverlayOffset). Taken literally, such a last record would make the whole
  // file, headers and all, its own overlay, and a write would append the image to itself.
  uint32_t firstRaw = 0;
  while (firstRaw < sectionCount && record(firstRaw).SizeOfRawData == 0) ++firstRaw;
  const bool anyRaw = firstRaw < sectionCount;

  // Every range is checked before anything is kept, so that a refused image leaves no sections.
  const uint32_t firstPointer = anyRaw ? record(firstRaw).PointerToRawData : 0;
  const uint64_t gap = firstPointer > tableEnd ? firstPointer - tableEnd : 0;
  if (!image.Holds(tableEnd, gap)) {
    std::string what = "Table gap before section " + std::to_string(firstRaw + 1) + " raw data";
    image.Refuse(tableEnd, gap, what.c_str());
  }
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const ImageSectionHeader header = record(i);
    const uint32_t kept = MappedRawSize(header);
    if (kept > 0 && !image.Holds(header.PointerToRawData, kept)) {
      std::string what = "Section " + std::to_string(i + 1) + " raw data";
      image.Refuse(header.PointerToRawData, kept, what.c_str());
    }
  }

  // Only a fully checked image counts as held (HoldsImage).
  OptionalHeader.assign(optional, optional + optionalSize);
  const uint8_t* gapBytes = image.Span(tableEnd, gap, "table gap");
  TableGap.assign(gapBytes, gapBytes + gap);
  Sections.reserve(sectionCount);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    const ImageSectionHeader header = record(i);
    const uint32_t kept = MappedRawSize(header);
    const uint8_t* raw = kept > 0 ? image.Span(header.PointerToRawData, kept, "section raw data") : nullptr;
    Sections.push_back(std::make_unique<TImageSection>(this, raw, header));
  }

  if (anyRaw) {
    const uint64_t rawEnd = OverlayOffset();
    if (rawEnd < image.Size()) {
      const uint64_t count = image.Size() - rawEnd;
      Overlay = KeptOverlay(image.Span(rawEnd, count, "overlay"), count);
    }
  }

  if (Options.KeepFileBytes) KeepFile(block, static_cast<uint64_t>(length));
  // The read's own copy of the file is no longer needed: releasing it here, before a subclass
  // decodes from the sections, keeps a read at about twice the image size.
  if (readCopy_ && block == readCopy_->MemoryBlock()) readCopy_.reset();
}

const OptionalHeaderForm* OptionalHeaderFormOf(uint16_t magic) {
  if (magic == kPE32Form.Magic) return &kPE32Form;
  if (magic == kPE32PlusForm.Magic) return &kPE32PlusForm;
  return nullptr;
}

const OptionalHeaderForm& TPEModule::OptionalForm() const {
  uint16_t magic = 0;
  if (OptionalHeader.size() >= 2) std::memcpy(&magic, OptionalHeader.data(), 2);
  const OptionalHeaderForm* form = OptionalHeaderFormOf(magic);
  return form ? *form : kPE32Form;
}

void TPEModule::CheckImageFile() const {
  if (imageFile_ && !imageFile_->Intact())
    throw AboutFile(imageFile_->Path(), EPEException("The image file was changed or cut short while it was read"));
}

int32_t TPEModule::DataDirectoryCount() const {
  const OptionalHeaderForm& form = OptionalForm();
  if (OptionalHeader.size() < form.DataDirectories) return 0;
  uint32_t count;
  std::memcpy(&count, OptionalHeader.data() + form.NumberOfRvaAndSizes, 4);
  return static_cast<int32_t>(count);
}

DataDirectoryEntry TPEModule::DataDirectoryAt(int32_t index) {
  if (index < 0 || index >= DataDirectoryCount()) throw ERangeError("Index exceeds data dictionary count");
  return DataDirectoryEntry(OptionalHeader.data() + OptionalForm().DataDirectories + 8 * index);
}

TImageSection* TPEModule::SectionAt(int32_t index) const {
  if (index < 0 || index >= SectionCount()) return nullptr;
  return Sections[static_cast<std::size_t>(index)].get();
}

int32_t TPEModule::SectionIndexOfDirectory(int32_t index) {
  const uint32_t address = DataDirectoryAt(index).VirtualAddress();
  for (int32_t i = 0; i < SectionCount(); ++i)
    if (Sections[static_cast<std::size_t>(i)]->Header.VirtualAddress == address) return i;
  return -1;
}

uint64_t TPEModule::OverlayOffset() const {
  for (size_t i = Sections.size(); i-- > 0;) {
    const ImageSectionHeader& h = Sections[i]->Header;
    if (h.SizeOfRawData != 0) return uint64_t(h.PointerToRawData) + h.SizeOfRawData;
  }
  return 0;
}

uint32_t TPEModule::OptionalU32(uint32_t offset) const {
  if (uint64_t(offset) + 4 > OptionalHeader.size())
    throw EPEException("Optional header field at offset " + Hex(offset) + " lies beyond the optional header (" +
                       Hex(OptionalHeader.size()) + " bytes)");
  uint32_t value;
  std::memcpy(&value, OptionalHeader.data() + offset, 4);
  return value;
}

void TPEModule::SetOptionalU32(uint32_t offset, uint32_t value) {
  OptionalU32(offset);
  std::memcpy(OptionalHeader.data() + offset, &value, 4);
}

uint64_t TPEModule::OptionalWord(uint32_t offset) const {
  uint64_t value = OptionalU32(offset);
  if (OptionalForm().WordSize == 8) value |= uint64_t(OptionalU32(offset + 4)) << 32;
  return value;
}
