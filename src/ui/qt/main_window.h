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

#include "text/text.h"

class QPlainTextEdit;

namespace qalvoren::ui {

class InputMarks;

// Application name, version and desktop-file name of the program.
void SetApplicationIdentity();

class MainWindow : public QWidget {
  Q_OBJECT

 public:
  // Opens centred on the primary screen for the expanded outer size, then
  // collapses to WindowHeightCollapsed.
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

  QPlainTextEdit* input_;
  QPlainTextEdit* result_;
  InputMarks* marks_;        // the last check's terms in input_
  QRect outer_;              // wanted outer rectangle, frame included
  QMargins appliedMargins_;  // frame margins the client size was derived with
};

}  // namespace qalvoren::ui
