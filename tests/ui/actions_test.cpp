// The 処理 selector and 実行 on the main form: the fifteen modes with the stored mode
// preselected, a copy run through the progress dialog with a scripted folder choice, a
// failed delete ending in the error box, and the question about a group ticked whole.
#include <sys/stat.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "core/QXFileInfo.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "doc/QXFolderHistory.h"
#include "platform/FileStat.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tool/ui/CFileDeleteDlg.h"
#include "tovy/TovUtf8.h"
#include "ui/FormFixture.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"
#include "view/ui/QXResultListModel.h"

using namespace quenrix;
using quenrix::test::TempDir;

namespace {

using Form = test::FormFixture;

// What the progress dialog showed once its run had ended.
struct DialogSeen {
    // Set only when the dialog is still visible 200 ms after its run ended; it stays false when
    // the dialog closed itself or never appeared.
    bool seen = false;
    // Caption, wait label, mode label and button text as they stood after the run.
    QString caption, label, mode, button;
    // The progress bar's value; -1 means it was never read.
    int progress = -1;
    // Every line of the dialog's log list, in order.
    QStringList lines;
};

// Waits for the progress dialog, lets its run end, notes what it shows and presses 確認.
// A dialog that closes by itself is noted as not seen.
void closeProgressWhenDone(DialogSeen& seen) {
    // whenModal hands the next modal window to the lambda, and anything other than a
    // CFileDeleteDlg is ignored; the DialogSeen is captured by reference, so it must outlive the
    // run the caller starts next.
    test::whenModal([&seen](QWidget* modal) {
        // QPointer turns null once the dialog is destroyed, so the timers below never touch a
        // deleted dialog.
        QPointer<CFileDeleteDlg> dlg = qobject_cast<CFileDeleteDlg*>(modal);
        if (!dlg) return;
        // The poll lambda is stored behind a shared pointer that it captures, so it can schedule
        // itself again every 10 ms until done() reports that the run has ended.
        auto poll = std::make_shared<std::function<void()>>();
        *poll = [dlg, &seen, poll] {
            if (dlg && !dlg->done()) {
                QTimer::singleShot(10, *poll);
                return;
            }
            // Give a dialog that closes itself the time to do so.
            QTimer::singleShot(200, [dlg, &seen] {
                // A dialog that is gone or hidden by now is treated as having closed itself.
                if (!dlg || !dlg->isVisible()) return;
                seen.seen = true;
                seen.caption = dlg->windowTitle();
                seen.label = dlg->waitLabel()->text();
                seen.mode = dlg->modeLabel()->text();
                seen.button = dlg->button()->text();
                seen.progress = dlg->progressBar()->value();
                for (int i = 0; i < dlg->lines()->count(); ++i) {
                    seen.lines << dlg->lines()->item(i)->text();
                }
                // Pressing the button closes the dialog, letting the run started by the test go
                // on.
                QTest::mouseClick(dlg->button(), Qt::LeftButton);
            });
        };
        (*poll)();
    });
}

// Three imported records with their own ticks: a.txt and c.txt ticked.
void showThree(Form& form, const TempDir& dir) {
    // Each file's content is its own name, five bytes, so the two ticked files total 10 bytes, the
    // figure the delete confirmation quotes.
    QXFileList records;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        QXFileInfoPtr file = QXFileInfo::fromPath(dir.createFile(std::string("src/") + name, name));
        if (std::string(name) != "b.txt") file->addFlags(QXFileInfo::kCheck);
        records.push_back(file);
    }
    form.view.showResults(records, false, true);
}

}  // namespace

// init and cleanup bracket every test: the process-wide settings are copied first and restored
// after, so a mode stored by one test never leaks into the next.
class ActionsTest : public QObject {
    Q_OBJECT
private slots:
    void init() {
        m_saved = std::make_unique<QXAppSettings>(QXAppSettings::instance());
        // cmdAutoDel 0 makes runs ask their questions; only the unattended test sets it to 1.
        QXAppSettings::instance().cmdAutoDel = 0;
    }
    void cleanup() { QXAppSettings::instance() = *m_saved; }

