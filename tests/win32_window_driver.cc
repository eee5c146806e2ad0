#include "win32_window_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <thread>
#include <vector>

#include "text/encoding.h"
#include "ui/win32/main_window.h"

namespace qalvoren::testing {
namespace {

using namespace std::chrono_literals;

// A path from the environment as the Win32 API takes it. Under Wine a Unix
// path (as CTest passes it) goes through Wine's own mapping.
std::wstring SystemPath(const std::string& path) {
  using ToDos = wchar_t*(CDECL*)(const char*);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (toDos != nullptr && !path.empty() && path[0] == '/') {
    if (wchar_t* dos = toDos(path.c_str())) {
      std::wstring result(dos);
      HeapFree(GetProcessHeap(), 0, dos);
      return result;
    }
  }
  return WideFromUtf8(path);
}

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindProgramWindow(HWND window, LPARAM lParam) {
  auto* search = reinterpret_cast<Search*>(lParam);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (processId == search->processId &&
      std::wstring_view(className) == ui::win32::kMainWindowClass &&
      IsWindowVisible(window)) {
    search->found = window;
    return FALSE;
  }
  return TRUE;
}

void Send(std::vector<INPUT>& inputs) {
  const UINT sent =
      SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
  EXPECT_EQ(sent, inputs.size()) << "SendInput: error " << GetLastError();
}

INPUT Key(WORD key, bool up, bool extended = false) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.dwFlags =
      (up ? KEYEVENTF_KEYUP : 0) | (extended ? KEYEVENTF_EXTENDEDKEY : 0);
  return input;
}

INPUT UnicodeKey(char16_t c, bool up) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wScan = c;
  input.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
  return input;
}

}  // namespace

bool WaitFor(const std::function<bool()>& done,
             std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(20ms);
  }
}

