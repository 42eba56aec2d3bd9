// Images written by the writer, loaded by the Windows resource loader as data files.
#include <windows.h>

#include <imagehlp.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "WriterSupport.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceTree.h"
#include "platform/Wtf8.h"

namespace {

using namespace writer_test;
using pe_test::PatternBytes;

// A file that cannot be opened gives an empty result, not an error, so a caller that depends on
// the content has to check the size.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The path is the same on each run, so tests that may run at the same time need different names.
std::string TempPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("h3-writer-" + name)).string();
}

// Edits go to the copy and leave the source alone. Overwriting matters because the copy of an
// earlier run may still be there, and copy_file would otherwise throw.
std::string Copy(const std::string& from, const std::string& name) {
  std::string to = TempPath(name);
  std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
  return to;
}

std::string OwnPath() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  return path;
}

// Every entry the loader can be asked for is found with its bytes, and the CheckSum field is
// imagehlp's checksum of the file.
void ExpectLoaderFindsEveryEntry(const std::string& path) {
  SCOPED_TRACE(path);
  TPEResourceModule module;
  module.ReadFromFile(path);
  // Loading as a data file maps the image without running its code or resolving its imports, so
  // only the resource lookup is put to the test.
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << "error " << GetLastError();
  int checked = 0;
  for (const auto& entry : module.Entries) {
    const std::string& type = entry->TypeText;
    const std::string& name = entry->NameText;
    if (HasLowerCase(type) || HasLowerCase(name)) continue;  // FindResource upper-cases what it looks for
    // The result is either a number packed into a pointer or a pointer into `text` itself, so the
    // string must outlive the lookup.
    auto key = [](const std::string& text) {
      return IsCanonicalNumber(text) ? MAKEINTRESOURCEA(std::stoul(text)) : text.c_str();
    };
    // MAKEINTRESOURCE keeps only the low 16 bits: 65546 would be looked up as 10 and could find a
    // different entry.
    if ((IsCanonicalNumber(type) && std::stoul(type) > 0xFFFF) || (IsCanonicalNumber(name) && std::stoul(name) > 0xFFFF))
      continue;
    HRSRC found = FindResourceExA(image, key(type), key(name), static_cast<WORD>(entry->Language));
    if (found == nullptr) {
      ADD_FAILURE() << "not found: " << type << " " << name << " " << entry->Language;
      continue;
    }
    DWORD size = SizeofResource(image, found);
    const void* bytes = LockResource(LoadResource(image, found));
    ASSERT_EQ(size, entry->DataStream->GetSize()) << type << " " << name;
    // An empty entry has nothing to compare, and memcmp must not be given a null pointer even for
    // zero bytes.
    EXPECT_TRUE(size == 0 || std::memcmp(bytes, entry->DataStream->MemoryBlock(), size) == 0) << type << " " << name;
    ++checked;
  }
  FreeLibrary(image);
  // Entries can be skipped above, so without this an image in which none could be looked up would
  // pass.
  EXPECT_GT(checked, 0);

  Bytes file = ReadFile(path);
  file.push_back(0);  // Wine reads one byte past an odd image
  DWORD headerSum = 0, checksum = 0;
  // The size passed leaves out the byte added above, so the sum covers exactly the file as
  // written.
  ASSERT_NE(CheckSumMappedFile(file.data(), static_cast<DWORD>(file.size() - 1), &headerSum, &checksum), nullptr);
  EXPECT_EQ(module.OptionalU32(OptionalField::CheckSum), checksum);
}

// The size of what the loader finds for these keys, or -1.
int64_t FoundSize(const std::string& path, const char* type, const char* name, WORD language) {
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return -1;
  HRSRC found = FindResourceExA(image, type, name, language);
  // A resource found with no bytes gives 0, which keeps it apart from -1 for one not found.
  int64_t size = found == nullptr ? -1 : SizeofResource(image, found);
  FreeLibrary(image);
  return size;
}

