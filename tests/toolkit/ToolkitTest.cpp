/*
 * Drives the toolkit through its public classes and then asks Windows itself, through window
 * handles and messages, what came of each call. Tests that need events run the real message loop
 * by way of RunOnce, whose timer does the work and then requests the close. The fault display is
 * tested from outside: the program starts itself again with a special argument, faults during
 * static initialisation, and the parent reads and dismisses the error box.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ErrorDisplay.h"
#include "platform/Exception.h"
#include "platform/Toolkit.h"

namespace {

constexpr char kFaultChild[] = "--fault-display-child";

// Started with kFaultChild, this program faults before its tests run, so that the test below sees
// the fault display from outside.
const bool kFaulted = [] {
  // This runs while globals are initialised, before main, so an ordinary run must return here
  // without touching anything else.
  if (!std::strstr(GetCommandLineA(), kFaultChild)) return false;
  InstallFaultDisplay();
  // The volatile address and access keep the compiler from reasoning the write away; address 0x10
  // lies in the low range Windows leaves unmapped, so the write raises an access violation.
  volatile uintptr_t unmapped = 0x10;
  *reinterpret_cast<volatile int*>(unmapped) = 1;
  return true;
}();

HWND H(const ToolkitControl& control) { return static_cast<HWND>(control.Handle()); }

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

std::string TextOf(HWND window) {
  char text[256] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

// GetWindowRect answers in screen coordinates, so both corners of the rectangle are mapped, as two
// points, into the client area of the parent, where MoveTo places a control.
RECT ClientRectOf(HWND child) {
  RECT bounds;
  GetWindowRect(child, &bounds);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&bounds), 2);
  return bounds;
}

// Runs the loop with a tick that first does `work`, then asks the window to close.
void RunOnce(ToolkitWindow& window, const std::function<void()>& work) {
  ToolkitTimer timer(10);
  timer.OnTick = [&] {
    // Stopping the timer first gives a single tick, even when the work throws or pumps messages
    // itself.
    timer.SetEnabled(false);
    work();
    window.PostCloseRequest();
  };
  timer.SetEnabled(true);
  SetMainWindow(&window);
  RunMessageLoop();
  SetMainWindow(nullptr);
}

TEST(Toolkit, WindowAndControlsTakeTheirGeometryTextsAndStyles) {
  ToolkitWindow window("Instala\xE7\xE3o & janela");
  window.MoveTo(134, 110);
  window.Resize(459, 102);
  ToolkitLabel* label = window.CreateLabel("A & B");
  label->MoveTo(5, 48);
  label->Resize(441, 0);
  ToolkitProgressBar* bar = window.CreateProgressBar();
  bar->MoveTo(5, 24);
  bar->Resize(441, 0);

  RECT frame;
  GetWindowRect(H(window), &frame);
  EXPECT_EQ(frame.left, 134);
  EXPECT_EQ(frame.top, 110);
  EXPECT_EQ(frame.right - frame.left, 459);
  EXPECT_EQ(frame.bottom - frame.top, 102);
  EXPECT_EQ(TextOf(H(window)), "Instala\xE7\xE3o & janela");
  LONG style = GetWindowLongA(H(window), GWL_STYLE);
  EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

  RECT labelBounds = ClientRectOf(H(*label));
  EXPECT_EQ(labelBounds.left, 5);
  EXPECT_EQ(labelBounds.top, 48);
  EXPECT_EQ(labelBounds.right - labelBounds.left, 441);
  EXPECT_EQ(labelBounds.bottom - labelBounds.top, 22);  // a height of 0 keeps the default
  EXPECT_EQ(ClassOf(H(*label)), "Static");
  LONG labelStyle = GetWindowLongA(H(*label), GWL_STYLE);
  EXPECT_EQ(labelStyle & SS_NOPREFIX, SS_NOPREFIX);
  // The label kind is a number in the low bits and not a flag, so it is compared after masking.
  EXPECT_EQ(labelStyle & SS_TYPEMASK, SS_LEFTNOWORDWRAP);
  EXPECT_EQ(GetParent(H(*label)), H(window));
  label->SetText("Extracting C:\\x & y...");
  EXPECT_EQ(TextOf(H(*label)), "Extracting C:\\x & y...");

  RECT barBounds = ClientRectOf(H(*bar));
  EXPECT_EQ(barBounds.left, 5);
  EXPECT_EQ(barBounds.top, 24);
  EXPECT_EQ(barBounds.right - barBounds.left, 441);
  EXPECT_EQ(barBounds.bottom - barBounds.top, 20);
  EXPECT_EQ(ClassOf(H(*bar)), PROGRESS_CLASSA);
}

TEST(Toolkit, ProgressBarTakesRangeAndPosition) {
  ToolkitWindow window("bar");
  ToolkitProgressBar* bar = window.CreateProgressBar();
  // Both this limit and the position below exceed 65535, so a 16-bit message would cut them: 65536
  // would arrive as 0.
  bar->SetRange(0, 590372);
  bar->SetPosition(65536);
  PBRANGE range{};
  // The message itself returns just one limit; the structure receives both at full width.
  SendMessageA(H(*bar), PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
  EXPECT_EQ(range.iLow, 0);
  EXPECT_EQ(range.iHigh, 590372);
  EXPECT_EQ(SendMessageA(H(*bar), PBM_GETPOS, 0, 0), 65536);
}

TEST(Toolkit, FontIsSetOnTheWindowAndCopiedToAControl) {
  ToolkitWindow window("font");
  ToolkitLabel* label = window.CreateLabel("x");
  window.SetFontFace("MS Sans Serif");
  window.SetFontCharset(0);
  // A negative height asks for the height of the characters, without the internal leading a
  // positive cell height includes.
  window.SetFontHeight(-11);
  // The font is taken from the window after its face, charset and height are set, so the control's
  // font must show all three.
  label->AssignFont(window);
  auto font = reinterpret_cast<HFONT>(SendMessageA(H(*label), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTA description{};
  ASSERT_NE(GetObjectA(font, sizeof description, &description), 0);
  EXPECT_STREQ(description.lfFaceName, "MS Sans Serif");
  EXPECT_EQ(description.lfHeight, -11);
  EXPECT_EQ(description.lfCharSet, 0);
  EXPECT_EQ(description.lfWeight, FW_NORMAL);
  EXPECT_FALSE(description.lfItalic || description.lfUnderline || description.lfStrikeOut);
}

TEST(Toolkit, FreeingTheWindowRunsDestroyEventThenFreeListInReverse) {
  std::vector<std::string> events;
  struct Noted {
    Noted(std::vector<std::string>& noted, std::string objectName) : events(noted), name(std::move(objectName)) {}
    ~Noted() { events.push_back(name); }
    std::vector<std::string>& events;
    std::string name;
  };
  HWND handle;
  {
    // The inner block frees the window while the event list and the handle are still alive, since
    // the destroy event and the Noted destructors write to that list.
    auto window = std::make_unique<ToolkitWindow>("free");
    handle = H(*window);
    window->OnDestroy = [&] {
      events.push_back(IsWindow(handle) ? "destroy event, window alive" : "destroy event, window gone");
    };
    window->AddToFreeList(std::make_unique<Noted>(events, "record"));
    window->AddToFreeList(std::make_unique<Noted>(events, "timer"));
  }
  // The record was added first and is freed last, so an object may rely on those added before it.
  EXPECT_EQ(events, (std::vector<std::string>{"destroy event, window alive", "timer", "record"}));
  EXPECT_FALSE(IsWindow(handle));
}

TEST(Toolkit, ShowEventTimerTickAndCloseRequestEndTheLoopWithTheWindowKept) {
  ToolkitWindow window("loop");
  int shows = 0, ticks = 0;
  window.OnShow = [&] { ++shows; };
  RunOnce(window, [&] { ++ticks; });
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(ticks, 1);
  EXPECT_TRUE(MessageLoopFinished());
  EXPECT_TRUE(IsWindow(H(window)));  // a close request only ends the loop
}

TEST(Toolkit, EnablingAnEnabledTimerChangesNothing) {
  ToolkitTimer timer(50);
  timer.SetEnabled(true);
  ASSERT_TRUE(timer.Enabled());
  timer.SetEnabled(true);
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
}

TEST(Toolkit, ExceptionInATickEndsTheLoopAndIsRaisedFromIt) {
  ToolkitWindow window("throws");
  try {
    // The throw skips both the close request and the reset of the main window at the end of
    // RunOnce. The loop therefore has to end through the exception alone, and the reset is
    // repeated after the catch.
    RunOnce(window, [] { throw Exception("N\xE3o foi poss\xEDvel"); });
    FAIL() << "the loop returned normally";
  } catch (const Exception& error) {
    EXPECT_EQ(error.Message, "N\xE3o foi poss\xEDvel");
  }
  SetMainWindow(nullptr);
}

TEST(Toolkit, QuitTakenByThePaintPumpMarksTheLoopFinishedAndIsNotDispatched) {
  ToolkitWindow window("pump");
  bool finishedInTick = false, closeSeen = false;
  ToolkitTimer timer(10);
  timer.OnTick = [&] {
    timer.SetEnabled(false);
    // The quit is posted before the window is invalidated, so the pump meets it while looking for
    // paint messages.
    PostQuitMessage(0);
    InvalidateRect(H(window), nullptr, TRUE);
    window.PumpPendingPaint();
    finishedInTick = MessageLoopFinished();
    MSG paint;
    // Looks without removing, so the flag tells whether a paint message is still pending after the
    // pump.
    closeSeen = PeekMessageA(&paint, H(window), WM_PAINT, WM_PAINT, PM_NOREMOVE);
  };
  timer.SetEnabled(true);
  SetMainWindow(&window);
  RunMessageLoop();  // ends after the tick, with no further quit message posted
  SetMainWindow(nullptr);
  EXPECT_TRUE(finishedInTick);
  EXPECT_FALSE(closeSeen);  // the pump ran until no paint was pending
}

// Carries the wanted process in and the window found out through the single parameter EnumWindows
// passes on.
struct BoxSearch {
  DWORD processId;
  HWND found;
};

// Returning TRUE goes on to the next top-level window and FALSE ends the search. #32770 is the
// class of dialog boxes, and 0xFFFF is the identifier of a message box's text.
BOOL CALLBACK FindBox(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<BoxSearch*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  // The box fills in its texts before it shows itself.
  if (owner != search->processId || ClassOf(window) != "#32770" || !IsWindowVisible(window) ||
      !GetDlgItem(window, IDOK) || TextOf(GetDlgItem(window, 0xFFFF)).empty())
    return TRUE;
  search->found = window;
  return FALSE;
}

TEST(FaultDisplay, AnAccessViolationIsShownAsAnExceptionAndEndsWithOne) {
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  // The quotes keep a program path with spaces together as one argument.
  std::string commandLine = std::string("\"") + self + "\" " + kFaultChild;
  STARTUPINFOA startup{sizeof startup};
  PROCESS_INFORMATION child{};
  ASSERT_TRUE(CreateProcessA(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
  std::string text, title;
  // Polls up to 3000 times at 10 ms each, about 30 seconds, and stops as soon as the child exits.
  for (int waited = 0; waited < 3000 && WaitForSingleObject(child.hProcess, 10) == WAIT_TIMEOUT; ++waited) {
    BoxSearch search{child.dwProcessId, nullptr};
    EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
    // Once the text is held, later rounds just wait for the child to exit and do not press the
    // button again.
    if (!search.found || !text.empty()) continue;
    text = TextOf(GetDlgItem(search.found, 0xFFFF));
    title = TextOf(search.found);
    // The press is posted rather than sent, so this process does not wait on the child's box.
    PostMessageA(search.found, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(search.found, IDOK)));
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(child.hProcess, &exitCode);
  // A child still running is ended here, but exitCode keeps STILL_ACTIVE, so the check for 1 below
  // fails as it should.
  if (exitCode == STILL_ACTIVE) TerminateProcess(child.hProcess, 255);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  std::string prefix = std::string("Exception EAccessViolation in module ") + self + " at ";
  EXPECT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
  EXPECT_NE(text.find(".\nAccess violation at address "), std::string::npos) << text;
  EXPECT_EQ(title, "Error");
  EXPECT_EQ(exitCode, 1u);
}

}  // namespace