std::unique_ptr<RunningProgram> RunningProgram::Start(
    std::optional<WORD> showCommand, bool inFront) {
  const char* exe = std::getenv("QALVOREN_EXE");
  if (exe == nullptr) {
    ADD_FAILURE() << "QALVOREN_EXE is not set";
    return nullptr;
  }
  const std::wstring path = SystemPath(exe);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  if (showCommand) {
    startup.dwFlags |= STARTF_USESHOWWINDOW;
    startup.wShowWindow = *showCommand;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(path.c_str(), nullptr, nullptr, nullptr, FALSE, 0,
                      nullptr, nullptr, &startup, &process)) {
    ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
    return nullptr;
  }
  // The first start in a fresh Wine prefix takes a few seconds.
  Search search{process.dwProcessId, nullptr};
  WaitFor(
      [&] {
        EnumWindows(FindProgramWindow, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      60s);
  std::unique_ptr<RunningProgram> program(
      new RunningProgram(process, search.found));
  if (search.found == nullptr) {
    ADD_FAILURE() << "no visible main window from " << exe;
    return nullptr;
  }
  // Under Wine a window manager places, frames and focuses the window after
  // it shows; input sent before that may be lost, and resizing may race with
  // the placement. In front means settled, and where keys go.
  if (inFront &&
      !WaitFor([&] { return GetForegroundWindow() == search.found; })) {
    ADD_FAILURE() << "the main window did not come to the front";
    return nullptr;
  }
  return program;
}

RunningProgram::RunningProgram(PROCESS_INFORMATION process, HWND window)
    : process_(process), window_(window) {}

RunningProgram::~RunningProgram() {
  if (WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT) {
    if (window_ != nullptr) PostMessageW(window_, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(process_.hProcess, 255);
      WaitForSingleObject(process_.hProcess, 10000);
    }
  }
  CloseHandle(process_.hThread);
  CloseHandle(process_.hProcess);
}

HWND RunningProgram::Control(const ui::ControlDescription& control) const {
  return GetDlgItem(window_, control.id);
}

HWND RunningProgram::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  if (!GetGUIThreadInfo(process_.dwThreadId, &info)) return nullptr;
  return info.hwndFocus;
}

HWND RunningProgram::WaitForMessageBox(
    std::chrono::milliseconds timeout) const {
  struct DialogSearch {
    DWORD processId;
    HWND found;
  } search{process_.dwProcessId, nullptr};
  WaitFor(
      [&] {
        EnumWindows(
            [](HWND window, LPARAM lParam) -> BOOL {
              auto* s = reinterpret_cast<DialogSearch*>(lParam);
              DWORD processId = 0;
              GetWindowThreadProcessId(window, &processId);
              wchar_t className[16] = {};
              GetClassNameW(window, className, 16);
              if (processId == s->processId &&
                  std::wstring_view(className) == L"#32770" &&
                  IsWindowVisible(window)) {
                s->found = window;
                return FALSE;
              }
              return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr;
      },
      timeout);
  return search.found;
}

DWORD RunningProgram::WaitForExit(std::chrono::milliseconds timeout) {
  WaitForSingleObject(process_.hProcess, DWORD(timeout.count()));
  DWORD code = STILL_ACTIVE;
  GetExitCodeProcess(process_.hProcess, &code);
  return code;
}

void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << ", " << r.top << ")-(" << r.right << ", " << r.bottom
      << ")";
}

std::u16string MessageBoxText(HWND messageBox) {
  return WindowText(GetDlgItem(messageBox, 0xFFFF));
}

Rect ToRect(const ui::ControlRect& r) {
  return {r.left, r.top, r.right(), r.bottom()};
}

Rect WindowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

Rect ClientRect(HWND window) {
  RECT r{};
  GetClientRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

Rect RectInParent(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
  return {r.left, r.top, r.right, r.bottom};
}

std::u16string WindowText(HWND window) {
  const auto length = std::size_t(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
  std::u16string text(length + 1, u'\0');
  const auto copied =
      std::size_t(SendMessageW(window, WM_GETTEXT, WPARAM(text.size()),
                               reinterpret_cast<LPARAM>(text.data())));
  text.resize(copied);
  return text;
}

void SetText(HWND window, std::u16string_view text) {
  const std::u16string copy(text);
  SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(copy.c_str()));
}

void ReplaceSelection(HWND edit, std::u16string_view text) {
  const std::u16string copy(text);
  SendMessageW(edit, EM_REPLACESEL, FALSE,
               reinterpret_cast<LPARAM>(copy.c_str()));
}

void ClickAt(POINT p) {
  // Absolute coordinates run from 0 to 65535 across the primary screen.
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  std::vector<INPUT> inputs(3);
  for (INPUT& input : inputs) input.type = INPUT_MOUSE;
  inputs[0].mi.dx = LONG((p.x * 65536 + width - 1) / width);
  inputs[0].mi.dy = LONG((p.y * 65536 + height - 1) / height);
  inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  inputs[2].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  Send(inputs);
}

void ClickCentre(HWND control) {
  RECT r{};
  GetWindowRect(control, &r);
  ClickAt({(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

void TypeText(std::u16string_view text) {
  std::vector<INPUT> inputs;
  for (const char16_t c : text) {
    if (c == u'\n') {
      inputs.push_back(Key(VK_RETURN, false));
      inputs.push_back(Key(VK_RETURN, true));
    } else {
      inputs.push_back(UnicodeKey(c, false));
      inputs.push_back(UnicodeKey(c, true));
    }
  }
  Send(inputs);
}

void PressKey(WORD key, std::initializer_list<WORD> modifiers, bool extended) {
  std::vector<INPUT> inputs;
  for (const WORD modifier : modifiers) inputs.push_back(Key(modifier, false));
  inputs.push_back(Key(key, false, extended));
  inputs.push_back(Key(key, true, extended));
  for (auto it = std::rbegin(modifiers); it != std::rend(modifiers); ++it) {
    inputs.push_back(Key(*it, true));
  }
  Send(inputs);
}

COLORREF PixelAt(HWND window, POINT p) {
  ClientToScreen(window, &p);
  const HDC screen = GetDC(nullptr);
  const COLORREF colour = GetPixel(screen, p.x, p.y);
  ReleaseDC(nullptr, screen);
  return colour;
}

bool SaveScreenshot(const std::string& path) {
  const int width = GetSystemMetrics(SM_CXSCREEN);
  const int height = GetSystemMetrics(SM_CYSCREEN);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = width;
  header.biHeight = -height;  // top-down rows
  header.biPlanes = 1;
  header.biBitCount = 24;  // 32 would be read with the fourth byte as alpha
  header.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  const HBITMAP bitmap =
      CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header),
                       DIB_RGB_COLORS, &bits, nullptr, 0);
  bool saved = false;
  if (bitmap != nullptr) {
    const HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    GdiFlush();
    const DWORD stride = (DWORD(width) * 3 + 3) & ~DWORD(3);
    const DWORD pixelBytes = stride * DWORD(height);
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(header);
    file.bfSize = file.bfOffBits + pixelBytes;
    const HANDLE out =
        CreateFileW(SystemPath(path).c_str(), GENERIC_WRITE, 0, nullptr,
                    CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      saved = WriteFile(out, &file, sizeof(file), &written, nullptr) &&
              WriteFile(out, &header, sizeof(header), &written, nullptr) &&
              WriteFile(out, bits, pixelBytes, &written, nullptr);
      CloseHandle(out);
    }
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return saved;
}

}  // namespace qalvoren::testing
