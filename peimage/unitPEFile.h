#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peimage/OverlayBytes.h"
#include "peimage/unitResourceDetails.h"
#include "platform/FileMapping.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "PE records are read as little-endian structs");

// A malformed image, or a write the layout cannot make sound.
class EPEException : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "EPEException"; }
};

// An index beyond the data directory table.
class ERangeError : public Exception {
public:
  using Exception::Exception;
  const char* ClassName() const noexcept override { return "ERangeError"; }
};

struct ImageDosHeader {
  uint16_t e_magic;
  uint8_t Other[58];  // stored unchanged
  uint32_t e_lfanew;
};
static_assert(sizeof(ImageDosHeader) == 64);

struct ImageFileHeader {
  uint16_t Machine;
  uint16_t NumberOfSections;
  uint32_t TimeDateStamp;
  uint32_t PointerToSymbolTable;
  uint32_t NumberOfSymbols;
  uint16_t SizeOfOptionalHeader;
  uint16_t Characteristics;
};
static_assert(sizeof(ImageFileHeader) == 20);

struct ImageSectionHeader {
  char Name[8];
  uint32_t VirtualSize;
  uint32_t VirtualAddress;
  uint32_t SizeOfRawData;
  uint32_t PointerToRawData;
  uint32_t PointerToRelocations;
  uint32_t PointerToLinenumbers;
  uint16_t NumberOfRelocations;
  uint16_t NumberOfLinenumbers;
  uint32_t Characteristics;
};
static_assert(sizeof(ImageSectionHeader) == 40);

// Offsets of the optional header fields that both forms, PE32 and PE32+, hold in the same place.
namespace OptionalField {
constexpr uint32_t Magic = 0, SizeOfCode = 4, SizeOfInitializedData = 8, SizeOfUninitializedData = 12,
                   AddressOfEntryPoint = 16, BaseOfCode = 20, SectionAlignment = 32, FileAlignment = 36,
                   SizeOfImage = 56, SizeOfHeaders = 60, CheckSum = 64;
}

// Where one form of the optional header keeps the fields that the forms place differently. PE32+
// has no BaseOfData and a 64-bit ImageBase and stack and heap sizes, which moves the data
// directory count and table 16 bytes on.
struct OptionalHeaderForm {
  const char* Name;
  uint16_t Magic;
  uint32_t BaseOfData;           // 0: the form has none
  uint32_t ImageBase;            // ImageBase and the four stack and heap sizes are WordSize bytes
  uint32_t SizeOfStackReserve;   // then SizeOfStackCommit, SizeOfHeapReserve, SizeOfHeapCommit
  uint32_t WordSize;
  uint32_t NumberOfRvaAndSizes;
  uint32_t DataDirectories;      // also the length of the fixed part
};
inline constexpr OptionalHeaderForm kPE32Form{"PE32", 0x010B, 24, 28, 72, 4, 92, 96};
inline constexpr OptionalHeaderForm kPE32PlusForm{"PE32+", 0x020B, 0, 24, 72, 8, 108, 112};

// The form a Magic value names, or null.
const OptionalHeaderForm* OptionalHeaderFormOf(uint16_t magic);

namespace SectionFlag {
constexpr uint32_t Code = 0x00000020, InitializedData = 0x00000040, UninitializedData = 0x00000080,
                   Discardable = 0x02000000, Execute = 0x20000000, Read = 0x40000000, Write = 0x80000000;
}

// One data directory entry, read and written in place inside the optional header.
class DataDirectoryEntry {
public:
  explicit DataDirectoryEntry(uint8_t* at) : at_(at) {}
  uint32_t VirtualAddress() const;
  uint32_t Size() const;
  void SetVirtualAddress(uint32_t value);
  void SetSize(uint32_t value);

private:
  uint8_t* at_;
};

class TPEModule;

// The largest image file the reader takes (its offsets are signed 32-bit).
constexpr uint32_t kMaxImageFileSize = 0x7FFFFFFFu;

// What a module may accept and how it holds names; the defaults are the installer's reading as
// specified (PE32 only, names in the ANSI code page, the file read into memory).
struct TPEModuleOptions {
  bool AcceptPE32Plus = false;  // else a PE32+ image is "Invalid Windows Image"
  bool NamesAsUtf8 = false;     // type and name texts as UTF-8, every UTF-16 name kept exactly
  bool MapFile = false;         // ReadFromFile may map the file instead of copying it
  bool KeepFileBytes = false;   // FileBytes gives the whole file read, as an edit writer copies it
  // Read what the Windows loader reads: headers that overlap the DOS header (a small e_lfanew),
  // a resource tree anywhere in a section and resource data at any address of the image, with
  // typed keys (an ID or a name, never a text that reads as a number).
  bool ReadAsLoader = false;
  // With ReadAsLoader: resource data that no section maps whole gives an entry without bytes
  // (TResourceDetails::UnreachableSize) instead of refusing the image, so that it can be reported.
  bool KeepUnreachableData = false;
};

class TImageSection {
public:
  // `rawBytes` must hold the smaller of VirtualSize (0 counting as SizeOfRawData) and SizeOfRawData.
  TImageSection(TPEModule* owner, const uint8_t* rawBytes, const ImageSectionHeader& header);
  virtual ~TImageSection() = default;