    void selectorListsTheModesWithTheStoredOnePreselected() {
        // The stored mode counts from 1 and the box from 0, so mode 5 preselects index 4; the runs
        // below store index 12 as 13, index 7 as 8 and index 0 as 1.
        QXAppSettings::instance().defaultRunMode = 5;
        Form form;
        auto* box = form.control<QComboBox>(1135);
        QCOMPARE(box->count(), 15);
        QCOMPARE(box->itemText(0), QStringLiteral("削除"));
        QCOMPARE(box->itemText(1), QStringLiteral("ゴミ箱へ削除"));
        QCOMPARE(box->itemText(9), QStringLiteral("コピー先...（階層構造を維持）"));
        QCOMPARE(box->itemText(11), QStringLiteral("空フォルダ"));
        QCOMPARE(box->itemText(12), QStringLiteral("ハードリンクに置き換える"));
        QCOMPARE(box->itemText(14), QStringLiteral("シンボリックリンクに置き換える"));
        QCOMPARE(box->currentIndex(), 4);
        QVERIFY(box->isEnabled());
        // Control 1008 is the button the tests click to start a run.
        QVERIFY(form.control(1008)->isEnabled());
    }

    // ハードリンクに置き換える from the button: ticked files outside a group made by content
    // stop it before anything starts; otherwise its confirmation says what changes, and
    // the ticked copy becomes a hard link to the one kept.
    void hardLinksRunFromTheButtonAfterTheirConfirmation() {
        // kept and copy form content group 1; named and namedKept share only group 2, without the
        // content flag, and the tick on named is what stops the first run.
        TempDir dir;
        const std::string kept = dir.createFile("kept.bin", "same bytes");
        const std::string copy = dir.createFile("copy.bin", "same bytes");
        const std::string named = dir.createFile("named.bin", "by name only");
        const std::string namedKept = dir.createFile("sub/named.bin", "by name too");
        QXFileList records;
        auto add = [&](const std::string& path, int32_t group, bool ticked, uint32_t flags) {
            QXFileInfoPtr file = QXFileInfo::fromPath(path);
            file->addFlags(QXFileInfo::kInGroup | flags | (ticked ? QXFileInfo::kCheck : 0));
            file->groupNumber = group;
            records.push_back(file);
        };
        add(kept, 1, false, QXFileInfo::kContentGroup);
        add(copy, 1, true, QXFileInfo::kContentGroup);
        add(named, 2, true, 0);
        add(namedKept, 2, false, 0);
        Form form;
        form.view.show();
        form.view.showResults(records, true, true);
        form.control<QComboBox>(1135)->setCurrentIndex(12);
        QTest::mouseClick(form.control(1008), Qt::LeftButton);
        // Only the warning box appears, and copy still has a single link, so nothing ran.
        QCOMPARE(form.prompt.boxes.size(), size_t(1));
        QCOMPARE(form.prompt.boxes[0].caption, std::wstring(L"警告"));
        QVERIFY(form.prompt.boxes[0].text.find(L"1 個のチェックされたファイルが当てはまりません") !=
                std::wstring::npos);
        struct stat before {
        }, after{};
        ::stat(copy.c_str(), &before);
        QVERIFY(before.st_nlink == 1);

        // Unticking row 2, holding named, leaves only the content group ticked, so the second
        // click passes the check.
        form.view.resultModel()->setData(form.view.resultModel()->index(2, 0), Qt::Unchecked,
                                         Qt::CheckStateRole);
        DialogSeen seen;
        closeProgressWhenDone(seen);
        QTest::mouseClick(form.control(1008), Qt::LeftButton);
        // The second box is the confirmation, and the progress dialog follows it.
        QCOMPARE(form.prompt.boxes.size(), size_t(2));
        QVERIFY(form.prompt.boxes[1].text.find(
                    L"「ハードリンクに置き換え」してもよろしいですか？") != std::wstring::npos);
        QVERIFY(form.prompt.boxes[1].text.find(L"もう一方にも反映されます") != std::wstring::npos);
        QVERIFY(form.prompt.boxes[1].text.find(L"元に戻すことができません") != std::wstring::npos);
        QVERIFY(seen.seen);
        QCOMPARE(seen.mode, QStringLiteral("[ ハードリンクに置き換え ]"));
        QCOMPARE(seen.lines[1],
                 QString::fromStdString(copy) + QStringLiteral(" をハードリンクに置き換えました"));
        ::stat(copy.c_str(), &after);
        struct stat ofKept {};
        ::stat(kept.c_str(), &ofKept);
        // Sharing kept's inode means copy is now a hard link to it, while its bytes read the same.
        QCOMPARE(after.st_ino, ofKept.st_ino);
        QCOMPARE(test::readFile(copy), std::string("same bytes"));
        // Index 12 was stored as mode 13.
        QCOMPARE(QXAppSettings::instance().defaultRunMode, 13);
        QCOMPARE(form.view.resultModel()->rowCount(), 3);  // the replaced copy left the list
    }

