// The main window as both toolkits build it: captions, control names,
// client-area rectangles, outer sizes and heights, and the program's name
// (its version is in version.h). Pixel values are the window's own;
// captions are UTF-8.
#pragma once

#include <string_view>

namespace qalvoren::ui {

inline constexpr std::string_view kProgramName = "Qalvoren";

inline constexpr std::string_view kWindowCaption = "Qalvoren";
inline constexpr int kWindowWidth = 551;  // outer, frame included

// Outer heights: collapsed shows the input box and the button; expanded
// uncovers the label and the result box.
inline constexpr int WindowHeightCollapsed = 180;
inline constexpr int WindowHeightExpanded = 480;

struct ControlRect {
  int left, top, width, height;  // in the client area
};

struct ControlDescription {
  std::string_view name;     // object name
  std::string_view caption;  // UTF-8; empty for edit boxes
  ControlRect rect;
};

inline constexpr ControlDescription kInputBox{"编辑框1", "", {4, 8, 536, 96}};
inline constexpr ControlDescription kCheckButton{
    "按钮1", "检测", {216, 112, 96, 32}};
inline constexpr ControlDescription kResultLabel{
    "标签1", "检测结果：", {8, 160, 56, 24}};
inline constexpr ControlDescription kResultBox{
    "编辑框2", "", {73, 167, 467, 281}};

}  // namespace qalvoren::ui