  TPEModule* Owner;
  ImageSectionHeader Header;
  std::unique_ptr<MemoryStream> Content;
  uint32_t VirtualTail = 0;
};

// A PE32 or PE32+ image taken apart into headers, sections, table gap and overlay; the bytes of
// sections and overlay view a mapped file they were read from (peimage/BlockCopy.h), all else is a
// copy.
class TPEModule : public TResourceModule {
public:
  TPEModule();
  explicit TPEModule(const TPEModuleOptions& options);
  ~TPEModule() override;

  void WriteToStream(ByteStream& stream) override;          // slot 6
  void ReadFromStream(ByteStream& stream) override;         // slot 7
  void WriteToFile(const std::string& fileName) override;   // slot 8
  void ReadFromFile(const std::string& fileName) override;  // slot 9
  virtual void ParseImage(const uint8_t* block, int32_t length);  // slot 11
  virtual void RecomputeLayout();                                  // slot 12

  int32_t DataDirectoryCount() const;
  DataDirectoryEntry DataDirectoryAt(int32_t index);  // ERangeError beyond the table
  int32_t SectionCount() const { return static_cast<int32_t>(Sections.size()); }
  TImageSection* SectionAt(int32_t index) const;  // null outside 0 .. SectionCount - 1
  int32_t SectionIndexOfDirectory(int32_t index);

  bool HoldsImage() const { return !OptionalHeader.empty(); }
  // The form the optional header's Magic names; a header of neither form is read as PE32.
  const OptionalHeaderForm& OptionalForm() const;
  uint32_t OptionalU32(uint32_t offset) const;  // EPEException beyond the optional header
  void SetOptionalU32(uint32_t offset, uint32_t value);
  // A field of the form's word size (ImageBase, the stack and heap sizes), widened to 64 bits.
  uint64_t OptionalWord(uint32_t offset) const;
  // Raises EPEException when the image was mapped from a file that someone has since cut short or
  // changed: bytes read from it may then be zeros or another file's. Nothing to check otherwise.
  void CheckImageFile() const;
  int32_t TableGapLength() const { return static_cast<int32_t>(TableGap.size()); }
  int32_t OverlayLength() const { return static_cast<int32_t>(Overlay.size()); }
  // Where the overlay starts in the file: the end of the raw data of the last section in the table
  // that has raw data (one without tells nothing about where raw data lies); 0 when none has any,
  // and then there is no overlay.
  uint64_t OverlayOffset() const;
  // The bytes of the image last parsed, exactly as read (Options.KeepFileBytes; else null).
  const uint8_t* FileBytes() const { return fileBytes_; }
  uint64_t FileSize() const { return fileSize_; }

  TPEModuleOptions Options;
  ImageDosHeader MsDosHeader{};
  ImageFileHeader FileHeader{};
  std::vector<uint8_t> OptionalHeader;  // exactly SizeOfOptionalHeader bytes; empty until parsed
  std::vector<std::unique_ptr<TImageSection>> Sections;
  std::unique_ptr<MemoryStream> MsDosStub;
  std::vector<uint8_t> TableGap;
  OverlayBytes Overlay;

protected:
  void Clear();  // empties sections, stub, gap and overlay

private:
  // Copies up to `count` bytes of the stream into readCopy_ and parses them.
  void ReadCopyOf(ByteStream& stream, uint32_t count);
  // Keeps the parsed block for FileBytes: a mapping or the read's copy as they are, a caller's
  // block copied.
  void KeepFile(const uint8_t* block, uint64_t length);
  // Before `target` is replaced: when the module views it mapped, it takes copies of what it views.
  void LetGoOfFile(const std::string& target);

  // ReadFromStream's copy of the file; TPEModule's ParseImage releases it once it has copied what
  // it keeps, so overrides decode from the sections, not from the block, after the base parse.
  std::unique_ptr<MemoryStream> readCopy_;
  // The mapped file the image was read from (MapFile), which sections and entries view.
  std::shared_ptr<const MappedFile> imageFile_;
  std::shared_ptr<const MappedFile> keptMapping_;
  std::unique_ptr<MemoryStream> keptCopy_;
  const uint8_t* fileBytes_ = nullptr;
  uint64_t fileSize_ = 0;
};

// The image with its resource entries: the class the installer reads its own file with.
class TPEResourceModule : public TPEModule {
public:
  TPEResourceModule() = default;
  explicit TPEResourceModule(const TPEModuleOptions& options) : TPEModule(options) {}
  ~TPEResourceModule() override;

  int32_t EntryCount() const override;
  TResourceDetails* EntryAt(int32_t index) const override;
  std::unique_ptr<TResourceDetails> DeleteEntry(int32_t index) override;
  void InsertEntry(int32_t index, std::unique_ptr<TResourceDetails> entry) override;
  int32_t AddEntry(std::unique_ptr<TResourceDetails> entry) override;
  int32_t IndexOfEntry(const TResourceDetails* entry) const override;
  void SortEntries() override;
  void ParseImage(const uint8_t* block, int32_t length) override;
  void RecomputeLayout() override;

  // The first section starting exactly at the resource data directory's address, or null.
  TImageSection* ResourceSection();
  // The RVA just past the last byte the decoded tree reaches (directories, data entries, names
  // and data inside its section); 0 when no tree was decoded.
  uint32_t ResourceTreeEnd = 0;

  std::vector<std::unique_ptr<TResourceDetails>> Entries;
};
