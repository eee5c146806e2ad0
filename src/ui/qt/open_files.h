// Text files into the input box: dropped onto it, or named on the command
// line. A file's bytes are decoded as qalvoren-check decodes them by
// default (decode/whole_text.h).
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <optional>

class QPlainTextEdit;
class QWidget;

namespace qalvoren::ui {

// The text of the file at `path`; or nullopt, with `*cause` set to why it
// cannot be read or decoded, in Chinese, for a message to the user. UTF-8
// with bytes that are not UTF-8 is read all the same, U+FFFD for each such
// byte; `*replaced`, when given, is set to how many there were.
std::optional<QString> ReadTextFile(const QString& path, QString* cause,
                                    uint64_t* replaced = nullptr);

// Puts the texts of the files at `paths` into `box`, in order, each file's
// after a line break, in place of the box's text, as one step that can be
// undone. The files that cannot be read are named with the cause in a
// message box over `parent`, which does not wait for an answer; the box
// keeps its text when none can be read. Returns how many bytes, over the
// files read, were not UTF-8 in files read as UTF-8 (each shown as U+FFFD),
// or nullopt when no file could be read.
std::optional<uint64_t> OpenFilesInBox(QPlainTextEdit* box,
                                       const QStringList& paths,
                                       QWidget* parent);

// The window's title after files were opened: `caption` alone, or with a
// short note when `replaced` bytes were not UTF-8.
QString TitleAfterOpening(const QString& caption, uint64_t replaced);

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
