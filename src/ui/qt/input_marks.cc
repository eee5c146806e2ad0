/*
 * Shows the check's marks in a plain text edit as background-coloured extra selections and answers
 * tooltip requests over them. Show reads the box's current text, so it needs the text the check
 * read. Any edit clears the marks, whose positions would no longer hold. An event filter on the
 * viewport finds the character under the pointer and shows its mark's tooltip.
 */
#include "ui/qt/input_marks.h"

#include <QColor>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolTip>
#include <string>
#include <string_view>
#include <utility>

namespace qalvoren::ui {

InputMarks::InputMarks(QPlainTextEdit* box,
                       std::shared_ptr<const TermSet> terms)
    : QObject(box),
      box_(box),
      viewport_(box->viewport()),
      terms_(std::move(terms)) {
  viewport_->installEventFilter(this);
  connect(box_->document(), &QTextDocument::contentsChange, this,
          [this](int, int removed, int added) {
            // Only a change that removes or adds characters clears the marks.
            if (removed != 0 || added != 0) Clear();
          });
}

void InputMarks::Show(const CheckedInput& checked) {
  const QString text = box_->toPlainText();
  // QString holds UTF-16 units, so its buffer is read in place as the box text.
  const std::u16string_view boxText(
      reinterpret_cast<const char16_t*>(text.utf16()),
      std::size_t(text.size()));
  marks_ = MarksOfSpans(
      SpansInBox(boxText, checked.input, checked.matches, *terms_));

  QList<QTextEdit::ExtraSelection> selections;
  selections.reserve(qsizetype(marks_.size()));
  for (const Mark& mark : marks_) {
    QTextEdit::ExtraSelection selection;
    selection.cursor = QTextCursor(box_->document());
    selection.cursor.setPosition(int(mark.begin));
    selection.cursor.setPosition(int(mark.end), QTextCursor::KeepAnchor);
    selection.format.setBackground(
        QColor::fromRgb(MarkColour(mark.category, *terms_)));
    selections.push_back(selection);
  }
  box_->setExtraSelections(selections);
}

void InputMarks::Clear() {
  // Nothing is shown, so the box is left untouched.
  if (marks_.empty()) return;
  marks_.clear();
  box_->setExtraSelections({});
}

int InputMarks::CharacterAt(const QPoint& point) const {
  const QTextCursor nearest = box_->cursorForPosition(point);
  const int length = box_->document()->characterCount();
  // The nearest caret position is before or after the character under the
  // point: take the one whose drawn cell holds the point.
  for (const int q : {nearest.position() - 1, nearest.position()}) {
    // characterCount includes the final paragraph separator, so this keeps q on a real character
    // and q + 1 on a valid position.
    if (q < 0 || q + 1 >= length) continue;
    QTextCursor at(box_->document());
    at.setPosition(q);
    const QRect left = box_->cursorRect(at);
    at.setPosition(q + 1);
    const QRect next = box_->cursorRect(at);
    int right = next.x();
    if (next.top() != left.top()) {  // the line wraps after this character
      const QChar c = box_->document()->characterAt(q);
      // After a wrap the next caret sits on the following line, so the cell's right edge comes
      // from the character's advance instead.
      right = left.x() + QFontMetrics(box_->font()).horizontalAdvance(c);
    }
    if (point.x() >= left.x() && point.x() < right && point.y() >= left.top() &&
        point.y() <= left.bottom()) {
      return q;
    }
  }
  // Returns -1 when the point is past a line's end or outside every character cell.
  return -1;
}

bool InputMarks::eventFilter(QObject* watched, QEvent* event) {
  if (watched == viewport_ && event->type() == QEvent::ToolTip &&
      !marks_.empty()) {
    const auto* help = static_cast<const QHelpEvent*>(event);
    const int at = CharacterAt(help->pos());
    const Mark* mark = at < 0 ? nullptr : MarkAt(marks_, std::size_t(at));
    if (mark) {
      const std::string tip = MarkTooltip(*mark, *terms_);
      QToolTip::showText(help->globalPos(),
                         QString::fromUtf8(tip.data(), qsizetype(tip.size())),
                         box_->viewport());
    } else {
      QToolTip::hideText();
    }
    // The event is consumed whether or not a mark is hit, so the box shows no tooltip of its own
    // there.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qalvoren::ui
