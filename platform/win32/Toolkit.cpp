/*
 * Wraps a main window, its labels and progress bars, and timers in small classes over the Win32
 * API. The system calls WindowProcedure and TimerProcedure, which find the object behind a window
 * or timer id and run its handler. An exception from a handler is stashed in g_pending and thrown
 * again by RunMessageLoop or PumpPendingPaint once the dispatch has returned. The pending
 * exception, the loop flag and the timer map are globals without a lock, so all of this belongs on
 * the one thread that runs the loop.
 */
#include "platform/Toolkit.h"

#include <windows.h>
#include <commctrl.h>

#include <map>

#include "platform/Exception.h"

namespace {

constexpr char kWindowClass[] = "TramevoToolkitWindow";

ToolkitWindow* g_mainWindow = nullptr;
bool g_loopFinished = false;
// An exception must not unwind through the system's callback frames: it waits here until the
// message loop (or the paint pump) is back in our own code.
std::exception_ptr g_pending;
std::map<UINT_PTR, ToolkitTimer*> g_timers;

void RaisePending() {
  if (g_pending) {
    std::exception_ptr pending = g_pending;
    // Cleared before the throw, so the same exception is not raised a second time by a later call.
    g_pending = nullptr;
    std::rethrow_exception(pending);
  }
}

void Stash(std::exception_ptr error) {
  // The first exception wins; later ones, often its consequences, are dropped. Setting the flag
  // makes the loop stop.
  if (!g_pending) g_pending = error;
  g_loopFinished = true;
}

HWND AsWindow(void* handle) { return static_cast<HWND>(handle); }

LRESULT CALLBACK WindowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    // The creation parameter is the ToolkitWindow passed to CreateWindowExA. Messages that arrive
    // before this one find a null pointer, which is why the cases below test window.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<ToolkitWindow*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  try {
    switch (message) {
      case WM_CLOSE:
        // The window stays until the loop has ended; teardown frees it.
        if (window && window == g_mainWindow) PostQuitMessage(0);
        else ShowWindow(hwnd, SW_HIDE);
        return 0;
      case WM_SHOWWINDOW:
        if (wParam && window) window->HandleShow();
        break;
      default:
        break;
    }
  } catch (...) {
    Stash(std::current_exception());
    return 0;
  }
  return DefWindowProcA(hwnd, message, wParam, lParam);
}

void CALLBACK TimerProcedure(HWND, UINT, UINT_PTR id, DWORD) {
  // A WM_TIMER already in the queue can still arrive after KillTimer, when its ToolkitTimer may be
  // gone. Looking the id up in the map drops such a late tick instead of using a dead pointer.
  auto found = g_timers.find(id);
  if (found == g_timers.end() || !found->second->OnTick) return;
  try {
    found->second->OnTick();
  } catch (...) {
    Stash(std::current_exception());
  }
}

void RegisterWindowClass() {
  static bool registered = false;
  if (registered) return;
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.hIcon = LoadIconA(windowClass.hInstance, "MAINICON");
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  // A system colour used as a class brush has to be given as its index plus one.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kWindowClass;
  // The flag is set only on success, so a failed registration is tried again for the next window.
  registered = RegisterClassA(&windowClass) != 0;
}

void* CreateChild(ToolkitWindow& parent, const char* windowClass, const std::string& text, DWORD style,
                  int width, int height) {
  return CreateWindowExA(0, windowClass, text.c_str(), WS_CHILD | WS_VISIBLE | style, 0, 0, width, height,
                         AsWindow(parent.Handle()), nullptr, GetModuleHandleA(nullptr), nullptr);
}

}  // namespace

ToolkitControl::~ToolkitControl() {
  if (fontHandle_) DeleteObject(static_cast<HFONT>(fontHandle_));
}

