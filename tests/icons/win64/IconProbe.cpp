// A program that reads an icon or cursor group of an image of its own machine through the Windows
// API: for every picture of a .ico (or .cur) file, LookupIconIdFromDirectoryEx chooses that very
// picture for its size and CreateIconFromResourceEx makes an icon (a cursor) of that size from it.
// With LANGUAGE "-", a cursor group is also loaded by name: LoadImage(IMAGE_CURSOR) at each size and
// LoadCursor give the hot spots of the file's pictures (GetIconInfo). Exit 0 when all of it holds.
// usage: IconProbe IMAGE GROUP LANGUAGE FILE   (GROUP "#7" is the identifier 7; LANGUAGE "-" lets
//        FindResource pick the language, as LoadIcon does)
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

Bytes Found(HMODULE image, LPCSTR type, LPCSTR name, int language) {
  HRSRC found = language < 0 ? FindResourceA(image, name, type)
                             : FindResourceExA(image, type, name, static_cast<WORD>(language));
  if (found == nullptr) return {};
  const auto* bytes = static_cast<const uint8_t*>(LockResource(LoadResource(image, found)));
  return Bytes(bytes, bytes + SizeofResource(image, found));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string groupName = argv[2];
  LPCSTR group = groupName[0] == '#' ? MAKEINTRESOURCEA(std::atoi(groupName.c_str() + 1)) : groupName.c_str();
  int language = std::string(argv[3]) == "-" ? -1 : std::atoi(argv[3]);
  std::ifstream in(argv[4], std::ios::binary);
  Bytes ico(std::istreambuf_iterator<char>(in), {});
  // A .cur file's entries hold a hot spot where a .ico's hold planes and bit count; its RT_CURSOR
  // pictures begin with that hot spot.
  const bool cursor = ico.size() >= 6 && ico[2] == 2;
  LPCSTR groupType = MAKEINTRESOURCEA(cursor ? 12 : 14), pictureType = MAKEINTRESOURCEA(cursor ? 1 : 3);

  HMODULE image = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  Check(image != nullptr, "the image loads as a data file");
  if (image == nullptr) return 1;
  Bytes record = Found(image, groupType, group, language);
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
    if (cursor) picture.insert(picture.begin(), entry + 4, entry + 8);
    std::string what = "the " + std::to_string(side) + "-pixel picture";
    int id = LookupIconIdFromDirectoryEx(record.data(), !cursor, side, side, LR_DEFAULTCOLOR);
    ids.insert(id);
    Bytes icon = Found(image, pictureType, MAKEINTRESOURCEA(id), language);
    Check(icon == picture, what + " is the one chosen for its size");
    HICON made = CreateIconFromResourceEx(icon.data(), static_cast<DWORD>(icon.size()), !cursor, 0x00030000, 0, 0,
                                          LR_DEFAULTCOLOR);
    ICONINFO info{};
    BITMAP bitmap{};
    if (made != nullptr && GetIconInfo(made, &info))
      GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    // A monochrome picture's mask holds the image above the mask: twice the height.
    LONG height = info.hbmColor ? bitmap.bmHeight : bitmap.bmHeight / 2;
    Check(bitmap.bmWidth == side && height == side,
          what + " makes a " + std::to_string(bitmap.bmWidth) + "x" + std::to_string(height) +
              (cursor ? " cursor" : " icon"));
    const uint32_t x = entry[4] | entry[5] << 8, y = entry[6] | entry[7] << 8;
    if (cursor) Check(info.xHotspot == x && info.yHotspot == y, what + " keeps its hot spot");
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (made != nullptr) DestroyIcon(made);
    // LoadImage finds the group by its name and the picture for the size by itself.
    if (cursor && language < 0) {
      HANDLE loaded = LoadImageA(image, group, IMAGE_CURSOR, side, side, 0);
      ICONINFO seen{};
      Check(loaded != nullptr && GetIconInfo(static_cast<HICON>(loaded), &seen), what + " loads by LoadImage");
      Check(seen.xHotspot == x && seen.yHotspot == y,
            what + " by LoadImage has its hot spot at " + std::to_string(seen.xHotspot) + "," +
                std::to_string(seen.yHotspot));
      DeleteObject(seen.hbmColor);
      DeleteObject(seen.hbmMask);
      if (loaded != nullptr) DestroyCursor(static_cast<HCURSOR>(loaded));
    }
  }
  const int system = GetSystemMetrics(SM_CXCURSOR);
  for (int i = 0; cursor && language < 0 && i < count; ++i) {
    // LoadCursor takes the picture of the system's cursor size, and its hot spot.
    const uint8_t* entry = ico.data() + 6 + 16 * i;
    if ((entry[0] == 0 ? 256 : entry[0]) != system) continue;
    HCURSOR loaded = LoadCursorA(image, group);
    ICONINFO seen{};
    Check(loaded != nullptr && GetIconInfo(loaded, &seen), "the group loads by LoadCursor");
    Check(seen.xHotspot == uint32_t(entry[4] | entry[5] << 8) && seen.yHotspot == uint32_t(entry[6] | entry[7] << 8),
          "LoadCursor gives the hot spot of the " + std::to_string(system) + "-pixel picture: " +
              std::to_string(seen.xHotspot) + "," + std::to_string(seen.yHotspot));
    DeleteObject(seen.hbmColor);
    DeleteObject(seen.hbmMask);
  }
  Check(static_cast<int>(ids.size()) == count, "each size has an icon of its own");
  FreeLibrary(image);
  std::printf("%d pictures checked, %d failures\n", count, failures);
  return failures == 0 ? 0 : 1;
}
