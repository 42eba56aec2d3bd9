#pragma once

#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/WindowToolkit.h"

// A thin window toolkit over Win32: one main window with labels and a progress bar, timers, the
// message loop. Handles stay opaque here so that callers need no system header.

// The font a window or control draws with; the defaults are the toolkit's.
struct FontAttributes {
  std::string Face = "MS Sans Serif";
  int Height = 0;   // negative: character height without internal leading
  int Charset = 1;  // DEFAULT_CHARSET
};

class ToolkitControl {
public:
  virtual ~ToolkitControl();
  ToolkitControl(const ToolkitControl&) = delete;
  ToolkitControl& operator=(const ToolkitControl&) = delete;

  void MoveTo(int left, int top);
  // A width or height of 0 keeps that dimension.
  void Resize(int width, int height);
  void SetFontFace(const std::string& face);
  void SetFontHeight(int height);
  void SetFontCharset(int charset);
  void AssignFont(const ToolkitControl& from);
  const FontAttributes& Font() const { return font_; }
  void* Handle() const { return handle_; }

protected:
  ToolkitControl() = default;
  void ApplyFont();

  void* handle_ = nullptr;
  void* fontHandle_ = nullptr;
  FontAttributes font_;
};

class ToolkitLabel;
class ToolkitProgressBar;

class ToolkitWindow final : public ToolkitControl, public MainWindow {
public:
  explicit ToolkitWindow(const std::string& caption);
  // Runs the destroy event, frees the free list in reverse order of entry, then destroys the
  // window with its controls.
  ~ToolkitWindow() override;

  // The object is freed with the window.
  template <class T>
  T* AddToFreeList(std::unique_ptr<T> object) {
    T* raw = object.get();
    freeList_.push_back([owned = std::shared_ptr<T>(std::move(object))]() mutable { owned.reset(); });
    return raw;
  }

  ToolkitLabel* CreateLabel(const std::string& text);
  ToolkitProgressBar* CreateProgressBar();

  void PostCloseRequest() override;
  void PumpPendingPaint() override;

  std::function<void()> OnShow;
  std::function<void()> OnDestroy;

  // Called by the window procedure.
  void HandleShow();

private:
  std::vector<std::function<void()>> freeList_;
  std::vector<std::unique_ptr<ToolkitControl>> children_;
};

class ToolkitLabel final : public ToolkitControl, public TextLabel {
public:
  ToolkitLabel(ToolkitWindow& parent, const std::string& text);
  void SetText(const std::string& text) override;
};

class ToolkitProgressBar final : public ToolkitControl, public ProgressBarControl {
public:
  explicit ToolkitProgressBar(ToolkitWindow& parent);
  void SetPosition(int32_t position) override;
  void SetRange(int32_t minimum, int32_t maximum) override;
};

class ToolkitTimer final : public TimerControl {
public:
  explicit ToolkitTimer(unsigned intervalMs);
  ~ToolkitTimer() override;  // stops it
  ToolkitTimer(const ToolkitTimer&) = delete;
  ToolkitTimer& operator=(const ToolkitTimer&) = delete;

  void SetEnabled(bool enabled) override;
  bool Enabled() const { return id_ != 0; }

  std::function<void()> OnTick;

private:
  unsigned interval_;
  uintptr_t id_ = 0;
};

// The main window: a close request to it ends the message loop.
void SetMainWindow(ToolkitWindow* window);
ToolkitWindow* GetMainWindow();
// Shows the main window and processes messages until the quit message is taken. An exception that
// a handler raised inside a window procedure or a timer tick ends the loop and is raised here.
void RunMessageLoop();
bool MessageLoopFinished();
