#pragma once

#include <memory>

#include "peimage/unitPEFile.h"
#include "platform/WindowToolkit.h"

class Registry;
class FileSystem;

// The record that holds the window and everything hanging off it. The window owns the record;
// the record owns ResourceModule. The two platform services are the procedure's way to the
// registry and the file system.
struct InstallerForm {
  MainWindow* Window = nullptr;
  ProgressBarControl* ProgressBar = nullptr;
  TextLabel* TitleLabel = nullptr;
  TextLabel* FileLabel = nullptr;
  TimerControl* StartTimer = nullptr;
  std::unique_ptr<TPEResourceModule> ResourceModule;

  Registry* HostRegistry = nullptr;
  FileSystem* Files = nullptr;
};
