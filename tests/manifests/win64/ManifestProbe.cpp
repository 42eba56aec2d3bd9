// A 64-bit program that reads the manifest of a PE32+ image through the Windows API: FindResource
// gives exactly FILE's bytes, and the activation context made from it has the run level LEVEL
// (0 unspecified, 1 asInvoker, 2 highestAvailable, 3 requireAdministrator). Exit 0 when both hold.
// usage: ManifestProbe IMAGE ID LEVEL [FILE]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  int id = std::atoi(argv[2]), level = std::atoi(argv[3]);
  int failures = 0;
  HMODULE image = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  HRSRC found = image ? FindResourceExA(image, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(id), 1033) : nullptr;
  if (found == nullptr) {
    std::printf("FAIL: no manifest %d\n", id);
    return 1;
  }
  if (argc == 5) {
    std::ifstream in(argv[4], std::ios::binary);
    std::string expected(std::istreambuf_iterator<char>(in), {});
    std::string stored(static_cast<const char*>(LockResource(LoadResource(image, found))), SizeofResource(image, found));
    if (stored != expected) {
      std::printf("FAIL: the manifest found is not the file's bytes\n");
      ++failures;
    }
  }
  FreeLibrary(image);

  ACTCTXA context{};
  context.cbSize = sizeof context;
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = argv[1];
  context.lpResourceName = MAKEINTRESOURCEA(id);
  HANDLE handle = CreateActCtxA(&context);
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION information{};
  SIZE_T written = 0;
  if (handle == INVALID_HANDLE_VALUE ||
      !QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &information, sizeof information,
                    &written)) {
    std::printf("FAIL: no activation context from the manifest (error %lu)\n", GetLastError());
    return 1;
  }
  ReleaseActCtx(handle);
  if (static_cast<int>(information.RunLevel) != level) {
    std::printf("FAIL: run level %d, not %d\n", static_cast<int>(information.RunLevel), level);
    ++failures;
  }
  return failures == 0 ? 0 : 1;
}
