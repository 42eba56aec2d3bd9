// The installer's program entry and its only window.

#include <memory>

#include "installer/InstallationProcedure.h"
#include "installer/InstallerForm.h"
#include "platform/ErrorDisplay.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "platform/Startup.h"
#include "platform/Toolkit.h"

namespace {

// "Instalação do Módulo de Envio do Currículo"
constexpr char kWindowCaption[] = "Instala\xE7\xE3o do M\xF3" "dulo de Envio do Curr\xED" "culo";
// "Instalando módulo de envio do currículo"
constexpr char kTitleText[] = "Instalando m\xF3" "dulo de envio do curr\xED" "culo";

// Borrowed: the window's free list owns the record, so this pointer is dead once the window is
// freed and FreeInstallerWindow clears it.
InstallerForm* g_installerForm = nullptr;
std::unique_ptr<ToolkitWindow> g_window;
// The form keeps raw pointers to these two services. They outlive it, because FreeInstallerWindow
// runs before static destruction releases them.
std::unique_ptr<Registry> g_registry;
std::unique_ptr<FileSystem> g_files;

// The downcast holds because BuildInstallerWindow stores a ToolkitWindow here. Do not call this
// after FreeInstallerWindow has set the pointer to null.
ToolkitWindow& WindowOf(InstallerForm& form) { return *static_cast<ToolkitWindow*>(form.Window); }

void OnWindowShow(InstallerForm& form) { form.StartTimer->SetEnabled(true); }

void OnWindowDestroy(InstallerForm& form) { form.ResourceModule.reset(); }

void OnStartTimer(InstallerForm& form) {
  // Stopped before the long call, so that further ticks do not start the installation again.
  form.StartTimer->SetEnabled(false);
  RunInstallation(form);
}

void FinishWindowSetup(InstallerForm& form, ToolkitLabel& titleLabel, ToolkitLabel& fileLabel) {
  ToolkitWindow& window = WindowOf(form);
  // The labels take their font from the window, so its face, charset and height are set before
  // AssignFont.
  window.SetFontFace("MS Sans Serif");
  window.SetFontCharset(0);
  window.SetFontHeight(-11);
  fileLabel.AssignFont(window);
  titleLabel.AssignFont(window);
  // Starts empty; InstallPayloads fills it and OnWindowDestroy releases it.
  form.ResourceModule = std::make_unique<TPEResourceModule>();
}

InstallerForm& BuildInstallerWindow() {
  auto record = std::make_unique<InstallerForm>();
  // Stays valid when the record moves into the free list below, since moving a unique_ptr leaves
  // the object in place. The event handlers capture this reference.
  InstallerForm& form = *record;
  form.HostRegistry = g_registry.get();
  form.Files = g_files.get();

  g_window = std::make_unique<ToolkitWindow>(kWindowCaption);
  ToolkitWindow& window = *g_window;
  form.Window = &window;
  window.MoveTo(134, 110);
  window.Resize(459, 102);
  SetMainWindow(&window);
  window.AddToFreeList(std::move(record));
  g_installerForm = &form;
  window.OnShow = [&form] { OnWindowShow(form); };
  window.OnDestroy = [&form] { OnWindowDestroy(form); };

  ToolkitTimer* timer = window.AddToFreeList(std::make_unique<ToolkitTimer>(100));
  form.StartTimer = timer;
  timer->OnTick = [&form] { OnStartTimer(form); };

  ToolkitLabel* titleLabel = window.CreateLabel(kTitleText);
  form.TitleLabel = titleLabel;
  titleLabel->MoveTo(5, 8);
  titleLabel->Resize(337, 15);

  ToolkitLabel* fileLabel = window.CreateLabel("");
  form.FileLabel = fileLabel;
  fileLabel->MoveTo(5, 48);
  fileLabel->Resize(441, 0);

  ToolkitProgressBar* progressBar = window.CreateProgressBar();
  form.ProgressBar = progressBar;
  progressBar->MoveTo(5, 24);
  progressBar->Resize(441, 0);

  // Enabled once the label and the progress bar exist, because the installation that a tick starts
  // writes to both.
  timer->SetEnabled(true);
  FinishWindowSetup(form, *titleLabel, *fileLabel);
  return form;
}

// Freeing the window runs its destroy event (ResourceModule goes), then its free list in reverse
// (the timer, then the record), then destroys the window and its controls.
void FreeInstallerWindow() {
  SetMainWindow(nullptr);
  // Has to come before the reset, which destroys the record along with the window.
  if (g_installerForm) g_installerForm->Window = nullptr;
  g_window.reset();
  g_installerForm = nullptr;
}

}  // namespace

int main() {
  RestrictDllSearchToSystemDirectory();
  InstallFaultDisplay();
  int exitCode = 0;
  try {
    g_registry = CreateSystemRegistry();
    g_files = CreateSystemFileSystem();
    BuildInstallerWindow();
    RunMessageLoop();
  } catch (...) {
    exitCode = ShowTopLevelError(std::current_exception());
  }
  // Runs after an error too, even one raised before the window was built: the form pointer is
  // tested and resetting an empty g_window does nothing.
  FreeInstallerWindow();
  return exitCode;
}
