// ツール > 元に戻す..., offscreen: the journal's runs newest first, the question before an
// undo, the files put back and the box that says so, and a deleted file that cannot come
// back.
#include <QAction>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <memory>
#include <string>

#include "app/CMainFrame.h"
#include "core/QXFileInfo.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tool/QXActionModes.h"
#include "tool/QXDeleteRun.h"
#include "tool/QXDeleteThreadInterface.h"
#include "tool/QXJournal.h"
#include "tool/ui/CUndoDlg.h"
#include "ui/UiTest.h"

using namespace quenrix;

namespace {

using test::ScriptedPrompt;
using test::TempDir;

// Runs the worker of `mode` on the file at `path` with a journal, as 実行 does.
std::string actOn(int32_t mode, const std::string& path) {
    QXFileInfoPtr file = QXFileInfo::fromPath(path);
    file->addFlags(QXFileInfo::kCheck);
    test::RecordingSink sink;
    QXJournal journal;
    if (!journal.open(mode)) return {};
    auto worker = createDeleteThread(mode, sink, true, {}, {});
    worker->setRecords({file});
    worker->setJournal(&journal);
    if (!worker->start()) return {};
    worker->wait();
    return journal.runId();
}

}  // namespace

class UndoDialogTest : public QObject {
    Q_OBJECT
private slots:
    void undoesTheChosenRun() {
        TempDir dir;
        const std::string trashed = dir.createFile("trashed.txt", "trashed bytes");
        const std::string deleted = dir.createFile("deleted.txt", "gone");
        const std::string trashRun = actOn(kModeRecycle, trashed);
        const std::string deleteRun = actOn(kModeDelete, deleted);
        QVERIFY(!trashRun.empty() && !deleteRun.empty());
        QVERIFY(!test::pathExists(trashed));

        ScriptedPrompt prompt;
        CUndoDlg dialog(prompt);
        QVERIFY(dialog.list()->count() >= 2);
        // Newest first, the newest chosen.
        QCOMPARE(dialog.selectedRun(), deleteRun);
        QVERIFY(dialog.list()->item(0)->text().startsWith(QString::fromStdString(deleteRun)));

        // いいえ leaves everything as it is.
        dialog.list()->setCurrentRow(1);
        QCOMPARE(dialog.selectedRun(), trashRun);
        prompt.answers = {QXAnswer::No};
        dialog.undoButton()->click();
        QCOMPARE(prompt.boxes.size(), size_t(1));
        QCOMPARE(prompt.boxes[0].buttons, QXButtons::YesNoDefaultNo);
        QVERIFY(!test::pathExists(trashed));

        prompt.answers = {QXAnswer::Yes, QXAnswer::Ok};
        dialog.list()->setCurrentRow(1);
        dialog.undoButton()->click();
        QCOMPARE(prompt.boxes.size(), size_t(3));
        QCOMPARE(test::readFile(trashed), std::string("trashed bytes"));
        QVERIFY(prompt.boxes[2].text.find(L"1 個のファイルを元に戻しました。") !=
                std::wstring::npos);
        QCOMPARE(prompt.boxes[2].icon, QXIcon::Information);
        // The list was read again: the run now says what was put back.
        QVERIFY(dialog.list()->item(1)->text().contains(QStringLiteral("元に戻した 1")));

        // The deleted file has nothing to come back from.
        prompt.answers = {QXAnswer::Yes, QXAnswer::Ok};
        dialog.list()->setCurrentRow(0);
        dialog.undoButton()->click();
        QVERIFY(prompt.boxes.back().text.find(L"元に戻す対象ではありません") != std::wstring::npos);
        QVERIFY(!test::pathExists(deleted));
    }

    void menuCommandOpensTheDialog() {
        CMainFrame frame;
        auto* command = frame.findChild<QAction*>(QStringLiteral("cmd32830"));
        QVERIFY(command);
        bool seen = false;
        test::ModalHandler handler([&](QWidget* modal) {
            seen = qobject_cast<CUndoDlg*>(modal) != nullptr;
            modal->close();
        });
        command->trigger();
        QVERIFY(seen);
    }
};

QX_UI_TEST(UndoDialogTest);

#include "undo_dialog_test.moc"
