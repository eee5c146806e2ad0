// The window made in the test's own process, hidden: what Wine does not
// show to another process (the class's brush, the controls' fonts: both come
// back as 0 there), and the two box operations called directly.
#include <gtest/gtest.h>

#include <string>

#include "gbk_literal.h"
#include "ui/win32/box_text.h"
#include "ui/win32/main_window.h"
#include "ui/window_description.h"
#include "win32_window_driver.h"

namespace qalvoren::testing {
namespace {

class WindowInProcessTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = ui::win32::CreateMainWindow(GetModuleHandleW(nullptr), SW_HIDE);
  }
  static void TearDownTestSuite() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    MSG msg;  // the WM_QUIT that closing posts
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  void SetUp() override { ASSERT_NE(window_, nullptr); }

  static HWND Control(const ui::ControlDescription& control) {
    return GetDlgItem(window_, control.id);
  }

  static inline HWND window_ = nullptr;
};

TEST_F(WindowInProcessTest, CollapsedWithButtonFaceAndTheDefaultGuiFont) {
  RECT outer{};
  GetWindowRect(window_, &outer);
  EXPECT_EQ(outer.right - outer.left, 551);
  EXPECT_EQ(outer.bottom - outer.top, 180);
  EXPECT_EQ(GetClassLongPtrW(window_, GCLP_HBRBACKGROUND), COLOR_BTNFACE + 1);
  const auto font = reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const ui::ControlDescription* control : ui::kControls) {
    SCOPED_TRACE(control->name);
    EXPECT_EQ(SendMessageW(Control(*control), WM_GETFONT, 0, 0), font);
  }
  // 0 asks for the largest limit: 0x7FFFFFFE on Windows, more under Wine.
  EXPECT_GE(SendMessageW(Control(ui::kInputBox), EM_GETLIMITTEXT, 0, 0),
            0x7FFFFFFE);
}

// The window moved to a monitor of another DPI (the system's message, sent
// here by hand): the suggested outer rectangle, every control's rectangle
// and the font scaled from 96 DPI, the label's caption within its box; and
// back at 96 DPI all as it was.
TEST_F(WindowInProcessTest, DpiChangeScalesControlsAndFont) {
  RECT before{};
  GetWindowRect(window_, &before);
  const auto stock =
      reinterpret_cast<LRESULT>(GetStockObject(DEFAULT_GUI_FONT));
  for (const int dpi : {120, 144, 192, 96}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    RECT suggested{before.left, before.top, before.left + MulDiv(551, dpi, 96),
                   before.top + MulDiv(180, dpi, 96)};
    SendMessageW(window_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    RECT outer{};
    GetWindowRect(window_, &outer);
    EXPECT_EQ(Rect({outer.left, outer.top, outer.right, outer.bottom}),
              Rect({suggested.left, suggested.top, suggested.right,
                    suggested.bottom}));
    for (const ui::ControlDescription* control : ui::kControls) {
      SCOPED_TRACE(control->name);
      const ui::ControlRect& r = control->rect;
      EXPECT_EQ(
          RectInParent(Control(*control)),
          Rect({MulDiv(r.left, dpi, 96), MulDiv(r.top, dpi, 96),
                MulDiv(r.right(), dpi, 96), MulDiv(r.bottom(), dpi, 96)}));
      const LRESULT font = SendMessageW(Control(*control), WM_GETFONT, 0, 0);
      LOGFONTW logFont{};
      ASSERT_EQ(GetObjectW(reinterpret_cast<HGDIOBJ>(font), sizeof(logFont),
                           &logFont),
                int(sizeof(logFont)));
      EXPECT_EQ(logFont.lfHeight, -MulDiv(8, dpi, 72));  // 8 points
      if (dpi == 96) {
        EXPECT_EQ(font, stock);
      }
    }
    // The label's caption, drawn in its font, fits its box.
    const HWND label = Control(ui::kResultLabel);
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(
        dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
    const std::wstring caption = L"检测结果：";
    SIZE extent{};
    GetTextExtentPoint32W(dc, caption.c_str(), int(caption.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    RECT client{};
    GetClientRect(label, &client);
    EXPECT_LE(extent.cx, client.right);
    EXPECT_LE(extent.cy, client.bottom);
  }
}

TEST_F(WindowInProcessTest, ReadInputTextIsGbkWithCrLf) {
  const HWND input = Control(ui::kInputBox);
  SetWindowTextW(input, L"");
  EXPECT_EQ(ui::win32::ReadInputText(input), Text());
  // Thai is not in GBK.
  SetWindowTextW(input, L"第一行\r\n第二行ก秒");
  EXPECT_EQ(ui::win32::ReadInputText(input), G("第一行\r\n第二行?秒"));
}

TEST_F(WindowInProcessTest, AppendGoesToTheEndAndScrollsThere) {
  const HWND result = Control(ui::kResultBox);
  SetWindowTextW(result, L"");
  for (int i = 0; i < 40; ++i) ui::win32::AppendToResult(result, G("秒杀\r\n"));
  // Caret and view back at the start, as a user may leave them.
  SendMessageW(result, EM_SETSEL, 0, 0);
  SendMessageW(result, EM_SCROLLCARET, 0, 0);
  ASSERT_EQ(SendMessageW(result, EM_GETFIRSTVISIBLELINE, 0, 0), 0);

  ui::win32::AppendToResult(result, G("末行"));
  std::wstring text(std::size_t(GetWindowTextLengthW(result)) + 1, L'\0');
  text.resize(
      std::size_t(GetWindowTextW(result, text.data(), int(text.size()))));
  EXPECT_TRUE(text.ends_with(L"秒杀\r\n末行"));
  DWORD start = 0, end = 0;
  SendMessageW(result, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
               reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, text.size());
  EXPECT_EQ(end, text.size());
  // The last line is in view: the view has moved down from the top.
  EXPECT_GT(SendMessageW(result, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
}

}  // namespace
}  // namespace qalvoren::testing
