// Drives the real qalvoren.exe from a separate process, as a user would:
// its outer geometry (frame included), its controls, real mouse clicks and
// key strokes, and the report it shows, read back with WM_GETTEXT. Expects a
// 1024x768 primary screen with a window manager; under Wine, run it through
// window_x11.sh.
//
// QALVOREN_SCREENSHOT=FILE.bmp saves the screen after a check of Chinese
// text. Fonts and the class's brush are checked in-process
// (win32_window_inprocess_test.cc): Wine does not show them to another
// process.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/encoding.h"
#include "ui/window_description.h"
#include "win32_window_driver.h"

namespace qalvoren::testing {
namespace {

using ui::kCheckButton;
using ui::kInputBox;
using ui::kResultBox;
using ui::kResultLabel;

// Left and top: (1024 - 551) / 2 and (768 - 480) / 2.
constexpr Rect kCollapsed{236, 144, 787, 324};
constexpr Rect kExpanded{236, 144, 787, 624};

// The report as the result box holds it, from the hit list of each category.
std::u16string ExpectedReport(const std::array<std::u16string_view, 7>& hits) {
  static constexpr std::array<std::u16string_view, 7> kHeadings{
      u"不文明用语检测：",
      u"疑似欺骗用语检测：",
      u"刺激消费用语检测：",
      u"综合检测：",
      u"歧视用语检测：",
      u"化妆品宣传用语检测：",
      u"普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）检测：",
  };
  std::u16string report;
  for (std::size_t k = 0; k < kHeadings.size(); ++k) {
    if (k > 0) report += u"\r\n\r\n";
    report += kHeadings[k];
    report += u"\r\n";
    report += hits[k];
  }
  return report;
}

const std::u16string kEmptyReport = ExpectedReport({});

// GoogleTest prints UTF-8; char16_t strings it would print as numbers.
std::string Utf8(std::u16string_view text) { return Utf8FromUtf16(text); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected positions are written for this screen.
    ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    program_ = RunningProgram::Start();
    ASSERT_NE(program_, nullptr);
    window_ = program_->window();
    input_ = program_->Control(kInputBox);
    button_ = program_->Control(kCheckButton);
    result_ = program_->Control(kResultBox);
  }

  // Waits until the window is `outer`, then compares.
  void ExpectOuter(const Rect& outer) {
    WaitFor([&] { return WindowRect(window_) == outer; });
    EXPECT_EQ(WindowRect(window_), outer);
  }

  // Waits until the control lies at `rect` in the client area, then
  // compares. Under Wine the window manager may still be moving the window
  // after it came to the front, and window and client rectangles do not
  // change at the same instant.
  void ExpectRectInParent(HWND control, const Rect& rect) {
    WaitFor([&] { return RectInParent(control) == rect; });
    EXPECT_EQ(RectInParent(control), rect);
  }

  // Waits until `box` holds `text`, then compares (in UTF-8, to be read).
  void ExpectText(HWND box, std::u16string_view text) {
    WaitFor([&] { return WindowText(box) == text; });
    EXPECT_EQ(Utf8(WindowText(box)), Utf8(text));
  }

  // Waits until the control has the focus, then compares.
  void ExpectFocus(HWND control) {
    WaitFor([&] { return program_->Focus() == control; });
    EXPECT_EQ(program_->Focus(), control);
  }

  // Clicks into the input box and types `text` at the end of its text,
  // waiting until it is there.
  void TypeIntoInput(std::u16string_view text) {
    ClickCentre(input_);
    ExpectFocus(input_);
    PressKey(VK_END, {VK_CONTROL}, true);
    const std::u16string before = WindowText(input_);
    TypeText(text);
    std::u16string expected = before;
    for (const char16_t c : text) {
      if (c == u'\n') {
        expected += u"\r\n";
      } else {
        expected += c;
      }
    }
    ExpectText(input_, expected);
  }

