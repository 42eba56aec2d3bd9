// Asks the Windows loader what it reads in an image and what it picks without a language, as a
// program that uses the image's resources would: the image is loaded as an image (mapped by the
// loader, imports not resolved), not as a data file.
//
// usage: LoaderProbe find IMAGE LIST   LIST: one "TYPE<TAB>NAME<TAB>LANGUAGE" line per request;
//          TYPE and NAME "#N" for an ID or a UTF-8 text name; LANGUAGE decimal, or "-" for
//          FindResourceW, which picks the language itself. Prints per line "SIZE CRC32" or "missing".
//        LoaderProbe string IMAGE ID      LoadStringW: the text as UTF-8, or "missing".
//        LoaderProbe strings IMAGE      every string of every RT_STRING block in every language, as
//          LoadString reads a block (FindResourceEx, then 16 counted strings): "ID\tLANGUAGE\tTEXT"
//          lines, TEXT as UTF-8 with \\, tab, line feed and carriage return escaped.
//        LoaderProbe version IMAGE [TABLE]  GetFileVersionInfoW: "Translation\t0xLLLL 0xCCCC" for
//          each pair, then "FileDescription\tTEXT" of the first pair's string table (or of TABLE,
//          e.g. 040704b0).
//        LoaderProbe bitmap IMAGE ID   LoadBitmapW, then GetObject: "WIDTHxHEIGHT BITS", or "missing".
//        LoaderProbe actctx IMAGE ID   CreateActCtxW from the loaded image's manifest ID (its HMODULE):
//          "run level N", or "no activation context: error E".
#include <windows.h>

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

std::string Utf8(const wchar_t* text, int units) {
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

// "#N" as MAKEINTRESOURCE; a text as itself.
const wchar_t* Key(const std::string& typed, std::wstring& text) {
  if (typed.size() > 1 && typed[0] == '#') return MAKEINTRESOURCEW(std::stoul(typed.substr(1)));
  text = Wide(typed);
  return text.c_str();
}

HMODULE Load(const char* path) {
  HMODULE module = LoadLibraryExW(Wide(path).c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module == nullptr) std::printf("cannot load %s: error %lu\n", path, GetLastError());
  return module;
}

int Find(const char* image, const char* listPath) {
  HMODULE module = Load(image);
  if (module == nullptr) return 1;
  std::ifstream list(listPath);
  for (std::string line; std::getline(list, line);) {
    std::vector<std::string> f;
    std::stringstream in(line);
    for (std::string field; std::getline(in, field, '\t');) f.push_back(field);
    if (f.size() != 3) continue;
    std::wstring typeText, nameText;
    const wchar_t* type = Key(f[0], typeText);
    const wchar_t* name = Key(f[1], nameText);
    HRSRC entry = f[2] == "-" ? FindResourceW(module, name, type)
                              : FindResourceExW(module, type, name, static_cast<WORD>(std::stoul(f[2])));
    if (entry == nullptr) {
      std::printf("missing\n");
      continue;
    }
    DWORD size = SizeofResource(module, entry);
    const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(module, entry)));
    std::printf("%lu %08x\n", size, size == 0 || bytes == nullptr ? 0u : Crc32(bytes, size));
  }
  return 0;
}

int String(const char* image, const char* id) {
  HMODULE module = Load(image);
  if (module == nullptr) return 1;
  const wchar_t* text = nullptr;
  int units = LoadStringW(module, static_cast<UINT>(std::stoul(id)), reinterpret_cast<LPWSTR>(&text), 0);
  if (units == 0) {
    std::printf("missing\n");
    return 0;
  }
  std::printf("%s\n", Utf8(text, units).c_str());
  return 0;
}

std::string Escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  reinterpret_cast<std::vector<WORD>*>(found)->push_back(language);
  return TRUE;
}

BOOL CALLBACK AddBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR found) {
  if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<WORD>*>(found)->push_back(LOWORD(name));
  return TRUE;
}

