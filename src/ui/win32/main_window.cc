#include "ui/win32/main_window.h"

// windows.h first: shlobj.h needs it.
#include <shlobj.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "check/check.h"
#include "check/term_set.h"
#include "text/encoding.h"
#include "ui/term_folder.h"
#include "ui/win32/box_text.h"
#include "ui/window_description.h"

namespace qalvoren::ui::win32 {
namespace {

DWORD WindowStyleBits(const WindowStyle& s) {
  DWORD bits = WS_OVERLAPPED;
  if (s.captionBar) bits |= WS_CAPTION;
  if (s.systemMenu) bits |= WS_SYSMENU;
  if (s.minimizeButton) bits |= WS_MINIMIZEBOX;
  if (s.maximizeButton) bits |= WS_MAXIMIZEBOX;
  if (s.resizableBorder) bits |= WS_THICKFRAME;
  return bits;
}

struct Win32Control {
  const wchar_t* className;
  DWORD style;
  DWORD exStyle;
};

bool InTabOrder(const ControlDescription& control) {
  for (const ControlDescription* stop : kTabOrder) {
    if (stop == &control) return true;
  }
  return false;
}

Win32Control Win32ControlOf(const ControlDescription& control) {
  const ControlStyle& s = control.style;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  if (InTabOrder(control)) style |= WS_TABSTOP;
  if (s.sunkenBorder) exStyle |= WS_EX_CLIENTEDGE;
  if (s.verticalScrollBar) style |= WS_VSCROLL;
  switch (control.kind) {
    case ControlKind::kEditBox:
      // Without a horizontal scroll (ES_AUTOHSCROLL) lines wrap. Every box
      // scrolls with the caret: without ES_AUTOVSCROLL a box without a
      // scroll bar would stop taking text once full.
      style |= ES_MULTILINE | ES_AUTOVSCROLL;
      if (!s.wrapsLines) style |= ES_AUTOHSCROLL;
      if (s.readOnly) style |= ES_READONLY;
      if (s.wantsReturn) style |= ES_WANTRETURN;
      return {L"EDIT", style, exStyle};
    case ControlKind::kPushButton:
      return {L"BUTTON", style | BS_PUSHBUTTON, exStyle};
    case ControlKind::kLabel:
      // One line, clipped, as the caption is written ("&" is no mnemonic).
      return {L"STATIC", style | SS_LEFTNOWORDWRAP | SS_NOPREFIX, exStyle};
  }
  return {L"STATIC", style, exStyle};
}

const ControlDescription* DescriptionOf(HWND control) {
  const int id = GetDlgCtrlID(control);
  for (const ControlDescription* description : kControls) {
    if (description->id == id) return description;
  }
  return nullptr;
}

HWND Control(HWND window, const ControlDescription& description) {
  return GetDlgItem(window, description.id);
}

// The DPI of the screen the system thinks in when it has no per-monitor
// DPI, and for which it made its stock fonts.
int SystemDpi() {
  const HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : kDesignDpi;
}

// The DPI the window is drawn for: its monitor's (GetDpiForWindow, Windows
// 10 1607 and later, and Wine), else the system's.
int WindowDpi(HWND window) {
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  static const auto getDpiForWindow =
      reinterpret_cast<GetDpiForWindowFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  if (getDpiForWindow != nullptr) {
    if (const UINT dpi = getDpiForWindow(window); dpi != 0) return int(dpi);
  }
  return SystemDpi();
}

// The controls' font when it is not the stock one: made by the window,
// deleted when the window is gone.
constexpr wchar_t kFontProperty[] = L"Qalvoren.Font";
// The DPI the window is laid out for, from WM_CREATE on.
constexpr wchar_t kDpiProperty[] = L"Qalvoren.Dpi";

// The lists the window checks and the term files that did not load, from
// CreateMainWindow to WM_NCDESTROY: a FolderTerms made with new.
constexpr wchar_t kTermsProperty[] = L"Qalvoren.Terms";

// Posted once the window is shown: the message naming the term files that
// did not load then stands over it.
constexpr UINT kShowTermFileErrors = WM_APP + 1;

FolderTerms* TermsOf(HWND window) {
  return static_cast<FolderTerms*>(GetPropW(window, kTermsProperty));
}

// %APPDATA%\Qalvoren\terms. The environment variable first, which Windows
// sets to the roaming application data folder, so that it can be pointed
// elsewhere as XDG_CONFIG_HOME can on Linux; the known folder without it.
std::filesystem::path UserTermFolder() {
  std::filesystem::path base;
  const DWORD size = GetEnvironmentVariableW(L"APPDATA", nullptr, 0);
  if (size > 1) {
    std::wstring value(size, L'\0');
    const DWORD length =
        GetEnvironmentVariableW(L"APPDATA", value.data(), size);
    if (length > 0 && length < size) {
      value.resize(length);
      base = value;
    }
  }
  if (base.empty()) {
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr,
                                       &known))) {
      base = known;
    }
    CoTaskMemFree(known);
  }
  if (base.empty()) return {};
  return base / L"Qalvoren" / L"terms";
}

