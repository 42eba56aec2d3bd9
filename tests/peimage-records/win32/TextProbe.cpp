// What the Windows API reads from an image's version resource and string tables, one line per
// fact, UTF-8:
//   FileVersion\tA.B.C.D, ProductVersion\tA.B.C.D, FileType\tN   (VerQueryValue "\")
//   Translation\t0xLLLL 0xCCCC                                  (VerQueryValue "\VarFileInfo\Translation")
//   LLLLCCCC\KEY\tVALUE for each translation and each --key     (VerQueryValue "\StringFileInfo\...")
//   string ID\tVALUE for each --string ID                         (LoadString)
// usage: TextProbe IMAGE|self [--key KEY]... [--string ID]...
// "self" reads the running program's own file, so an edited copy shows that it still starts.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts in two calls: the first has no buffer and returns the byte count, the second fills a
// string of that size. The length is explicit, so the text needs no terminator and none is
// counted. Zero must return early because WideCharToMultiByte treats a length of 0 as an error.
std::string Utf8(const wchar_t* text, int length) {
  if (length <= 0) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

// The length -1 makes the API count the terminator too: "ab" gives a size of 3. The last unit is
// dropped again, since a NUL kept inside the string would cut short any path built from it when
// passed on as c_str().
std::wstring Wide(const char* text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), size);
  out.resize(size - 1);
  return out;
}

// Writes by length, so a NUL inside a counted string does not cut the line.
void Line(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); std::fputc('\n', stdout); }

// Each DWORD holds two parts, high word first: 0x00010002 and 0x00030004 give 1.2.3.4.
std::string Version(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." + std::to_string(HIWORD(ls)) + "." +
         std::to_string(LOWORD(ls));
}

void PrintVersion(const std::wstring& image, const std::vector<std::wstring>& keys) {
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(image.c_str(), &handle);
  if (size == 0) {
    Line("no version information (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  // VerQueryValue returns pointers into this block, so it has to outlive every value read below.
  std::vector<BYTE> data(size);
  if (!GetFileVersionInfoW(image.c_str(), 0, size, data.data())) {
    Line("GetFileVersionInfo failed (error " + std::to_string(GetLastError()) + ")");
    return;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(data.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    Line("FileVersion\t" + Version(fixed->dwFileVersionMS, fixed->dwFileVersionLS));
    Line("ProductVersion\t" + Version(fixed->dwProductVersionMS, fixed->dwProductVersionLS));
    Line("FileType\t" + std::to_string(fixed->dwFileType));
  }
  // Without a translation list there is no table name to build, so no key lines are printed
  // either.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length)) return;
  auto* pairs = static_cast<const DWORD*>(value);
  // The length is in bytes and each translation takes 4: the language in the low word, the code
  // page in the high word. A length of 8 gives two rounds.
  for (UINT i = 0; i < length / 4; ++i) {
    char table[16], line[48];
    // The string table's name is the language, then the code page, in eight hex digits: 0x04B00416
    // gives "041604B0".
    std::snprintf(table, sizeof table, "%04X%04X", LOWORD(pairs[i]), HIWORD(pairs[i]));
    std::snprintf(line, sizeof line, "Translation\t0x%04x 0x%04x", LOWORD(pairs[i]), HIWORD(pairs[i]));
    Line(line);
    for (const std::wstring& key : keys) {
      std::wstring path = L"\\StringFileInfo\\" + Wide(table) + L"\\" + key;
      wchar_t* text = nullptr;
      UINT units = 0;
      std::string name = std::string(table) + "\\" + Utf8(key.c_str(), static_cast<int>(key.size()));
      // For string values the length counts characters and can include the terminator. wcsnlen
      // stops at the first NUL but reads no further than that count.
      if (VerQueryValueW(data.data(), path.c_str(), reinterpret_cast<void**>(&text), &units))
        Line(name + "\t" + Utf8(text, static_cast<int>(wcsnlen(text, units))));
      else
        Line(name + "\t<absent>");
    }
  }
}

void PrintString(const std::wstring& image, UINT id) {
  // Loading as a data file gives access to the resources without running the image's code.
  HMODULE module = LoadLibraryExW(image.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    Line("string " + std::to_string(id) + "\t<cannot load: error " + std::to_string(GetLastError()) + ">");
    return;
  }
  const wchar_t* text = nullptr;
  // With no buffer, LoadString points at the resource itself: the counted string, whole.
  int length = LoadStringW(module, id, reinterpret_cast<wchar_t*>(&text), 0);
  // A length of 0 covers both a missing and an empty string. The text lies inside the loaded
  // module, so it must be converted before FreeLibrary.
  Line("string " + std::to_string(id) + "\t" + (length > 0 ? Utf8(text, length) : std::string("<absent>")));
  FreeLibrary(module);
}

}  // namespace

// Returns 2 for wrong usage. Missing facts are reported in the output and still give 0.
int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::wstring image;
  if (std::string(argv[1]) == "self") {
    wchar_t own[MAX_PATH];
    GetModuleFileNameW(nullptr, own, MAX_PATH);
    image = own;
  } else {
    image = Wide(argv[1]);
  }
  std::vector<std::wstring> keys;
  std::vector<UINT> strings;
  for (int i = 2; i + 1 < argc; i += 2) {
    std::string option = argv[i];
    if (option == "--key") keys.push_back(Wide(argv[i + 1]));
    else if (option == "--string") strings.push_back(static_cast<UINT>(std::stoul(argv[i + 1])));
    else return 2;
  }
  // Version facts come first, then the strings in the order given, however the options were mixed.
  PrintVersion(image, keys);
  for (UINT id : strings) PrintString(image, id);
  return 0;
}
