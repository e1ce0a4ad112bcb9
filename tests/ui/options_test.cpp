/*
 * Drives the option dialogs through their widgets: the first-run dialog's choice buttons and
 * read-only folder field, the option sheet applying and saving at once on OK, Escape leaving
 * settings and disk alone, and the colour page's notice when nothing is selected. Each test
 * installs a ModalHandler before the call that opens a modal, and the handler answers that modal.
 * Tests that change the process-wide settings hold a SettingsScope, so the singleton is restored
 * whatever order the tests run in. Controls are found by object names built from numeric ids.
 */
#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QtTest>

#include <functional>
#include <memory>
#include <string>

#include "app/CMainFrame.h"
#include "app/CMakeConfigDlg.h"
#include "app/COptionColorPage.h"
#include "app/COptionSheet.h"
#include "core/QXLog.h"
#include "doc/QXAppSettings.h"
#include "doc/QXIniFile.h"
#include "rule/ui/CRuleListCtrl.h"
#include "support/TempDir.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"
#include "view/ui/QXThumbnails.h"

using quenrix::CMainFrame;
using quenrix::CMakeConfigDlg;
using quenrix::COptionSheet;
using quenrix::QXAppSettings;
using quenrix::QXIniFile;
using quenrix::test::readFile;
using quenrix::test::TempDir;

using quenrix::test::ModalHandler;

namespace {

// Finds the child named "c" plus the id, e.g. 1040 gives "c1040"; yields null when no child of
// that name has type W.
template <class W>
W* control(QWidget* parent, int id) {
    return parent->findChild<W*>(QStringLiteral("c%1").arg(id));
}

// Keeps the process-wide settings of the other window tests as they were.
class SettingsScope {
public:
    // Copies the whole settings singleton so that every field the test changes can be put back.
    SettingsScope() : m_saved(QXAppSettings::instance()) {}
    ~SettingsScope() {
        QXAppSettings::instance() = m_saved;
        // The OK test leaves logging off through the sheet; turning the log back on here keeps it
        // on for the tests that follow.
        quenrix::QXLog::setEnabled(true);
    }

private:
    QXAppSettings m_saved;
};

// Double-clicks a row of the colour list as the user does.
void doubleClickRow(QListWidget* list, int row) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    // The single click before the double click gives the list the same press and release sequence
    // a real double click produces.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
}

}  // namespace

class OptionsTest : public QObject {
    Q_OBJECT
private slots:
    void firstRunDialogShowsTheFolderOfTheTickedChoice() {
        TempDir dir;
        // The expected folders below are built from these three places, e.g. kExeFolderLogon joins
        // the exe folder and the logon name into "exe/alice/".
        const QXAppSettings::Places places{dir / "exe", "alice", dir / "config"};
        CMakeConfigDlg dialog(places);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("初期設定 - Quenrix"));
        auto* folder = control<QLineEdit>(&dialog, 1040);
        QVERIFY(folder && folder->isReadOnly());
        QCOMPARE(dialog.choice(), int32_t(QXAppSettings::kUserConfig));
        QCOMPARE(folder->text(), QString::fromStdString(dir / "config/Talvor/Quenrix/"));

        static const struct {
            int id;
            int32_t choice;
            const char* folder;
        } cases[] = {
            {1039, QXAppSettings::kExeFolder, "exe/"},
            {1038, QXAppSettings::kExeFolderLogon, "exe/alice/"},
            {1037, QXAppSettings::kUserConfig, "config/Talvor/Quenrix/"},
        };
        // Each click must both change the choice and refresh the folder field, so both are checked
        // after every case.
        for (const auto& c : cases) {
            QTest::mouseClick(control<QRadioButton>(&dialog, c.id), Qt::LeftButton);
            QCOMPARE(dialog.choice(), c.choice);
            QCOMPARE(folder->text(), QString::fromStdString(dir / c.folder));
        }

