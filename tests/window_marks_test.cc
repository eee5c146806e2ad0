// The marks a check leaves in the real window's input box: their ranges and
// colours, their tooltips, and that editing removes them. Runs offscreen.
#include <QApplication>
#include <QHelpEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "ui/qt/main_window.h"
#include "ui/window_description.h"

using qalvoren::ui::MainWindow;

namespace {

template <typename T>
T* Find(const QWidget& window, std::string_view name) {
  return window.findChild<T*>(
      QString::fromUtf8(name.data(), qsizetype(name.size())));
}

QPlainTextEdit* Input(const QWidget& w) {
  return Find<QPlainTextEdit>(w, qalvoren::ui::kInputBox.name);
}

void Check(const QWidget& w) {
  QTest::mouseClick(Find<QPushButton>(w, qalvoren::ui::kCheckButton.name),
                    Qt::LeftButton);
}

std::unique_ptr<MainWindow> ShowWindow() {
  auto window = std::make_unique<MainWindow>();
  window->show();
  static_cast<void>(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

// The marks as "begin-end #colour", in the box's cursor positions.
QStringList Marks(const QPlainTextEdit& box) {
  QStringList marks;
  for (const QTextEdit::ExtraSelection& s : box.extraSelections()) {
    marks << QStringLiteral("%1-%2 %3")
                 .arg(s.cursor.selectionStart())
                 .arg(s.cursor.selectionEnd())
                 .arg(s.format.background().color().name());
  }
  return marks;
}

// Asks the box for the tooltip at the middle of the character at
// `position`, as hovering there does; returns the tooltip shown, if any.
QString TooltipAt(QPlainTextEdit& box, int position) {
  QTextCursor cursor(box.document());
  cursor.setPosition(position);
  const QRect left = box.cursorRect(cursor);
  cursor.setPosition(position + 1);
  const QRect right = box.cursorRect(cursor);
  const QPoint point((left.x() + right.x()) / 2, left.center().y());
  QHelpEvent event(QEvent::ToolTip, point, box.viewport()->mapToGlobal(point));
  QApplication::sendEvent(box.viewport(), &event);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

const QString kUrgesBuying = QStringLiteral("刺激消费用语检测：");

}  // namespace

class WindowMarksTest : public QObject {
  Q_OBJECT

 private slots:
  void marks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("marks");
    // Colours: list 3 butter yellow, 4 pale green, 6 pale blue.
    QTest::newRow("term after an emoji")
        << QStringLiteral("😀限时秒杀")
        << QStringList{QStringLiteral("4-6 #fff0a0")};
    QTest::newRow("term after CR LF, one line break in the box")
        << QStringLiteral("第一行\r\n秒杀")
        << QStringList{QStringLiteral("4-6 #fff0a0")};
    QTest::newRow("term after LF line breaks")
        << QStringLiteral("a\n\nb\n秒杀")
        << QStringList{QStringLiteral("5-7 #fff0a0")};
    QTest::newRow("doubled term") << QStringLiteral("秒杀！秒杀")
                                  << QStringList{QStringLiteral("0-2 #fff0a0"),
                                                 QStringLiteral("3-5 #fff0a0")};
    QTest::newRow("term in two lists: the first list's colour")
        << QStringLiteral("快速减肥")
        << QStringList{QStringLiteral("2-4 #ccd7ff")};
    QTest::newRow("overlapping terms: the inner one in its list's colour")
        << QStringLiteral("燃烧脂肪")
        << QStringList{QStringLiteral("0-1 #ccd7ff"),
                       QStringLiteral("1-2 #c9eebe"),
                       QStringLiteral("2-4 #ccd7ff")};
    QTest::newRow("对一: no 砸") << QStringLiteral("对一") << QStringList{};
    QTest::newRow("no term") << QStringLiteral("今天天气很好") << QStringList{};
  }

  void marks() {
    QFETCH(QString, text);
    QFETCH(QStringList, marks);
    const auto window = ShowWindow();
    Input(*window)->setPlainText(text);
    Check(*window);
    QCOMPARE(Marks(*Input(*window)), marks);
  }

  void tooltipNamesTermAndList() {
    const auto window = ShowWindow();
    QPlainTextEdit* input = Input(*window);
    input->setPlainText(QStringLiteral("今天秒杀\n快速减肥"));
    Check(*window);
    QCOMPARE(TooltipAt(*input, 2), kUrgesBuying + QStringLiteral("秒杀"));
    QCOMPARE(TooltipAt(*input, 3), kUrgesBuying + QStringLiteral("秒杀"));
    QCOMPARE(TooltipAt(*input, 7),
             QStringLiteral("化妆品宣传用语检测：减肥\n"
                            "普通商品金庸用语（不含特殊用途化妆品|保健食品|"
                            "医疗器械）检测：减肥"));
    QTRY_COMPARE(TooltipAt(*input, 0), QString());
  }

  void editingRemovesMarks() {
    const auto window = ShowWindow();
    QPlainTextEdit* input = Input(*window);
    input->setPlainText(QStringLiteral("限时秒杀"));
    Check(*window);
    QCOMPARE(Marks(*input).size(), 1);

    // Moving the caret is no edit.
    QTest::mouseClick(input->viewport(), Qt::LeftButton);
    QTest::keyClick(input, Qt::Key_End);
    QCOMPARE(Marks(*input).size(), 1);

    QTest::keyClick(input, Qt::Key_Exclam, Qt::NoModifier);
    QCOMPARE(input->toPlainText(), QStringLiteral("限时秒杀!"));
    QCOMPARE(Marks(*input), QStringList());
    QCOMPARE(TooltipAt(*input, 2), QString());

    // The next check marks again, and so does deleting with the keyboard
    // remove them.
    Check(*window);
    QCOMPARE(Marks(*input), QStringList{QStringLiteral("2-4 #fff0a0")});
    QTest::keyClick(input, Qt::Key_Backspace);
    QCOMPARE(Marks(*input), QStringList());
  }
};

QTEST_MAIN(WindowMarksTest)
#include "window_marks_test.moc"
