// Icons that peres.exe set, as the Windows API finds and draws them.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "peimage/IconFile.h"
#include "tests/e2e/InstallerProcess.h"
#include "tests/support/win32/PeresProcess.h"

namespace {

using namespace peres_test;

// Joined straight to a file name, so FIXTURES has to end in a path separator.
const std::string kFixtures = FIXTURES;  // multi.ico (256 PNG, 48, 32, 16), red.ico (32, 16), app.png (64), logo.png (1024)

// Both sides stay 0 when Windows makes no icon, which matches no real side and so fails the
// caller's comparison.
struct IconSeen {
  LONG Width = 0, Height = 0;
};

// CreateIconFromResourceEx of an icon picture at its own size, measured by its colour bitmap.
IconSeen CreatedIcon(const Bytes& picture) {
  // TRUE asks for an icon, not a cursor. The two zero sizes without LR_DEFAULTSIZE mean the
  // picture's own size, so nothing is scaled before it is measured. The const_cast is there
  // because the API takes a pointer to non-const bytes.
  HICON icon = CreateIconFromResourceEx(const_cast<uint8_t*>(picture.data()), static_cast<DWORD>(picture.size()), TRUE,
                                        0x00030000, 0, 0, LR_DEFAULTCOLOR);
  IconSeen seen;
  ICONINFO info;
  // The order matters: info is filled only when GetIconInfo succeeds, and nothing below may read
  // it otherwise.
  if (icon == nullptr || !GetIconInfo(icon, &info)) return seen;
  BITMAP bitmap{};
  // hbmColor is null for a monochrome icon, so its mask is measured in that case.
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
  seen = {bitmap.bmWidth, bitmap.bmHeight};
  // GetIconInfo hands out bitmap copies that belong to the caller. DestroyIcon does not free them,
  // so each is deleted on its own.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  return seen;
}

// For every picture of the .ico file: the loader's choice for its size from the group is that very
// picture, and Windows makes an icon of that size from it.
void ExpectEverySizeFound(HMODULE image, const char* group, WORD language, const std::string& icoPath) {
  // The file supplies the expected pictures and the module supplies what Windows finds; every
  // comparison runs between the two. The path may also name a PNG, as the app.png test does.
  Bytes ico = ReadFile(icoPath);
  // 14 is RT_GROUP_ICON. Its record is a directory that lists sizes and the identifiers of the
  // RT_ICON resources (type 3) with the picture bytes.
  Bytes record = FoundResource(image, MAKEINTRESOURCEA(14), group, language);
  // A fatal failure leaves only this helper. The calling test goes on and still frees its module.
  ASSERT_FALSE(record.empty()) << "no group";
  std::set<int> ids;
  for (const IconPicture& picture : ReadIconFile(ico.data(), ico.size(), icoPath)) {
    // An icon directory keeps the width in one byte, where 256 is stored as 0; SideOf turns the
    // field into pixels.
    int side = static_cast<int>(SideOf(picture.Fields.Width));
    SCOPED_TRACE(side);
    // Gives the identifier of the entry nearest to the wanted size, or 0 on failure. An exact
    // entry exists for each side asked for, so the byte comparison below shows whether that one
    // was taken.
    int id = LookupIconIdFromDirectoryEx(record.data(), TRUE, side, side, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    ids.insert(id);
    Bytes found = FoundResource(image, MAKEINTRESOURCEA(3), MAKEINTRESOURCEA(id), language);
    // Compared inside EXPECT_TRUE, so a mismatch prints the identifier and not the bytes of both
    // pictures.
    EXPECT_TRUE(found == picture.Bytes) << "icon " << id << " is not the picture of that size";
    IconSeen seen = CreatedIcon(found);
    EXPECT_EQ(seen.Width, side);
    EXPECT_EQ(seen.Height, side);
  }
  // The set drops repeated identifiers. If the loader gave one identifier for two sizes, the set
  // would be smaller than the number of pictures.
  EXPECT_EQ(ids.size(), ReadIconFile(ico.data(), ico.size(), icoPath).size());
}

// Goes from file to program and back: set-icon writes the group, the Windows loader reads it, the
// program still runs, and get-icon returns the same file.
TEST(IconApi, EverySizeOfAnIcoSetOnAProgramIsFoundWithItsRealDimensions) {
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "icon-sample.exe");
  Finished set = RunPeres({"set-icon", program, kFixtures + "multi.ico"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;

  // As a data file the module is mapped without running its code or resolving its imports, which
  // is enough for resource calls.
  HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  // 1033 is US English. The group name and language must be those the sample already has, since
  // set-icon was given neither.
  ExpectEverySizeFound(image, "APPICON", 1033, kFixtures + "multi.ico");
  // LoadImage picks from the group by itself.
  HICON loaded = static_cast<HICON>(LoadImageA(image, "APPICON", IMAGE_ICON, 48, 48, 0));
  // A non-fatal check, so that the cleanup below runs even when the load fails.
  EXPECT_NE(loaded, nullptr);
  if (loaded) DestroyIcon(loaded);
  FreeLibrary(image);

  EXPECT_EQ(RunProgram(program, {}).ExitCode, 42u) << "the edited program starts";

  // get-icon gives the .ico file back; Windows loads it as a file.
  std::string back = TempPath("back.ico");
  Finished get = RunPeres({"get-icon", program, "-o", back});
  ASSERT_EQ(get.ExitCode, 0u) << get.Output;
  // Equality of whole files also covers the order of the pictures and the directory fields, not
  // just the picture bytes.
  EXPECT_TRUE(ReadFile(back) == ReadFile(kFixtures + "multi.ico"));
  // With LR_LOADFROMFILE the name is a path and no module is needed.
  HICON fromFile = static_cast<HICON>(LoadImageA(nullptr, back.c_str(), IMAGE_ICON, 32, 32, LR_LOADFROMFILE));
  EXPECT_NE(fromFile, nullptr);
  if (fromFile) DestroyIcon(fromFile);
}

TEST(IconApi, APngSetAsANewGroupIsFoundAtItsSize) {
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "png-sample.exe");
  // Group 7 in language 1046 is new to the sample, so this adds a group beside APPICON instead of
  // replacing it.
  Finished set = RunPeres({"set-icon", program, kFixtures + "app.png", "--group", "7", "--language", "1046"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  ExpectEverySizeFound(image, MAKEINTRESOURCEA(7), 1046, kFixtures + "app.png");
  ExpectEverySizeFound(image, "APPICON", 1033, kFixtures + "old.ico");  // the first group as it was
  FreeLibrary(image);
  EXPECT_EQ(RunProgram(program, {}).ExitCode, 42u);
}

// No fixture holds the expected pictures here, because set-icon scales them itself. The .ico that
// get-icon returns serves as the reference for what the loader finds.
TEST(IconApi, ALargePngGivesEveryStandardSizeAtItsSize) {
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "logo-sample.exe");
  Finished set = RunPeres({"set-icon", program, kFixtures + "logo.png"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  std::string made = TempPath("logo-made.ico");
  Finished get = RunPeres({"get-icon", program, "-o", made});
  ASSERT_EQ(get.ExitCode, 0u) << get.Output;
  Bytes ico = ReadFile(made);
  // The source is 1024 pixels wide, larger than all the standard sizes, so none of the eight is
  // left out.
  EXPECT_EQ(ReadIconFile(ico.data(), ico.size(), made).size(), 8u);
  HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  ExpectEverySizeFound(image, "APPICON", 1033, made);
  FreeLibrary(image);
}

// An animated cursor of two frames (red.ico twice), as a RIFF "ACON" form.
Bytes AnimatedCursor() {
  // Little-endian, lowest byte first: 36 becomes 24 00 00 00 in hex.
  auto put = [](Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> 8 * i));
  };
  // A RIFF chunk is its identifier, the data size and the data. Odd data gets one zero byte of
  // padding, which the size field does not count.
  auto chunk = [&](const char* id, const Bytes& data) {
    Bytes c(id, id + 4);
    put(c, static_cast<uint32_t>(data.size()));
    c.insert(c.end(), data.begin(), data.end());
    if (data.size() % 2) c.push_back(0);
    return c;
  };
  // The list and the form begin with their four-letter type. It is part of their data, so their
  // chunk sizes include it.
  Bytes frame = ReadFile(kFixtures + "red.ico"), anih, list = {'f', 'r', 'a', 'm'}, form = {'A', 'C', 'O', 'N'};
  // The animation header is nine 32-bit values, 36 bytes, and the first value is that size. Then
  // come two frames and two steps; near the end are the rate, 10 sixtieths of a second a step, and
  // the flag that the frames are icon files.
  for (uint32_t v : {36u, 2u, 2u, 0u, 0u, 0u, 0u, 10u, 1u}) put(anih, v);
  for (int i = 0; i < 2; ++i) {
    Bytes c = chunk("icon", frame);
    list.insert(list.end(), c.begin(), c.end());
  }
  // The header goes before the frame list, so a reader knows the frame count before it meets the
  // frames.
  for (const Bytes& c : {chunk("anih", anih), chunk("LIST", list)}) form.insert(form.end(), c.begin(), c.end());
  return chunk("RIFF", form);
}

// The .ani file is stored whole as one resource, with no group record beside it. So the same bytes
// are expected from the resource, from extract and from the file on disk.
TEST(IconApi, AnAnimatedCursorStoredByPeresLoads) {
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "ani-sample.exe");
  std::string ani = TempPath("busy.ani");
  Bytes bytes = AnimatedCursor();
  // Binary mode keeps the C library from turning each 0A byte into 0D 0A.
  FILE* out = std::fopen(ani.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  Finished set = RunPeres({"set", program, "ANICURSOR", "5", "1033", ani});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;

  HMODULE image = LoadLibraryExA(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr);
  // 21 is RT_ANICURSOR, the number behind the type name given to peres.
  Bytes found = FoundResource(image, MAKEINTRESOURCEA(21), MAKEINTRESOURCEA(5), 1033);
  EXPECT_TRUE(found == bytes);
  // FALSE asks for a cursor. Windows recognises the RIFF form in the bytes by itself.
  HICON cursor = CreateIconFromResourceEx(found.data(), static_cast<DWORD>(found.size()), FALSE, 0x00030000, 0, 0,
                                          LR_DEFAULTCOLOR);
  EXPECT_NE(cursor, nullptr) << "CreateIconFromResourceEx of the .ani";
  if (cursor) DestroyCursor(cursor);
  // LoadImage finds the animated cursor by its name, and loads the file extract gives back.
  HANDLE loaded = LoadImageA(image, MAKEINTRESOURCEA(5), IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE);
  EXPECT_NE(loaded, nullptr) << "LoadImage of ANICURSOR 5: " << GetLastError();
  if (loaded) DestroyCursor(static_cast<HCURSOR>(loaded));
  FreeLibrary(image);
  std::string back = TempPath("back.ani");
  Finished extract = RunPeres({"extract", program, "ANICURSOR", "5", "1033", "-o", back});
  ASSERT_EQ(extract.ExitCode, 0u) << extract.Output;
  EXPECT_TRUE(ReadFile(back) == bytes);
  HANDLE fromFile = LoadImageA(nullptr, back.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
  EXPECT_NE(fromFile, nullptr) << "LoadImage of the extracted .ani";
  if (fromFile) DestroyCursor(static_cast<HCURSOR>(fromFile));
}

// The class icon of a running installer's window, read inside the installer by the probe DLL.
struct ClassIcon {
  // 0 also stands for a probe that could not be run.
  DWORD Size = 0;    // width | height << 16
  DWORD Centre = 0;  // 0x01RRGGBB
};

// Calls an export of the probe inside the other process and returns its thread's exit code. 0
// means the export was not found, the thread did not start, or the function itself answered 0.
DWORD RunInProcess(HANDLE process, HMODULE remoteProbe, HMODULE localProbe, const char* function, HWND window) {
  auto local = reinterpret_cast<uintptr_t>(GetProcAddress(localProbe, function));
  if (local == 0) return 0;
  // The DLL may sit at different bases in the two processes, but an export keeps its offset. With
  // a local base of 0x10000000, a local address of 0x10001500 and a remote base of 0x00A00000, the
  // thread starts at 0x00A01500.
  auto start = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<uintptr_t>(remoteProbe) + local -
                                                        reinterpret_cast<uintptr_t>(localProbe));
  // The window handle can be passed as it is, since window handles are valid across processes of
  // one desktop.
  HANDLE thread = CreateRemoteThread(process, nullptr, 0, start, window, 0, nullptr);
  if (thread == nullptr) return 0;
  DWORD result = 0;
  // If ten seconds pass first, the exit code reads STILL_ACTIVE (259), a value none of the tests
  // expects.
  WaitForSingleObject(thread, 10000);
  GetExitCodeThread(thread, &result);
  CloseHandle(thread);
  return result;
}

// Starts the installer, waits for its window, loads the probe into the process and asks it for
// size and centre. Each failed step records a test failure, and the fields not reached stay 0.
ClassIcon ClassIconOfInstaller(const std::string& installer) {
  ClassIcon icon;
  InstallerProcess process(installer);
  EXPECT_TRUE(process.Started());
  HWND window = nullptr;
  // The lambda stores the handle as it polls, so window holds the result once the wait ends and is
  // null after 30 seconds without one.
  process.WaitFor([&] { return (window = process.FindWindowWithCaption(kInstallerCaption)) != nullptr; }, 30000);
  EXPECT_NE(window, nullptr) << "no installer window";
  // A plain return, because the fatal gtest assertions work only in functions that return void.
  if (window == nullptr) return icon;
  DWORD id = 0;
  // The process is taken from the window, so the probe lands in the one that owns the window
  // class.
  GetWindowThreadProcessId(window, &id);
  HANDLE handle = OpenProcess(PROCESS_ALL_ACCESS, FALSE, id);
  // LoadLibraryA's address is the same in every process: kernel32 is mapped at one base.
  std::string probe = CLASS_ICON_PROBE;
  // LoadLibraryA will run in the installer and can read only that process's memory, so the path is
  // copied there with its closing zero.
  void* remotePath = VirtualAllocEx(handle, nullptr, probe.size() + 1, MEM_COMMIT, PAGE_READWRITE);
  WriteProcessMemory(handle, remotePath, probe.c_str(), probe.size() + 1, nullptr);
  auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
  HANDLE thread = CreateRemoteThread(handle, nullptr, 0, loadLibrary, remotePath, 0, nullptr);
  DWORD remoteBase = 0;
  if (thread != nullptr) {
    WaitForSingleObject(thread, 10000);
    // The exit code of this thread is what LoadLibraryA returned: the probe's base in the
    // installer, or 0. An exit code has 32 bits, which holds a whole module handle in a 32-bit
    // process.
    GetExitCodeThread(thread, &remoteBase);
    CloseHandle(thread);
  }
  // This copy is loaded only to find the offsets of the exports; its functions are not called
  // here.
  HMODULE localProbe = LoadLibraryA(probe.c_str());
  EXPECT_NE(remoteBase, 0u) << "the probe did not load in the installer";
  EXPECT_NE(localProbe, nullptr);
  if (remoteBase != 0 && localProbe != nullptr) {
    HMODULE remoteProbe = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(remoteBase));
    // "@4" is the 32-bit __stdcall decoration for four bytes of arguments.
    icon.Size = RunInProcess(handle, remoteProbe, localProbe, "ClassIconSize@4", window);
    icon.Centre = RunInProcess(handle, remoteProbe, localProbe, "ClassIconCentre@4", window);
  }
  // Released only after both calls, which look up their exports in it.
  if (localProbe) FreeLibrary(localProbe);
  CloseHandle(handle);
  return icon;  // the process ends with `process`
}

// Without the host platform's keys the installer shows its window and an error box, and waits.
TEST(IconApi, AnEditedInstallerStubShowsTheIconSetOnIt) {
  // Compares three copies of the stub: untouched, with red.ico set, and without its icon group.
  // The first run proves that the probe sees the old icon, so the change in the second means
  // something.
  std::string original = CopyToTemp(INSTALLER_STUB, "stub-original.exe");
  ClassIcon before = ClassIconOfInstaller(original);
  EXPECT_EQ(before.Size, 32u | 32u << 16);
  EXPECT_EQ(before.Centre, 0x01F2C230u) << std::hex << before.Centre;  // the stub's own yellow square

  std::string edited = CopyToTemp(INSTALLER_STUB, "stub-red.exe");
  Finished set = RunPeres({"set-icon", edited, kFixtures + "red.ico"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  ClassIcon after = ClassIconOfInstaller(edited);
  EXPECT_EQ(after.Size, 32u | 32u << 16);
  // The leading 01 tells that a pixel was read; D02020 is the red of the fixture.
  EXPECT_EQ(after.Centre, 0x01D02020u) << std::hex << after.Centre;

  // Without MAINICON the class has no icon: the probe sees what the window has.
  std::string bare = CopyToTemp(INSTALLER_STUB, "stub-bare.exe");
  // Removes the icon group (type 14) only; the command does not name the RT_ICON pictures.
  ASSERT_EQ(RunPeres({"delete", bare, "14", "MAINICON", "1033"}).ExitCode, 0u);
  EXPECT_EQ(ClassIconOfInstaller(bare).Size, 0u);
}

}  // namespace
