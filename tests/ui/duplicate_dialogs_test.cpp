// The dialogs of the duplicate and the same-file rules: the order of their algorithm
// lists and the selection each starts with, OK writing the selections, the refusal of a
// path that does not exist, files dropped on the path box and chosen with 参照..., and
// both kinds added through the main form's 追加 menu.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "doc/CQuenrixDoc.h"
#include "doc/QXFolderHistory.h"
#include "rule/QXCheckDuplicateRule.h"
#include "rule/QXRuleRegistry.h"
#include "rule/QXSameFileRule.h"
#include "rule/ui/CDropEdit.h"
#include "rule/ui/CRuleDuplicateDlg.h"
#include "rule/ui/CRuleListCtrl.h"
#include "rule/ui/CRuleSameFileDlg.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"
#include "ui/Placement.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"

using namespace quenrix;

namespace {

using quenrix::test::whenModal;
using quenrix::test::whenPopup;

using quenrix::test::control;

// Collects every item text of a combo in row order, so a whole list can be checked against an
// expected QStringList in one QCOMPARE.
QStringList items(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Reads native path bytes through QString::fromStdString, the same way the expected edit texts are
// built throughout these tests.
QString qs(const std::string& native) {
    return QString::fromStdString(native);
}

// Drops local files, given by their native bytes, on `edit`.
void dropFiles(QWidget* edit, const std::vector<std::string>& nativePaths) {
    QList<QUrl> urls;
    for (const auto& path : nativePaths) {
        // Percent-encoding every byte except '/' leaves only ASCII, so fromLatin1 cannot alter it,
        // and bytes that are not UTF-8 reach the edit as %XX escapes, e.g. a 0xff byte becomes
        // %FF.
        const QByteArray encoded = QByteArray::fromStdString(path).toPercentEncoding("/");
        urls << QUrl(QStringLiteral("file://") + QString::fromLatin1(encoded));
    }
    QMimeData mime;
    mime.setUrls(urls);
    // The centre of the widget's own rect keeps both events inside the edit.
    const QPointF at = edit->rect().center();
    // The enter event goes first, as a real drag delivers it, so an edit that handles a drop only
    // after accepting the enter behaves as it would in use.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit, &drop);
}

using quenrix::test::refusedOk;

// Row order of the duplicate dialog's algorithm combo; the whole list is compared, so adding or
// moving a row means changing this and kDuplicateIds together.
const QStringList kDuplicateLabels = {QStringLiteral("完全一致"),
                                      QStringLiteral("CRC32"),
                                      QStringLiteral("MD5"),
                                      QStringLiteral("ファイル名とファイルサイズ"),
                                      QStringLiteral("ファイル名"),
                                      QStringLiteral("ファイル名（拡張子なし）"),
                                      QStringLiteral("ファイルサイズ"),
                                      QStringLiteral("SHA-1"),
                                      QStringLiteral("SHA-256"),
                                      QStringLiteral("SHA-512"),
                                      QStringLiteral("xxHash")};
// The stored algorithm of each row of the duplicate dialog's list.
const std::vector<int32_t> kDuplicateIds = {0, 1, 2, 3, 7, 8, 9, 4, 5, 6, 10};

// The same-file list is the duplicate list without ファイルサイズ, so from SHA-1 on each label sits one
// row higher than in the duplicate dialog.
const QStringList kSameFileLabels = {
    QStringLiteral("完全一致"),   QStringLiteral("CRC32"),
    QStringLiteral("MD5"),        QStringLiteral("ファイル名とファイルサイズ"),
    QStringLiteral("ファイル名"), QStringLiteral("ファイル名（拡張子なし）"),
    QStringLiteral("SHA-1"),      QStringLiteral("SHA-256"),
    QStringLiteral("SHA-512"),    QStringLiteral("xxHash")};
// Stored id per same-file row: row 6 (SHA-1) stores 4 and xxHash stores 9 here, while xxHash
// stores 10 in the duplicate list, so ids are specific to each rule type.
const std::vector<int32_t> kSameFileIds = {0, 1, 2, 3, 7, 8, 4, 5, 6, 9};

}  // namespace

class DuplicateDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // A fresh duplicate rule opens on xxHash (row 10) and 重複したもの (row 0); picking row 6 and row 1,
    // then button 1, must store kSize, the id 9 that kDuplicateIds gives row 6, and kUnique.
    void duplicateDialogNewRule() {
        QWidget owner;
        QXRulePtr rule = createRule(ruletype::kDuplicate);
        QVERIFY(rule);
        QString caption;
        QRect shownAt;
        QStringList algorithms, targets;
        int algorithmRow = -1, targetRow = -1;
        // The step is queued before edit() because edit() blocks in the dialog's modal loop;
        // values are captured into locals and checked once edit() returns.
        whenModal([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            shownAt = dlg->frameGeometry();
            auto* algorithm = control<QComboBox>(dlg, 1044);
            auto* target = control<QComboBox>(dlg, 1102);
            algorithms = items(algorithm);
            targets = items(target);
            algorithmRow = algorithm->currentIndex();
            targetRow = target->currentIndex();
            algorithm->setCurrentIndex(6);
            target->setCurrentIndex(1);
            control<QPushButton>(dlg, 1)->click();
        });
        // edit() must report true here because the dialog was accepted through button 1.
        QVERIFY(rule->edit(static_cast<QWidget*>(&owner)));
        QCOMPARE(caption, QStringLiteral("条件：重複"));
        QVERIFY(quenrix::test::centredOn(shownAt, quenrix::test::screenArea()));
        QCOMPARE(algorithms, kDuplicateLabels);
        QCOMPARE(targets,
                 QStringList({QStringLiteral("重複したもの"), QStringLiteral("重複しないもの")}));
        QCOMPARE(algorithmRow, 10);
        QCOMPARE(targetRow, 0);
        // A reference dynamic_cast throws std::bad_cast if createRule gave another rule type, so
        // the test fails rather than reading a wrong object.
        const auto& dup = dynamic_cast<const QXCheckDuplicateRule&>(*rule);
        QCOMPARE(dup.algorithm(), QXCheckDuplicateRule::kSize);
        QCOMPARE(dup.target(), QXCheckDuplicateRule::kUnique);
    }

