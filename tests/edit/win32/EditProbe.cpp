// Reads back, through the Windows API, what one `peres edit` wrote. The image is loaded as a data
// file (LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE), as resource DLLs are, so that an image of the
// other machine loads too.
//
// usage: EditProbe IMAGE REQUEST...   one output line per request:
//   fixed          "fixed\tFILEVERSION\tPRODUCTVERSION" from VS_FIXEDFILEINFO (A.B.C.D)
//   ver:KEY        "ver\tKEY\tVALUE" of the first translation's string table, or "ver\tKEY\tmissing"
//   str:ID         "str\tID\tTEXT" by LoadStringW, or "str\tID\tmissing"
//   res:TYPE:NAME  "res\tTYPE\tNAME\tSIZE\tCRC32" by FindResourceW, or "...\tmissing"; "#N" for an ID
//   icon:GROUP     "icon\tGROUP\tSIZE\tCRC32" of the RT_ICON that LookupIconIdFromDirectoryEx picks for 32x32
//   level          "level\tLEVEL" of the requestedExecutionLevel in RT_MANIFEST 1 (else 2)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The common reflected CRC-32, one bit at a time: start with all ones, invert at the end. The text
// "123456789" gives cbf43926, and empty input gives 0.
uint32_t Crc32(const uint8_t* bytes, size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (size_t i = 0; i < size; ++i) {
    crc ^= bytes[i];
    // The subtraction turns the lowest bit into a mask without a branch: 1 becomes 0xFFFFFFFF and
    // lets the polynomial through, 0 stays 0 and leaves only the shift.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminating NUL is counted into the result.
std::wstring Wide(const std::string& utf8) {
  int units = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

// Takes a length because the text from LoadStringW is not NUL-terminated.
std::string Utf8(const wchar_t* text, int units) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

// "#14" becomes the ID 14; anything else, a lone "#" included, is a name. For a name the result
// points into `text`, which the caller must keep alive and unchanged until the lookup is done.
const wchar_t* Key(const std::string& typed, std::wstring& text) {
  if (typed.size() > 1 && typed[0] == '#') return MAKEINTRESOURCEW(std::stoul(typed.substr(1)));
  text = Wide(typed);
  return text.c_str();
}

struct Found {
  DWORD Size = 0;
  const uint8_t* Bytes = nullptr;
};

// Takes the type before the name, the reverse of FindResourceW. The bytes lie in the loaded
// module: they are not freed separately and are valid only until FreeLibrary. Null Bytes means the
// resource was not found.
Found Resource(HMODULE module, const wchar_t* type, const wchar_t* name) {
  HRSRC entry = FindResourceW(module, name, type);
  if (entry == nullptr) return {};
  return {SizeofResource(module, entry), static_cast<const uint8_t*>(LockResource(LoadResource(module, entry)))};
}

// An image without version information and a failed read both give an empty vector, which the
// requests report as missing.
std::vector<uint8_t> VersionInfo(const std::wstring& path) {
  DWORD handle = 0, size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  std::vector<uint8_t> info(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) info.clear();
  return info;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::wstring path = Wide(argv[1]);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) {
    std::printf("cannot load as a data file: error %lu\n", GetLastError());
    return 1;
  }
  // Read once from the file by its path, not through the module. The pointers that VerQueryValueW
  // hands out below point into this buffer, so it has to outlive the loop.
  std::vector<uint8_t> info = VersionInfo(path);
  for (int i = 2; i < argc; ++i) {
    const std::string request = argv[i];
    if (request == "fixed") {
      VS_FIXEDFILEINFO* fixed = nullptr;
      UINT length = 0;
      if (info.empty() || !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length)) {
        std::printf("fixed\tmissing\n");
        continue;
      }
      // Each DWORD packs two 16-bit numbers, the high one first: 0x00020005 prints as 2.5.
      std::printf("fixed\t%lu.%lu.%lu.%lu\t%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16,
                  fixed->dwFileVersionMS & 0xFFFF, fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF,
                  fixed->dwProductVersionMS >> 16, fixed->dwProductVersionMS & 0xFFFF,
                  fixed->dwProductVersionLS >> 16, fixed->dwProductVersionLS & 0xFFFF);
    } else if (request.rfind("ver:", 0) == 0) {
      const std::string key = request.substr(4);
      WORD* pairs = nullptr;
      UINT length = 0;
      wchar_t* text = nullptr;
      // Four bytes are one language and code page pair, so the length check guarantees that
      // pairs[0] and pairs[1] can be read.
      bool found = !info.empty() &&
                   VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs),
                                  &length) &&
                   length >= 4;
      if (found) {
        wchar_t table[16];
        // The string table is named by the pair as eight hex digits: 0x0409 and 0x04B0 give
        // "040904b0".
        std::swprintf(table, 16, L"%04x%04x", pairs[0], pairs[1]);
        std::wstring query = L"\\StringFileInfo\\" + std::wstring(table) + L"\\" + Wide(key);
        found = VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length);
      }
      std::printf("ver\t%s\t%s\n", key.c_str(), found ? Utf8(text, static_cast<int>(wcslen(text))).c_str() : "missing");
    } else if (request.rfind("str:", 0) == 0) {
      const std::string id = request.substr(4);
      const wchar_t* text = nullptr;
      // With a buffer size of 0, LoadStringW copies nothing; it stores a pointer to the text
      // inside the resource and returns its length. That is why the address of `text` is passed
      // where a buffer is expected.
      int units = LoadStringW(module, static_cast<UINT>(std::stoul(id)), reinterpret_cast<LPWSTR>(&text), 0);
      // A length of 0 covers an absent string and an empty one alike; both print as missing.
      std::printf("str\t%s\t%s\n", id.c_str(), units > 0 ? Utf8(text, units).c_str() : "missing");
    } else if (request.rfind("res:", 0) == 0) {
      // The search starts behind "res:" and takes the first colon, so "res:#10:A:B" splits into
      // type "#10" and name "A:B".
      const size_t colon = request.find(':', 4);
      const std::string type = request.substr(4, colon - 4), name = request.substr(colon + 1);
      // Own the converted names that Key() may point into; each needs its own string for the
      // duration of the call.
      std::wstring typeText, nameText;
      Found f = Resource(module, Key(type, typeText), Key(name, nameText));
      if (f.Bytes == nullptr)
        std::printf("res\t%s\t%s\tmissing\n", type.c_str(), name.c_str());
      else
        std::printf("res\t%s\t%s\t%lu\t%08x\n", type.c_str(), name.c_str(), f.Size, Crc32(f.Bytes, f.Size));
    } else if (request.rfind("icon:", 0) == 0) {
      const std::string group = request.substr(5);
      std::wstring groupText;
      // Type 14 is RT_GROUP_ICON, the directory that lists the sizes of one icon. The images
      // themselves are separate resources of type 3, reached through the ID picked from it.
      Found directory = Resource(module, MAKEINTRESOURCEW(14), Key(group, groupText));
      int id = directory.Bytes == nullptr ? 0
                                          : LookupIconIdFromDirectoryEx(const_cast<uint8_t*>(directory.Bytes), TRUE,
                                                                        32, 32, LR_DEFAULTCOLOR);
      Found icon = id == 0 ? Found{} : Resource(module, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id));
      if (icon.Bytes == nullptr)
        std::printf("icon\t%s\tmissing\n", group.c_str());
      else
        std::printf("icon\t%s\t%lu\t%08x\n", group.c_str(), icon.Size, Crc32(icon.Bytes, icon.Size));
    } else if (request == "level") {
      // A program's manifest is 1, a DLL's 2.
      Found manifest = Resource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
      if (manifest.Bytes == nullptr) manifest = Resource(module, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(2));
      // With no manifest the length is 0, so the string is empty and the search below ends in
      // "missing".
      std::string text(reinterpret_cast<const char*>(manifest.Bytes), manifest.Bytes ? manifest.Size : 0);
      size_t at = text.find("requestedExecutionLevel");
      // 23 is the length of "requestedExecutionLevel": the attribute is looked for behind the
      // element's name, not inside it.
      at = at == std::string::npos ? at : text.find("level=", at + 23);
      std::string level = "missing";
      if (at != std::string::npos && at + 7 < text.size()) {
        // "level=" has six characters, so at + 6 is the opening quote and at + 7 the first
        // character of the value. The end is the next quote of the same kind, so level='asInvoker'
        // and level="asInvoker" both give asInvoker.
        const size_t start = at + 7, end = text.find(text[at + 6], start);
        if (end != std::string::npos) level = text.substr(start, end - start);
      }
      std::printf("level\t%s\n", level.c_str());
    } else {
      // An unknown request still gets its output line and does not change the exit code, so the
      // lines stay in step with the requests.
      std::printf("unknown request %s\n", request.c_str());
    }
  }
  // Only after the last request, because the resource bytes and string texts above are read
  // straight from the module.
  FreeLibrary(module);
  return 0;
}
