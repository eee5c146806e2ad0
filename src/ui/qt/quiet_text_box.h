// Keeping the text boxes idle when they hold a paragraph of millions of
// characters (a large paste is one line as often as not).
//
// Qt drops a paragraph's layout data (its script runs and glyphs) after
// every drawing, so each blink of the caret analysed the caret's whole
// paragraph again: a paste of 50 MB kept a core busy for as long as the box
// had focus. KeepLayoutsBetweenChanges keeps that data from one drawing to
// the next; what remains of a blink is a walk over the paragraph's wrapped
// lines, which CaretBlinkTimeout ends after a while without input, as GTK
// and Windows stop the blink.
#pragma once

#include <QObject>
#include <QTimer>
#include <initializer_list>

class QPlainTextEdit;

namespace qalvoren::ui {

// Keeps the layout data of `box`'s paragraphs between drawings.
void KeepLayoutsBetweenChanges(QPlainTextEdit* box);

// Lets the caret blink for `timeoutMs` after the last key, click or focus
// change in `boxes` has been handled, then shows it steadily until the
// next one. The blink rate is the application's
// (QStyleHints::cursorFlashTime): it is set to 0 while the caret stands,
// and given back on input and on destruction.
class CaretBlinkTimeout : public QObject {
 public:
  CaretBlinkTimeout(std::initializer_list<QPlainTextEdit*> boxes, int timeoutMs,
                    QObject* parent);
  ~CaretBlinkTimeout() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Blink();
  void Stand();

  QTimer timer_;
  int flashTime_;  // the application's blink rate
  bool standing_ = false;
};

}  // namespace qalvoren::ui
