// A 64-bit program that reads an icon group of a PE32+ image through the Windows API: for every
// picture of a .ico file, LookupIconIdFromDirectoryEx chooses that very picture for its size and
// CreateIconFromResourceEx makes an icon of that size from it. Exit 0 when all of it holds.
// usage: IconProbe IMAGE GROUP LANGUAGE FILE.ico   (GROUP "#7" is the identifier 7)
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
int failures = 0;

void Check(bool condition, const std::string& what) {
  if (condition) return;
  std::printf("FAIL: %s\n", what.c_str());
  ++failures;
}

Bytes Found(HMODULE image, LPCSTR type, LPCSTR name, WORD language) {
  HRSRC found = FindResourceExA(image, type, name, language);
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(image, found)));
  return Bytes(bytes, bytes + SizeofResource(image, found));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string groupName = argv[2];
  LPCSTR group = groupName[0] == '#' ? MAKEINTRESOURCEA(std::atoi(groupName.c_str() + 1)) : groupName.c_str();
  WORD language = static_cast<WORD>(std::atoi(argv[3]));
  std::ifstream in(argv[4], std::ios::binary);
  Bytes ico(std::istreambuf_iterator<char>(in), {});

  HMODULE image = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(image != nullptr, "the image loads as a data file");
  if (image == nullptr) return 1;
  Bytes record = Found(image, MAKEINTRESOURCEA(14), group, language);
  Check(!record.empty(), "the group is found");
  int count = ico.size() >= 6 ? ico[4] | ico[5] << 8 : 0;
  std::set<int> ids;
  for (int i = 0; i < count && !record.empty(); ++i) {
    const uint8_t* entry = ico.data() + 6 + 16 * i;
    int side = entry[0] == 0 ? 256 : entry[0];
    uint32_t size, offset;
    std::memcpy(&size, entry + 8, 4);
    std::memcpy(&offset, entry + 12, 4);
    Bytes picture(ico.begin() + offset, ico.begin() + offset + size);
    std::string what = "the " + std::to_string(side) + "-pixel picture";
    int id = LookupIconIdFromDirectoryEx(record.data(), TRUE, side, side, LR_DEFAULTCOLOR);
    ids.insert(id);
    Bytes icon = Found(image, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(id), language);
    Check(icon == picture, what + " is the icon chosen for its size");
    HICON made = CreateIconFromResourceEx(icon.data(), static_cast<DWORD>(icon.size()), TRUE, 0x00030000, 0, 0,
                                          LR_DEFAULTCOLOR);
    ICONINFO info{};
    BITMAP bitmap{};
    if (made != nullptr && GetIconInfo(made, &info))
      GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    Check(bitmap.bmWidth == side && bitmap.bmHeight == side,
          what + " makes a " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(bitmap.bmHeight) + " icon");
  }
  Check(static_cast<int>(ids.size()) == count, "each size has an icon of its own");
  FreeLibrary(image);
  std::printf("%d pictures checked, %d failures\n", count, failures);
  return failures == 0 ? 0 : 1;
}
