// The main window as both toolkits build it: captions, controls (names, ids,
// kinds, client-area rectangles, styles), tab order, outer sizes and heights,
// where it opens, the frame those heights are made for, and the program's
// name (its version is in version.h). Toolkit-free: every setting is a plain
// value that the Qt and the Win32 window each turn into their own terms.
// Pixel values are the window's own, at 96 DPI (ScaleForDpi below); captions
// are UTF-8.
#pragma once

#include <array>
#include <string_view>

namespace qalvoren::ui {

inline constexpr std::string_view kProgramName = "Qalvoren";

inline constexpr std::string_view kWindowCaption = "Qalvoren";
inline constexpr int kWindowWidth = 551;  // outer, frame included

// Outer heights: collapsed shows the input box and the button; expanded
// uncovers the label and the result box.
inline constexpr int WindowHeightCollapsed = 180;
inline constexpr int WindowHeightExpanded = 480;

// The window's frame and its behaviour towards the user.
struct WindowStyle {
  bool captionBar;  // with the caption; the window can be moved by it
  bool systemMenu;  // the close button comes with it
  bool minimizeButton;
  bool maximizeButton;
  bool resizableBorder;  // false: a fixed border, the size is the program's
  bool alwaysOnTop;
  bool buttonFaceBackground;  // the system's button-face colour
};

inline constexpr WindowStyle kWindowStyle{
    .captionBar = true,
    .systemMenu = true,
    .minimizeButton = true,
    .maximizeButton = false,
    .resizableBorder = false,
    .alwaysOnTop = false,
    .buttonFaceBackground = true,
};

// Every text in the window and its controls is drawn in this font.
enum class Font {
  kSystemDefaultGui,  // the system's default GUI font (Windows: the stock
                      // DEFAULT_GUI_FONT; elsewhere the toolkit's default)
};
inline constexpr Font kFont = Font::kSystemDefaultGui;
// Its size where the window sets one (Windows, at another DPI than 96): 8
// points, DEFAULT_GUI_FONT's, 11 pixels high at 96 DPI.
inline constexpr int kFontPoints = 8;

// Pixel values here are for 96 DPI. Where the window system leaves scaling
// to the program (Windows, per-monitor DPI aware), every one of them is
// multiplied by dpi / 96 and rounded to the nearest integer, a half away
// from zero, as Win32's MulDiv(pixels, dpi, 96) does: at 96 DPI nothing
// changes, at 144 DPI the window is half as large again.
inline constexpr int kDesignDpi = 96;
constexpr int ScaleForDpi(int pixels, int dpi) {
  const long long product = static_cast<long long>(pixels) * dpi;
  const long long half = kDesignDpi / 2;
  return static_cast<int>(product >= 0 ? (product + half) / kDesignDpi
                                       : -((-product + half) / kDesignDpi));
}
static_assert(ScaleForDpi(551, 96) == 551);
static_assert(ScaleForDpi(11, 144) == 17);    // 16.5, a half up
static_assert(ScaleForDpi(-11, 144) == -17);  // and down
static_assert(ScaleForDpi(180, 120) == 225);
// The font's character height in pixels at `dpi`, MulDiv(8, dpi, 72): 8
// points (11 pixels at 96 DPI, 13 at 120, 16 at 144, 21 at 192).
constexpr int FontHeightForDpi(int dpi) {
  return (kFontPoints * dpi + 36) / 72;
}
static_assert(FontHeightForDpi(96) == 11);
static_assert(FontHeightForDpi(144) == 16);

// Top-left corner of the outer window, centred on a screen of the given
// size for the expanded outer size. Integer division rounds toward zero, so
// on a screen smaller than the window the corner lies off screen by half
// the difference, truncated.
struct Point {
  int x, y;
  friend bool operator==(const Point&, const Point&) = default;
};
// At another DPI, the scaled outer size is centred.
constexpr Point CentredOrigin(int screenWidth, int screenHeight,
                              int dpi = kDesignDpi) {
  return {(screenWidth - ScaleForDpi(kWindowWidth, dpi)) / 2,
          (screenHeight - ScaleForDpi(WindowHeightExpanded, dpi)) / 2};
}
static_assert(CentredOrigin(1024, 768) == Point{236, 144});
static_assert(CentredOrigin(550, 479) == Point{0, 0});  // toward zero
static_assert(CentredOrigin(1024, 768, 144) == Point{98, 24});

enum class ControlKind { kEditBox, kPushButton, kLabel };

// What a control does beyond its kind. Edit boxes are multi-line.
struct ControlStyle {
  bool sunkenBorder = false;       // otherwise no border at all
  bool wrapsLines = false;         // long lines wrap at the right edge
  bool verticalScrollBar = false;  // always there; never a horizontal one
  bool readOnly = false;
  bool wantsReturn = false;       // Return starts a new line in the box
  bool ctrlReturnChecks = false;  // Ctrl+Return runs the check
  bool blackOnWhite = false;      // whatever the system's colours are
  bool unlimitedText = false;     // no length limit of the box's own
};

struct ControlRect {
  int left, top, width, height;                          // in the client area
  constexpr int right() const { return left + width; }   // exclusive
  constexpr int bottom() const { return top + height; }  // exclusive
  friend bool operator==(const ControlRect&, const ControlRect&) = default;
};

// `r` at `dpi`: its four edges scaled (ScaleForDpi), so that edges that
// meet or line up at 96 DPI still do.
constexpr ControlRect ScaledRect(const ControlRect& r, int dpi) {
  const int left = ScaleForDpi(r.left, dpi);
  const int top = ScaleForDpi(r.top, dpi);
  return {left, top, ScaleForDpi(r.right(), dpi) - left,
          ScaleForDpi(r.bottom(), dpi) - top};
}
static_assert(ScaledRect({8, 160, 56, 24}, 144) ==
              ControlRect{12, 240, 84, 36});

struct ControlDescription {
  std::string_view name;  // object name
  int id;                 // control id (Win32 has no object names)
  ControlKind kind;
  std::string_view caption;  // UTF-8; empty for edit boxes
  ControlRect rect;
  ControlStyle style;
};

inline constexpr ControlDescription kInputBox{"编辑框1",
                                              1001,
                                              ControlKind::kEditBox,
                                              "",
                                              {4, 8, 536, 96},
                                              {.sunkenBorder = true,
                                               .wrapsLines = true,
                                               .wantsReturn = true,
                                               .ctrlReturnChecks = true,
                                               .blackOnWhite = true,
                                               .unlimitedText = true}};
inline constexpr ControlDescription kCheckButton{
    "按钮1", 1002, ControlKind::kPushButton, "检测", {216, 112, 96, 32}, {}};
inline constexpr ControlDescription kResultLabel{
    "标签1", 1003, ControlKind::kLabel, "检测结果：", {8, 160, 56, 24}, {}};
inline constexpr ControlDescription kResultBox{"编辑框2",
                                               1004,
                                               ControlKind::kEditBox,
                                               "",
                                               {73, 167, 467, 281},
                                               {.wrapsLines = true,
                                                .verticalScrollBar = true,
                                                .readOnly = true,
                                                .blackOnWhite = true}};

// All controls, in the order they are created (front to back).
inline constexpr std::array<const ControlDescription*, 4> kControls{
    &kInputBox, &kCheckButton, &kResultLabel, &kResultBox};

// Tab and Shift+Tab move the focus through these, in this order and round;
// the label takes no focus. Tab in the input box moves the focus too: it
// never inserts a tab character.
inline constexpr std::array<const ControlDescription*, 3> kTabOrder{
    &kInputBox, &kCheckButton, &kResultBox};

// Win32 tabs in creation order, so the tab order must follow kControls.
constexpr bool TabOrderFollowsCreation() {
  std::size_t next = 0;
  for (const ControlDescription* control : kControls) {
    if (next < kTabOrder.size() && kTabOrder[next]->id == control->id) ++next;
  }
  return next == kTabOrder.size();
}
static_assert(TabOrderFollowsCreation());

// The frame the outer heights are made for. The heights include the frame,
// the controls sit in the client area, so both heights work only with a
// frame in a narrow range: at 180 the label (top 160) must lie below the
// client area, at 480 the result box (bottom 448) must lie inside it: the
// caption bar and the lower border together 20 to 32 pixels high.
struct FrameSize {
  int captionBar;  // above the client area, the top border included
  int border;      // left, right and bottom, each
  constexpr int ClientWidth(int outerWidth) const {
    return outerWidth - 2 * border;
  }
  constexpr int ClientHeight(int outerHeight) const {
    return outerHeight - captionBar - border;
  }
};

// Windows 10 and 11 at 96 DPI, fixed border with caption: SM_CYCAPTION 23
// plus SM_CYFIXEDFRAME 3 above, 3 on the other sides. The thickest frame
// the sizes are made for: 545 x 451 client at 551 x 480, 545 x 151 at 180.
// At a higher DPI the frame grows with the DPI (Windows scales a
// per-monitor aware window's caption bar, Wine its metrics), as the sizes
// do (ScaleForDpi).
inline constexpr FrameSize kWindows10Frame{.captionBar = 26, .border = 3};
// Wine's default metrics (caption 19, border 3): 545 x 455 and 545 x 155.
inline constexpr FrameSize kWineFrame{.captionBar = 22, .border = 3};

static_assert(
    kResultBox.rect.bottom() <=
    kWindows10Frame.ClientHeight(WindowHeightExpanded));  // 448 <= 451
static_assert(kInputBox.rect.right() <=
              kWindows10Frame.ClientWidth(kWindowWidth));
static_assert(kResultBox.rect.right() <=
              kWindows10Frame.ClientWidth(kWindowWidth));
static_assert(
    kCheckButton.rect.bottom() <=
    kWindows10Frame.ClientHeight(WindowHeightCollapsed));  // 144 <= 151
static_assert(kResultLabel.rect.top >=
              kWineFrame.ClientHeight(WindowHeightCollapsed));  // 160 >= 155
static_assert(kResultBox.rect.top >=
              kWineFrame.ClientHeight(WindowHeightCollapsed));

}  // namespace qalvoren::ui
