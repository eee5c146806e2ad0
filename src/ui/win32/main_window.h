// The main window as a plain Win32 window (wide-character API): the four
// controls of window_description.h as Edit, Button and Static controls, the
// two handlers, and the keys a dialog would handle.
//
// Sizes in window_description.h are outer sizes, frame and caption bar
// included, which is what Win32 sets; the controls are placed in the client
// area. Setting the outer height changes neither left, top nor width, so the
// window grows and shrinks at its lower edge.
//
// The program is per-monitor DPI aware (its manifest): every size, the
// controls' rectangles and their font are the description's 96-DPI values
// scaled to the DPI of the window's monitor (ScaleForDpi, FontHeightForDpi),
// and again when that DPI changes (WM_DPICHANGED).
#pragma once

#include <windows.h>

namespace qalvoren::ui::win32 {

// The window's class name, for finding it (FindWindowW) with the caption.
inline constexpr wchar_t kMainWindowClass[] = L"QalvorenMainWindow";

// Id of the program's icon among its resources.
inline constexpr int kProgramIconId = 1;

// Registers the class, creates the window with its controls, 551 x 480
// outer at 96 DPI, centred on the primary monitor, runs OnMainWindowCreated
// (which makes it 180 high) and shows it with ShowCommandFor(showCommand).
// Reads the user's term folder first (%APPDATA%\Qalvoren\terms, the
// environment variable, else the roaming application data folder;
// ui/term_folder.h): its lists are checked after the seven. When a file
// there does not load, a message naming it is posted to the window, to be
// shown (MessageBoxW) once the message loop runs.
// Returns nullptr if the window cannot be created. Closing the window posts
// WM_QUIT (exit code 0).
HWND CreateMainWindow(HINSTANCE instance, int showCommand);

// The ShowWindow command for a launcher's `requested` one (wWinMain's):
// the window has no maximize box and its size is the program's, so
// SW_SHOWMAXIMIZED (SW_MAXIMIZE) shows it normally; any other is kept.
int ShowCommandFor(int requested);

// To be called in the message loop for every message before it is
// translated and dispatched; true when it has handled the message. Ctrl+
// Return in the input box runs OnCheckClicked; Tab and Shift+Tab move the
// focus as in a dialog (IsDialogMessageW); Escape does nothing.
bool PreTranslateMainWindowMessage(HWND window, MSG& msg);

// Sets the outer height, `height` at 96 DPI scaled to the window's DPI;
// left, top and width stay.
void SetOuterHeight(HWND window, int height);

// Handler of the window's created event: collapses it to
// WindowHeightCollapsed.
void OnMainWindowCreated(HWND window);

// Handler of the check button's click: expands the window to
// WindowHeightExpanded, empties the result box and runs one check of the
// seven and the term folder's lists from the input box into the result box
// (box_text.h).
void OnCheckClicked(HWND window);

}  // namespace qalvoren::ui::win32