        // Closed without OK: the preselected choice.
        ModalHandler closer([](QWidget* modal) { modal->close(); });
        // The handler closes the dialog without OK, so ask must fall back to the choice the dialog
        // starts with.
        QCOMPARE(CMakeConfigDlg::ask(places), int32_t(QXAppSettings::kUserConfig));
    }

    void okAppliesAndSavesAtOnce() {
        SettingsScope scope;
        TempDir dir;
        QXAppSettings& settings = QXAppSettings::instance();
        settings.resetToDefaults();
        settings.setSettingsFolder(dir.path());
        // The starting values are set so that every box ticked or cleared in the sheet shows up as
        // a change after OK.
        settings.enableZoomIn = 1;
        settings.showGrid = 0;
        settings.showThumbnail = 1;
        settings.folderHistory = {"/stored"};

        CMainFrame frame;
        QVERIFY(!frame.resultPane()->text().contains(QStringLiteral("総ｻｲｽﾞ")));
        QCOMPARE(frame.mainForm()->thumbnails()->rowHeight(), 60);  // slider 10, size 120
        QCOMPARE(frame.folderHistory().entries(), std::vector<std::string>{"/stored"});
        // Entered after the frame loads "/stored", so the saved list is expected to hold
        // "/searched" as Dir1 and "/stored" as Dir2.
        frame.folderHistory().enter("/searched");
        auto* options = frame.findChild<QAction*>(QStringLiteral("cmd32772"));
        QVERIFY(options && options->isEnabled());

        bool handled = false;
        ModalHandler edit([&](QWidget* modal) {
            auto* sheet = qobject_cast<COptionSheet*>(modal);
            // Any other modal is closed so that the test cannot hang on it.
            if (!sheet) {
                modal->close();
                return;
            }
            handled = true;
            QCOMPARE(sheet->windowTitle(), QStringLiteral("オプション"));
            QCOMPARE(sheet->tabs()->tabText(0), QStringLiteral("一般"));
            QCOMPARE(sheet->tabs()->tabText(1), QStringLiteral("配色"));
            auto* noZoomIn = control<QCheckBox>(sheet, 1132);
            QVERIFY(!noZoomIn->isChecked());
            noZoomIn->setChecked(true);
            control<QCheckBox>(sheet, 1075)->setChecked(false);
            control<QCheckBox>(sheet, 1036)->setChecked(true);
            control<QCheckBox>(sheet, 1074)->setChecked(true);
            auto* dispSize = control<QLineEdit>(sheet, 1130);
            dispSize->clear();
            // The earlier row height of 60 came from a size of 120, so a size of 240 is expected
            // to give rows of 120 after OK.
            QTest::keyClicks(dispSize, QStringLiteral("240"));
            auto* relativeLinks = control<QCheckBox>(sheet, 1201);
            QVERIFY(relativeLinks->isChecked());
            relativeLinks->setChecked(false);
            auto* width = control<QLineEdit>(sheet, 1131);
            width->clear();
            // The keys 7, x and 7 leave "77" in the field, which is the thumbnailSize expected
            // after OK.
            QTest::keyClicks(width, QStringLiteral("7x7"));  // digits only
            sheet->tabs()->setCurrentIndex(1);
            // Stands in for the colour dialog: no modal opens, and the chosen colour is always
            // 0x00336699.
            sheet->colorPage()->setColorChooser([](QWidget*, uint32_t& color) {
                color = 0x00336699;
                return true;
            });
            doubleClickRow(control<QListWidget>(sheet, 1033), 1);  // 背景
            sheet->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        options->trigger();
        QVERIFY(handled);

        QCOMPARE(settings.enableZoomIn, 0);
        QCOMPARE(settings.logging, 0);
        QCOMPARE(settings.thumbnailSize, 77);
        // The value stays as stored; the palette check further down reads its low byte as red.
        QCOMPARE(settings.colorBack, 0x00336699u);
        QVERIFY(!quenrix::QXLog::enabled());
        // OK writes the file at once into the settings folder set above, so it can be read back
        // here.
        const QXIniFile ini(readFile(dir / "Quenrix.ini"));
        QCOMPARE(ini.getInt("General", "EnableZoomIn", -1), 0);
        QCOMPARE(ini.getInt("General", "Logging", -1), 0);
        QCOMPARE(ini.getInt("General", "ShowGrid", -1), 1);
        QCOMPARE(ini.getInt("General", "ThumbnailSize", -1), 77);
        QCOMPARE(ini.getInt("General", "RelativeSymlinks", -1), 0);
        QCOMPARE(ini.getInt("General", "ColorBack", -1), 0x00336699);
        QCOMPARE(ini.getString("Target MRU list", "Dir1"), std::string("/searched"));
        QCOMPARE(ini.getString("Target MRU list", "Dir2"), std::string("/stored"));

        auto* list = control<QTableView>(frame.mainForm(), 1005);
        QVERIFY(list->showGrid());
        // 0x00336699 becomes red 0x99, green 0x66 and blue 0x33.
        QCOMPARE(list->palette().color(QPalette::Base), QColor(0x99, 0x66, 0x33));
        // At once: the rule list's grid, the status line's total and the thumbnail rows.
        QVERIFY(control<quenrix::CRuleListCtrl>(frame.mainForm(), 1003)->showGrid());
        QVERIFY2(frame.resultPane()->text().contains(QStringLiteral("総ｻｲｽﾞ: 0")),
                 qPrintable(frame.resultPane()->text()));
        QCOMPARE(frame.mainForm()->thumbnails()->rowHeight(), 120);
        QCOMPARE(list->verticalHeader()->defaultSectionSize(), 120);
    }

    void cancelChangesNothing() {
        SettingsScope scope;
        TempDir dir;
        QXAppSettings& settings = QXAppSettings::instance();
        settings.resetToDefaults();
        settings.setSettingsFolder(dir.path());
        // The snapshot lets the whole general block be compared after Escape, not just the two
        // fields the handler edits.
        const quenrix::QXGeneralSettings before = settings.general();

        CMainFrame frame;
        ModalHandler cancel([](QWidget* modal) {
            control<QCheckBox>(modal, 1036)->setChecked(false);
            control<QLineEdit>(modal, 1031)->setText(QStringLiteral("/elsewhere"));
            // Escape rejects the sheet, so the ticked box and the changed path must both be
            // dropped.
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        frame.findChild<QAction*>(QStringLiteral("cmd32772"))->trigger();
        QVERIFY(settings.general() == before);
        // No file in the folder shows that cancelling saved nothing.
        QVERIFY(!quenrix::test::pathExists(dir / "Quenrix.ini"));
    }

    void colorPageAsksForAnItem() {
        quenrix::QXGeneralSettings settings;
        // The sheet works on the settings it is given, so no main window is needed to test the
        // colour page.
        COptionSheet sheet(settings);
        auto* list = control<QListWidget>(&sheet, 1033);
        QCOMPARE(list->count(), 4);
        QCOMPARE(list->currentRow(), 0);
        // With no row selected, changeSelectedColor has no item to change and shows the notice
        // instead of a colour chooser.
        list->clearSelection();
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ModalHandler answer([&](QWidget* modal) {
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                caption = box->windowTitle();
                text = box->text();
                icon = box->icon();
            }
            modal->close();
        });
        sheet.colorPage()->changeSelectedColor();
        QCOMPARE(caption, QStringLiteral("INFORMATION"));
        QCOMPARE(text, QStringLiteral("リストから変更したい項目を選んでください。"));
        QCOMPARE(icon, QMessageBox::Information);
        // The notice must not change any setting held by the sheet.
        QVERIFY(sheet.settings() == settings);
    }
};

QX_UI_TEST(OptionsTest);

#include "options_test.moc"