int Strings(const char* image) {
  HMODULE module = Load(image);
  if (module == nullptr) return 1;
  std::vector<WORD> blocks;
  EnumResourceNamesW(module, MAKEINTRESOURCEW(6), AddBlock, reinterpret_cast<LONG_PTR>(&blocks));
  for (WORD block : blocks) {
    std::vector<WORD> languages;
    EnumResourceLanguagesW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block), AddLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    for (WORD language : languages) {
      HRSRC entry = FindResourceExW(module, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block), language);
      if (entry == nullptr) continue;
      const DWORD units = SizeofResource(module, entry) / 2;
      const auto* text = static_cast<const wchar_t*>(LockResource(LoadResource(module, entry)));
      DWORD at = 0;
      for (unsigned slot = 0; slot < 16 && at < units; ++slot) {
        DWORD length = text[at++];
        if (length > units - at) break;
        if (length > 0)
          std::printf("%u\t%u\t%s\n", (block - 1u) * 16 + slot, language,
                      Escaped(Utf8(text + at, static_cast<int>(length))).c_str());
        at += length;
      }
    }
  }
  return 0;
}

int Version(const char* image, const char* table) {
  std::wstring path = Wide(image);
  DWORD handle = 0, size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  std::vector<uint8_t> info(size);
  if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, info.data())) {
    std::printf("missing\n");
    return 0;
  }
  WORD* pairs = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&pairs), &length) ||
      length < 4) {
    std::printf("no translation\n");
    return 0;
  }
  for (UINT i = 0; i + 1 < length / 2; i += 2) std::printf("Translation\t0x%04x 0x%04x\n", pairs[i], pairs[i + 1]);
  char first[16];
  std::snprintf(first, sizeof first, "%04x%04x", pairs[0], pairs[1]);
  std::wstring query = L"\\StringFileInfo\\" + Wide(table != nullptr ? table : first) + L"\\FileDescription";
  wchar_t* text = nullptr;
  if (VerQueryValueW(info.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) && length > 0)
    std::printf("FileDescription\t%s\n", Utf8(text, static_cast<int>(wcslen(text))).c_str());
  return 0;
}

int Bitmap(const char* image, const char* id) {
  HMODULE module = Load(image);
  if (module == nullptr) return 1;
  HBITMAP bitmap = LoadBitmapW(module, MAKEINTRESOURCEW(std::stoul(id)));
  BITMAP seen{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof seen, &seen) == 0) {
    std::printf("missing\n");
    return 0;
  }
  std::printf("%ldx%ld %u\n", seen.bmWidth, seen.bmHeight, static_cast<unsigned>(seen.bmBitsPixel));
  DeleteObject(bitmap);
  return 0;
}

int ActivationContext(const char* image, const char* id) {
  HMODULE module = Load(image);
  if (module == nullptr) return 1;
  std::wstring path = Wide(image);
  ACTCTXW context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.hModule = module;
  context.lpSource = path.c_str();
  context.lpResourceName = MAKEINTRESOURCEW(std::stoul(id));
  HANDLE handle = CreateActCtxW(&context);
  if (handle == INVALID_HANDLE_VALUE) {
    std::printf("no activation context: error %lu\n", GetLastError());
    return 0;
  }
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION information{};
  SIZE_T written = 0;
  if (!QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &information, sizeof information,
                    &written))
    std::printf("no run level: error %lu\n", GetLastError());
  else
    std::printf("run level %d\n", static_cast<int>(information.RunLevel));
  ReleaseActCtx(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string command = argc > 1 ? argv[1] : "";
  if (command == "find" && argc == 4) return Find(argv[2], argv[3]);
  if (command == "string" && argc == 4) return String(argv[2], argv[3]);
  if (command == "strings" && argc == 3) return Strings(argv[2]);
  if (command == "version" && (argc == 3 || argc == 4)) return Version(argv[2], argc == 4 ? argv[3] : nullptr);
  if (command == "bitmap" && argc == 4) return Bitmap(argv[2], argv[3]);
  if (command == "actctx" && argc == 4) return ActivationContext(argv[2], argv[3]);
  std::fprintf(stderr,
               "usage: LoaderProbe find IMAGE LIST | string IMAGE ID | strings IMAGE | version IMAGE [TABLE] | bitmap IMAGE ID | "
               "actctx IMAGE ID\n");
  return 2;
}
