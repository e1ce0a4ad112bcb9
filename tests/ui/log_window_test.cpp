/*
 * Drives the log window opened from the main frame's menu command. Tests check that it opens only
 * once and has its menus and list, that lines from any thread appear in order, and that it scrolls
 * to the end. They also check that closing it, by its close box or by its menu item, deletes only
 * that window. Windows are found among the top-level widgets by title. init and cleanup empty the
 * log queue, and cleanup deletes leftover windows, so each test starts with no queued lines and no
 * log window.
 */
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QtTest>

#include <thread>

#include "app/CLogFrm.h"
#include "app/CMainFrame.h"
#include "core/QXLog.h"
#include "ui/UiTest.h"

using quenrix::CLogFrm;
using quenrix::CMainFrame;
using quenrix::QXLog;

namespace {

// Searches by title among all top-level widgets, so the tests can count log windows and confirm
// that they are gone.
QList<QWidget*> logWindows() {
    QList<QWidget*> found;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->windowTitle() == QStringLiteral("Quenrix - Log")) found.push_back(window);
    }
    return found;
}

QAction* openLogCommand(CMainFrame& frame) {
    // The command is looked up by its object name in the frame; every test relies on it existing.
    return frame.findChild<QAction*>(QStringLiteral("cmd32798"));
}

// Opens the log window from the frame's menu and returns it.
CLogFrm* openLog(CMainFrame& frame) {
    openLogCommand(frame)->trigger();
    const QList<QWidget*> windows = logWindows();
    // Returns null when no log window, or more than one, exists after the trigger.
    return windows.size() == 1 ? qobject_cast<CLogFrm*>(windows[0]) : nullptr;
}

}  // namespace

class LogWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QXLog::clearQueue(); }
    void cleanup() {
        // Windows a test left open are deleted here, because only closed windows delete
        // themselves.
        qDeleteAll(logWindows());
        QXLog::clearQueue();
    }

    void opensOnceWithItsMenus() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QVERIFY(logWindows().isEmpty());

        CLogFrm* log = openLog(frame);
        QVERIFY(log);
        QVERIFY(QTest::qWaitForWindowExposed(log));
        // A second trigger must reuse the open window; the count and pointer checks below prove no
        // second window was made.
        openLogCommand(frame)->trigger();
        QCOMPARE(logWindows().size(), 1);
        QCOMPARE(logWindows()[0], log);

        QVERIFY(log->isWindow());
        QVERIFY(log->testAttribute(Qt::WA_DeleteOnClose));
        const QList<QAction*> menus = log->menuBar()->actions();
        QCOMPARE(menus.size(), 2);
        QCOMPARE(menus[0]->text(), QStringLiteral("ファイル"));
        QCOMPARE(menus[0]->menu()->actions().size(), 1);
        QCOMPARE(menus[0]->menu()->actions()[0]->text(), QStringLiteral("閉じる"));
        QCOMPARE(menus[1]->text(), QStringLiteral("編集"));
        QVERIFY(menus[1]->menu()->actions().isEmpty());

        auto* list = log->findChild<QListWidget*>(QStringLiteral("logList"));
        QVERIFY(list);
        QCOMPARE(log->centralWidget(), list);
        QVERIFY(list->font().fixedPitch());
        QCOMPARE(list->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        QCOMPARE(list->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    }

    void showsLogLinesInOrderAndScrollsToTheEnd() {
        CMainFrame frame;
        // Written before any window exists; the window's first row must still show it.
        QXLog::Write(L"before the window %d", 1);
        CLogFrm* log = openLog(frame);
        QVERIFY(log);
        auto* list = log->findChild<QListWidget*>(QStringLiteral("logList"));
        QVERIFY(list);
        QVERIFY(QTest::qWaitForWindowExposed(log));

        QXLog::Write(L"ログ行 %s", L"二");
        // A name with a line break and a byte that is not UTF-8 is one escaped row.
        QXLog::Write(L"%s を削除しました", L"/tmp/a\r\nb\xDCFF");
        // The writes come from another thread; after the join, the total is 1 + 2 + 200 = 203
        // rows.
        std::thread worker([] {
            for (int i = 0; i < 200; ++i) QXLog::Write(L"worker %d", i);
        });
        worker.join();
        // Rows may appear after the writes return, so the count is polled for up to 1500 ms.
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 203, 1500);
        // Only the row's end after "> " is compared, because each row carries a prefix before the
        // message.
        QVERIFY(list->item(0)->text().endsWith(QStringLiteral("> before the window 1")));
        QVERIFY(list->item(1)->text().endsWith(QStringLiteral("> ログ行 二")));
        QVERIFY(
            list->item(2)->text().endsWith(QStringLiteral("> /tmp/a\\r\\nb\\xff を削除しました")));
        QVERIFY(list->item(3)->text().endsWith(QStringLiteral("> worker 0")));
        QVERIFY(list->item(202)->text().endsWith(QStringLiteral("> worker 199")));
        // A positive maximum makes the list scrollable, so value equal to maximum really means it
        // scrolled to the last row.
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QCOMPARE(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    }

    void closeBoxClosesOnlyTheLogWindow() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        // QPointer turns null once WA_DeleteOnClose deletes the window, which Qt does later
        // through deleteLater; QTRY_VERIFY therefore polls for it.
        QPointer<CLogFrm> log = openLog(frame);
        QVERIFY(log);
        QVERIFY(QTest::qWaitForWindowExposed(log));
        QVERIFY(log->close());
        QTRY_VERIFY(log.isNull());
        QVERIFY(frame.isVisible());
        QVERIFY(logWindows().isEmpty());

        // A closed window keeps nothing; a new one opens.
        QXLog::Write(L"after reopening");
        QPointer<CLogFrm> again = openLog(frame);
        QVERIFY(again);
        auto* list = again->findChild<QListWidget*>(QStringLiteral("logList"));
        QTRY_COMPARE_WITH_TIMEOUT(list->count(), 1, 1500);
        QVERIFY(list->item(0)->text().endsWith(QStringLiteral("> after reopening")));
    }

    // ファイル → 閉じる closes the log window, as its close box does; the program goes on
    // without a question.
    void fileCloseClosesOnlyTheLogWindow() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QPointer<CLogFrm> log = openLog(frame);
        QVERIFY(log);
        QVERIFY(QTest::qWaitForWindowExposed(log));
        // The first item of the first menu is the close item, as opensOnceWithItsMenus checks.
        log->menuBar()->actions()[0]->menu()->actions()[0]->trigger();
        QTRY_VERIFY(log.isNull());
        QVERIFY(frame.isVisible());
        // No modal widget is active, so closing asked no question.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(logWindows().isEmpty());
    }
};
QX_UI_TEST(LogWindowTest);

#include "log_window_test.moc"
