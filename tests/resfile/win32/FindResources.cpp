// Asks the Windows resource loader for resources of an image loaded as a data file.
// usage: FindResources IMAGE KEYS OUT
//   KEYS: one "TYPE NAME LANGUAGE" line per resource; TYPE and NAME are "#N" for an identifier or
//   the hex digits of a text name's UTF-16LE bytes; LANGUAGE is decimal.
//   OUT: one line per key, "SIZE HEXBYTES" as FindResourceExW, SizeofResource, LoadResource and
//   LockResource give them, or "missing".
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::wstring Key(const std::string& typed) {
  if (!typed.empty() && typed[0] == '#') return {};  // an identifier: KeyPointer makes it
  std::wstring text;
  for (size_t i = 0; i + 4 <= typed.size(); i += 4) {
    unsigned low = std::strtoul(typed.substr(i, 2).c_str(), nullptr, 16);
    unsigned high = std::strtoul(typed.substr(i + 2, 2).c_str(), nullptr, 16);
    text.push_back(static_cast<wchar_t>(low | high << 8));
  }
  return text;
}

const wchar_t* KeyPointer(const std::string& typed, const std::wstring& text) {
  if (!typed.empty() && typed[0] == '#') return MAKEINTRESOURCEW(std::strtoul(typed.c_str() + 1, nullptr, 10));
  return text.c_str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: FindResources IMAGE KEYS OUT\n");
    return 2;
  }
  HMODULE image = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) {
    std::fprintf(stderr, "FindResources: cannot load %s (error %lu)\n", argv[1], GetLastError());
    return 1;
  }
  FILE* keys = std::fopen(argv[2], "r");
  FILE* out = std::fopen(argv[3], "wb");
  if (keys == nullptr || out == nullptr) return 1;
  char type[1024], name[1024];
  unsigned language;
  while (std::fscanf(keys, "%1023s %1023s %u", type, name, &language) == 3) {
    std::wstring typeText = Key(type), nameText = Key(name);
    HRSRC found = FindResourceExW(image, KeyPointer(type, typeText), KeyPointer(name, nameText),
                                  static_cast<WORD>(language));
    if (found == nullptr) {
      std::fprintf(out, "missing\n");
      continue;
    }
    DWORD size = SizeofResource(image, found);
    const unsigned char* bytes = static_cast<const unsigned char*>(LockResource(LoadResource(image, found)));
    std::fprintf(out, "%lu ", size);
    for (DWORD i = 0; bytes != nullptr && i < size; ++i) std::fprintf(out, "%02x", bytes[i]);
    std::fprintf(out, "\n");
  }
  std::fclose(keys);
  FreeLibrary(image);
  return std::fclose(out) == 0 ? 0 : 1;
}
