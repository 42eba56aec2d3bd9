// demo-watch INSTALLER READY GO: runs the installer; once it has written half of the module
// library, suspends it, writes to READY what its window shows, waits until GO exists (the
// screenshot is taken meanwhile), resumes it and ends with its exit code.

#include <cstdio>
#include <fstream>

#include "InstallerProcess.h"

namespace {

// Half of the 1200000 that TramevoTableByte uses as the bound of its table index.
constexpr uint64_t kHalfOfModuleLibrary = 600000;

bool ShowsModuleLibrary(const std::string& text) {
  const std::string start = "Extracting ", end = ".dll...";
  // The size test comes before the subtraction below, which would wrap around for a text shorter
  // than the ending.
  return text.rfind(start, 0) == 0 && text.size() > end.size() &&
         text.compare(text.size() - end.size(), end.size(), end) == 0 && text.find("\\Tramevo") != std::string::npos;
}

// The label names the target: "Extracting " + path + "...".
uint64_t SizeOfTargetIn(const std::string& label) {
  // 11 is the length of "Extracting " and 14 adds the three dots: a label of 28 characters holds a
  // path of 14, such as C:\Tramevo.dll. The label must have passed ShowsModuleLibrary first.
  std::string path = label.substr(11, label.size() - 14);
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &attributes)) return 0;
  return (static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}

bool HalfwayThroughModuleLibrary(HWND label) {
  std::string text = WindowText(label);
  return ShowsModuleLibrary(text) && SizeOfTargetIn(text) >= kHalfOfModuleLibrary;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: demo-watch INSTALLER READY GO\n");
    return 2;
  }
  InstallerProcess process(argv[1]);
  if (!process.Started()) {
    std::fprintf(stderr, "demo-watch: cannot start %s\n", argv[1]);
    return 2;
  }
  HWND window = nullptr;
  bool reached = process.WaitFor(
      [&] {
        if (!window) window = process.FindWindowWithCaption(kInstallerCaption);
        if (!window) return false;
        for (HWND child : ChildWindows(window)) {
          if (!HalfwayThroughModuleLibrary(child)) continue;
          process.Suspend();
          // The installer may have moved on between the check and the suspension, so the label is
          // read again while it stands still. If it has changed, the installer is resumed and the
          // search goes on.
          if (ShowsModuleLibrary(WindowText(child))) return true;
          process.Resume();
        }
        return false;
      },
      60000);
  {
    // The block closes the file before the wait for GO begins, so its contents are written out by
    // then.
    std::ofstream ready(argv[2]);
    if (reached) {
      RECT frame;
      GetWindowRect(window, &frame);
      ready << "window " << frame.left << "," << frame.top << " " << frame.right - frame.left << "x"
            << frame.bottom - frame.top << "\n";
      for (HWND child : ChildWindows(window)) {
        RECT bounds = ChildBounds(child);
        ready << ClassOf(child) << " " << bounds.left << "," << bounds.top << " " << bounds.right - bounds.left << "x"
              << bounds.bottom - bounds.top << " \"" << WindowText(child) << "\"\n";
      }
    } else {
      ready << "the installer was not seen halfway through the module library\n";
    }
  }
  if (reached) {
    // Waits at most 1200 times 50 ms, about a minute, and then resumes the installer even if GO
    // never appeared.
    for (int waited = 0; waited < 1200 && GetFileAttributesA(argv[3]) == INVALID_FILE_ATTRIBUTES; ++waited) Sleep(50);
    process.Resume();
  }
  RunOutcome outcome = process.Finish(120000);
  if (outcome.Box.Shown) std::printf("message box \"%s\": %s\n", outcome.Box.Title.c_str(), outcome.Box.Text.c_str());
  if (outcome.TimedOut) {
    std::printf("the installer did not end in time\n");
    return 3;
  }
  // The installer's own code is passed on even if the halfway point was missed; 2 and 3 above are
  // this program's own failures.
  return static_cast<int>(outcome.ExitCode);
}
