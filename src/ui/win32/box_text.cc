#include "ui/win32/box_text.h"

#include <string>

#include "text/encoding.h"

namespace qalvoren::ui::win32 {

// The wide-character API's WCHAR is UTF-16, as char16_t is.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

Text ReadInputText(HWND inputBox) {
  // The length may be larger than the text (it is an upper bound); the copy
  // tells how much there is.
  const int length = GetWindowTextLengthW(inputBox);
  if (length <= 0) return Text();
  std::u16string utf16(std::size_t(length) + 1, u'\0');
  const int copied = GetWindowTextW(
      inputBox, reinterpret_cast<wchar_t*>(utf16.data()), length + 1);
  utf16.resize(std::size_t(copied > 0 ? copied : 0));
  return GbkFromUtf16(utf16);
}

void AppendToResult(HWND resultBox, const Text& text) {
  const std::u16string utf16 = Utf16FromGbk(text);
  const WPARAM end = WPARAM(GetWindowTextLengthW(resultBox));
  SendMessageW(resultBox, EM_SETSEL, end, LPARAM(end));
  SendMessageW(resultBox, EM_SCROLLCARET, 0, 0);
  // FALSE: the report is not the user's edit, there is nothing to undo.
  SendMessageW(resultBox, EM_REPLACESEL, FALSE,
               reinterpret_cast<LPARAM>(utf16.c_str()));
}

}  // namespace qalvoren::ui::win32