    // Every row maps to its stored algorithm both ways; キャンセル keeps the rule.
    void duplicateDialogRows() {
        // Two passes per row: a rule holding kDuplicateIds[row] must open on that row, and
        // accepting that row must store that id; e.g. row 4 (ファイル名) shows id 7 and writes 7 back.
        for (size_t row = 0; row < kDuplicateIds.size(); ++row) {
            QXCheckDuplicateRule rule;
            rule.setAlgorithm(kDuplicateIds[row]);
            rule.setTarget(QXCheckDuplicateRule::kUnique);
            {
                CRuleDuplicateDlg dlg(rule);
                QCOMPARE(control<QComboBox>(&dlg, 1044)->currentIndex(), int(row));
                QCOMPARE(control<QComboBox>(&dlg, 1102)->currentIndex(), 1);
                control<QComboBox>(&dlg, 1044)->setCurrentIndex(0);
                control<QComboBox>(&dlg, 1102)->setCurrentIndex(0);
                dlg.reject();
            }
            QCOMPARE(rule.algorithm(), kDuplicateIds[row]);
            QCOMPARE(rule.target(), QXCheckDuplicateRule::kUnique);

            // Resetting the algorithm means the id checked below can only have come from the
            // accepted dialog.
            rule.setAlgorithm(QXCheckDuplicateRule::kExact);
            CRuleDuplicateDlg dlg(rule);
            control<QComboBox>(&dlg, 1044)->setCurrentIndex(int(row));
            control<QComboBox>(&dlg, 1102)->setCurrentIndex(0);
            // accept() is called directly, so only the write-back on acceptance is exercised;
            // result() confirms the dialog was accepted and not refused.
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(rule.algorithm(), kDuplicateIds[row]);
            QCOMPARE(rule.target(), QXCheckDuplicateRule::kDuplicates);
        }
    }