  std::unique_ptr<RunningProgram> program_;
  HWND window_ = nullptr;
  HWND input_ = nullptr;
  HWND button_ = nullptr;
  HWND result_ = nullptr;
};

TEST_F(WindowTest, OpensCentredAndCollapsed) {
  ExpectOuter(kCollapsed);
  EXPECT_EQ(Utf8(WindowText(window_)), "Qalvoren");

  const LONG_PTR style = GetWindowLongPtrW(window_, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);  // the size is the program's
  EXPECT_FALSE(GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Collapsed: the input box and the button in view, the label and the
  // result box below the client area's lower edge.
  const Rect client = ClientRect(window_);
  EXPECT_LE(kCheckButton.rect.bottom(), client.bottom);
  EXPECT_GE(kResultLabel.rect.top, client.bottom);
  EXPECT_GE(kResultBox.rect.top, client.bottom);

  // The focus starts in the input box.
  ExpectFocus(input_);
}

TEST_F(WindowTest, ControlsAsDescribed) {
  ExpectOuter(kCollapsed);
  struct Case {
    const char* name;
    const ui::ControlDescription& control;
    std::wstring_view className;
    Rect rect;
    std::u16string_view caption;
    LONG_PTR styleSet;    // all of these bits
    LONG_PTR styleClear;  // none of these
    bool sunken;
  };
  const LONG_PTR box = ES_MULTILINE | ES_AUTOVSCROLL | WS_TABSTOP;
  const Case cases[] = {
      {"input box",
       kInputBox,
       L"Edit",
       {4, 8, 540, 104},
       u"",
       box | ES_WANTRETURN,
       ES_READONLY | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL | WS_BORDER,
       true},
      {"button",
       kCheckButton,
       L"Button",
       {216, 112, 312, 144},
       u"检测",
       WS_TABSTOP,
       BS_DEFPUSHBUTTON | WS_BORDER,
       false},
      {"label",
       kResultLabel,
       L"Static",
       {8, 160, 64, 184},
       u"检测结果：",
       0,
       WS_TABSTOP | WS_BORDER,
       false},
      {"result box",
       kResultBox,
       L"Edit",
       {73, 167, 540, 448},
       u"",
       box | ES_READONLY | WS_VSCROLL,
       ES_WANTRETURN | ES_AUTOHSCROLL | WS_HSCROLL | WS_BORDER,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HWND control = program_->Control(c.control);
    ASSERT_NE(control, nullptr);
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    EXPECT_EQ(std::wstring_view(className), c.className);
    ExpectRectInParent(control, c.rect);
    EXPECT_EQ(ToRect(c.control.rect), c.rect);
    EXPECT_EQ(Utf8(WindowText(control)), Utf8(c.caption));
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    EXPECT_EQ(style & c.styleSet, c.styleSet);
    EXPECT_EQ(style & c.styleClear, 0);
    const LONG_PTR exStyle = GetWindowLongPtrW(control, GWL_EXSTYLE);
    EXPECT_EQ((exStyle & WS_EX_CLIENTEDGE) != 0, c.sunken);
  }
}

TEST_F(WindowTest, MouseClickExpandsAndReports) {
  ExpectOuter(kCollapsed);
  TypeIntoInput(u"第一行\n点击获取 秒杀");
  ClickCentre(button_);

  ExpectOuter(kExpanded);
  ExpectText(result_, ExpectedReport({u"", u"点击获取", u"秒杀"}));
  // All four controls in view, where the table puts them.
  const Rect client = ClientRect(window_);
  EXPECT_LE(kResultBox.rect.bottom(), client.bottom);
  EXPECT_LE(kResultBox.rect.right(), client.right);
  for (const ui::ControlDescription* control : ui::kControls) {
    SCOPED_TRACE(control->name);
    ExpectRectInParent(program_->Control(*control), ToRect(control->rect));
  }
  // Both boxes white, the window button-face.
  const COLORREF white = RGB(255, 255, 255);
  const POINT inResult{kResultBox.rect.right() - 30,
                       kResultBox.rect.bottom() - 4};
  const POINT inInput{kInputBox.rect.right() - 10,
                      kInputBox.rect.bottom() - 10};
  const POINT onWindow{2, kResultLabel.rect.top - 4};
  // The area the window grew by is painted a moment after it shows.
  WaitFor([&] {
    return PixelAt(window_, inResult) == white &&
           PixelAt(window_, inInput) == white &&
           PixelAt(window_, onWindow) == GetSysColor(COLOR_BTNFACE);
  });
  EXPECT_EQ(PixelAt(window_, inResult), white);
  EXPECT_EQ(PixelAt(window_, inInput), white);
  EXPECT_EQ(PixelAt(window_, onWindow), GetSysColor(COLOR_BTNFACE));

  if (const char* path = std::getenv("QALVOREN_SCREENSHOT")) {
    EXPECT_TRUE(SaveScreenshot(path)) << path;
  }
}

TEST_F(WindowTest, ButtonClickExpandsAndEveryClickGivesOneReport) {
  SetText(input_, u"秒杀");
  SendMessageW(button_, BM_CLICK, 0, 0);
  ExpectOuter(kExpanded);
  EXPECT_EQ(Utf8(WindowText(result_)),
            Utf8(ExpectedReport({u"", u"", u"秒杀"})));

  // A changed input and two more clicks: the report of the new input, once.
  SetText(input_, u"点击获取");
  SendMessageW(button_, BM_CLICK, 0, 0);
  SendMessageW(button_, BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8(WindowText(result_)),
            Utf8(ExpectedReport({u"", u"点击获取"})));
  ExpectOuter(kExpanded);
}

TEST_F(WindowTest, EmptyInputGivesHeadingsOnly) {
  SendMessageW(button_, BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8(WindowText(result_)), Utf8(kEmptyReport));
}

TEST_F(WindowTest, ResultBoxIgnoresTyping) {
  SendMessageW(button_, BM_CLICK, 0, 0);
  ASSERT_EQ(Utf8(WindowText(result_)), Utf8(kEmptyReport));
  ClickCentre(result_);
  ExpectFocus(result_);

  TypeText(u"秒杀abc\n");
  PressKey(VK_BACK);
  PressKey(VK_DELETE);
  PressKey('X', {VK_CONTROL});
  PressKey('V', {VK_CONTROL});
  PressKey('Z', {VK_CONTROL});
  PressKey(VK_INSERT, {VK_SHIFT}, true);
  SendMessageW(result_, WM_CHAR, u'x', 0);
  // Keys are taken in order: once a key typed into the input box after
  // them has arrived, they have all been handled.
  PressKey(VK_TAB);
  ExpectFocus(input_);
  TypeText(u"x");
  ExpectText(input_, u"x");

  EXPECT_EQ(Utf8(WindowText(result_)), Utf8(kEmptyReport));
}

TEST_F(WindowTest, LongInputPastTheDefaultLimitIsCheckedWhole) {
  // About 1 MB in GBK, 600 000 characters: far past the 32 K characters an
  // edit box takes by default. A term at the very start and the very end.
  std::u16string text = u"点击获取";
  const std::u16string_view line = u"春眠不觉晓，处处闻啼鸟。abc 123\r\n";
  while (text.size() < 600000) text += line;
  text += u"限时秒杀";
  ReplaceSelection(input_, text);  // as typing and pasting, within the limit
  ASSERT_EQ(SendMessageW(input_, WM_GETTEXTLENGTH, 0, 0), LRESULT(text.size()));

  SendMessageW(button_, BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8(WindowText(result_)),
            Utf8(ExpectedReport({u"", u"点击获取", u"秒杀"})));
}

TEST_F(WindowTest, TabMovesTheFocusRound) {
  TypeIntoInput(u"秒杀");
  PressKey(VK_TAB);
  ExpectFocus(button_);
  PressKey(VK_TAB);
  ExpectFocus(result_);
  PressKey(VK_TAB);
  ExpectFocus(input_);
  PressKey(VK_TAB, {VK_SHIFT});
  ExpectFocus(result_);
  // Tab never went into the box as a character.
  EXPECT_EQ(Utf8(WindowText(input_)), Utf8(u"秒杀"));
}

TEST_F(WindowTest, CtrlEnterInTheInputBoxChecks) {
  struct Case {
    const char* name;
    bool keypad;  // the keypad's Enter is the extended Return key
  };
  for (const Case c : {Case{"Ctrl+Return", false}, Case{"keypad", true}}) {
    SCOPED_TRACE(c.name);
    SetText(input_, u"");
    SetText(result_, u"");
    TypeIntoInput(u"秒杀");
    PressKey(VK_RETURN, {VK_CONTROL}, c.keypad);
    ExpectOuter(kExpanded);
    ExpectText(result_, ExpectedReport({u"", u"", u"秒杀"}));
    EXPECT_EQ(Utf8(WindowText(input_)), Utf8(u"秒杀"));  // no new line
  }
}

TEST_F(WindowTest, EscapeKeepsTheWindowAndTheText) {
  TypeIntoInput(u"秒杀");
  PressKey(VK_ESCAPE);
  TypeText(u"x");
  ExpectText(input_, u"秒杀x");
  EXPECT_TRUE(IsWindow(window_));
}

TEST_F(WindowTest, ClosingEndsTheProgram) {
  ClickCentre(input_);
  ExpectFocus(input_);
  PressKey(VK_F4, {VK_MENU});
  EXPECT_EQ(program_->WaitForExit(std::chrono::seconds(20)), 0u);
}

// The window has no maximize box: asked to open maximized (`start /max`, a
// shortcut set to run maximized), it opens as always.
TEST(WindowLaunchTest, AskedToOpenMaximizedOpensNormally) {
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  const auto program = RunningProgram::Start(SW_SHOWMAXIMIZED);
  ASSERT_NE(program, nullptr);
  const HWND window = program->window();
  WaitFor([&] { return WindowRect(window) == kCollapsed; });
  EXPECT_EQ(WindowRect(window), kCollapsed);
  EXPECT_FALSE(IsZoomed(window));
  SendMessageW(program->Control(kCheckButton), BM_CLICK, 0, 0);
  WaitFor([&] { return WindowRect(window) == kExpanded; });
  EXPECT_EQ(WindowRect(window), kExpanded);
  EXPECT_FALSE(IsZoomed(window));
}

// Points APPDATA, which the program reads its term folder under and
// inherits, at a new temporary folder while it lives, and puts back what
// was there.
class TemporaryAppData {
 public:
  TemporaryAppData() {
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temp);
    folder_ = std::filesystem::path(temp) /
              (L"qalvoren-appdata-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(terms());
    wchar_t old[32768] = {};
    if (GetEnvironmentVariableW(L"APPDATA", old, 32768) > 0) old_ = old;
    SetEnvironmentVariableW(L"APPDATA", folder_.c_str());
  }
  ~TemporaryAppData() {
    SetEnvironmentVariableW(L"APPDATA", old_ ? old_->c_str() : nullptr);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::filesystem::path terms() const {
    return folder_ / L"Qalvoren" / L"terms";
  }
  void Write(const wchar_t* name, std::string_view bytes) const {
    std::ofstream(terms() / name, std::ios::binary) << bytes;
  }

 private:
  std::filesystem::path folder_;
  std::optional<std::wstring> old_;
};

// The term folder's lists are reported after the seven; the files that do
// not load (one a built-in key, one repeating an earlier file's key) are
// named in a message box over the window, and the window works on with the
// others.
TEST(WindowTermsTest, FolderListsAfterTheSevenAndBadFilesNamed) {
  const TemporaryAppData appData;
  appData.Write(L"a-ad.txt",
                "[AdLaw 广告法禁用词检测：]\n@severity warning\n"
                "最佳 => 很好 | 优秀 :: 《广告法》第九条\n国家级\n");
  appData.Write(L"b-bad.txt", "[Uncivil]\n神器\n");
  appData.Write(L"c-again.txt", "[adlaw]\n爆品\n");
  appData.Write(L"d-mine", "超值\n");
  appData.Write(L".hidden", "[Uncivil]\n");

  const auto program = RunningProgram::Start(std::nullopt, false);
  ASSERT_NE(program, nullptr);
  const HWND message = program->WaitForMessageBox(std::chrono::seconds(20));
  ASSERT_NE(message, nullptr);
  const std::u16string folder =
      Utf16FromUtf8(Utf8FromWide(appData.terms().wstring()));
  EXPECT_EQ(Utf8(MessageBoxText(message)),
            Utf8(u"这些词表文件未能读取，其中的词不在检测之列：\n" + folder +
                 u"\\b-bad.txt:1: list Uncivil is a built-in list\n" + folder +
                 u"\\c-again.txt:1: list adlaw is defined twice"));
  EXPECT_EQ(GetWindow(message, GW_OWNER), program->window());
  PostMessageW(message, WM_COMMAND, IDOK, 0);
  ASSERT_TRUE(WaitFor([&] { return !IsWindow(message); }));

  SetText(program->Control(kInputBox), u"国家级最佳神器爆品超值");
  SendMessageW(program->Control(kCheckButton), BM_CLICK, 0, 0);
  EXPECT_EQ(
      Utf8(WindowText(program->Control(kResultBox))),
      Utf8(kEmptyReport + u"\r\n\r\n广告法禁用词检测：\r\n最佳|国家级\r\n\r\n"
                          u"d-mine：\r\n超值"));
}

// With an empty folder: no message, today's report.
TEST(WindowTermsTest, EmptyFolderGivesTodaysReport) {
  const TemporaryAppData appData;
  const auto program = RunningProgram::Start();
  ASSERT_NE(program, nullptr);
  SetText(program->Control(kInputBox), u"国家级秒杀");
  SendMessageW(program->Control(kCheckButton), BM_CLICK, 0, 0);
  EXPECT_EQ(Utf8(WindowText(program->Control(kResultBox))),
            Utf8(ExpectedReport({u"", u"", u"秒杀"})));
  EXPECT_EQ(program->WaitForMessageBox(std::chrono::milliseconds(500)),
            nullptr);
}

// Wine takes the DPI from the registry (LogPixels) when a program starts;
// Windows only when the user signs in. Sets it for the programs started
// while this lives, then puts back what was there.
class WineLogPixels {
 public:
  explicit WineLogPixels(DWORD dpi) {
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0,
                        nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr,
                        &key_, nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot open HKCU\\Control Panel\\Desktop";
      key_ = nullptr;
      return;
    }
    DWORD size = sizeof(old_);
    hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                               reinterpret_cast<BYTE*>(&old_),
                               &size) == ERROR_SUCCESS;
    EXPECT_EQ(RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&dpi), sizeof(dpi)),
              ERROR_SUCCESS);
  }
  ~WineLogPixels() {
    if (key_ == nullptr) return;
    if (hadOld_) {
      RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD,
                     reinterpret_cast<const BYTE*>(&old_), sizeof(old_));
    } else {
      RegDeleteValueW(key_, L"LogPixels");
    }
    RegCloseKey(key_);
  }
  WineLogPixels(const WineLogPixels&) = delete;
  WineLogPixels& operator=(const WineLogPixels&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool hadOld_ = false;
};

