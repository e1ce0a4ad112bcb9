/*
 * Drives the main window through its actions and answers every box it raises. The menu bar is
 * compared with the kMenuBar table, the status bar panes with a menu's prompts, help is tried with
 * and without a manual and a launcher, and the prompt service is checked from the window and from
 * a worker thread. A ModalHandler is installed before each triggering call and runs while that
 * call still waits on the modal, so what it records in a BoxSeen can be checked as soon as the
 * call returns. ManualFile puts a placeholder manual in place and removes only what it made, and
 * UrlCatcher takes over a URL scheme so nothing is really opened. The cache test uses the
 * process-wide QXCacheServer on a temporary folder and closes it at the end.
 */
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/CAboutDlg.h"
#include "app/CMainFrame.h"
#include "digest/QXCacheServer.h"
#include "platform/SpecialFolders.h"
#include "support/TempDir.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"

using quenrix::CMainFrame;
using quenrix::QXAnswer;
using quenrix::QXButtons;
using quenrix::QXIcon;

// The three enums are registered so they can be columns of the data-driven promptBoxes test.
Q_DECLARE_METATYPE(QXIcon)
Q_DECLARE_METATYPE(QXButtons)
Q_DECLARE_METATYPE(QXAnswer)

using quenrix::test::ModalHandler;

namespace {

// A placeholder manual where the build puts the real one beside the executable (the
// tests' own folder here), removed again with the folder it made. made is false when a
// manual was there already.
struct ManualFile {
    QString path = QString::fromStdString(platform::executableFolder() + "/help/index.html");
    QString madeFolder;
    bool made = false;
    // An existing manual is left alone, and made stays false. Otherwise the folder is remembered
    // only if it did not exist, so the destructor removes no folder it did not create. made
    // records whether an empty file could be opened for writing.
    ManualFile() {
        if (QFileInfo::exists(path)) return;
        const QString folder = QFileInfo(path).absolutePath();
        if (!QFileInfo::exists(folder)) madeFolder = folder;
        QDir().mkpath(folder);
        QFile file(path);
        made = file.open(QIODevice::WriteOnly);
    }
    // Only the placeholder is removed, and rmdir deletes the folder only when it is empty.
    ~ManualFile() {
        if (!made) return;
        QFile::remove(path);
        if (!madeFolder.isEmpty()) QDir().rmdir(madeFolder);
    }
    // Copies are deleted so the cleanup runs once.
    ManualFile(const ManualFile&) = delete;
    ManualFile& operator=(const ManualFile&) = delete;
};

// Holds what a handler saw on a message box; shown stays false until a box has been recorded.
struct BoxSeen {
    bool shown = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
};

// Records the next message box and presses `press` (NoButton: Esc).
std::unique_ptr<ModalHandler> answerNextBox(BoxSeen& seen,
                                            QMessageBox::StandardButton press = QMessageBox::Ok) {
    // seen is captured by reference, so it must outlive the handler. Any other modal is closed
    // without being recorded. With NoButton, Esc lets the box pick its escape button; otherwise
    // the named button is clicked, and it must exist on the box. The handler lives as long as the
    // returned pointer.
    return std::make_unique<ModalHandler>([&seen, press](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            modal->close();
            return;
        }
        seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
        if (press == QMessageBox::NoButton) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else {
            box->button(press)->click();
        }
    });
}

// Commands are QActions named cmd followed by their number; findChild returns null for an unknown
// number.
QAction* command(CMainFrame& frame, int number) {
    return frame.findChild<QAction*>(QStringLiteral("cmd%1").arg(number));
}

// Catches what the program hands to the desktop to open, for one URL scheme.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // QDesktopServices::openUrl hands every URL of this scheme to the open slot, which must be a
    // slot because it is looked up by name. The destructor restores the default handling.
    explicit UrlCatcher(const QString& scheme) : m_scheme(scheme) {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }

private:
    QString m_scheme;
};

