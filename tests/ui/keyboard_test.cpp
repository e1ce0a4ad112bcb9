// The keyboard: Space ticks the selected rows of the result list, Ctrl+A selects them
// all, and Return presses a dialog's default button wherever the focus is.
#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <functional>
#include <memory>

#include "app/CMakeConfigDlg.h"
#include "app/COptionSheet.h"
#include "core/QXFileInfo.h"
#include "doc/QXAppSettings.h"
#include "support/TempDir.h"
#include "ui/FormFixture.h"
#include "ui/UiTest.h"
#include "view/ui/CDupExtSelectDlg.h"
#include "view/ui/CExportCsvSettingDlg.h"
#include "view/ui/CInputPresetNameDlg.h"
#include "view/ui/QXEditColumnDlg.h"
#include "view/ui/QXFileListCtrl.h"
#include "view/ui/QXIgnoreTargetDlg.h"
#include "view/ui/QXResultListModel.h"

using namespace quenrix;

namespace {

// Reads the tick from the model's record flag, not from any check state the view paints, so each
// assertion sees the value the Space handler changed.
bool ticked(const QXResultListModel& model, int row) {
    return model.record(row)->hasFlag(QXFileInfo::kCheck);
}

}  // namespace

class KeyboardTest : public QObject {
    Q_OBJECT
private slots:
    void spaceTicksTheSelectedRowsAndCtrlASelectsAll() {
        test::TempDir dir;
        QXFileList records;
        // Four files give rows 0 to 3, which the loops and expected vectors below rely on.
        for (int i = 0; i < 4; ++i) {
            records.push_back(QXFileInfo::fromPath(dir.createFile("f" + std::to_string(i), "x")));
        }
        test::FormFixture form;
        form.view.resize(900, 700);
        form.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.view));
        form.view.showResults(records, false, false);
        QXFileListCtrl& list = *form.view.resultList();
        QXResultListModel& model = *form.view.resultModel();
        QCOMPARE(model.rowCount(), 4);
        // The list takes the focus before any key is sent, as it would when the user works in it.
        list.setFocus();
        // toggleCheck flips a tick, so only rows that came in ticked are toggled; afterwards every
        // row starts unticked.
        for (int row = 0; row < 4; ++row) {
            if (ticked(model, row)) model.toggleCheck(row);
        }
        // Row 2 is now ticked and row 0 is not, so the selection {0, 2} below mixes both states.
        model.toggleCheck(2);  // a mixed selection: the current row decides

        QItemSelectionModel& selection = *list.selectionModel();
        selection.clearSelection();
        // NoUpdate makes row 0 current without selecting it; the selection comes only from the
        // loop that follows.
        selection.setCurrentIndex(model.index(0, 0), QItemSelectionModel::NoUpdate);
        for (int row : {0, 2}) {
            selection.select(model.index(row, 0),
                             QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        // The current row 0 is unticked, so Space ticks every selected row: 0 and 2 become ticked,
        // and the unselected rows 1 and 3 stay unticked.
        QTest::keyClick(&list, Qt::Key_Space);
        QVERIFY(ticked(model, 0));
        QVERIFY(!ticked(model, 1));
        QVERIFY(ticked(model, 2));
        QVERIFY(!ticked(model, 3));
        QCOMPARE(model.tickedCount(), size_t(2));
        // Now the current row 0 is ticked, so the same Space unticks both selected rows, including
        // row 2, which was ticked from the start.
        QTest::keyClick(&list, Qt::Key_Space);
        for (int row = 0; row < 4; ++row) QVERIFY(!ticked(model, row));
        // Space selects nothing by itself.
        QCOMPARE(list.selectedRows(), (std::vector<size_t>{0, 2}));

        // Ctrl+A widens the selection to all four rows while the ticks stay as they are.
        QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(list.selectedRows(), (std::vector<size_t>{0, 1, 2, 3}));
        // All rows are unticked and row 0 is still current, so Space ticks all four, giving a
        // count of 4.
        QTest::keyClick(&list, Qt::Key_Space);
        QCOMPARE(model.tickedCount(), size_t(4));
    }

    // Return in a dialog presses its default button, the one that accepts, also when the
    // focus is in a list or an edit.
    void returnPressesTheDefaultButton() {
        // The general settings are copied before the cases run, because the options sheet edits
        // them; the copy is written back after the loop.
        const QXGeneralSettings settings = QXAppSettings::instance().general();
        const struct {
            const char* name;
            std::function<QDialog*()> make;
        } cases[] = {
            {"column editor",
             [] {
                 return new QXEditColumnDlg({0, 1, 2});
             }},
            {"ignore list", [] { return new QXIgnoreTargetDlg({L"*/tmp"}); }},
            {"CSV export", [] { return new CExportCsvSettingDlg(); }},
            {"target choice",
             [] {
                 // A current row is set first, because the target chooser refuses OK while no row
                 // is chosen.
                 auto* dlg = new CDupExtSelectDlg({"/a", "/b"});
                 dlg->targetList()->setCurrentRow(1);
                 return dlg;
             }},
            {"options", [&settings] { return new COptionSheet(settings); }},
            {"settings folder",
             [] {
                 return new CMakeConfigDlg(QXAppSettings::Places{"/opt/q", "user", "/tmp/c"});
             }},
        };
        for (const auto& c : cases) {
            // Each dialog is owned for one iteration only, so it is deleted before the next case
            // opens.
            std::unique_ptr<QDialog> dlg(c.make());
            dlg->show();
            QVERIFY2(QTest::qWaitForWindowExposed(dlg.get()), c.name);
            QWidget* focus = QApplication::focusWidget();
            // If the focus is outside the new dialog, or nowhere, Return goes to the dialog
            // itself.
            if (!focus || focus->window() != dlg.get()) focus = dlg.get();
            QTest::keyClick(focus, Qt::Key_Return);
            QVERIFY2(!dlg->isVisible(), c.name);
            // Checking for Accepted, and not only that the dialog is hidden, shows that Return
            // pressed the accepting button rather than closing the dialog another way.
            QVERIFY2(dlg->result() == QDialog::Accepted, c.name);
        }
        QXAppSettings::instance().general() = settings;
    }
};
QX_UI_TEST(KeyboardTest);

#include "keyboard_test.moc"