// Makes the calling thread per-monitor DPI aware while this lives, so that
// the program's windows are measured in the pixels it set: for a thread
// that is not, the system scales them to 96 DPI.
class PerMonitorAwareThread {
 public:
  PerMonitorAwareThread() {
    const HMODULE user = GetModuleHandleW(L"user32.dll");
    set_ = reinterpret_cast<Set>(reinterpret_cast<void*>(
        GetProcAddress(user, "SetThreadDpiAwarenessContext")));
    if (set_ != nullptr) old_ = set_(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
    EXPECT_NE(old_, nullptr) << "SetThreadDpiAwarenessContext";
  }
  ~PerMonitorAwareThread() {
    if (old_ != nullptr) set_(old_);
  }
  PerMonitorAwareThread(const PerMonitorAwareThread&) = delete;
  PerMonitorAwareThread& operator=(const PerMonitorAwareThread&) = delete;

 private:
  using Set = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  Set set_ = nullptr;
  DPI_AWARENESS_CONTEXT old_ = nullptr;
};

bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") !=
         nullptr;
}

// At 125 %, 150 % and 200 % scaling: the outer sizes and every control's
// rectangle are the description's scaled by dpi / 96, centred where the
// window fits the screen, and nothing is cut: collapsed, the label lies
// below the client area; expanded, the result box lies wholly inside it.
// (The font and the label's caption within its box: in-process.)
TEST(WindowAtDpiTest, SizesAndControlsScaleWithTheDpi) {
  if (!UnderWine()) GTEST_SKIP() << "sets the DPI as Wine reads it";
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  const PerMonitorAwareThread aware;
  for (const int dpi : {120, 144, 192}) {
    SCOPED_TRACE("dpi " + std::to_string(dpi));
    const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi, 96); };
    const WineLogPixels logPixels{DWORD(dpi)};
    const auto program = RunningProgram::Start();
    ASSERT_NE(program, nullptr);
    const HWND window = program->window();
    const auto size = [&] {
      const Rect r = WindowRect(window);
      return std::pair(r.right - r.left, r.bottom - r.top);
    };
    WaitFor([&] { return size() == std::pair(scaled(551), scaled(180)); });
    EXPECT_EQ(size(), std::pair(scaled(551), scaled(180)));
    if (scaled(551) <= 1024 && scaled(480) <= 768) {
      const Rect r = WindowRect(window);
      EXPECT_EQ(r.left, (1024 - scaled(551)) / 2);
      EXPECT_EQ(r.top, (768 - scaled(480)) / 2);
    }
    for (const ui::ControlDescription* control : ui::kControls) {
      SCOPED_TRACE(control->name);
      const ui::ControlRect& c = control->rect;
      const Rect expected{scaled(c.left), scaled(c.top), scaled(c.right()),
                          scaled(c.bottom())};
      const HWND handle = program->Control(*control);
      WaitFor([&] { return RectInParent(handle) == expected; });
      EXPECT_EQ(RectInParent(handle), expected);
    }
    EXPECT_LE(scaled(kCheckButton.rect.bottom()), ClientRect(window).bottom);
    EXPECT_GE(scaled(kResultLabel.rect.top), ClientRect(window).bottom);

    SendMessageW(program->Control(kCheckButton), BM_CLICK, 0, 0);
    WaitFor([&] { return size() == std::pair(scaled(551), scaled(480)); });
    EXPECT_EQ(size(), std::pair(scaled(551), scaled(480)));
    EXPECT_LE(scaled(kResultBox.rect.bottom()), ClientRect(window).bottom);
    EXPECT_LE(scaled(kResultBox.rect.right()), ClientRect(window).right);
  }
}

}  // namespace
}  // namespace qalvoren::testing