void ShowTermFileErrors(HWND window) {
  FolderTerms* terms = TermsOf(window);
  if (terms == nullptr || terms->errors.empty()) return;
  const std::wstring text = WideFromUtf8(TermFolderMessage(terms->errors));
  terms->errors.clear();
  MessageBoxW(window, text.c_str(), WideFromUtf8(kWindowCaption).c_str(),
              MB_OK | MB_ICONWARNING);
}

int LayoutDpi(HWND window) {
  const auto dpi = reinterpret_cast<INT_PTR>(GetPropW(window, kDpiProperty));
  return dpi > 0 ? int(dpi) : WindowDpi(window);
}

// The default GUI font at `dpi`: the stock object where it is made for that
// DPI (at 96 DPI, whatever its size; elsewhere if its height is
// FontHeightForDpi), else a font of its face that high. nullptr: the stock
// object.
HFONT MakeFontForDpi(int dpi) {
  static_assert(kFont == Font::kSystemDefaultGui);
  const HGDIOBJ stock = GetStockObject(DEFAULT_GUI_FONT);
  LOGFONTW font{};
  if (GetObjectW(stock, sizeof(font), &font) != sizeof(font)) return nullptr;
  const LONG height = -FontHeightForDpi(dpi);
  if ((dpi == kDesignDpi && SystemDpi() == kDesignDpi) ||
      font.lfHeight == height) {
    return nullptr;
  }
  font.lfHeight = height;
  font.lfWidth = 0;
  return CreateFontIndirectW(&font);
}

