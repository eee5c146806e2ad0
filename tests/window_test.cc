// Drives the real main window: its outer geometry (frame included), its
// controls, the keyboard, and the report it shows. Runs offscreen on a
// 1024x768 screen, and through window_x11.sh on an X server with a window
// manager (QALVOREN_TEST_WM set), where the frame arrives after showing.
//
// Under xcb, QALVOREN_SCREENSHOT=FILE.png saves the framed window after a
// check with Chinese text.
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStringList>
#include <QStyleHints>
#include <QWindow>
#include <QtTest>
#include <array>
#include <memory>

#include "gbk_literal.h"
#include "ui/qt/main_window.h"
#include "ui/qt/quiet_text_box.h"
#include "ui/window_description.h"

using qalvoren::testing::G;
using qalvoren::ui::MainWindow;

namespace {

constexpr int kLeft = 236;  // (1024 - 551) / 2
constexpr int kTop = 144;   // (768 - 480) / 2
const QRect kCollapsed(kLeft, kTop, 551, 180);
const QRect kExpanded(kLeft, kTop, 551, 480);

// The offscreen platform frames windows itself; on X11 a window manager does.
bool ExpectFrame() {
  return QGuiApplication::platformName() == QLatin1String("offscreen") ||
         qEnvironmentVariableIsSet("QALVOREN_TEST_WM");
}

bool Framed(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle && !handle->frameMargins().isNull();
}

// Waits, bounded, until the window system has settled on `outer`, frame
// included where one is expected (a window manager adds it after showing).
// The caller compares afterwards, so a timeout fails with both rectangles.
void WaitForOuter(const QWidget& window, const QRect& outer) {
  static_cast<void>(QTest::qWaitFor([&] {
    return window.frameGeometry() == outer &&
           (!ExpectFrame() || Framed(window));
  }));
}

std::unique_ptr<MainWindow> ShowWindow() {
  auto window = std::make_unique<MainWindow>();
  window->show();
  if (QTest::qWaitForWindowExposed(window.get())) {
    WaitForOuter(*window, kCollapsed);
  }
  return window;
}

// Types `text` key by key. QTest::keyClicks takes Latin-1 only; Chinese
// characters go as key events that carry the character as their text.
void Type(QWidget* widget, const QString& text) {
  for (const QChar c : text) {
    const Qt::Key key = c.unicode() < 0x80
                            ? QTest::asciiToKey(char(c.unicode()))
                            : Qt::Key_unknown;
    QTest::sendKeyEvent(QTest::Click, widget, key, QString(c), Qt::NoModifier);
  }
}

template <typename T>
T* Find(const QWidget& window, std::string_view name) {
  return window.findChild<T*>(
      QString::fromUtf8(name.data(), qsizetype(name.size())));
}

QPlainTextEdit* Input(const QWidget& w) {
  return Find<QPlainTextEdit>(w, qalvoren::ui::kInputBox.name);
}
QPlainTextEdit* Result(const QWidget& w) {
  return Find<QPlainTextEdit>(w, qalvoren::ui::kResultBox.name);
}
QPushButton* Button(const QWidget& w) {
  return Find<QPushButton>(w, qalvoren::ui::kCheckButton.name);
}

// The report as the result box shows it, from the hit line of each category.
QString ExpectedReport(const std::array<QString, 7>& hitLines) {
  static const std::array<QString, 7> headings = {
      QStringLiteral("不文明用语检测："),
      QStringLiteral("疑似欺骗用语检测："),
      QStringLiteral("刺激消费用语检测："),
      QStringLiteral("综合检测："),
      QStringLiteral("歧视用语检测："),
      QStringLiteral("化妆品宣传用语检测："),
      QStringLiteral("普通商品金庸用语（不含特殊用途化妆品|保健食品|医疗器械）"
                     "检测："),
  };
  QStringList sections;
  for (std::size_t k = 0; k < headings.size(); ++k) {
    sections << headings[k] + u'\n' + hitLines[k];
  }
  return sections.join(QStringLiteral("\n\n"));
}

void SaveScreenshot(MainWindow& window, const QString& path) {
  window.repaint();
  // The frame is drawn by the window manager, another client: give it a
  // moment to redraw after the resize.
  QTest::qWait(200);
  const QRect frame = window.frameGeometry();
  const QPixmap shot = window.screen()->grabWindow(
      0, frame.x(), frame.y(), frame.width(), frame.height());
  QVERIFY2(shot.save(path), qPrintable(path));
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    qalvoren::ui::SetApplicationIdentity();
    // The expected positions are written for this screen size.
    QCOMPARE(QGuiApplication::primaryScreen()->geometry(),
             QRect(0, 0, 1024, 768));
  }

