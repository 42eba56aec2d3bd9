#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Version information (RT_VERSION): VS_VERSIONINFO, a tree of blocks. Each block is WORD wLength
// (the block with its children, without trailing padding), WORD wValueLength, WORD wType (1 text,
// 0 binary), a NUL-terminated UTF-16 key, its value and its children, each on a DWORD boundary.
// The root "VS_VERSION_INFO" holds VS_FIXEDFILEINFO; its children "StringFileInfo" (string tables
// keyed "LLLLCCCC", holding the strings) and "VarFileInfo" (the "Translation" DWORDs).

constexpr const char* kVersionType = "16";
constexpr const char* kVersionName = "1";

struct VersionBlock {
  std::u16string Key;
  uint16_t Type = 1;
  uint16_t ValueLength = 0;  // as stored: WCHARs for a text value, bytes for a binary one
  // The value's bytes. A string's or a Translation's value is every byte after the key's padding,
  // so a NUL that ValueLength leaves out is kept.
  std::vector<uint8_t> Value;
  std::vector<VersionBlock> Children;
  bool PaddedEnd = false;         // wLength runs on to the next DWORD boundary, as some compilers write it
  std::vector<uint8_t> Verbatim;  // a block of a kind not modelled here, kept byte for byte
};

struct FixedFileInfo {
  uint32_t Signature, StrucVersion, FileVersionMS, FileVersionLS, ProductVersionMS, ProductVersionLS,
      FileFlagsMask, FileFlags, FileOS, FileType, FileSubtype, FileDateMS, FileDateLS;
};
static_assert(sizeof(FixedFileInfo) == 52);
constexpr uint32_t kFixedFileInfoSignature = 0xFEEF04BD;
constexpr uint32_t kFileTypeApp = 1, kFileTypeDll = 2;  // VFT_APP, VFT_DLL

// Version 0.0.0.0 with the usual flags mask (VS_FFI_FILEFLAGSMASK), for Windows NT.
FixedFileInfo NewFixedFileInfo(uint32_t fileType);

// A.B.C.D: MS = A << 16 | B, LS = C << 16 | D.
struct VersionNumber {
  uint16_t Parts[4] = {0, 0, 0, 0};
  uint32_t MS() const { return uint32_t(Parts[0]) << 16 | Parts[1]; }
  uint32_t LS() const { return uint32_t(Parts[2]) << 16 | Parts[3]; }
  std::string Text() const;
  static VersionNumber FromWords(uint32_t ms, uint32_t ls);
};
// One to four decimal parts 0..65535 separated by dots, the missing ones 0; false otherwise.
bool ParseVersionNumber(const std::string& text, VersionNumber& number);

class VersionInfo {
public:
  // Raises EPEException naming the block and offset of whatever is malformed.
  static VersionInfo Read(const uint8_t* data, uint64_t size);
  // NewFixedFileInfo, an empty string table for the language and code page, and the Translation
  // naming it.
  static VersionInfo Create(uint16_t language, uint16_t codePage, uint32_t fileType);
  // Raises EPEException when a block outgrows wLength.
  std::vector<uint8_t> Write() const;

  bool HasFixed() const { return Root.Value.size() == sizeof(FixedFileInfo); }
  FixedFileInfo Fixed() const;  // zeros when there is none
  void SetFixed(const FixedFileInfo& fixed);

  // The string tables of the first StringFileInfo, in their order.
  std::vector<VersionBlock*> StringTables();
  std::vector<const VersionBlock*> StringTables() const;
  // A new empty table at the end of StringFileInfo, which is made when missing.
  VersionBlock& AddStringTable(uint16_t language, uint16_t codePage);

  // The Translation DWORDs: LOWORD language, HIWORD code page.
  std::vector<uint32_t> Translations() const;
  // Adds the pair unless it is there; makes VarFileInfo and Translation when missing.
  void AddTranslation(uint16_t language, uint16_t codePage);

  VersionBlock Root;
  std::vector<uint8_t> Trailer;  // bytes of the resource after the root block
};

// A string table's key "040904B0" as language and code page; false when it is not 8 hex digits.
bool StringTableLanguage(const VersionBlock& table, uint16_t& language, uint16_t& codePage);
// The string's text, up to its NUL.
std::u16string StringValue(const VersionBlock& string);
// The first string of the table with that key, compared as Windows does, ignoring ASCII case.
VersionBlock* FindVersionString(VersionBlock& table, const std::u16string& key);
// Sets the value of the string with that key (compared as Windows does, ignoring ASCII case), or
// adds the string at the end of the table; written with its NUL counted.
void SetVersionString(VersionBlock& table, const std::u16string& key, const std::u16string& value);
// True when the keys are equal ignoring ASCII case.
bool SameVersionKey(const std::u16string& a, const std::u16string& b);
