#include "ui/qt/open_files.h"

#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <string>

#include "decode/whole_text.h"
#include "text/encoding.h"

namespace qalvoren::ui {
namespace {

QString EncodingName(SourceEncoding source) {
  switch (source) {
    case SourceEncoding::kUtf16LE:
      return QStringLiteral("UTF-16LE");
    case SourceEncoding::kUtf16BE:
      return QStringLiteral("UTF-16BE");
    case SourceEncoding::kUtf8:
    case SourceEncoding::kUtf8Lossy:
      return QStringLiteral("UTF-8");
    default:
      return QStringLiteral("GBK");
  }
}

// The local files among the URLs dragged, or none when any is not one.
QStringList LocalFiles(const QMimeData* mime) {
  QStringList paths;
  if (!mime || !mime->hasUrls()) return paths;
  for (const QUrl& url : mime->urls()) {
    if (!url.isLocalFile()) return {};
    paths << url.toLocalFile();
  }
  return paths;
}

}  // namespace

std::optional<QString> ReadTextFile(const QString& path, QString* cause) {
  const QFileInfo info(path);
  if (!info.exists()) {
    *cause = QStringLiteral("文件不存在");
    return std::nullopt;
  }
  if (info.isDir()) {
    *cause = QStringLiteral("这是一个文件夹，不是文件");
    return std::nullopt;
  }
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    *cause = QStringLiteral("无法打开（%1）").arg(file.errorString());
    return std::nullopt;
  }
  const QByteArray bytes = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    *cause = QStringLiteral("读取失败（%1）").arg(file.errorString());
    return std::nullopt;
  }
  const WholeText whole =
      DecodeWholeText(std::string_view(bytes.constData(), bytes.size()));
  if (whole.error) {
    *cause = QStringLiteral("从第 %1 字节起不是有效的 %2 文本")
                 .arg(whole.error->offset + 1)
                 .arg(EncodingName(whole.source));
    return std::nullopt;
  }
  if (whole.encoding == TextEncoding::kGbk) {
    return QString::fromStdU16String(Utf16FromGbk(whole.text));
  }
  return QString::fromUtf8(whole.text.data(), qsizetype(whole.text.size()));
}

void OpenFilesInBox(QPlainTextEdit* box, const QStringList& paths,
                    QWidget* parent) {
  QStringList texts;
  QStringList failures;
  for (const QString& path : paths) {
    QString cause;
    if (std::optional<QString> text = ReadTextFile(path, &cause)) {
      texts << *text;
    } else {
      failures << QStringLiteral("“%1”：%2").arg(path, cause);
    }
  }
  if (!texts.isEmpty()) {
    QTextCursor cursor(box->document());
    cursor.select(QTextCursor::Document);
    cursor.insertText(texts.join(u'\n'));
    cursor.movePosition(QTextCursor::Start);
    box->setTextCursor(cursor);
  }
  if (!failures.isEmpty()) {
    auto* message = new QMessageBox(
        QMessageBox::Warning, parent ? parent->windowTitle() : QString(),
        QStringLiteral("无法读取文件：\n") + failures.join(u'\n'),
        QMessageBox::Ok, parent);
    message->setObjectName(QStringLiteral("openFileError"));
    message->setAttribute(Qt::WA_DeleteOnClose);
    message->open();
  }
}

FileDrop::FileDrop(QPlainTextEdit* box,
                   std::function<void(const QStringList&)> open)
    : QObject(box),
      box_(box),
      viewport_(box->viewport()),
      open_(std::move(open)) {
  viewport_->installEventFilter(this);
}

bool FileDrop::eventFilter(QObject* watched, QEvent* event) {
  if (watched != viewport_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDropEvent*>(event);
      if (LocalFiles(drag->mimeData()).isEmpty()) break;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      const QStringList paths = LocalFiles(drop->mimeData());
      if (paths.isEmpty()) break;
      drop->acceptProposedAction();
      open_(paths);
      return true;
    }
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace qalvoren::ui