// Describes one expected menu entry. Command 0 marks a separator, whose other fields are ignored,
// and shortcut is in PortableText form, empty for none.
struct MenuItem {
    int command;  // 0: a separator
    const char* text;
    const char* shortcut;
    bool enabled;
};

struct MenuCase {
    const char* title;
    std::vector<MenuItem> items;
};

// The expected menu bar, menu by menu and item by item in display order; titles and texts are
// compared as UTF-8.
const MenuCase kMenuBar[] = {
    {"ファイル(&F)",
     {{57600, "新規", "Ctrl+N", true},
      {57601, "設定ファイルを開く...", "Ctrl+O", true},
      {57604, "設定ファイルを保存...", "Ctrl+S", true},
      {0, "", "", true},
      {32796, "エクスポート...", "", false},
      {32800, "インポート...", "", true},
      {0, "", "", true},
      {57616, "最近使ったファイル", "", false},
      {0, "", "", true},
      {57665, "アプリケーションの終了(&X)", "", true}}},
    {"編集(&E)", {{32783, "検索", "F5", true}, {32784, "再検索", "F6", true}}},
    {"表示(&V)", {{59393, "ステータス バー(&S)", "", true}, {32798, "ログ", "", true}}},
    {"ツール(&T)",
     {{32805, "キャッシュを小さくする", "", true},
      {32803, "キャッシュを初期化", "", true},
      {0, "", "", true},
      {32830, "元に戻す...", "", true},
      {0, "", "", true},
      {32772, "オプション...", "", true}}},
    {"ヘルプ(&H)",
     {{57666, "ヘルプ目次", "", true},
      {0, "", "", true},
      {57664, "バージョン情報 Quenrix(&A)...", "", true}}},
};

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithTitleAtTheFormsSize() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QCOMPARE(frame.windowTitle(), QStringLiteral("Quenrix"));
        QCOMPARE(frame.centralWidget(), frame.mainForm());
        // The window starts at the form's design size, or the screen's when that is smaller.
        const QSize screen = frame.screen()->availableGeometry().size();
        const QSize hint = frame.mainForm()->sizeHint();
        QVERIFY(hint.isValid());
        // When neither side is clamped by the screen, the form has exactly its design size. A side
        // that is not clamped is at least the design size, and neither side may exceed the
        // screen's available area.
        if (frame.width() < screen.width() && frame.height() < screen.height()) {
            QCOMPARE(frame.mainForm()->size(), hint);
        }
        if (frame.width() < screen.width()) QVERIFY(frame.mainForm()->width() >= hint.width());
        if (frame.height() < screen.height()) QVERIFY(frame.mainForm()->height() >= hint.height());
        QVERIFY(frame.width() <= screen.width());
        QVERIFY(frame.height() <= screen.height());
    }

    void menuBarHasEveryCommand() {
        CMainFrame frame;
        const QList<QAction*> menus = frame.menuBar()->actions();
        // Menus, items and separators are checked in order. Each item must match its table row in
        // object name, text, shortcut and enabled state, and where names the menu and item index
        // on failure.
        QCOMPARE(menus.size(), int(std::size(kMenuBar)));
        for (size_t m = 0; m < std::size(kMenuBar); ++m) {
            const MenuCase& expected = kMenuBar[m];
            QCOMPARE(menus[m]->text(), QString::fromUtf8(expected.title));
            const QList<QAction*> items = menus[m]->menu()->actions();
            QCOMPARE(items.size(), int(expected.items.size()));
            for (size_t i = 0; i < expected.items.size(); ++i) {
                const MenuItem& want = expected.items[i];
                const QAction* got = items[i];
                const QByteArray where =
                    QByteArray(expected.title) + " item " + QByteArray::number(qulonglong(i));
                if (want.command == 0) {
                    QVERIFY2(got->isSeparator(), where);
                    continue;
                }
                QVERIFY2(!got->isSeparator(), where);
                QCOMPARE(got->objectName(), QStringLiteral("cmd%1").arg(want.command));
                QCOMPARE(got->text(), QString::fromUtf8(want.text));
                QCOMPARE(got->shortcut().toString(QKeySequence::PortableText),
                         QString::fromUtf8(want.shortcut));
                QVERIFY2(got->isEnabled() == want.enabled, where);
            }
        }
        // The status bar command is checkable and starts checked, matching a bar that starts
        // shown.
        QVERIFY(command(frame, 59393)->isCheckable());
        QVERIFY(command(frame, 59393)->isChecked());
    }

    void statusBarPanes() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        QStatusBar* bar = frame.statusBar();
        QVERIFY(bar->isVisible());
        // Pane 0 shows レディ. Pane 1 is 350 pixels wide, sits right of pane 0, and mirrors the
        // form's status text, following each statusTextChanged signal.
        QCOMPARE(frame.readyPane()->text(), QStringLiteral("レディ"));
        QVERIFY(frame.readyPane()->isVisible());
        QCOMPARE(frame.resultPane()->width(), 350);
        QVERIFY(frame.readyPane()->x() < frame.resultPane()->x());
        QCOMPARE(frame.resultPane()->text(), frame.mainForm()->statusText());
        emit frame.mainForm()->statusTextChanged(QStringLiteral("12 件のファイル"));
        QCOMPARE(frame.resultPane()->text(), QStringLiteral("12 件のファイル"));

        // A menu item's prompt covers pane 0 while the item is highlighted, and "レディ"
        // returns when the menu closes; pane 1 stays. Every command has a prompt.
        for (QAction* action : frame.findChildren<QAction*>()) {
            // Every command, found by its cmd prefix, must have a status tip.
            if (action->objectName().startsWith(QStringLiteral("cmd"))) {
                QVERIFY2(!action->statusTip().isEmpty(), qPrintable(action->objectName()));
            }
        }
        QAction* newCommand = command(frame, 57600);
        // The first object the New action is attached to is the File menu.
        auto* fileMenu = qobject_cast<QMenu*>(newCommand->associatedObjects().constFirst());
        QVERIFY(fileMenu);
        // The menu is opened from the bar, as a user would. Highlighting New then shows its tip as
        // a temporary message.
        frame.menuBar()->setActiveAction(fileMenu->menuAction());  // opened from the bar
        QVERIFY(QTest::qWaitForWindowExposed(fileMenu));
        fileMenu->setActiveAction(newCommand);
        QTRY_COMPARE(bar->currentMessage(), QStringLiteral("新しい設定を作成します"));
        // QStatusBar hides its normal widgets while a temporary message shows and keeps its
        // permanent ones, which is what "pane 0 hidden, pane 1 visible" expects. Closing the menu
        // clears the message, and pane 0 returns.
        QVERIFY(!frame.readyPane()->isVisible());
        QVERIFY(frame.resultPane()->isVisible());
        fileMenu->close();
        QTRY_VERIFY(bar->currentMessage().isEmpty());
        QVERIFY(frame.readyPane()->isVisible());

        // Triggering the checkable command hides the status bar, and triggering it again shows it.
        command(frame, 59393)->trigger();
        QVERIFY(!bar->isVisible());
        command(frame, 59393)->trigger();
        QVERIFY(bar->isVisible());
    }

    void helpWithoutManualSaysSo() {
        const std::string manual = platform::executableFolder() + "/help/index.html";
        // Runs only where no manual sits beside the executable.
        if (QFileInfo::exists(QString::fromStdString(manual))) QSKIP("a manual is installed");
        CMainFrame frame;
        UrlCatcher files(QStringLiteral("file"));
        BoxSeen seen;
        // The box is answered with Ok. No file URL may reach the desktop, and the box must have
        // the title Quenrix, no icon and only an Ok button.
        auto answer = answerNextBox(seen);
        command(frame, 57666)->trigger();
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("ヘルプファイルが見つかりませんでした"));
        QCOMPARE(seen.title, QStringLiteral("Quenrix"));
        QCOMPARE(seen.icon, QMessageBox::NoIcon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QVERIFY(files.urls.isEmpty());
    }

    void helpOpensTheManual() {
        ManualFile manual;
        // Skips when a manual was already installed, so a real one is never removed.
        if (!manual.made) QSKIP("a manual is installed");
        CMainFrame frame;
        UrlCatcher files(QStringLiteral("file"));
        command(frame, 57666)->trigger();
        // Exactly one file URL, for the placeholder's path, is handed to the desktop.
        QCOMPARE(files.urls.size(), 1);
        QCOMPARE(files.urls[0], QUrl::fromLocalFile(manual.path));
    }

    // A desktop without a launcher (no xdg-open on the path, no browser named): the
    // manual is there, and the box says that it could not be opened.
    void helpWithoutLauncherSaysSo() {
        ManualFile manual;
        if (!manual.made) QSKIP("a manual is installed");
        quenrix::test::TempDir empty;
        // PATH and BROWSER are saved, then PATH is pointed at an empty folder and BROWSER is
        // unset, so no program can be found to open the manual.
        const QByteArray path = qgetenv("PATH");
        const QByteArray browser = qgetenv("BROWSER");
        qputenv("PATH", empty.path().c_str());
        qunsetenv("BROWSER");
        CMainFrame frame;
        BoxSeen seen;
        {
            // The handler ends with this block, once the box has been answered.
            auto answer = answerNextBox(seen);
            command(frame, 57666)->trigger();
        }
        // The environment is restored before any check, because a failing QVERIFY returns at once
        // and would leave PATH changed for later tests. A BROWSER that was empty or unset stays
        // unset.
        qputenv("PATH", path);
        if (!browser.isEmpty()) qputenv("BROWSER", browser);
        QVERIFY(seen.shown);
        QVERIFY2(seen.text.startsWith(QStringLiteral("ヘルプを開けませんでした。\n")),
                 qPrintable(seen.text));
        // The box starts with a fixed heading and then explains the cause. It must be titled Error
        // and carry the critical icon.
        QVERIFY(seen.text.contains(QStringLiteral("開くためのアプリケーション")));
        QCOMPARE(seen.title, QStringLiteral("Error"));
        QCOMPARE(seen.icon, QMessageBox::Critical);
    }

    // The help menu has no entry for a web page: the program has none.
    void helpMenuHasNoHomePage() {
        CMainFrame frame;
        QVERIFY(!frame.findChild<QAction*>(QStringLiteral("cmd32776")));
    }

    void aboutBox() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        bool shown = false;
        QString title, text;
        bool hasIcon = false;
        // The handler records whether the modal is a CAboutDlg, its title, the aboutText label and
        // whether aboutIcon holds a pixmap. It then clicks Ok or closes the dialog, and no modal
        // may remain afterwards.
        ModalHandler handler([&](QWidget* modal) {
            shown = qobject_cast<quenrix::CAboutDlg*>(modal) != nullptr;
            title = modal->windowTitle();
            if (auto* label = modal->findChild<QLabel*>(QStringLiteral("aboutText"))) {
                text = label->text();
            }
            if (auto* icon = modal->findChild<QLabel*>(QStringLiteral("aboutIcon"))) {
                hasIcon = !icon->pixmap().isNull();
            }
            auto* buttons = modal->findChild<QDialogButtonBox*>();
            if (buttons && buttons->button(QDialogButtonBox::Ok)) {
                buttons->button(QDialogButtonBox::Ok)->click();
            } else {
                modal->close();
            }
        });
        command(frame, 57664)->trigger();
        QVERIFY(shown);
        QCOMPARE(title, QStringLiteral("バージョン情報 Quenrix"));
        QCOMPARE(text, QStringLiteral("Quenrix Version 1.20.2"));
        QVERIFY(hasIcon);
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exitCommandClosesTheWindow() {
        CMainFrame frame;
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        command(frame, 57665)->trigger();
        // The exit command closes the window, leaving it hidden.
        QVERIFY(!frame.isVisible());
    }

    void promptBoxes_data() {
        // The inputs are the icon, buttons and caption. The expected values are the title, the
        // QMessageBox icon and buttons as ints, the button to press (NoButton meaning Esc) and the
        // answer returned.
        QTest::addColumn<QXIcon>("icon");
        QTest::addColumn<QXButtons>("buttons");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("shownIcon");
        QTest::addColumn<int>("shownButtons");
        QTest::addColumn<int>("press");
        QTest::addColumn<QXAnswer>("answer");

        // An empty caption falls back to the title Quenrix, and Error maps to the critical icon.
        QTest::newRow("error, empty caption")
            << QXIcon::Error << QXButtons::Ok << QString() << "Quenrix"
            << int(QMessageBox::Critical) << int(QMessageBox::Ok) << int(QMessageBox::Ok)
            << QXAnswer::Ok;
        // Esc on an Ok/Cancel box and on a Yes/No/Cancel box both answer Cancel. The other rows
        // press a button and expect its matching answer.
        QTest::newRow("warning, ok/cancel, Esc")
            << QXIcon::Warning << QXButtons::OkCancel << "注意"
            << "注意" << int(QMessageBox::Warning) << int(QMessageBox::Ok | QMessageBox::Cancel)
            << int(QMessageBox::NoButton) << QXAnswer::Cancel;
        QTest::newRow("information, ok/cancel, ok")
            << QXIcon::Information << QXButtons::OkCancel << "情報"
            << "情報" << int(QMessageBox::Information) << int(QMessageBox::Ok | QMessageBox::Cancel)
            << int(QMessageBox::Ok) << QXAnswer::Ok;
        QTest::newRow("question, yes/no, no")
            << QXIcon::Question << QXButtons::YesNo << "確認"
            << "確認" << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No)
            << int(QMessageBox::No) << QXAnswer::No;
        QTest::newRow("none, yes/no/cancel, yes")
            << QXIcon::None << QXButtons::YesNoCancel << "確認"
            << "確認" << int(QMessageBox::NoIcon)
            << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
            << int(QMessageBox::Yes) << QXAnswer::Yes;
        QTest::newRow("yes/no/cancel, Esc")
            << QXIcon::Question << QXButtons::YesNoCancel << "確認"
            << "確認" << int(QMessageBox::Question)
            << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)
            << int(QMessageBox::NoButton) << QXAnswer::Cancel;
    }

    void promptBoxes() {
        QFETCH(QXIcon, icon);
        QFETCH(QXButtons, buttons);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(int, shownIcon);
        QFETCH(int, shownButtons);
        QFETCH(int, press);
        QFETCH(QXAnswer, answer);

        CMainFrame frame;
        BoxSeen seen;
        // The handler is armed before messageBox, which returns only after the box has been
        // answered. press is cast back to the button it names.
        auto answerer = answerNextBox(seen, QMessageBox::StandardButton(press));
        const QXAnswer got =
            frame.prompt().messageBox(L"本文の行", caption.toStdWString(), icon, buttons);
        QVERIFY(seen.shown);
        QCOMPARE(seen.text, QStringLiteral("本文の行"));
        QCOMPARE(seen.title, title);
        QCOMPARE(int(seen.icon), shownIcon);
        QCOMPARE(int(seen.buttons), shownButtons);
        QCOMPARE(got, answer);
    }

    // The buttons speak Japanese; a question whose safe answer is いいえ has it as the
    // default, so Enter answers it.
    void promptButtonsAreJapanese() {
        CMainFrame frame;
        QStringList texts;
        QString defaultText;
        ModalHandler handler([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
                return;
            }
            // Button order can differ by platform, so the texts are sorted before comparing. Enter
            // presses the default button, which must be いいえ, so the answer is No.
            for (QAbstractButton* button : box->buttons()) texts << button->text();
            if (box->defaultButton()) defaultText = box->defaultButton()->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        const QXAnswer answer =
            frame.prompt().messageBox(L"本文", L"確認", QXIcon::Warning, QXButtons::YesNoDefaultNo);
        QCOMPARE(answer, QXAnswer::No);
        texts.sort();
        QCOMPARE(texts, QStringList({QStringLiteral("いいえ"), QStringLiteral("はい")}));
        QCOMPARE(defaultText, QStringLiteral("いいえ"));
    }

    // A worker's question is shown on the user-interface thread and the worker waits for
    // the answer.
    void promptFromWorkerThread() {
        CMainFrame frame;
        BoxSeen seen;
        bool onUiThread = false;
        ModalHandler handler([&](QWidget* modal) {
            // Records whether the handler runs on the application's main thread, checking both the
            // modal's thread and the current one.
            onUiThread = modal->thread() == QThread::currentThread() &&
                         QThread::currentThread() == QCoreApplication::instance()->thread();
            auto* box = qobject_cast<QMessageBox*>(modal);
            // The comma form closes any other modal and returns from the void lambda in one
            // statement.
            if (!box) return modal->close(), void();
            seen = {true, box->windowTitle(), box->text(), box->icon(), box->standardButtons()};
            box->button(QMessageBox::No)->click();
        });
        // done is atomic because the main thread polls it while the worker runs. answer is written
        // by the worker and read only after join, which makes the write visible.
        std::atomic<bool> done{false};
        QXAnswer answer = QXAnswer::Ok;
        std::thread worker([&] {
            answer =
                frame.prompt().messageBox(L"続けますか", L"", QXIcon::Question, QXButtons::YesNo);
            done = true;
        });
        // qWaitFor keeps the event loop running for up to 10 seconds, so the box can appear on
        // this thread. On timeout any open modal is closed so that join does not hang.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        if (!finished) {
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
        }
        worker.join();
        QVERIFY(finished);
        QVERIFY(seen.shown);
        QVERIFY(onUiThread);
        QCOMPARE(seen.text, QStringLiteral("続けますか"));
        QCOMPARE(seen.title, QStringLiteral("Quenrix"));
        QCOMPARE(answer, QXAnswer::No);
    }

    // キャッシュを初期化 asks first; No keeps the store, Yes empties it and says so.
    void cacheClearAsksAndReports() {
        quenrix::test::TempDir dir;
        quenrix::QXCacheServer& cache = quenrix::QXCacheServer::instance();
        // The process-wide cache is opened on a temporary folder with one entry, and closed at the
        // end so later tests find it shut.
        QVERIFY(cache.open(dir.path()));
        cache.store("/x", "crc32", "abc", "stamp");
        CMainFrame frame;
        // The question is answered No first, then Yes. The first handler records the question and
        // arms answerNextBox for the notice before clicking, since the notice can only come after
        // the question closes. next lives in the loop body so that handler outlives this lambda.
        for (auto press : {QMessageBox::No, QMessageBox::Yes}) {
            BoxSeen question, notice;
            std::unique_ptr<ModalHandler> next;
            ModalHandler first([&](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                QVERIFY(box);
                question = {true, box->windowTitle(), box->text(), box->icon(),
                            box->standardButtons()};
                next = answerNextBox(notice);
                box->button(press)->click();
            });
            command(frame, 32803)->trigger();
            QCOMPARE(question.text, QStringLiteral("キャッシュを初期化します。よろしいですか？"));
            QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
            // On No, no notice is shown and the entry is still found. On Yes, QTRY_VERIFY
            // processes events until the notice has been seen, and the entry must be gone.
            if (press == QMessageBox::No) {
                QVERIFY(!notice.shown);
                QVERIFY(cache.lookup("/x", "crc32").found);
            } else {
                QTRY_VERIFY(notice.shown);
                QCOMPARE(notice.text, QStringLiteral("キャッシュを初期化しました。"));
                QVERIFY(!cache.lookup("/x", "crc32").found);
            }
        }
        cache.close();
    }
};
QX_UI_TEST(MainWindowTest);

#include "main_window_test.moc"
