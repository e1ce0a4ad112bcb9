// Opening a file of the result list on a desktop without a launcher (no xdg-open on the
// path, no browser named): the user is told in a box instead of nothing happening.
#include <QtTest>

#include "core/QXFileInfo.h"
#include "support/TempDir.h"
#include "ui/FormFixture.h"
#include "ui/UiTest.h"
#include "view/ui/QXFileListCtrl.h"
#include "view/ui/QXResultListModel.h"

using namespace quenrix;

class LauncherTest : public QObject {
    Q_OBJECT
private slots:
    void openingAFileWithoutALauncherSaysSo() {
        test::TempDir dir;
        // The file gets a non-ASCII name, so the message check below shows that the name is passed
        // into the text intact.
        const std::string path = dir.createFile("写真.jpg", "x");
        test::FormFixture form;
        form.view.resize(900, 700);
        form.view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form.view));
        form.view.showResults({QXFileInfo::fromPath(path)}, false, false);
        QXFileListCtrl& list = *form.view.resultList();

        test::TempDir empty;
        const QByteArray searchPath = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        // PATH is pointed at an empty folder so no launcher program can be found, and BROWSER is
        // unset so no browser is named.
        qputenv("PATH", empty.path().c_str());
        qunsetenv("BROWSER");
        const QRect area = list.checkArea(0);
        const QRect cell = list.visualRect(form.view.resultModel()->index(0, 0));
        // The click lands 10 pixels right of row 0's check area, at the cell's vertical centre, so
        // it opens the file rather than toggling its tick.
        QTest::mouseDClick(list.viewport(), Qt::LeftButton, {},
                           QPoint(area.right() + 10, cell.center().y()));
        // The environment is restored right after the click and before any assertion, so a failing
        // check does not leave PATH changed; a BROWSER that was empty stays unset.
        qputenv("PATH", searchPath);
        if (!browser.isEmpty()) qputenv("BROWSER", browser);

        // The fixture's prompt records boxes instead of showing them, so exactly one box proves
        // the failure was reported once.
        QCOMPARE(form.prompt.boxes.size(), size_t(1));
        const auto& box = form.prompt.boxes.front();
        QVERIFY(box.text.starts_with(L"ファイルを開けませんでした。\n"));
        QVERIFY(box.text.find(L"写真.jpg") != std::wstring::npos);
        QVERIFY(box.text.find(L"開くためのアプリケーション") != std::wstring::npos);
        QVERIFY(box.caption == L"Error");
        QVERIFY(box.icon == QXIcon::Error);
    }
};
QX_UI_TEST(LauncherTest);

#include "launcher_test.moc"
