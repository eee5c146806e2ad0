#include "ui/qt/quiet_text_box.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace qalvoren::ui {
namespace {

// Keeps the layout data of every paragraph that a change makes. Measured
// with a paste of 50 MB on one line, the program holds as much memory with
// the cache as without it (without, the caret's paragraph holds its data
// from one drawing to the next all the same).
class LayoutKeeper : public QObject {
 public:
  explicit LayoutKeeper(QTextDocument* document)
      : QObject(document), document_(document) {
    connect(document, &QTextDocument::contentsChange, this,
            [this](int from, int, int added) { Keep(from, from + added); });
  }

 private:
  // Paragraphs from the one at position `from` to the one at `to`.
  void Keep(int from, int to) {
    const QTextBlock last = document_->findBlock(to);
    for (QTextBlock block = document_->findBlock(from); block.isValid();
         block = block.next()) {
      block.layout()->setCacheEnabled(true);
      if (block == last) break;
    }
  }

  QTextDocument* document_;
};

}  // namespace

void KeepLayoutsBetweenChanges(QPlainTextEdit* box) {
  new LayoutKeeper(box->document());
}

CaretBlinkTimeout::CaretBlinkTimeout(
    std::initializer_list<QPlainTextEdit*> boxes, int timeoutMs,
    QObject* parent)
    : QObject(parent),
      flashTime_(QGuiApplication::styleHints()->cursorFlashTime()) {
  timer_.setSingleShot(true);
  timer_.setInterval(timeoutMs);
  connect(&timer_, &QTimer::timeout, this, [this] { Stand(); });
  for (QPlainTextEdit* box : boxes) {
    // Keys and focus go to the box, the mouse to its viewport.
    box->installEventFilter(this);
    box->viewport()->installEventFilter(this);
  }
  timer_.start();
}

CaretBlinkTimeout::~CaretBlinkTimeout() {
  if (standing_) QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
}

bool CaretBlinkTimeout::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::InputMethod:
    case QEvent::FocusIn:
      Blink();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CaretBlinkTimeout::Blink() {
  if (standing_) {
    standing_ = false;
    QGuiApplication::styleHints()->setCursorFlashTime(flashTime_);
  }
  // The time runs from when the input has been handled: a large paste is
  // laid out for seconds before the event loop is back.
  timer_.stop();
  QTimer::singleShot(0, this, [this] {
    if (!standing_) timer_.start();
  });
}

void CaretBlinkTimeout::Stand() {
  standing_ = true;
  QGuiApplication::styleHints()->setCursorFlashTime(0);
}

}  // namespace qalvoren::ui
