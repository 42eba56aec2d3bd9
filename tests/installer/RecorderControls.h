#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/WindowToolkit.h"

// Controls that write what is done to them into one shared log, in order.
using EventLog = std::vector<std::string>;

// Keeps the latest text besides logging it. The log is held by reference, here and in the other
// two controls, so it must outlive them.
class RecordingLabel final : public TextLabel {
public:
  explicit RecordingLabel(EventLog& log) : log_(log) {}
  void SetText(const std::string& text) override {
    Text = text;
    log_.push_back("label " + text);
  }
  std::string Text;

private:
  EventLog& log_;
};

class RecordingProgressBar final : public ProgressBarControl {
public:
  explicit RecordingProgressBar(EventLog& log) : log_(log) {}
  void SetPosition(int32_t position) override { log_.push_back("position " + std::to_string(position)); }
  void SetRange(int32_t minimum, int32_t maximum) override {
    log_.push_back("range " + std::to_string(minimum) + " " + std::to_string(maximum));
  }

private:
  EventLog& log_;
};

// Only logs: a close request ends nothing, and a pump handles no messages.
class RecordingWindow final : public MainWindow {
public:
  explicit RecordingWindow(EventLog& log) : log_(log) {}
  void PostCloseRequest() override { log_.push_back("close"); }
  void PumpPendingPaint() override { log_.push_back("pump"); }

private:
  EventLog& log_;
};