    void copyRunsThroughTheButtonWithAChosenFolder() {
        TempDir dir;
        const std::string dest = dir.createDir("dest");
        Form form;
        form.view.show();
        showThree(form, dir);
        int chooserCalls = 0;
        // The chooser stands in for the folder dialog: it writes dest into the folder it is given,
        // returns true, and must be asked exactly once per run.
        form.view.setDestinationChooser([&](std::string& folder) {
            ++chooserCalls;
            folder = dest;
            return true;
        });
        form.control<QComboBox>(1135)->setCurrentIndex(7);  // コピー先...
        DialogSeen seen;
        closeProgressWhenDone(seen);
        QTest::mouseClick(form.control(1008), Qt::LeftButton);

        QCOMPARE(chooserCalls, 1);
        // A copy asks nothing before it runs, so no prompt box is recorded.
        QVERIFY(form.prompt.boxes.empty());
        QCOMPARE(QXAppSettings::instance().defaultRunMode, 8);
        QVERIFY(seen.seen);
        QCOMPARE(seen.mode, QStringLiteral("[ コピー ]"));
        QCOMPARE(seen.caption, QStringLiteral("処理しました"));
        QCOMPARE(seen.label, QStringLiteral("終了"));
        QCOMPARE(seen.button, QStringLiteral("確認"));
        QCOMPARE(seen.progress, 100);
        // Four log lines: the start line, one for each ticked file (a.txt and c.txt), and the end
        // line.
        QCOMPARE(seen.lines.size(), 4);
        QCOMPARE(seen.lines.front(), QStringLiteral("処理を開始します..."));
        // A copy names the source and the copy, never a removal.
        QCOMPARE(seen.lines[1], QString::fromStdString(dir / "src/a.txt") + QStringLiteral(" を ") +
                                    QString::fromStdString(dest + "/a.txt") +
                                    QStringLiteral(" にコピーしました"));
        QCOMPARE(seen.lines.back(), QStringLiteral("処理を終了します"));
        QCOMPARE(test::readFile(dest + "/a.txt"), std::string("a.txt"));
        QCOMPARE(test::readFile(dest + "/c.txt"), std::string("c.txt"));
        QVERIFY(test::pathExists(dir / "src/a.txt"));
        // The copied files are still there: every row stays, none ticked any more.
        QCOMPARE(form.view.resultModel()->rowCount(), 3);
        // The run clears the ticks, and the status line counts zero selected.
        QCOMPARE(form.view.resultModel()->tickedCount(), size_t(0));
        QVERIFY(form.view.statusText().contains(QStringLiteral("選択: 0")));
    }

    void failedDeleteEndsWithTheErrorBox() {
        TempDir dir;
        Form form;
        form.view.show();
        showThree(form, dir);
        // Read-only as the search saw it (a later chmod would count as a change of the file).
        ::chmod((dir / "src/a.txt").c_str(), 0444);
        // The stored stat of a.txt is refreshed after the chmod, so the run sees the file as the
        // search recorded it and goes on to the delete whose failure this test checks.
        for (const QXFileInfoPtr& file : form.doc.results) {
            if (file->nativeName() == "a.txt")
                QVERIFY(platform::statPath(file->nativePath(), file->stat()));
        }
        form.control<QComboBox>(1135)->setCurrentIndex(0);  // 削除
        DialogSeen seen;
        closeProgressWhenDone(seen);
        QTest::mouseClick(form.control(1008), Qt::LeftButton);

        // Two boxes in order: the confirmation, quoting the 2 files and 10 bytes from showThree,
        // then the error box after the run.
        QCOMPARE(form.prompt.boxes.size(), size_t(2));
        QCOMPARE(
            form.prompt.boxes[0].text,
            std::wstring(L"チェックされた 2 個のファイル（合計 10 バイト）を「削除」してもよろ"
                         L"しいですか？\n\nこの処理をしたファイルは、元に戻すことができません。"));
        QCOMPARE(form.prompt.boxes[1].text, std::wstring(L"エラーが発生しました"));
        QCOMPARE(form.prompt.boxes[1].caption, std::wstring(L"Error"));
        QVERIFY(form.prompt.boxes[1].icon == QXIcon::Error);
        QVERIFY(seen.seen);
        QCOMPARE(seen.mode, QStringLiteral("[ 削除 ]"));
        QVERIFY(seen.lines[1].endsWith(QStringLiteral("a.txt を削除することが出来ませんでした")));
        QVERIFY(test::pathExists(dir / "src/a.txt"));
        // c.txt, the other ticked file, is still deleted: the failure on a.txt does not stop the
        // run.
        QVERIFY(!test::pathExists(dir / "src/c.txt"));
        // a.txt stays ticked in the list beside the unticked b.txt.
        QCOMPARE(form.view.resultModel()->rowCount(), 2);
        QCOMPARE(form.view.resultModel()->tickedCount(), size_t(1));
        // Index 0 was stored as mode 1.
        QCOMPARE(QXAppSettings::instance().defaultRunMode, 1);
    }

