// Files into the real window's input box: dropped onto it, or named on the
// command line (MainWindow::OpenFiles, which the program's main calls with
// its arguments). Runs offscreen.
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>
#include <memory>

#include "ui/qt/main_window.h"
#include "ui/window_description.h"

using qalvoren::ui::MainWindow;

namespace {

QPlainTextEdit* Input(const QWidget& w) {
  const std::string_view name = qalvoren::ui::kInputBox.name;
  return w.findChild<QPlainTextEdit*>(
      QString::fromUtf8(name.data(), qsizetype(name.size())));
}

// Drags `paths` onto the input box and drops them there, as a file manager
// does. Returns whether the box took the drag.
bool Drop(const QWidget& window, const QStringList& paths) {
  QWidget* viewport = Input(window)->viewport();
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
  mime.setUrls(urls);
  const QPoint at = viewport->rect().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  if (!enter.isAccepted()) return false;
  QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &drop);
  return drop.isAccepted();
}

QString ErrorMessage(const QWidget& window) {
  const auto* box = window.findChild<QMessageBox*>("openFileError");
  return box && box->isVisible() ? box->text() : QString();
}

}  // namespace

class WindowFilesTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    Write("gbk.txt",
          QByteArray("\xCF\xDE\xCA\xB1\xC3\xEB\xC9\xB1\r\n"
                     "\xB5\xDA\xB6\xFE\xD0\xD0"));  // 限时秒杀 第二行
    // 秒杀 in UTF-16LE after its mark.
    Write("utf16.txt", QByteArray("\xFF\xFE\xD2\x79\x40\x67", 6));
    Write("utf8.txt", QByteArray("减肥"));
    Write("bad-utf16.txt", QByteArray("\xFF\xFE\xD2\x79\x40", 5));
    // UTF-8 with a Latin-1 letter; UTF-8 cut inside its last character.
    Write("latin1-in-utf8.txt", QByteArray("限时秒杀\nCaf\xE9 latte"));
    Write("cut-utf8.txt", QByteArray("限时秒杀").left(11));
  }

  void dropFiles_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("text");
    QTest::newRow("GBK") << QStringList{"gbk.txt"}
                         << QStringLiteral("限时秒杀\n第二行");
    QTest::newRow("UTF-16 with its mark")
        << QStringList{"utf16.txt"} << QStringLiteral("秒杀");
    QTest::newRow("two files, one after the other")
        << QStringList{"utf8.txt", "utf16.txt"} << QStringLiteral("减肥\n秒杀");
  }

  void dropFiles() {
    QFETCH(QStringList, files);
    QFETCH(QString, text);
    MainWindow window;
    window.show();
    Input(window)->setPlainText(QStringLiteral("旧的文字"));
    QVERIFY(Drop(window, Paths(files)));
    QCOMPARE(Input(window)->toPlainText(), text);
    QCOMPARE(ErrorMessage(window), QString());
    // One step to undo.
    Input(window)->undo();
    QCOMPARE(Input(window)->toPlainText(), QStringLiteral("旧的文字"));
  }

  // Each byte that is not UTF-8 shows as U+FFFD, and the title says how
  // many there were, without a message to answer or a control changed; a
  // clean file after them gives the title back.
  void damagedUtf8IsShownAndSaidInTheTitle() {
    MainWindow window;
    window.show();
    const QString caption = window.windowTitle();
    const QSize size = window.size();
    QVERIFY(Drop(window, Paths({"latin1-in-utf8.txt"})));
    QCOMPARE(Input(window)->toPlainText(),
             QStringLiteral("限时秒杀\nCaf\uFFFD latte"));
    QCOMPARE(window.windowTitle(),
             caption + QStringLiteral(" — 不是有效的 UTF-8：替换了 1 个字节"));
    QCOMPARE(ErrorMessage(window), QString());
    QCOMPARE(window.size(), size);

    window.OpenFiles(Paths({"cut-utf8.txt", "latin1-in-utf8.txt"}));
    QCOMPARE(Input(window)->toPlainText(),
             QStringLiteral("限时秒\uFFFD\uFFFD\n限时秒杀\nCaf\uFFFD latte"));
    QCOMPARE(window.windowTitle(),
             caption + QStringLiteral(" — 不是有效的 UTF-8：替换了 3 个字节"));

    window.OpenFiles(Paths({"missing.txt"}));  // nothing read: as it was
    QVERIFY(window.windowTitle().endsWith(QStringLiteral("3 个字节")));
    window.OpenFiles(Paths({"utf8.txt"}));
    QCOMPARE(window.windowTitle(), caption);
    QCOMPARE(window.size(), size);
  }

  void unreadableFilesAreNamedWithTheCause() {
    MainWindow window;
    window.show();
    Input(window)->setPlainText(QStringLiteral("旧的文字"));
    QVERIFY(Drop(window, Paths({"missing.txt", "bad-utf16.txt", "."})));
    QCOMPARE(Input(window)->toPlainText(), QStringLiteral("旧的文字"));
    QCOMPARE(ErrorMessage(window),
             QStringLiteral("无法读取文件：\n“%1”：文件不存在\n"
                            "“%2”：从第 5 字节起不是有效的 UTF-16LE 文本\n"
                            "“%3”：这是一个文件夹，不是文件")
                 .arg(Paths({"missing.txt", "bad-utf16.txt", "."})[0],
                      Paths({"bad-utf16.txt"})[0], Paths({"."})[0]));
  }

  void readableFilesOpenBesideUnreadableOnes() {
    MainWindow window;
    window.show();
    window.OpenFiles(Paths({"missing.txt", "utf16.txt"}));
    QCOMPARE(Input(window)->toPlainText(), QStringLiteral("秒杀"));
    QVERIFY(ErrorMessage(window).contains(QStringLiteral("文件不存在")));
  }

  void droppedTextStaysText() {
    MainWindow window;
    window.show();
    QMimeData mime;
    mime.setText(QStringLiteral("秒杀"));
    QWidget* viewport = Input(window)->viewport();
    QDragEnterEvent enter(viewport->rect().center(), Qt::CopyAction, &mime,
                          Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(viewport->rect().center(), Qt::CopyAction, &mime,
                    Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    QCOMPARE(Input(window)->toPlainText(), QStringLiteral("秒杀"));
  }

 private:
  void Write(const QString& name, const QByteArray& bytes) {
    QFile file(dir_.filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
  }

  QStringList Paths(const QStringList& names) const {
    QStringList paths;
    for (const QString& name : names) {
      paths << QDir::cleanPath(dir_.filePath(name));
    }
    return paths;
  }

  QTemporaryDir dir_;
};

QTEST_MAIN(WindowFilesTest)
#include "window_files_test.moc"