    // A fresh same-file rule opens on MD5 (row 2) with an empty path and a drag-and-drop hint; OK
    // is refused for an empty and for a missing path, then accepted for an existing file with row
    // 6, stored as kSha1.
    void sameFileDialogNewRule() {
        test::TempDir dir;
        const std::string reference = dir.createFile("ref.bin", "abc");
        QWidget owner;
        QXRulePtr rule = createRule(ruletype::kSameFile);
        QVERIFY(rule);
        QString caption, refusedEmpty, refusedMissing;
        QRect shownAt;
        QStringList algorithms;
        int algorithmRow = -1;
        bool hinted = false;
        whenModal([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            shownAt = dlg->frameGeometry();
            auto* algorithm = control<QComboBox>(dlg, 1104);
            algorithms = items(algorithm);
            algorithmRow = algorithm->currentIndex();
            // The hint is matched on its exact text, so any change of wording fails here.
            for (QLabel* label : dlg->findChildren<QLabel*>()) {
                hinted |= label->text() == QStringLiteral("↑にドラッグ＆ドロップできます");
            }
            auto* path = control<CDropEdit>(dlg, 1105);
            QVERIFY(path->text().isEmpty());
            // Each refusal is compared below to the caption, text and Critical icon joined by '|',
            // so both cases must show the identical box.
            refusedEmpty = refusedOk(dlg);
            path->setText(qs(dir / "missing.bin"));
            refusedMissing = refusedOk(dlg);
            path->setText(qs(reference));
            algorithm->setCurrentIndex(6);
            control<QPushButton>(dlg, 1)->click();
            // If OK was still refused, the dialog is rejected so edit() returns and the assertions
            // report the failure instead of the test waiting forever.
            if (auto* open = qobject_cast<QDialog*>(dlg); open && open->isVisible()) open->reject();
        });
        QVERIFY(rule->edit(static_cast<QWidget*>(&owner)));
        QCOMPARE(caption, QStringLiteral("条件：ファイル一致"));
        QVERIFY(quenrix::test::centredOn(shownAt, quenrix::test::screenArea()));
        QCOMPARE(algorithms, kSameFileLabels);
        QCOMPARE(algorithmRow, 2);
        QVERIFY(hinted);
        const QString refusal =
            QStringLiteral("Error|パスが不正です。|%1").arg(int(QMessageBox::Critical));
        QCOMPARE(refusedEmpty, refusal);
        QCOMPARE(refusedMissing, refusal);
        const auto& same = dynamic_cast<const QXSameFileRule&>(*rule);
        QCOMPARE(same.algorithm(), QXSameFileRule::kSha1);
        // The path is kept in the wide form tovy::fromUtf8 gives for the native bytes.
        QCOMPARE(same.path(), tovy::fromUtf8(reference));
    }

    // An existing rule shows its algorithm and path; every row maps to its stored id.
    void sameFileDialogRows() {
        test::TempDir dir;
        const std::wstring reference = tovy::fromUtf8(dir.createFile("ref.bin", "abc"));
        for (size_t row = 0; row < kSameFileIds.size(); ++row) {
            QXSameFileRule rule;
            rule.setAlgorithm(kSameFileIds[row]);
            rule.setPath(reference);
            {
                // Scoped so this dialog is destroyed before a second one edits the same rule.
                CRuleSameFileDlg dlg(rule);
                QCOMPARE(control<QComboBox>(&dlg, 1104)->currentIndex(), int(row));
                QCOMPARE(control<QLineEdit>(&dlg, 1105)->text(),
                         QString::fromStdWString(reference));
            }
            rule.setAlgorithm(QXSameFileRule::kExact);
            CRuleSameFileDlg dlg(rule);
            control<QComboBox>(&dlg, 1104)->setCurrentIndex(int(row));
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(rule.algorithm(), kSameFileIds[row]);
            // Accepting with an existing file leaves the stored path unchanged.
            QCOMPARE(rule.path(), reference);
        }
    }

    // A name whose bytes are not UTF-8 survives showing, confirming and dropping.
    void sameFileKeepsNonUtf8Path() {
        test::TempDir dir;
        // The file name holds bytes that are not valid UTF-8; the checks use both these native
        // bytes and their wide form.
        const std::string native = dir.createFile("\xff\x82\xa0.bin", "x");
        const std::wstring wide = tovy::fromUtf8(native);
        QXSameFileRule rule;
        rule.setPath(wide);
        {
            CRuleSameFileDlg dlg(rule);
            dlg.accept();
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
            QCOMPARE(rule.path(), wide);
        }
        // A drop arrives as a percent-encoded URL, so the edit must give back the wide form from
        // path() and the original bytes from nativePath().
        CDropEdit edit;
        dropFiles(&edit, {native});
        QCOMPARE(edit.path(), wide);
        QCOMPARE(edit.nativePath(), native);
    }

    // A drop takes the first URL naming an existing regular file: a missing file and a folder are
    // skipped, and a drop of only those leaves the text as it was.
    void dropTakesFirstExistingFile() {
        test::TempDir dir;
        const std::string folder = dir.createDir("folder");
        const std::string first = dir.createFile("first.txt", "1");
        const std::string second = dir.createFile("second.txt", "2");
        const std::string missing = dir / "missing.txt";

        CDropEdit edit;
        edit.setText(QStringLiteral("before"));
        dropFiles(&edit, {missing, folder});
        QCOMPARE(edit.text(), QStringLiteral("before"));
        dropFiles(&edit, {missing, folder, first, second});
        QCOMPARE(edit.text(), qs(first));
        // A drop of a single file replaces the earlier path.
        dropFiles(&edit, {second});
        QCOMPARE(edit.nativePath(), second);
    }