// What `peres pack` and `peres set` do to an image, through the same calls.
void SetAll(TPEResourceModule& module, const std::vector<std::tuple<std::string, std::string, int32_t, Bytes>>& rows) {
  EnsureResourceSection(module);
  for (const auto& [type, name, language, bytes] : rows)
    SetResource(module, ResourceKey::OfText(type), ResourceKey::OfText(name), language, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
}

// No two rows have the same length, so a lookup that lands on the wrong row already fails on size.
// The rows mix numbered and named types and names, a name with bytes above 0x7F, and one name in
// two languages. They are not in name order, while the loader relies on sorted directories, so the
// edit has to put them in order.
const std::vector<std::tuple<std::string, std::string, int32_t, Bytes>> kPayloads = {
    {"10", "TRAMEVO.DLL", 1046, PatternBytes(70000, 1)}, {"10", "PELVARO.CFG", 1046, PatternBytes(47, 2)},
    {"10", "DORNALIS.JPG", 1046, PatternBytes(5000, 3)}, {"10", "ZEBRA", 0, PatternBytes(3, 4)},
    {"10", "7", 1046, PatternBytes(9, 5)},               {"PAYLOAD", "1", 1046, PatternBytes(11, 6)},
    {"10", "PELVARO.CFG", 0, PatternBytes(12, 7)},       {"10", "\xC7\xC3O.TXT", 1046, PatternBytes(13, 8)},
};

TEST(WindowsLoader, FindsWhatWasAddedToATinyMinGWDll) {
  std::string path = Copy(TINY_DLL, "tiny.dat");
  TPEResourceModule module;
  module.ReadFromFile(path);
  ASSERT_GE(module.SectionCount(), 2);
  SetAll(module, kPayloads);
  module.WriteToFile(path);
  ExpectLoaderFindsEveryEntry(path);

  module.ReadFromFile(path);
  // PELVARO.CFG has 47 bytes under language 1046 and 12 under 0. With the first gone, a size of 12
  // below can only come from the second.
  ASSERT_TRUE(RemoveResource(module, "10", "PELVARO.CFG", 1046));
  module.WriteToFile(path);
  // The loader falls back to the neutral entry, which is all that is left.
  EXPECT_EQ(FoundSize(path, MAKEINTRESOURCEA(10), "PELVARO.CFG", 1046), 12);
  EXPECT_EQ(FoundSize(path, MAKEINTRESOURCEA(10), "PELVARO.CFG", 0), 12);
  // Removing one entry must leave its neighbours reachable with their full size.
  EXPECT_EQ(FoundSize(path, MAKEINTRESOURCEA(10), "TRAMEVO.DLL", 1046), 70000);
  ExpectLoaderFindsEveryEntry(path);
  // The DLL still loads as a program.
  HMODULE loaded = LoadLibraryA(path.c_str());
  ASSERT_NE(loaded, nullptr) << GetLastError();
  // The step through void* keeps GCC from warning about a cast between unrelated function types.
  auto count = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(loaded, "TinyCount")));
  ASSERT_NE(count, nullptr);
  // Results of 1 and then 2 show that the exported code runs and keeps its state between calls,
  // which loading as a data file cannot show.
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);
  FreeLibrary(loaded);
}

TEST(WindowsLoader, FindsWhatWasAddedToThisTestProgram) {
  // Windows does not let the file of a running program be overwritten, so the edit works on a
  // copy.
  std::string path = Copy(OwnPath(), "self.dat");
  TPEResourceModule module;
  module.ReadFromFile(path);
  SetAll(module, kPayloads);
  module.WriteToFile(path);
  ExpectLoaderFindsEveryEntry(path);
}

TEST(WindowsLoader, FindsWhatWasAddedToWineDlls) {
  // Wine maps the Unix root to Z:, so on a plain Windows system this folder is normally absent and
  // the test is skipped.
  const char* corpus = "Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows\\";
  if (!std::filesystem::exists(std::string(corpus) + "shell32.dll")) GTEST_SKIP() << "no Wine corpus";
  for (const char* dll : {"shell32.dll", "comctl32.dll", "user32.dll", "mshtml.dll"}) {
    std::string path = Copy(std::string(corpus) + dll, std::string(dll) + ".dat");
    TPEResourceModule module;
    module.ReadFromFile(path);
    Bytes big = PatternBytes(1 << 20, 9);
    SetAll(module, {{"10", "BIG", 1046, big}, {"ABC", "DEF", 1033, PatternBytes(100, 3)}});
    // The two rows just set count towards the total, so a removal happens only when at least two
    // other entries exist.
    if (module.EntryCount() > 3) RemoveResource(module, TypeKeyOf(*module.Entries[0]), NameKeyOf(*module.Entries[0]),
                                                module.Entries[0]->Language);
    module.WriteToFile(path);
    ExpectLoaderFindsEveryEntry(path);
  }
}