// Places the controls and sets their font for `dpi`: the description's
// 96-DPI rectangles and font size scaled (ScaledRect, FontHeightForDpi).
void LayOutForDpi(HWND window, int dpi) {
  const HFONT made = MakeFontForDpi(dpi);
  const auto font = reinterpret_cast<WPARAM>(
      made != nullptr ? made : GetStockObject(DEFAULT_GUI_FONT));
  for (const ControlDescription* description : kControls) {
    const HWND control = Control(window, *description);
    const ControlRect r = ScaledRect(description->rect, dpi);
    SetWindowPos(control, nullptr, r.left, r.top, r.width, r.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(control, WM_SETFONT, font, TRUE);
  }
  // The controls no longer use the font made before.
  if (const HANDLE old = RemovePropW(window, kFontProperty)) {
    DeleteObject(static_cast<HGDIOBJ>(old));
  }
  if (made != nullptr) SetPropW(window, kFontProperty, made);
  SetPropW(window, kDpiProperty, reinterpret_cast<HANDLE>(INT_PTR(dpi)));
}

bool CreateControls(HWND window, HINSTANCE instance) {
  for (const ControlDescription* description : kControls) {
    const Win32Control w = Win32ControlOf(*description);
    const HWND control = CreateWindowExW(
        w.exStyle, w.className, WideFromUtf8(description->caption).c_str(),
        w.style, 0, 0, 0, 0, window,
        reinterpret_cast<HMENU>(INT_PTR(description->id)), instance, nullptr);
    if (control == nullptr) return false;
    // 0: as long as memory allows (the default is 32 K characters).
    if (description->style.unlimitedText) {
      SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
    }
  }
  LayOutForDpi(window, WindowDpi(window));
  return true;
}

// The window moved to a monitor of another DPI, or that monitor's scaling
// changed: the suggested rectangle keeps its place on screen at the new
// size.
void OnDpiChanged(HWND window, int dpi, const RECT& suggested) {
  // Laid out first: the new size may lie past the old DPI's limits.
  LayOutForDpi(window, dpi);
  SetWindowPos(window, nullptr, suggested.left, suggested.top,
               suggested.right - suggested.left,
               suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// WM_CTLCOLOREDIT and WM_CTLCOLORSTATIC (which read-only edit boxes send;
// without an answer they would be drawn in the button-face colour).
LRESULT ControlColours(HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam) {
  const ControlDescription* description =
      DescriptionOf(reinterpret_cast<HWND>(lParam));
  if (description == nullptr || !description->style.blackOnWhite) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  const auto dc = reinterpret_cast<HDC>(wParam);
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkColor(dc, RGB(255, 255, 255));
  return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

// The window is no dialog, so it does itself what a dialog's window
// procedure does when the keyboard moves the focus (IsDialogMessageW and
// multi-line edit boxes send WM_NEXTDLGCTL to the parent on Tab).
void MoveFocus(HWND window, WPARAM wParam, LPARAM lParam) {
  const HWND target = LOWORD(lParam) != 0
                          ? reinterpret_cast<HWND>(wParam)
                          : GetNextDlgTabItem(window, GetFocus(), wParam != 0);
  if (target == nullptr) return;
  SetFocus(target);
  // An edit box entered by the keyboard has its text selected, as in a
  // dialog.
  if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
    SendMessageW(target, EM_SETSEL, 0, -1);
  }
}

// The focus leaves with the window's activation and comes back to the same
// control; the first time, to the input box. Remembered in GWLP_USERDATA.
void RememberFocus(HWND window) {
  const HWND focus = GetFocus();
  if (focus != nullptr && IsChild(window, focus)) {
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(focus));
  }
}

void RestoreFocus(HWND window) {
  auto focus = reinterpret_cast<HWND>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (focus == nullptr || !IsChild(window, focus)) {
    focus = Control(window, kInputBox);
  }
  SetFocus(focus);
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
      return CreateControls(window, create->hInstance) ? 0 : -1;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kCheckButton.id && HIWORD(wParam) == BN_CLICKED) {
        OnCheckClicked(window);
        return 0;
      }
      break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return ControlColours(window, message, wParam, lParam);
    case WM_NEXTDLGCTL:
      MoveFocus(window, wParam, lParam);
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) RememberFocus(window);
      break;  // activating focuses the window, and WM_SETFOCUS passes it on
    case WM_SETFOCUS:
      RestoreFocus(window);
      return 0;
    case WM_GETMINMAXINFO: {
      // The size is the program's: at a high DPI on a small screen the
      // window may be larger than the screen, as it may at 96 DPI on a
      // screen smaller than 551 x 480, rather than cut short by default
      // limits of the screen's size.
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      const int dpi = LayoutDpi(window);
      limits->ptMaxTrackSize.x = std::max<LONG>(limits->ptMaxTrackSize.x,
                                                ScaleForDpi(kWindowWidth, dpi));
      limits->ptMaxTrackSize.y = std::max<LONG>(
          limits->ptMaxTrackSize.y, ScaleForDpi(WindowHeightExpanded, dpi));
      return 0;
    }
    case WM_DPICHANGED:
      OnDpiChanged(window, LOWORD(wParam),
                   *reinterpret_cast<const RECT*>(lParam));
      return 0;
    case kShowTermFileErrors:
      ShowTermFileErrors(window);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_NCDESTROY:
      // The controls are gone: their font goes too.
      if (const HANDLE font = RemovePropW(window, kFontProperty)) {
        DeleteObject(static_cast<HGDIOBJ>(font));
      }
      RemovePropW(window, kDpiProperty);
      delete static_cast<FolderTerms*>(RemovePropW(window, kTermsProperty));
      break;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool RegisterMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIconId));
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(
      instance, MAKEINTRESOURCEW(kProgramIconId), IMAGE_ICON,
      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  static_assert(kWindowStyle.buttonFaceBackground);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kMainWindowClass;
  // A second window in the same process (tests make one) finds the class.
  return RegisterClassExW(&windowClass) != 0 ||
         GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

int ShowCommandFor(int requested) {
  // SW_MAXIMIZE is the same command.
  return requested == SW_SHOWMAXIMIZED ? SW_SHOWNORMAL : requested;
}

HWND CreateMainWindow(HINSTANCE instance, int showCommand) {
  if (!RegisterMainWindowClass(instance)) return nullptr;
  auto terms = std::make_unique<FolderTerms>();
  if (const std::filesystem::path folder = UserTermFolder(); !folder.empty()) {
    *terms = LoadTermFolder(folder);
  }
  // The primary monitor is the one at (0, 0) that these metrics measure.
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  const Point origin = CentredOrigin(screenWidth, screenHeight);
  const DWORD exStyle = kWindowStyle.alwaysOnTop ? WS_EX_TOPMOST : 0;
  const HWND window = CreateWindowExW(
      exStyle, kMainWindowClass, WideFromUtf8(kWindowCaption).c_str(),
      WindowStyleBits(kWindowStyle), origin.x, origin.y, kWindowWidth,
      WindowHeightExpanded, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  const bool termErrors = !terms->errors.empty();
  if (SetPropW(window, kTermsProperty, terms.get())) terms.release();
  // Made on the primary monitor, it now knows that monitor's DPI: sized
  // and centred for it.
  const int dpi = LayoutDpi(window);
  const Point scaledOrigin = CentredOrigin(screenWidth, screenHeight, dpi);
  SetWindowPos(window, nullptr, scaledOrigin.x, scaledOrigin.y,
               ScaleForDpi(kWindowWidth, dpi),
               ScaleForDpi(WindowHeightExpanded, dpi),
               SWP_NOZORDER | SWP_NOACTIVATE);
  OnMainWindowCreated(window);
  ShowWindow(window, ShowCommandFor(showCommand));
  // Windows may give the first showing of a program's window the
  // launcher's command in place of the one asked for.
  static_assert(!kWindowStyle.maximizeButton);
  if (IsZoomed(window)) ShowWindow(window, SW_RESTORE);
  UpdateWindow(window);
  if (termErrors) PostMessageW(window, kShowTermFileErrors, 0, 0);
  return window;
}

void SetOuterHeight(HWND window, int height) {
  RECT outer;
  GetWindowRect(window, &outer);
  SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left,
               ScaleForDpi(height, LayoutDpi(window)),
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void OnMainWindowCreated(HWND window) {
  SetOuterHeight(window, WindowHeightCollapsed);
}

void OnCheckClicked(HWND window) {
  SetOuterHeight(window, WindowHeightExpanded);
  const HWND input = Control(window, kInputBox);
  const HWND result = Control(window, kResultBox);
  SetWindowTextW(result, L"");
  const FolderTerms* terms = TermsOf(window);
  RunCheck([input] { return ReadInputText(input); },
           [result](const Text& text) { AppendToResult(result, text); },
           terms != nullptr ? *terms->set : *TermSet::Builtin());
}

bool PreTranslateMainWindowMessage(HWND window, MSG& msg) {
  if (msg.message == WM_KEYDOWN) {
    const HWND input = Control(window, kInputBox);
    static_assert(kInputBox.style.ctrlReturnChecks);
    if (msg.wParam == VK_RETURN && msg.hwnd == input &&
        GetKeyState(VK_CONTROL) < 0) {
      OnCheckClicked(window);
      return true;  // no new line: the key is not translated into one
    }
    // A multi-line edit box in dialog mode closes its parent on Escape; the
    // window closes only the usual ways, keeping the user's text.
    if (msg.wParam == VK_ESCAPE && IsChild(window, msg.hwnd)) return true;
  }
  return IsDialogMessageW(window, &msg) != 0;
}

}  // namespace qalvoren::ui::win32
