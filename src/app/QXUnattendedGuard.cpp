/*
 * Watches the Show events of application windows. Each dialog other than the four progress dialog
 * classes is logged, counted in a process-wide counter and rejected once the event loop runs
 * again. A message box is logged with its text and title, any other dialog by class name and
 * title.
 */
#include "app/QXUnattendedGuard.h"

#include <QDialog>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <string>

#include "core/QXLog.h"
#include "core/QXLogPrompt.h"
#include "core/ui/CRunningDlg.h"
#include "folder/ui/CSearchEmptyFolderProgressDlg.h"
#include "folder/ui/CSearchEmptyFolderRemoveDlg.h"
#include "tool/ui/CFileDeleteDlg.h"

namespace quenrix {

namespace {

std::atomic<int> g_closedDialogs{0};

// Each code point becomes one wchar_t, which holds it where wchar_t is 32 bits, as on Linux.
std::wstring wide(const QString& text) {
    const std::u32string units = text.toStdU32String();
    return std::wstring(units.begin(), units.end());
}

}  // namespace

int QXUnattendedGuard::closedDialogs() {
    return g_closedDialogs.load();
}

void QXUnattendedGuard::resetClosedDialogs() {
    g_closedDialogs.store(0);
}

bool QXUnattendedGuard::eventFilter(QObject* watched, QEvent* event) {
    // isWindow skips dialogs embedded in another widget.
    if (event->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow()) return false;
    // The progress dialogs close themselves once their worker has ended.
    if (qobject_cast<CRunningDlg*>(dialog) || qobject_cast<CFileDeleteDlg*>(dialog) ||
        qobject_cast<CSearchEmptyFolderProgressDlg*>(dialog) ||
        qobject_cast<CSearchEmptyFolderRemoveDlg*>(dialog)) {
        return false;
    }
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        QXLogPrompt::logBox(wide(box->text()), wide(box->windowTitle()));
    } else {
        const std::wstring name = wide(QString::fromLatin1(dialog->metaObject()->className()));
        QXLog::Write(L"AutoRun : ダイアログを閉じました: %s [%s]", name.c_str(),
                     wide(dialog->windowTitle()).c_str());
    }
    g_closedDialogs.fetch_add(1);
    // Closed once its own event loop runs, as a click on its close box would.
    QPointer<QDialog> guarded(dialog);
    // With the dialog as the timer's context, the call is dropped if the dialog is destroyed
    // first; the QPointer check covers the same case.
    QTimer::singleShot(0, dialog, [guarded] {
        if (guarded) guarded->reject();
    });
    // False in every case, so the show goes ahead and the posted reject closes the dialog
    // afterwards.
    return false;
}

}  // namespace quenrix