  void identity() {
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Qalvoren"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.0.0.0"));
    const auto window = ShowWindow();
    QCOMPARE(window->windowTitle(), QStringLiteral("Qalvoren"));
    QVERIFY(!window->windowIcon().isNull());
  }

  void opensCentredAndCollapsed() {
    const auto window = ShowWindow();
    QCOMPARE(window->frameGeometry(), kCollapsed);
    if (ExpectFrame()) QVERIFY(Framed(*window));
    // Fixed size, no maximize button.
    QCOMPARE(window->minimumSize(), window->maximumSize());
    QVERIFY(!window->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  }

  void checkExpandsDownwardsAndReports() {
    const auto window = ShowWindow();
    Type(Input(*window), QStringLiteral("点击获取 秒杀"));
    QTest::mouseClick(Button(*window), Qt::LeftButton);

    WaitForOuter(*window, kExpanded);
    QCOMPARE(window->frameGeometry(), kExpanded);
    QCOMPARE(Result(*window)->toPlainText(),
             ExpectedReport({"", QStringLiteral("点击获取"),
                             QStringLiteral("秒杀"), "", "", "", ""}));
    // Lines are the box's own blocks.
    QCOMPARE(Result(*window)->document()->blockCount(), 20);

    const QByteArray screenshot = qgetenv("QALVOREN_SCREENSHOT");
    if (!screenshot.isEmpty() && QGuiApplication::platformName() == "xcb") {
      SaveScreenshot(*window, QString::fromLocal8Bit(screenshot));
    }
  }

  void expandingKeepsAMovedWindowInPlace() {
    const auto window = ShowWindow();
    window->move(100, 50);
    WaitForOuter(*window, QRect(100, 50, 551, 180));
    QCOMPARE(window->frameGeometry(), QRect(100, 50, 551, 180));
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    WaitForOuter(*window, QRect(100, 50, 551, 480));
    QCOMPARE(window->frameGeometry(), QRect(100, 50, 551, 480));
  }

  void emptyInputGivesHeadingsOnly() {
    const auto window = ShowWindow();
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QCOMPARE(Result(*window)->toPlainText(), ExpectedReport({}));
  }

  void secondClickReplacesReport() {
    const auto window = ShowWindow();
    Type(Input(*window), QStringLiteral("秒杀"));
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QCOMPARE(Result(*window)->toPlainText(),
             ExpectedReport({"", "", QStringLiteral("秒杀"), "", "", "", ""}));
    WaitForOuter(*window, kExpanded);
    QCOMPARE(window->frameGeometry(), kExpanded);
  }

  void resultBoxIgnoresTyping() {
    const auto window = ShowWindow();
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QPlainTextEdit* result = Result(*window);
    const QString report = result->toPlainText();
    QTest::mouseClick(result->viewport(), Qt::LeftButton);
    Type(result, QStringLiteral("秒杀abc"));
    QTest::keyClick(result, Qt::Key_Return);
    QTest::keyClick(result, Qt::Key_Backspace);
    QTest::keyClick(result, Qt::Key_Delete);
    QTest::keyClick(result, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(result->toPlainText(), report);
  }

  void controls_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("className");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("verticalScrollBar");
    QTest::newRow("input") << QStringLiteral("编辑框1")
                           << QByteArray("QPlainTextEdit")
                           << QRect(4, 8, 536, 96) << QString() << false;
    QTest::newRow("button")
        << QStringLiteral("按钮1") << QByteArray("QPushButton")
        << QRect(216, 112, 96, 32) << QStringLiteral("检测") << false;
    QTest::newRow("label") << QStringLiteral("标签1") << QByteArray("QLabel")
                           << QRect(8, 160, 56, 24)
                           << QStringLiteral("检测结果：") << false;
    QTest::newRow("result")
        << QStringLiteral("编辑框2") << QByteArray("QPlainTextEdit")
        << QRect(73, 167, 467, 281) << QString() << true;
  }

  void controls() {
    QFETCH(QString, name);
    QFETCH(QByteArray, className);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    QFETCH(bool, verticalScrollBar);
    const auto window = ShowWindow();
    const QWidget* control = window->findChild<QWidget*>(name);
    QVERIFY(control);
    QCOMPARE(QByteArray(control->metaObject()->className()), className);
    QCOMPARE(control->geometry(), rect);
    if (const auto* box = qobject_cast<const QPlainTextEdit*>(control)) {
      QCOMPARE(box->toPlainText(), caption);
      QCOMPARE(box->verticalScrollBar()->isVisibleTo(window.get()),
               verticalScrollBar);
    } else if (const auto* button = qobject_cast<const QPushButton*>(control)) {
      QCOMPARE(button->text(), caption);
    } else {
      QCOMPARE(qobject_cast<const QLabel*>(control)->text(), caption);
    }
  }

  void tabMovesToButton() {
    const auto window = ShowWindow();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    Input(*window)->setFocus();
    QTest::keyClick(Input(*window), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Button(*window));
    QCOMPARE(Input(*window)->toPlainText(), QString());
  }

  void ctrlEnterRunsCheck_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::newRow("Ctrl+Return")
        << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("Ctrl+Enter on the keypad")
        << int(Qt::Key_Enter)
        << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::KeypadModifier);
  }

  void ctrlEnterRunsCheck() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    const auto window = ShowWindow();
    Type(Input(*window), QStringLiteral("秒杀"));
    QTest::keyClick(Input(*window), Qt::Key(key), modifiers);
    QCOMPARE(Result(*window)->toPlainText(),
             ExpectedReport({"", "", QStringLiteral("秒杀"), "", "", "", ""}));
    QCOMPARE(Input(*window)->toPlainText(), QStringLiteral("秒杀"));
    WaitForOuter(*window, kExpanded);
    QCOMPARE(window->frameGeometry(), kExpanded);
  }

  void readInputTextJoinsLinesWithCrLf() {
    const auto window = ShowWindow();
    QPlainTextEdit* input = Input(*window);
    Type(input, QStringLiteral("第一行"));
    QTest::keyClick(input, Qt::Key_Return);
    Type(input, QStringLiteral("第二行"));
    QTest::keyClick(input, Qt::Key_Return, Qt::ShiftModifier);
    // Thai: not in GBK.
    Type(input, QStringLiteral("ก秒"));
    QCOMPARE(window->ReadInputText(), G("第一行\r\n第二行\r\n?秒"));
  }

  // Users paste whole web pages, often as one line: 50 MB of text pasted
  // with the keyboard is checked whole (a term at either end), and the
  // window survives it. How long it takes, and that the window then goes
  // idle, is measured by bench/window.
  void largeOneLinePasteIsCheckedWhole() {
    const auto window = ShowWindow();
    const QString filler = QStringLiteral(
        "新品上市，欢迎选购。今天天气很好，我们一起去公园散步。");
    const qsizetype fillerBytes = filler.toUtf8().size();
    QString text = QStringLiteral("限时秒杀");
    text.reserve(qsizetype(50e6) / fillerBytes * filler.size() + 16);
    for (qsizetype bytes = 0; bytes < qsizetype(50e6); bytes += fillerBytes) {
      text += filler;
    }
    text += QStringLiteral("JB");
    QGuiApplication::clipboard()->setText(text);

    QPlainTextEdit* input = Input(*window);
    input->setFocus();
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(input->document()->blockCount(), 1);
    QCOMPARE(input->document()->characterCount(), text.size() + 1);
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QCOMPARE(Result(*window)->toPlainText(),
             ExpectedReport({QStringLiteral("JB"), "", QStringLiteral("秒杀"),
                             "", "", "", ""}));
  }

  // The caret stops blinking a while after the last input, and blinks
  // again on the next key; the application's blink rate comes back.
  void caretStandsAfterATimeWithoutInput() {
    QStyleHints* hints = QGuiApplication::styleHints();
    const int flashTime = hints->cursorFlashTime();
    QVERIFY(flashTime > 0);
    {
      QPlainTextEdit box;
      box.show();
      QVERIFY(QTest::qWaitForWindowExposed(&box));
      qalvoren::ui::CaretBlinkTimeout blink({&box}, 50, nullptr);
      QTRY_COMPARE(hints->cursorFlashTime(), 0);
      QTest::keyClick(&box, Qt::Key_A);
      QCOMPARE(hints->cursorFlashTime(), flashTime);
      QTRY_COMPARE(hints->cursorFlashTime(), 0);
    }
    QCOMPARE(hints->cursorFlashTime(), flashTime);
  }

  // The report is taller than the box: after a check the box shows its
  // first line, also when the view was at the end before.
  void reportShowsFromItsFirstLine() {
    const auto window = ShowWindow();
    Type(Input(*window), QStringLiteral("秒杀"));
    QPlainTextEdit* result = Result(*window);
    for (int check = 1; check <= 2; ++check) {
      QTest::mouseClick(Button(*window), Qt::LeftButton);
      WaitForOuter(*window, kExpanded);
      QScrollBar* bar = result->verticalScrollBar();
      QVERIFY(bar->maximum() > 0);
      QCOMPARE(bar->value(), 0);
      QCOMPARE(result->cursorForPosition(QPoint(0, 0)).blockNumber(), 0);
      QCOMPARE(result->textCursor().position(), 0);
      result->moveCursor(QTextCursor::End);
      bar->setValue(bar->maximum());
    }
  }

  void appendGoesToTheEndAndScrollsThere() {
    const auto window = ShowWindow();
    QTest::mouseClick(Button(*window), Qt::LeftButton);
    QPlainTextEdit* result = Result(*window);
    for (int i = 0; i < 5; ++i) window->AppendToResult(G("\r\n秒杀"));
    result->moveCursor(QTextCursor::Start);
    result->verticalScrollBar()->setValue(0);

    window->AppendToResult(G("\r\n末行"));
    QVERIFY(result->toPlainText().endsWith(QStringLiteral("秒杀\n末行")));
    QVERIFY(result->verticalScrollBar()->maximum() > 0);
    QTextCursor end(result->document());
    end.movePosition(QTextCursor::End);
    QVERIFY(result->viewport()->rect().contains(result->cursorRect(end)));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
