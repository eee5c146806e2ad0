// The user's term folder in the real window: its lists reported after the
// seven, marked with their own tooltips, the files that do not load named
// in a warning while the others are still checked; and without a folder
// the report of today. XDG_CONFIG_HOME points at a temporary folder. Runs
// offscreen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHelpEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolTip>
#include <QtTest>
#include <memory>

#include "check/check.h"
#include "gbk_literal.h"
#include "text/encoding.h"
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
QPlainTextEdit* Result(const QWidget& w) {
  return Find<QPlainTextEdit>(w, qalvoren::ui::kResultBox.name);
}

// The report of the seven as the result box shows it.
QString BuiltinReport(const QString& input) {
  const qalvoren::Text report = qalvoren::Report(
      qalvoren::FindHits(qalvoren::testing::G(input.toStdString())));
  QString shown = QString::fromStdU16String(qalvoren::Utf16FromGbk(report));
  return shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString CheckText(const QWidget& window, const QString& text) {
  Input(window)->setPlainText(text);
  QTest::mouseClick(Find<QPushButton>(window, qalvoren::ui::kCheckButton.name),
                    Qt::LeftButton);
  return Result(window)->toPlainText();
}

QMessageBox* TermFileErrors() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == QLatin1String(MainWindow::kTermFileErrorsName)) {
      return qobject_cast<QMessageBox*>(w);
    }
  }
  return nullptr;
}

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

void Write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

std::unique_ptr<MainWindow> ShowWindow() {
  auto window = std::make_unique<MainWindow>();
  window->show();
  static_cast<void>(QTest::qWaitForWindowExposed(window.get()));
  return window;
}

}  // namespace

class WindowTermsTest : public QObject {
  Q_OBJECT

 private slots:
  void folderListsAfterTheSevenAndBadFilesNamed() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    const QString folder = config.path() + QStringLiteral("/qalvoren/terms");
    QVERIFY(QDir().mkpath(folder));
    // In name order: a list, a file that cannot load, one that repeats the
    // first file's key, a list with no header named after its file, and a
    // hidden file that is no term file at all.
    Write(folder + QStringLiteral("/a-ad.txt"),
          "[AdLaw 广告法禁用词检测：]\n@severity warning\n"
          "最佳 => 很好 | 优秀 :: 《广告法》第九条\n国家级\n");
    Write(folder + QStringLiteral("/b-bad.txt"), "[Uncivil]\n神器\n");
    Write(folder + QStringLiteral("/c-again.txt"), "[adlaw]\n爆品\n");
    Write(folder + QStringLiteral("/d-mine"), "超值\n");
    Write(folder + QStringLiteral("/.hidden"), "[Uncivil]\n");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());

    const auto window = ShowWindow();
    QTRY_VERIFY(TermFileErrors() != nullptr);
    QMessageBox* message = TermFileErrors();
    QCOMPARE(message->icon(), QMessageBox::Warning);
    QCOMPARE(message->text(),
             QStringLiteral("这些词表文件未能读取，其中的词不在检测之列：\n") +
                 folder +
                 QStringLiteral("/b-bad.txt:1: list Uncivil is a built-in "
                                "list\n") +
                 folder +
                 QStringLiteral("/c-again.txt:1: list adlaw is defined "
                                "twice"));
    QVERIFY(window->isVisible());
    message->close();

    const QString input = QStringLiteral("国家级最佳神器爆品超值");
    QCOMPARE(CheckText(*window, input),
             BuiltinReport(input) +
                 QStringLiteral("\n\n广告法禁用词检测：\n最佳|国家级\n\n"
                                "d-mine：\n超值"));

    QPlainTextEdit* box = Input(*window);
    // Marked in the colour of the list's severity: warning, then error.
    QStringList marks;
    for (const QTextEdit::ExtraSelection& s : box->extraSelections()) {
      marks << QStringLiteral("%1-%2 %3")
                   .arg(s.cursor.selectionStart())
                   .arg(s.cursor.selectionEnd())
                   .arg(s.format.background().color().name());
    }
    QCOMPARE(marks, (QStringList{QStringLiteral("0-3 #efe3c6"),
                                 QStringLiteral("3-5 #efe3c6"),
                                 QStringLiteral("9-11 #f5c8ec")}));
    QCOMPARE(TooltipAt(*box, 3),
             QStringLiteral("广告法禁用词检测：最佳（warning）\n"
                            "建议：很好 | 优秀\n《广告法》第九条"));
    QCOMPARE(TooltipAt(*box, 9), QStringLiteral("d-mine：超值（error）"));
    QTRY_COMPARE(TooltipAt(*box, 5), QString());  // 神器: its file did not load
    qunsetenv("XDG_CONFIG_HOME");
  }

  void noFolderGivesTodaysReport() {
    QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    const auto window = ShowWindow();
    for (const QString& input :
         {QString(), QStringLiteral("国家级秒杀，快速减肥")}) {
      QCOMPARE(CheckText(*window, input), BuiltinReport(input));
    }
    QCOMPARE(TermFileErrors(), nullptr);
    qunsetenv("XDG_CONFIG_HOME");
  }
};

QTEST_MAIN(WindowTermsTest)
#include "window_terms_test.moc"
