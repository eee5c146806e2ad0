// Drives the real qalvoren.exe from outside, as a user would: starts it,
// finds its window, reads the window and its controls with the ordinary
// Win32 calls (the controls by their ids), and sends real input
// (SendInput: the system's mouse and keyboard queue). For the window test;
// Windows and Wine alike.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "ui/window_description.h"

namespace qalvoren::testing {

// Polls `done` until it returns true or `timeout` has passed; returns its
// last answer. The window system works asynchronously (more so under Wine):
// tests wait for a state, then compare, so that a timeout fails with both
// values shown.
bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A running qalvoren.exe (path in the environment variable QALVOREN_EXE;
// under Wine a Unix path is fine) and its main window.
class RunningProgram {
 public:
  // Starts the program and waits until its main window is visible and in
  // front. Returns nullptr, with the reason added as a test failure, if it
  // does not come. With `showCommand`, the program is asked to show its
  // window that way (STARTUPINFO's wShowWindow, as `start /max` asks).
  // With `inFront` false it is enough that the window is visible: a
  // message the program shows over it may be in front instead.
  static std::unique_ptr<RunningProgram> Start(
      std::optional<WORD> showCommand = std::nullopt, bool inFront = true);
  // Ends the program if it still runs: WM_CLOSE, and killing it if that
  // does not end it in time.
  ~RunningProgram();
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  HWND window() const { return window_; }
  HWND Control(const ui::ControlDescription& control) const;
  // The control that has the keyboard focus in the program, or nullptr.
  HWND Focus() const;
  // A visible message box (dialog class "#32770") of the program, waiting
  // for it until `timeout`; nullptr if none comes.
  HWND WaitForMessageBox(std::chrono::milliseconds timeout) const;
  // Waits for the program to end; its exit code, or STILL_ACTIVE.
  DWORD WaitForExit(std::chrono::milliseconds timeout);

 private:
  RunningProgram(PROCESS_INFORMATION process, HWND window);
  PROCESS_INFORMATION process_;
  HWND window_;
};

// Rectangles as comparable values, printed by GoogleTest.
struct Rect {
  int left, top, right, bottom;
  friend bool operator==(const Rect&, const Rect&) = default;
};
void PrintTo(const Rect& r, std::ostream* os);
Rect ToRect(const ui::ControlRect& r);

Rect WindowRect(HWND window);  // outer, in screen coordinates
Rect ClientRect(HWND window);  // (0, 0) to the client area's size
// The control's outer rectangle in its parent's client coordinates.
Rect RectInParent(HWND control);

std::u16string WindowText(HWND window);  // WM_GETTEXT, whole
// The text of a message box (its static control, id 0xFFFF).
std::u16string MessageBoxText(HWND messageBox);
void SetText(HWND window, std::u16string_view text);         // WM_SETTEXT
void ReplaceSelection(HWND edit, std::u16string_view text);  // EM_REPLACESEL

// Real input. Mouse clicks go to a screen point, keys to whatever has the
// focus, so the program's window must be in front.
void ClickAt(POINT screenPoint);
void ClickCentre(HWND control);
// Types each character as a Unicode key stroke; "\n" is the Return key.
void TypeText(std::u16string_view text);
// Presses `key` with the modifier keys held (VK_CONTROL, VK_SHIFT, VK_MENU).
void PressKey(WORD key, std::initializer_list<WORD> modifiers = {},
              bool extended = false);

// The colour on screen at a point of a window's client area.
COLORREF PixelAt(HWND window, POINT clientPoint);

// Saves the whole screen as a 24-bit BMP file; false on failure.
bool SaveScreenshot(const std::string& path);

}  // namespace qalvoren::testing