    void unattendedRunAsksNothingAndClosesItself() {
        TempDir dir;
        Form form;
        form.view.show();
        showThree(form, dir);
        // With cmdAutoDel 1 nothing is asked and the progress dialog closes itself, so seen.seen
        // stays false.
        QXAppSettings::instance().cmdAutoDel = 1;
        DialogSeen seen;
        closeProgressWhenDone(seen);
        // RunDelete returns true here because the run went ahead.
        QVERIFY(form.view.RunDelete(1));
        QVERIFY(form.prompt.boxes.empty());
        QVERIFY(!seen.seen);
        QVERIFY(!test::pathExists(dir / "src/a.txt"));
        // Only the unticked b.txt is left in the list.
        QCOMPARE(form.view.resultModel()->rowCount(), 1);
    }

    // Every copy of a duplicate group ticked: 実行 asks first, with いいえ as the default
    // answer, and いいえ leaves the whole group alone while the rest is acted on.
    void wholeTickedGroupIsAskedAboutFirst() {
        TempDir dir;
        Form form;
        form.view.show();
        QXFileList records;
        // a.txt and b.txt form group 1 and are both ticked, so that whole group is ticked; c.txt
        // is ticked outside any group.
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            QXFileInfoPtr file =
                QXFileInfo::fromPath(dir.createFile(std::string("src/") + name, name));
            file->addFlags(QXFileInfo::kCheck);
            if (std::string(name) != "c.txt") {
                file->addFlags(QXFileInfo::kInGroup);
                file->groupNumber = 1;
            }
            records.push_back(file);
        }
        form.view.showResults(records, true, true);
        form.control<QComboBox>(1135)->setCurrentIndex(0);  // 削除
        DialogSeen seen;
        closeProgressWhenDone(seen);
        QTest::mouseClick(form.control(1008), Qt::LeftButton);

        // First the group question, then the confirmation, which counts only c.txt: one file of 5
        // bytes.
        QCOMPARE(form.prompt.boxes.size(), size_t(2));
        const auto& question = form.prompt.boxes[0];
        QVERIFY(question.buttons == QXButtons::YesNoDefaultNo);
        QCOMPARE(question.caption, std::wstring(L"確認"));
        QVERIFY(
            question.text.starts_with(L"1 個のグループで、全てのファイルがチェックされています。"));
        // The question names the group's first file by its full path.
        QVERIFY(question.text.find(L"最初のファイル: " + tovy::fromUtf8(dir / "src/a.txt")) !=
                std::wstring::npos);
        QCOMPARE(
            form.prompt.boxes[1].text,
            std::wstring(L"チェックされた 1 個のファイル（合計 5 バイト）を「削除」してもよろし"
                         L"いですか？\n\nこの処理をしたファイルは、元に戻すことができません。"));
        QVERIFY(seen.seen);
        QVERIFY(test::pathExists(dir / "src/a.txt"));
        QVERIFY(test::pathExists(dir / "src/b.txt"));
        QVERIFY(!test::pathExists(dir / "src/c.txt"));
        QCOMPARE(form.view.resultModel()->rowCount(), 2);
        // a.txt and b.txt stay in the list and stay ticked.
        QCOMPARE(form.view.resultModel()->tickedCount(), size_t(2));
    }

    void declinedQuestionRunsNothing() {
        TempDir dir;
        Form form;
        showThree(form, dir);
        // The queued No answers the run's first question, and RunDelete then returns false with
        // nothing deleted; the view is never shown in this test, so a run needs no visible window.
        form.prompt.answers.push_back(QXAnswer::No);
        QVERIFY(!form.view.RunDelete(1));
        QVERIFY(test::pathExists(dir / "src/a.txt"));
        QCOMPARE(form.view.resultModel()->rowCount(), 3);
    }

private:
    // Copy of the process-wide settings taken in init and written back in cleanup.
    std::unique_ptr<QXAppSettings> m_saved;
};

QX_UI_TEST(ActionsTest);

#include "actions_test.moc"
