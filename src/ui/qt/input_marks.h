// The terms of the last check, marked in the input box: a background colour
// per list, a tooltip naming term and list, and gone at the first edit.
#pragma once

#include <QObject>
#include <memory>
#include <vector>

#include "check/check.h"
#include "check/term_set.h"
#include "ui/hit_marks.h"

class QPlainTextEdit;

namespace qalvoren::ui {

class InputMarks : public QObject {
  Q_OBJECT

 public:
  // Marks `box`, which owns this object, with matches of the lists of
  // `terms`.
  explicit InputMarks(
      QPlainTextEdit* box,
      std::shared_ptr<const TermSet> terms = TermSet::Builtin());

  // Marks the matches of `checked` (a check of the lists of the set given),
  // read from the box as it is now (replacing earlier marks).
  void Show(const CheckedInput& checked);
  void Clear();

  const std::vector<Mark>& marks() const { return marks_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The UTF-16 position of the character under `point` (viewport
  // coordinates), or -1 where there is none.
  int CharacterAt(const QPoint& point) const;

  QPlainTextEdit* box_;
  // The box's viewport, kept apart: events still reach the filter while
  // the box is being destroyed, when its own functions may not be called.
  QWidget* viewport_;
  std::shared_ptr<const TermSet> terms_;
  std::vector<Mark> marks_;
};

}  // namespace qalvoren::ui
