// The Qt main window: an input box, the check button and a result box that
// the window uncovers by growing downwards when a check runs.
//
// Sizes in window_description.h are outer sizes (frame and caption bar
// included), while Qt sizes the client area. The window keeps the outer
// rectangle it wants and derives the client size from the frame margins,
// applying it again whenever the margins change (a window manager adds its
// frame only after the window is shown). Position changes are left to the
// user and the window manager: setting the outer height only resizes, so the
// window grows at its lower edge.
#pragma once

#include <QMargins>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "check/term_set.h"
#include "text/text.h"

class QPlainTextEdit;

namespace qalvoren::ui {

class InputMarks;

// Application name, version and desktop-file name of the program.
void SetApplicationIdentity();

// The user's term folder: GenericConfigLocation (XDG_CONFIG_HOME, else
// ~/.config) + "/qalvoren/terms".
QString UserTermFolder();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Object name of the message that names the term files not read.
  static constexpr char kTermFileErrorsName[] = "termFileErrors";

  // Opens centred on the primary screen for the expanded outer size, then
  // collapses to WindowHeightCollapsed. Reads the user's term folder
  // (ui/term_folder.h): its lists are checked after the seven, and once the
  // window is first shown a warning names the files that did not load.
  explicit MainWindow(QWidget* parent = nullptr);

  // Sets the outer height; left, top and width stay.
  void SetOuterHeight(int height);

  void OnMainWindowCreated();
  // Expands the window, empties the result box and runs one check; the
  // result box then shows the report from its first line, caret there.
  void OnCheckClicked();

  // The input box's text as GBK, lines separated by CR LF.
  Text ReadInputText() const;
  // Appends GBK `text` at the end of the result box; CR LF breaks lines.
  void AppendToResult(const Text& text);

  // Puts the text of the files at `paths` into the input box, as dropping
  // them onto it does (ui/qt/open_files.h).
  void OpenFiles(const QStringList& paths);

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMargins CurrentFrameMargins() const;
  void ApplyClientSize();
  void ShowTermFileErrors();

  QPlainTextEdit* input_;
  QPlainTextEdit* result_;
  std::shared_ptr<const TermSet> terms_;  // the lists checked
  std::vector<std::string> termErrors_;   // to show once the window shows
  InputMarks* marks_;                     // the last check's terms in input_
  QRect outer_;              // wanted outer rectangle, frame included
  QMargins appliedMargins_;  // frame margins the client size was derived with
};

}  // namespace qalvoren::ui
