// The check's two operations on the window's edit boxes (see RunCheck in
// check/check.h): text crosses between the boxes' UTF-16 and GBK here, with
// code page 936 named explicitly, never through the system's ANSI code page.
#pragma once

#include <windows.h>

#include "text/text.h"

namespace qalvoren::ui::win32 {

// The whole text of the input box as GBK, with the CR LF that the box puts
// between lines; the empty text when the box is empty. Characters GBK cannot
// hold become "?".
Text ReadInputText(HWND inputBox);

// Appends GBK `text` (CR LF between lines) to the result box: puts the caret
// at the end (selection start and end at the text's length, in UTF-16 code
// units), scrolls it into view, and replaces the empty selection, so the box
// shows the end of its text. Byte sequences that are not GBK show as U+FFFD.
void AppendToResult(HWND resultBox, const Text& text);

}  // namespace qalvoren::ui::win32
