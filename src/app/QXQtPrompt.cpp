/*
 * Shows prompts as QMessageBox dialogs owned by m_owner. messageBox decides where each box goes:
 * to QXLogPrompt when the process-wide log-only flag is set, straight to show() on this object's
 * thread, or queued to that thread from any other. show() maps the portable icon and button enums
 * onto Qt's values, puts the program's own texts on the buttons, and maps the button clicked back
 * to a QXAnswer.
 */
#include "app/QXQtPrompt.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QThread>

#include <atomic>

#include "core/QXLogPrompt.h"
#include "core/ui/QtText.h"

namespace quenrix {

namespace {

// Atomic because messageBox reads it from any thread, while setLogOnly writes it on the
// user-interface thread.
std::atomic<bool> g_logOnly{false};

QMessageBox::Icon boxIcon(QXIcon icon) {
    switch (icon) {
        case QXIcon::Error:
            return QMessageBox::Critical;
        case QXIcon::Warning:
            return QMessageBox::Warning;
        case QXIcon::Information:
            return QMessageBox::Information;
        case QXIcon::Question:
            return QMessageBox::Question;
        case QXIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

// The buttons, the one that is the default (the first, as a Windows box has it), and the
// answer when the box is closed without a button (Esc or the close box).
struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    QXAnswer dismissed;
};

// Gives the Ok set for QXButtons::Ok and for any value not listed. For example, YesNoDefaultNo
// shows Yes and No, makes No the default, and answers No when dismissed.
ButtonSet buttonSet(QXButtons buttons) {
    switch (buttons) {
        case QXButtons::Ok:
            break;
        case QXButtons::OkCancel:
            return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QXAnswer::Cancel};
        case QXButtons::YesNo:
            return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QXAnswer::No};
        case QXButtons::YesNoCancel:
            return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
                    QXAnswer::Cancel};
        case QXButtons::YesNoDefaultNo:
            return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QXAnswer::No};
    }
    return {QMessageBox::Ok, QMessageBox::Ok, QXAnswer::Ok};
}

}  // namespace

QXQtPrompt::QXQtPrompt(QWidget* owner) : m_owner(owner) {}

void QXQtPrompt::setLogOnly(bool logOnly) {
    g_logOnly.store(logOnly);
}

bool QXQtPrompt::logOnly() {
    return g_logOnly.load();
}

QXAnswer QXQtPrompt::messageBox(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                                QXButtons buttons) {
    if (logOnly()) return QXLogPrompt().messageBox(text, caption, icon, buttons);
    // The icon is passed to countBox before the box is shown or queued, so even a box that is
    // never answered is counted.
    QXLogPrompt::countBox(icon);
    // thread() is the thread this QObject lives in. A blocking queued call to its own thread would
    // wait on itself forever, so a call from that thread shows the box directly.
    if (QThread::currentThread() == thread()) return show(text, caption, icon, buttons);
    // Starts as the dismissed answer, so the caller still gets a defined answer if the lambda
    // never runs. Capturing by reference is sound because the call blocks until the lambda has
    // finished.
    QXAnswer answer = buttonSet(buttons).dismissed;
    QMetaObject::invokeMethod(
        this, [&] { answer = show(text, caption, icon, buttons); }, Qt::BlockingQueuedConnection);
    return answer;
}

QXAnswer QXQtPrompt::show(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                          QXButtons buttons) {
    const ButtonSet set = buttonSet(buttons);
    const QString title = caption.empty() ? QStringLiteral("Quenrix") : toQtText(caption);
    // m_owner is a QPointer, so a destroyed owner yields null and the box has no parent.
    QMessageBox box(boxIcon(icon), title, toQtText(text), set.buttons, m_owner.data());
    box.setDefaultButton(set.defaultButton);
    // The program speaks Japanese whatever the desktop's language.
    static const struct {
        QMessageBox::StandardButton button;
        const char* text;
    } kTexts[] = {{QMessageBox::Ok, "OK"},
                  {QMessageBox::Cancel, "キャンセル"},
                  {QMessageBox::Yes, "はい"},
                  {QMessageBox::No, "いいえ"}};
    for (const auto& t : kTexts) {
        // button() is null for standard buttons that are not in this box, so only the buttons
        // shown get new text.
        if (QAbstractButton* b = box.button(t.button)) b->setText(QString::fromUtf8(t.text));
    }
    switch (box.exec()) {
        case QMessageBox::Ok:
            return QXAnswer::Ok;
        case QMessageBox::Cancel:
            return QXAnswer::Cancel;
        case QMessageBox::Yes:
            return QXAnswer::Yes;
        case QMessageBox::No:
            return QXAnswer::No;
        default:
            // Any other return from exec, such as closing the box without a button, gives the
            // set's dismissed answer.
            return set.dismissed;
    }
}

}  // namespace quenrix
