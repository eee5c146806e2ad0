// Text files into the input box: dropped onto it, or named on the command
// line. A file's bytes are decoded as qalvoren-check decodes them by
// default (decode/whole_text.h).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace qalvoren::ui {

// The text of the file at `path`; or nullopt, with `*cause` set to why it
// cannot be read or decoded, in Chinese, for a message to the user.
std::optional<QString> ReadTextFile(const QString& path, QString* cause);

// Puts the texts of the files at `paths` into `box`, in order, each file's
// after a line break, in place of the box's text, as one step that can be
// undone. The files that cannot be read are named with the cause in a
// message box over `parent`, which does not wait for an answer; the box
// keeps its text when none can be read.
void OpenFilesInBox(QPlainTextEdit* box, const QStringList& paths,
                    QWidget* parent);

// Takes local files dragged onto `box`: `open` gets their paths when they
// are dropped. Other drops (text) are left to the box.
class FileDrop : public QObject {
  Q_OBJECT

 public:
  // Watches `box`'s viewport; owned by `box`.
  FileDrop(QPlainTextEdit* box, std::function<void(const QStringList&)> open);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPlainTextEdit* box_;
  // The box's viewport, kept apart: events still reach the filter while
  // the box is being destroyed, when its own functions may not be called.
  QWidget* viewport_;
  std::function<void(const QStringList&)> open_;
};

}  // namespace qalvoren::ui
