// Qt's own texts in the window follow a Chinese system language. CTest runs
// this with LANG=zh_CN.UTF-8, offscreen.
#include <QAction>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QtTest>
#include <memory>

#include "ui/qt/main_window.h"
#include "ui/qt/qt_translations.h"
#include "ui/window_description.h"

namespace {

// The input box's context menu entries, without accelerators and shortcuts.
QStringList InputMenu() {
  qalvoren::ui::MainWindow window;
  const auto* input = window.findChild<QPlainTextEdit*>(
      QString::fromUtf8(qalvoren::ui::kInputBox.name.data(),
                        qsizetype(qalvoren::ui::kInputBox.name.size())));
  if (!input) return {QStringLiteral("no input box")};
  const std::unique_ptr<QMenu> menu(
      const_cast<QPlainTextEdit*>(input)->createStandardContextMenu());
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    if (action->isSeparator()) continue;
    QString text = action->text().section(u'\t', 0, 0);
    text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&")));
    entries << text;
  }
  return entries;
}

}  // namespace

class WindowLocaleTest : public QObject {
  Q_OBJECT

 private slots:
  void otherLanguagesKeepQtsTexts() {
    QVERIFY(!qalvoren::ui::InstallQtTranslations(QLocale(QLocale::German)));
    QCOMPARE(InputMenu(), (QStringList{"Undo", "Redo", "Cut", "Copy", "Paste",
                                       "Delete", "Select All"}));
  }

  void contextMenuInChinese() {
    QCOMPARE(QLocale::system().name(), QStringLiteral("zh_CN"));
    QVERIFY(qalvoren::ui::InstallQtTranslations(QLocale::system()));
    QCOMPARE(InputMenu(), (QStringList{"撤消", "重做", "剪切", "复制", "粘贴",
                                       "删除", "全选"}));
  }
};

QTEST_MAIN(WindowLocaleTest)
#include "window_locale_test.moc"
