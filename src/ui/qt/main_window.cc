#include "ui/qt/main_window.h"

#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QString>
#include <QTextCursor>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <string>
#include <string_view>

#include "check/check.h"
#include "text/encoding.h"
#include "ui/hit_marks.h"
#include "ui/qt/input_marks.h"
#include "ui/qt/open_files.h"
#include "ui/qt/quiet_text_box.h"
#include "ui/term_folder.h"
#include "ui/window_description.h"
#include "version.h"

namespace qalvoren::ui {
namespace {

// The caret blinks this long after the last input, then stands.
constexpr int kCaretBlinkMs = 10000;

QString FromUtf8(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QIcon ProgramIcon() { return QIcon(QStringLiteral(":/qalvoren/qalvoren.png")); }

void Place(QWidget* widget, const ControlDescription& description) {
  widget->setObjectName(FromUtf8(description.name));
  const ControlRect& r = description.rect;
  widget->setGeometry(r.left, r.top, r.width, r.height);
}

QPlainTextEdit* MakeBox(QWidget* parent,
                        const ControlDescription& description) {
  auto* box = new QPlainTextEdit(parent);
  Place(box, description);
  box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Black on white whatever the style's colours are.
  QPalette palette = box->palette();
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::Text, Qt::black);
  box->setPalette(palette);
  return box;
}

}  // namespace

QString UserTermFolder() {
  return QStandardPaths::writableLocation(
             QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/qalvoren/terms");
}

void SetApplicationIdentity() {
  QCoreApplication::setApplicationName(FromUtf8(kProgramName));
  QCoreApplication::setApplicationVersion(FromUtf8(qalvoren::kVersion));
  QGuiApplication::setDesktopFileName(QStringLiteral("qalvoren"));
  QGuiApplication::setWindowIcon(ProgramIcon());
}

MainWindow::MainWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(FromUtf8(kWindowCaption));
  setWindowIcon(ProgramIcon());
  // No maximize button; the fixed size below also stops resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setBackgroundRole(QPalette::Button);
  setAutoFillBackground(true);

  const QByteArray folder = UserTermFolder().toLocal8Bit();
  FolderTerms folderTerms =
      LoadTermFolder(std::filesystem::path(folder.toStdString()));
  terms_ = std::move(folderTerms.set);
  termErrors_ = std::move(folderTerms.errors);

  input_ = MakeBox(this, kInputBox);
  input_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  input_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  input_->setTabChangesFocus(true);
  input_->installEventFilter(this);
  marks_ = new InputMarks(input_, terms_);
  new FileDrop(input_, [this](const QStringList& paths) { OpenFiles(paths); });

  auto* button = new QPushButton(FromUtf8(kCheckButton.caption), this);
  Place(button, kCheckButton);
  connect(button, &QPushButton::clicked, this, [this] { OnCheckClicked(); });

  auto* label = new QLabel(FromUtf8(kResultLabel.caption), this);
  Place(label, kResultLabel);

  result_ = MakeBox(this, kResultBox);
  result_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  result_->setFrameStyle(QFrame::NoFrame);
  result_->setReadOnly(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse |
                                   Qt::TextSelectableByKeyboard);
  result_->setUndoRedoEnabled(false);

  // A large paste must leave the window idle once it is checked.
  KeepLayoutsBetweenChanges(input_);
  KeepLayoutsBetweenChanges(result_);
  new CaretBlinkTimeout({input_, result_}, kCaretBlinkMs, this);

  setTabOrder(input_, button);
  setTabOrder(button, result_);

  // Centred for the expanded size, so that expanding keeps it on screen.
  QRect screen(0, 0, 0, 0);
  if (const QScreen* primary = QGuiApplication::primaryScreen()) {
    screen = primary->geometry();
  }
  const Point origin = CentredOrigin(screen.width(), screen.height());
  outer_ = QRect(screen.x() + origin.x, screen.y() + origin.y, kWindowWidth,
                 WindowHeightExpanded);
  ApplyClientSize();
  // For a window, move() places the frame, not the client area.
  move(outer_.topLeft());

  OnMainWindowCreated();
}

void MainWindow::SetOuterHeight(int height) {
  if (isVisible()) outer_.moveTopLeft(frameGeometry().topLeft());
  outer_.setHeight(height);
  ApplyClientSize();
}

void MainWindow::OnMainWindowCreated() {
  SetOuterHeight(WindowHeightCollapsed);
}

void MainWindow::OnCheckClicked() {
  SetOuterHeight(WindowHeightExpanded);
  result_->clear();
  marks_->Show(
      RunCheckWithMatches([this] { return ReadInputText(); },
                          [this](const Text& text) { AppendToResult(text); },
                          kMarkedMatchLimit, *terms_));
  // The report is read from its first list on; appending left the view at
  // its end.
  result_->moveCursor(QTextCursor::Start);
  result_->verticalScrollBar()->setValue(
      result_->verticalScrollBar()->minimum());
}

Text MainWindow::ReadInputText() const {
  const QString text = input_->toPlainText();
  return GbkOfBoxText(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                          std::size_t(text.size())));
}

void MainWindow::AppendToResult(const Text& text) {
  QString unicode = QString::fromStdU16String(Utf16FromGbk(text));
  // One line break per CR LF, drawn by the box itself: no CR is left over.
  unicode.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  unicode.replace(u'\r', u'\n');
  result_->moveCursor(QTextCursor::End);
  result_->ensureCursorVisible();
  result_->insertPlainText(unicode);
  // The caret sits after the new text: keep it, and so the text, in view.
  result_->ensureCursorVisible();
}

void MainWindow::OpenFiles(const QStringList& paths) {
  // Bytes that were not UTF-8 are said in the title: nothing to answer, and
  // the controls stay as they are.
  if (const std::optional<uint64_t> replaced =
          OpenFilesInBox(input_, paths, this)) {
    setWindowTitle(TitleAfterOpening(FromUtf8(kWindowCaption), *replaced));
  }
}

void MainWindow::ShowTermFileErrors() {
  const std::string text = TermFolderMessage(termErrors_);
  termErrors_.clear();
  auto* message =
      new QMessageBox(QMessageBox::Warning, FromUtf8(kWindowCaption),
                      FromUtf8(text), QMessageBox::Ok, this);
  message->setObjectName(QLatin1String(kTermFileErrorsName));
  message->setAttribute(Qt::WA_DeleteOnClose);
  // Window-modal and not run in a loop of its own: the window stays usable
  // behind it, and whoever opened the window gets control back.
  message->open();
}

bool MainWindow::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::Show:
      // After the window is on screen, so that the message stands over it.
      if (!termErrors_.empty()) {
        QTimer::singleShot(0, this, [this] {
          if (!termErrors_.empty()) ShowTermFileErrors();
        });
      }
      [[fallthrough]];
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      // The frame margins become known, or change, only once the window
      // system has framed the window.
      if (CurrentFrameMargins() != appliedMargins_) ApplyClientSize();
      break;
    default:
      break;
  }
  return handled;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == input_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers().testFlag(Qt::ControlModifier)) {
      OnCheckClicked();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QMargins MainWindow::CurrentFrameMargins() const {
  const QWindow* window = windowHandle();
  return window ? window->frameMargins() : QMargins();
}

void MainWindow::ApplyClientSize() {
  appliedMargins_ = CurrentFrameMargins();
  setFixedSize(outer_.size().shrunkBy(appliedMargins_));
}

}  // namespace qalvoren::ui
