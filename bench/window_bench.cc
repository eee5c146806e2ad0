// Times the window on a large paste, on a real display (run through
// tests/window_x11.sh, or on the desktop): pasting, checking, and the
// processor time the program takes while it sits idle afterwards, the
// caret blinking in the input box and then standing, and the memory it
// holds. Run by hand (bench/window); never by CTest.
//
//   window_bench [MEGABYTES] [SECONDS]
//     MEGABYTES  size of the one-line paste in UTF-8 (default 50)
//     SECONDS    length of each idle measurement (default 5)
#include <malloc.h>
#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/qt/main_window.h"
#include "ui/window_description.h"

namespace {

double ProcessorSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Memory the program has allocated and holds now, and its peak, in MB
// (Linux, glibc).
std::string Memory() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return "?";
  QString rss, peak;
  for (const QByteArray& line : status.readAll().split('\n')) {
    const QString text = QString::fromLatin1(line).simplified();
    if (text.startsWith(QStringLiteral("VmRSS:")))
      rss = text.section(' ', 1, 1);
    if (text.startsWith(QStringLiteral("VmHWM:")))
      peak = text.section(' ', 1, 1);
  }
  const struct mallinfo2 heap = mallinfo2();
  return QStringLiteral("%1 MB allocated, %2 MB resident, peak %3 MB")
      .arg((heap.uordblks + heap.hblkhd) >> 20)
      .arg(rss.toLongLong() / 1024)
      .arg(peak.toLongLong() / 1024)
      .toStdString();
}

template <typename T>
T* Find(const QWidget& window, std::string_view name) {
  return window.findChild<T*>(
      QString::fromUtf8(name.data(), qsizetype(name.size())));
}

// Processor time used while the event loop runs for `seconds`, as a share
// of one core.
double IdleLoad(double seconds) {
  const double before = ProcessorSeconds();
  QElapsedTimer wall;
  wall.start();
  // An event loop that sleeps until an event comes, as the program's does
  // (QTest::qWait would poll).
  QEventLoop loop;
  QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
  return (ProcessorSeconds() - before) / (double(wall.elapsed()) / 1000);
}

}  // namespace

int main(int argc, char* argv[]) {
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures as they come
  const double megabytes = argc > 1 ? std::atof(argv[1]) : 50;
  const double seconds = argc > 2 ? std::atof(argv[2]) : 5;

  qalvoren::ui::MainWindow window;
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return 1;
  window.activateWindow();
  static_cast<void>(QTest::qWaitForWindowActive(&window));
  auto* input = Find<QPlainTextEdit>(window, qalvoren::ui::kInputBox.name);
  auto* result = Find<QPlainTextEdit>(window, qalvoren::ui::kResultBox.name);
  auto* button = Find<QPushButton>(window, qalvoren::ui::kCheckButton.name);
  input->setFocus();

  // One line: ad copy with terms in it, without a line end.
  const QString piece = QStringLiteral(
      "新品上市！点击获取优惠，限时秒杀，抢疯了。本品脱敏，全场打折，"
      "Limited offer today only. ");
  QString text;
  const qsizetype bytes = qsizetype(megabytes * 1e6);
  const qsizetype pieceBytes = piece.toUtf8().size();
  text.reserve(bytes / pieceBytes * piece.size() + piece.size());
  for (qsizetype n = 0; n < bytes; n += pieceBytes) text += piece;
  QGuiApplication::clipboard()->setText(text);
  std::printf("text: %.1f MB of UTF-8, %lld characters, one line\n",
              double(text.toUtf8().size()) / 1e6, (long long)text.size());
  std::printf("idle before pasting:           %5.1f%% of a core\n",
              100 * IdleLoad(seconds));

  QElapsedTimer timer;
  timer.start();
  QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
  QCoreApplication::processEvents();
  std::printf("paste:                         %7.2f s\n",
              timer.elapsed() / 1000.0);
  std::printf("idle after pasting, blinking:  %5.1f%% of a core\n",
              100 * IdleLoad(seconds));
  std::printf("memory after pasting: %s\n", Memory().c_str());

  timer.restart();
  QTest::mouseClick(button, Qt::LeftButton);
  QCoreApplication::processEvents();
  std::printf("check:                         %7.2f s\n",
              timer.elapsed() / 1000.0);
  input->setFocus();
  timer.restart();
  std::printf("idle after checking, blinking: %5.1f%% of a core\n",
              100 * IdleLoad(seconds));
  // The caret stands 10 s after the last input.
  IdleLoad(std::max(0.0, 10.5 - timer.elapsed() / 1000.0));
  std::printf("idle, caret standing:          %5.1f%% of a core\n",
              100 * IdleLoad(seconds));
  const bool found = result->toPlainText().contains(QStringLiteral("秒杀"));
  std::printf("memory: %s\n", Memory().c_str());
  std::printf("report: %s\n", found ? "terms found" : "NO TERMS FOUND");
  return found ? 0 : 1;
}
