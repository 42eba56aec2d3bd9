#pragma once

#include <cstdint>
#include <string>

// What the installation logic sees of the window toolkit. The Win32 backend implements these over
// real controls; tests implement them as recorders.

class TextLabel {
public:
  virtual ~TextLabel() = default;
  virtual void SetText(const std::string& text) = 0;  // ANSI text
};

class ProgressBarControl {
public:
  virtual ~ProgressBarControl() = default;
  virtual void SetPosition(int32_t position) = 0;  // PBM_SETPOS, then the bar is invalidated
  virtual void SetRange(int32_t minimum, int32_t maximum) = 0;  // PBM_SETRANGE32
};

class MainWindow {
public:
  virtual ~MainWindow() = default;
  virtual void PostCloseRequest() = 0;
  // Dispatches queued messages for as long as a paint message is pending for this window.
  virtual void PumpPendingPaint() = 0;
};

class TimerControl {
public:
  virtual ~TimerControl() = default;
  virtual void SetEnabled(bool enabled) = 0;  // setting the current value does nothing
};