void ToolkitControl::MoveTo(int left, int top) {
  SetWindowPos(AsWindow(handle_), nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ToolkitControl::Resize(int width, int height) {
  RECT bounds{};
  GetWindowRect(AsWindow(handle_), &bounds);
  // Zero keeps the present measure: Resize(200, 0) on a label of 64 by 22 gives 200 by 22.
  if (width == 0) width = bounds.right - bounds.left;
  if (height == 0) height = bounds.bottom - bounds.top;
  SetWindowPos(AsWindow(handle_), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ToolkitControl::SetFontFace(const std::string& face) {
  font_.Face = face;
  ApplyFont();
}

void ToolkitControl::SetFontHeight(int height) {
  font_.Height = height;
  ApplyFont();
}

void ToolkitControl::SetFontCharset(int charset) {
  font_.Charset = charset;
  ApplyFont();
}

void ToolkitControl::AssignFont(const ToolkitControl& from) {
  font_ = from.font_;
  ApplyFont();
}

void ToolkitControl::ApplyFont() {
  HFONT font = CreateFontA(font_.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<DWORD>(font_.Charset),
                           OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                           font_.Face.c_str());
  // The control gets the new font before the old one is deleted, so it never draws with a deleted
  // font. WM_SETFONT does not hand over ownership; the font stays ours to delete.
  SendMessageA(AsWindow(handle_), WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  if (fontHandle_) DeleteObject(static_cast<HFONT>(fontHandle_));
  fontHandle_ = font;
}

ToolkitWindow::ToolkitWindow(const std::string& caption) {
  RegisterWindowClass();
  handle_ = CreateWindowExA(0, kWindowClass, caption.c_str(), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, GetModuleHandleA(nullptr), this);
  if (!handle_) throw Exception("Cannot create the main window (error " + std::to_string(GetLastError()) + ")");
}

ToolkitWindow::~ToolkitWindow() {
  if (g_mainWindow == this) g_mainWindow = nullptr;
  // The order matters: OnDestroy runs while the window and its children still exist, then the free
  // list runs backwards, last entry first. Clearing the user data makes messages sent during
  // DestroyWindow find no object. The child objects go last, so their fonts are deleted after the
  // controls that used them.
  if (OnDestroy) OnDestroy();
  for (auto entry = freeList_.rbegin(); entry != freeList_.rend(); ++entry) (*entry)();
  freeList_.clear();
  SetWindowLongPtrA(AsWindow(handle_), GWLP_USERDATA, 0);
  DestroyWindow(AsWindow(handle_));
  children_.clear();
}

ToolkitLabel* ToolkitWindow::CreateLabel(const std::string& text) {
  children_.push_back(std::make_unique<ToolkitLabel>(*this, text));
  return static_cast<ToolkitLabel*>(children_.back().get());
}

ToolkitProgressBar* ToolkitWindow::CreateProgressBar() {
  children_.push_back(std::make_unique<ToolkitProgressBar>(*this));
  return static_cast<ToolkitProgressBar*>(children_.back().get());
}

void ToolkitWindow::PostCloseRequest() { PostMessageA(AsWindow(handle_), WM_CLOSE, 0, 0); }

void ToolkitWindow::PumpPendingPaint() {
  MSG message;
  // Looks for a paint message without removing it, then takes whatever is next in the thread's
  // queue. Windows delivers WM_PAINT after other posted messages, so those are dispatched on the
  // way, and handlers other than painting can run here.
  while (PeekMessageA(&message, AsWindow(handle_), WM_PAINT, WM_PAINT, PM_NOREMOVE)) {
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    if (message.message == WM_QUIT) {
      // Taking WM_QUIT out of the queue would hide it from RunMessageLoop, so the flag keeps the
      // request.
      g_loopFinished = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    RaisePending();
  }
}

void ToolkitWindow::HandleShow() {
  if (OnShow) OnShow();
}

ToolkitLabel::ToolkitLabel(ToolkitWindow& parent, const std::string& text) {
  handle_ = CreateChild(parent, "STATIC", text, SS_LEFT | SS_LEFTNOWORDWRAP | SS_NOPREFIX, 64, 22);
}

void ToolkitLabel::SetText(const std::string& text) { SetWindowTextA(AsWindow(handle_), text.c_str()); }

ToolkitProgressBar::ToolkitProgressBar(ToolkitWindow& parent) {
  handle_ = CreateChild(parent, PROGRESS_CLASSA, "", 0, 300, 20);
}

void ToolkitProgressBar::SetPosition(int32_t position) {
  SendMessageA(AsWindow(handle_), PBM_SETPOS, static_cast<WPARAM>(position), 0);
  // Marks the whole bar for repainting, which gives PumpPendingPaint a message to find.
  InvalidateRect(AsWindow(handle_), nullptr, TRUE);
}

void ToolkitProgressBar::SetRange(int32_t minimum, int32_t maximum) {
  SendMessageA(AsWindow(handle_), PBM_SETRANGE32, static_cast<WPARAM>(minimum), static_cast<LPARAM>(maximum));
}

ToolkitTimer::ToolkitTimer(unsigned intervalMs) : interval_(intervalMs) {}

ToolkitTimer::~ToolkitTimer() { SetEnabled(false); }

void ToolkitTimer::SetEnabled(bool enabled) {
  // Enabling twice would overwrite id_ and leave the first timer running with no way to stop it.
  if (enabled == Enabled()) return;
  if (enabled) {
    // Without a window the system chooses the id, and the map leads from it back to this object.
    id_ = SetTimer(nullptr, 0, interval_, TimerProcedure);
    if (id_) g_timers[id_] = this;
  } else {
    KillTimer(nullptr, id_);
    g_timers.erase(id_);
    id_ = 0;
  }
}

void SetMainWindow(ToolkitWindow* window) { g_mainWindow = window; }

ToolkitWindow* GetMainWindow() { return g_mainWindow; }

bool MessageLoopFinished() { return g_loopFinished; }

void RunMessageLoop() {
  if (g_mainWindow) {
    ShowWindow(AsWindow(g_mainWindow->Handle()), SW_SHOWNORMAL);
    UpdateWindow(AsWindow(g_mainWindow->Handle()));
  }
  g_loopFinished = false;
  // OnShow runs inside ShowWindow above, so an exception from it is already stashed and comes out
  // here, before the loop waits for a message.
  RaisePending();
  MSG message;
  while (!g_loopFinished) {
    BOOL got = GetMessageA(&message, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 an error; neither leaves a message to dispatch.
    if (got == 0 || got == -1) break;
    TranslateMessage(&message);
    DispatchMessageA(&message);
    RaisePending();
  }
  // Leaving by the break above has not set the flag yet.
  g_loopFinished = true;
  RaisePending();
}
