// The desktop program for Windows: one main window and its message loop.
#include <windows.h>
// commctrl.h needs windows.h first.
#include <commctrl.h>

#include "ui/win32/main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  // Loads the themed common controls that the manifest asks for.
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);

  const HWND window =
      qalvoren::ui::win32::CreateMainWindow(instance, showCommand);
  if (window == nullptr) return 2;

  MSG msg;
  for (;;) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) break;  // WM_QUIT
    if (got == -1) return 2;
    if (qalvoren::ui::win32::PreTranslateMainWindowMessage(window, msg)) {
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return int(msg.wParam);
}
