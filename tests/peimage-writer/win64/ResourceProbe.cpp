// A 64-bit program that asks the Windows loader about a PE32+ image: every entry of a list is found
// with FindResourceEx, SizeofResource and LoadResource and has the listed size and CRC-32; entries
// listed as absent are not found; CheckSumMappedFile gives the stored CheckSum. With --call it also
// loads the image as a program and calls an export twice (a DLL built from win32/tiny.c).
//
// usage: ResourceProbe IMAGE LIST [--call EXPORT]
// LIST: one line per entry, TYPE<TAB>NAME<TAB>LANGUAGE<TAB>SIZE<TAB>CRC32 (8 hex digits), or
// TYPE<TAB>NAME<TAB>LANGUAGE<TAB>absent. TYPE and NAME as FindResource takes them: "#N" for an ID.
#include <windows.h>

#include <imagehlp.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

std::wstring Wide(const std::string& utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  return fields;
}

int failures = 0;

void Fail(const std::string& what) {
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

void CheckEntries(const std::wstring& image, const std::string& listPath) {
  HMODULE module = LoadLibraryExW(image.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return Fail("LoadLibraryEx as a data file: error " + std::to_string(GetLastError()));
  std::ifstream list(listPath);
  int found = 0, absent = 0;
  for (std::string line; std::getline(list, line);) {
    std::vector<std::string> f = Fields(line);
    if (f.size() < 4) continue;
    std::wstring type = Wide(f[0]), name = Wide(f[1]);
    WORD language = static_cast<WORD>(std::stoul(f[2]));
    HRSRC entry = FindResourceExW(module, type.c_str(), name.c_str(), language);
    if (f[3] == "absent") {
      if (entry != nullptr) Fail("found what should be gone: " + line);
      ++absent;
      continue;
    }
    if (entry == nullptr) {
      Fail("not found: " + line);
      continue;
    }
    DWORD size = SizeofResource(module, entry);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, entry)));
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", size == 0 ? 0u : Crc32(bytes, size));
    if (std::to_string(size) != f[3] || (f.size() > 4 && crc != f[4]))
      Fail(line + ": the loader gives " + std::to_string(size) + " bytes, CRC-32 " + crc);
    ++found;
  }
  FreeLibrary(module);
  std::printf("%d entries found with their bytes, %d absent as listed\n", found, absent);
  if (found == 0) Fail("no entries listed");
}

void CheckChecksum(const char* image) {
  std::ifstream in(image, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const DWORD length = static_cast<DWORD>(file.size());
  file.push_back(0);  // Wine reads one byte past an odd image
  DWORD stored = 0, computed = 0;
  auto* headers = reinterpret_cast<IMAGE_NT_HEADERS64*>(CheckSumMappedFile(file.data(), length, &stored, &computed));
  if (headers == nullptr) return Fail("CheckSumMappedFile gives no headers");
  if (headers->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC) Fail("the image is not PE32+");
  if (stored != computed)
    Fail("CheckSum field " + std::to_string(stored) + ", CheckSumMappedFile " + std::to_string(computed));
  std::printf("CheckSum 0x%08lX, CheckSumMappedFile 0x%08lX\n", stored, computed);
}

void CallExport(const std::wstring& image, const std::string& name) {
  HMODULE module = LoadLibraryW(image.c_str());
  if (module == nullptr) return Fail("LoadLibrary: error " + std::to_string(GetLastError()));
  auto count = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(module, name.c_str())));
  if (count == nullptr) {
    Fail("no export " + name);
  } else {
    int first = count(), second = count();
    if (first != 1 || second != 2) Fail(name + " gave " + std::to_string(first) + ", " + std::to_string(second));
    std::printf("%s runs: %d, %d\n", name.c_str(), first, second);
  }
  FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && !(argc == 5 && std::string(argv[3]) == "--call")) {
    std::fprintf(stderr, "usage: ResourceProbe IMAGE LIST [--call EXPORT]\n");
    return 2;
  }
  std::wstring image = Wide(argv[1]);
  CheckEntries(image, argv[2]);
  CheckChecksum(argv[1]);
  if (argc == 5) CallExport(image, argv[4]);
  return failures == 0 ? 0 : 1;
}