    // 参照... starts in the folder of the current path, takes the chosen file, and when
    // cancelled keeps only a path that exists.
    void browseChoosesFile() {
        test::TempDir dir;
        const std::string start = dir.createFile("start/ref.bin", "a");
        // The chosen file lies in a different folder, so the starting directory checked below
        // cannot be mistaken for the chooser's final one.
        const std::string chosen = dir.createFile("other/pick.bin", "b");
        QXSameFileRule rule;
        rule.setPath(tovy::fromUtf8(start));
        CRuleSameFileDlg dlg(rule);
        auto* path = control<CDropEdit>(&dlg, 1105);

        QString startedIn;
        // Any modal that is not a QFileDialog is closed, so an unexpected box cannot block the
        // click.
        whenModal([&](QWidget* w) {
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (!chooser) {
                w->close();
                return;
            }
            startedIn = chooser->directory().absolutePath();
            chooser->selectFile(qs(chosen));
            static_cast<QDialog*>(chooser)->accept();
        });
        control<QPushButton>(&dlg, 1103)->click();
        // The chooser starts in the folder holding the current path, dir/start.
        QCOMPARE(startedIn, qs(dir / "start"));
        QCOMPARE(path->nativePath(), chosen);

        // Closing the chooser counts as cancelling it.
        const auto cancel = [](QWidget* w) { w->close(); };
        whenModal(cancel);
        control<QPushButton>(&dlg, 1103)->click();
        // Cancelling while the path exists keeps it.
        QCOMPARE(path->nativePath(), chosen);

        // With a path that does not exist, cancelling clears the box instead of keeping it.
        path->setText(qs(dir / "gone.bin"));
        whenModal(cancel);
        control<QPushButton>(&dlg, 1103)->click();
        QCOMPARE(path->text(), QString());
    }

    // Each row gives the rule type id to pick from the menu and the kind name the rule list must
    // show for it.
    void addThroughMainForm_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("kindName");
        QTest::newRow("duplicate") << int(ruletype::kDuplicate) << QStringLiteral("重複");
        QTest::newRow("same file") << int(ruletype::kSameFile) << QStringLiteral("ファイル一致");
    }

    void addThroughMainForm() {
        QFETCH(int, kind);
        QFETCH(QString, kindName);
        test::TempDir dir;
        const std::string reference = dir.createFile("ref.bin", "abc");
        CQuenrixDoc doc;
        QXFolderHistory history;
        test::ScriptedPrompt prompt;
        CQuenrixView view(doc, history, prompt);
        view.show();

        bool offered = false;
        // Picks the menu action whose data equals the rule type id and presses Return, so the path
        // runs through the menu itself; with no match the menu is closed and offered stays false.
        whenPopup([&](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                if (action->data().toInt() != kind) continue;
                offered = action->isEnabled();
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
            menu->close();
        });
        // A same-file rule needs an existing path or OK is refused; a dialog still visible is
        // closed so the click below returns.
        whenModal([&](QWidget* dlg) {
            if (kind == ruletype::kSameFile) {
                control<CDropEdit>(dlg, 1105)->setText(qs(reference));
            }
            control<QPushButton>(dlg, 1)->click();
            if (dlg->isVisible()) dlg->close();
        });
        // Both steps are queued before this click because the popup and then the dialog run their
        // own loops inside it.
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("c1004")), Qt::LeftButton);

        QVERIFY(offered);
        // Exactly one rule of the chosen type is added, and its list row shows the kind name and
        // the rule's own description.
        QCOMPARE(doc.rules.size(), size_t(1));
        QCOMPARE(doc.rules[0]->typeId(), int32_t(kind));
        auto* list = view.findChild<CRuleListCtrl*>(QStringLiteral("c1003"));
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(CRuleListCtrl::kKindColumn), kindName);
        QCOMPARE(list->topLevelItem(0)->text(CRuleListCtrl::kDetailColumn),
                 QString::fromStdWString(doc.rules[0]->description()));
    }
};

QX_UI_TEST(DuplicateDialogsTest);

#include "duplicate_dialogs_test.moc"