#ifdef PACKED_INSTALLER
// peres pack wrote it: read and written back unchanged it comes out byte for byte.
TEST(WindowsLoader, PackedInstallerRoundTripsByteForByte) {
  Bytes original = ReadFile(PACKED_INSTALLER);
  // ReadFile returns nothing for a missing file, so a wrong path stops here rather than in the
  // parser.
  ASSERT_GT(original.size(), 0u);
  auto module = Parse(original);
  ASSERT_NE(module->LookupEntry("10", "PELVARO.CFG", 1046), nullptr);
  // A copy, not a reference: writing takes the module as non-const and may rebuild this content,
  // and the check below needs the bytes from before.
  Bytes section(module->ResourceSection()->Content->MemoryBlock(),
                module->ResourceSection()->Content->MemoryBlock() + module->ResourceSection()->Content->GetSize());
  Bytes written = Write(*module);
  EXPECT_TRUE(written == original);
  const TImageSection& rebuilt = *module->ResourceSection();
  // Compared apart from the whole file, so a failure tells whether the resource section itself
  // came out different.
  EXPECT_TRUE(Bytes(rebuilt.Content->MemoryBlock(), rebuilt.Content->MemoryBlock() + rebuilt.Content->GetSize()) == section);
  // The loader is given the original file, which also speaks for the written bytes because the two
  // were just compared.
  ExpectLoaderFindsEveryEntry(PACKED_INSTALLER);
}
#endif

// The resource section starts with one entry of 10 bytes and has two sections behind it. The
// payloads add 75095 bytes, so the tree outgrows its place and what follows must make room, with
// the overlay still at the end.
TEST(WindowsLoader, FindsWhatWasAddedToABuiltImageWithMovingSections) {
  Bytes image = pe_test::PeBuilder()
                    .Section(".text", PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute)
                    .Resource("10", "FIRST", 1046, PatternBytes(10))
                    .ResourceSectionAt(1)
                    .Section(".reloc", Bytes(8, 0), SectionFlag::Discardable | SectionFlag::InitializedData)
                    .Section("/4", PatternBytes(0x300), SectionFlag::Discardable | SectionFlag::InitializedData)
                    .Overlay(PatternBytes(0x99))
                    .Build();
  std::string path = TempPath("built.dat");
  {
    // The enclosing scope closes the stream, which flushes it, before the module reads the file.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }
  TPEResourceModule module;
  module.ReadFromFile(path);
  SetAll(module, kPayloads);
  module.WriteToFile(path);
  ExpectLoaderFindsEveryEntry(path);
}

// Names as UTF-8 are stored as their UTF-16 form: the loader finds them by their wide names. Read
// in the ANSI code page (1252 here), the same image cannot be written back: its names would change.
TEST(WindowsLoader, FindsUtf8NamesByTheirWideNamesAndTheAnsiReadingRefusesToRewriteThem) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"10", "\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2"},  // ПРИВЕТ
      {"10", "\xE6\x97\xA5\xE6\x9C\xAC"},                                // 日本
      {"\xCE\xA4\xCE\xA5\xCE\xA0\xCE\x9F\xCE\xA3", "1"},               // ΤΥΠΟΣ
  };
  std::string path = Copy(TINY_DLL, "utf8-names.dat");
  TPEModuleOptions options;
  options.NamesAsUtf8 = true;
  TPEResourceModule module(options);
  module.ReadFromFile(path);
  EnsureResourceSection(module);
  uint8_t seed = 1;
  for (const auto& [type, name] : keys) {
    // The sizes come to 21, 22 and 23, so each name can be told by the size found for it.
    Bytes bytes = PatternBytes(20 + seed, seed);
    SetResource(module, ResourceKey::OfText(type), ResourceKey::OfText(name), 1033, bytes.data(),
                static_cast<uint32_t>(bytes.size()));
    ++seed;
  }
  module.WriteToFile(path);

  // The wide functions are needed here: the ANSI ones convert names through the code page, and
  // these names have no form in 1252.
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  auto wide = [](const std::string& text) {
    std::u16string units;
    EXPECT_TRUE(Wtf8ToUtf16(text, units));
    // Copying unit by unit is enough because wchar_t is 16 bits wide on Windows.
    return std::wstring(units.begin(), units.end());
  };
  // Starts again at 1 and walks the keys in the same order, so the expected sizes line up with
  // those stored above.
  seed = 1;
  for (const auto& [type, name] : keys) {
    std::wstring wideType = wide(type), wideName = wide(name);
    auto key = [](const std::string& text, const std::wstring& w) {
      return IsCanonicalNumber(text) ? MAKEINTRESOURCEW(std::stoul(text)) : w.c_str();
    };
    HRSRC found = FindResourceExW(image, key(type, wideType), key(name, wideName), 1033);
    ASSERT_NE(found, nullptr) << type << " " << name;
    EXPECT_EQ(SizeofResource(image, found), 20u + seed);
    ++seed;
  }
  FreeLibrary(image);

  Bytes before = ReadFile(path);
  TPEResourceModule ansi;
  ansi.ReadFromFile(path);
  // Reading in the ANSI code page succeeds and only the writing throws. The target is a different
  // path, and the source must still hold the same bytes afterwards.
  EXPECT_THROW(ansi.WriteToFile(TempPath("utf8-names-ansi.dat")), EPEException);
  EXPECT_TRUE(ReadFile(path) == before);
}

}  // namespace
