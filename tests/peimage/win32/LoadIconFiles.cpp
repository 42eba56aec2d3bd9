// Loads every .ico file under a folder with LoadImage(IMAGE_ICON, LR_LOADFROMFILE), as a program
// showing an icon from a file does: at the size Windows chooses and at each size the file's
// directory lists. Windows picks one picture of a size, the deepest, so each picture is also loaded
// alone, from a one-picture copy of the file. Prints each file that does not load and the number
// that do; exit 0 when all of them load.
// usage: LoadIconFiles FOLDER
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int loaded = 0, failures = 0;

void Fail(const std::wstring& path, const std::string& what) {
  std::printf("FAIL: %ls: %s\n", path.c_str(), what.c_str());
  ++failures;
}

using Bytes = std::vector<uint8_t>;

Bytes Read(const std::wstring& path) {
  std::ifstream in(path.c_str(), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool Write(const std::wstring& path, const Bytes& bytes) {
  std::ofstream out(path.c_str(), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bool(out);
}

uint32_t Dword(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | uint32_t(bytes[at + 3]) << 24;
}

struct Picture {
  int side;
  Bytes file;  // a .ico file of this picture alone
};

// The pictures a .ico file's directory lists; none when a picture lies outside the file.
std::vector<Picture> Pictures(const Bytes& ico) {
  std::vector<Picture> pictures;
  size_t count = ico.size() >= 6 ? ico[4] | ico[5] << 8 : 0;
  if (ico.size() < 6 + 16 * count) return {};
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * i;
    uint32_t size = Dword(ico, entry + 8), offset = Dword(ico, entry + 12);
    if (offset > ico.size() || size > ico.size() - offset) return {};
    Bytes alone(ico.begin(), ico.begin() + 6);
    alone[4] = 1, alone[5] = 0;
    alone.insert(alone.end(), ico.begin() + entry, ico.begin() + entry + 12);
    alone.insert(alone.end(), {22, 0, 0, 0});
    alone.insert(alone.end(), ico.begin() + offset, ico.begin() + offset + size);
    pictures.push_back({ico[entry] == 0 ? 256 : ico[entry], std::move(alone)});
  }
  return pictures;
}

// Whether LoadImage gives an icon of that size (0: the size Windows chooses).
bool Loads(const std::wstring& path, int side) {
  HANDLE icon = LoadImageW(nullptr, path.c_str(), IMAGE_ICON, side, side, LR_LOADFROMFILE);
  if (icon == nullptr) return false;
  ICONINFO info{};
  BITMAP bitmap{};
  bool whole = GetIconInfo(static_cast<HICON>(icon), &info) &&
               GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap) &&
               (side == 0 || bitmap.bmWidth == side);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  DestroyIcon(static_cast<HICON>(icon));
  return whole;
}

void LoadFile(const std::wstring& path, const std::wstring& scratch) {
  std::vector<Picture> pictures = Pictures(Read(path));
  if (pictures.empty()) return Fail(path, "its directory lists no picture, or one outside the file");
  if (!Loads(path, 0)) return Fail(path, "LoadImage gives no icon");
  for (size_t i = 0; i < pictures.size(); ++i) {
    std::string what = "picture " + std::to_string(i + 1) + " (" + std::to_string(pictures[i].side) + " pixels)";
    if (!Loads(path, pictures[i].side)) return Fail(path, "LoadImage gives no icon of the size of " + what);
    if (!Write(scratch, pictures[i].file)) return Fail(scratch, "cannot be written");
    if (!Loads(scratch, pictures[i].side)) return Fail(path, "LoadImage gives no icon of " + what + " alone");
  }
  ++loaded;
}

bool IsIconFile(const std::wstring& name) {
  return name.size() > 4 && _wcsicmp(name.c_str() + name.size() - 4, L".ico") == 0;
}

void Walk(const std::wstring& folder, const std::wstring& scratch) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName, path = folder + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      if (name != L"." && name != L"..") Walk(path, scratch);
    } else if (IsIconFile(name)) {
      LoadFile(path, scratch);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  wchar_t temp[MAX_PATH], scratch[MAX_PATH];
  if (!GetTempPathW(MAX_PATH, temp) || !GetTempFileNameW(temp, L"ico", 0, scratch)) return 2;
  Walk(argv[1], scratch);
  DeleteFileW(scratch);
  std::printf("%d icon files load, %d do not\n", loaded, failures);
  return failures == 0 ? 0 : 1;
}
