/*
 * Shows a box by counting it, writing it to the log through logBox and, for warnings and errors,
 * echoing it on standard error, then returns the answer dismissed gives for its buttons; nothing
 * here waits for input.
 */
#include "core/QXLogPrompt.h"

#include <atomic>
#include <cstdio>

#include "core/QXLog.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Shared by every prompt in the process; atomic so that countBox and errorBoxes may run on any
// thread without a lock.
std::atomic<int> g_errorBoxes{0};

}  // namespace

QXAnswer QXLogPrompt::dismissed(QXButtons buttons) {
    switch (buttons) {
        case QXButtons::Ok:
            break;
        case QXButtons::OkCancel:
        case QXButtons::YesNoCancel:
            return QXAnswer::Cancel;
        case QXButtons::YesNo:
        case QXButtons::YesNoDefaultNo:
            return QXAnswer::No;
    }
    // Reached for Ok, and also for any value that no case names.
    return QXAnswer::Ok;
}

void QXLogPrompt::countBox(QXIcon icon) {
    if (icon == QXIcon::Error) g_errorBoxes.fetch_add(1);
}

int QXLogPrompt::errorBoxes() {
    return g_errorBoxes.load();
}

void QXLogPrompt::resetErrorBoxes() {
    g_errorBoxes.store(0);
}

void QXLogPrompt::logBox(const std::wstring& text, const std::wstring& caption) {
    const std::wstring title = caption.empty() ? L"Quenrix" : caption;
    QXLog::Write(L"MessageBox [%s] %s", title.c_str(), text.c_str());
}

QXAnswer QXLogPrompt::messageBox(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                                 QXButtons buttons) {
    countBox(icon);
    logBox(text, caption);
    // Whoever started the unattended run reads its warnings and errors on the terminal
    // too, not only in its log.
    if (icon == QXIcon::Warning || icon == QXIcon::Error) {
        std::wstring line = text;
        for (wchar_t& c : line) {
            // Spaces, not the "\n" that escapeText would write, keep a multi-line message on one
            // readable line of standard error.
            if (c == L'\n' || c == L'\r') c = L' ';
        }
        std::fprintf(stderr, "quenrix: %s\n", tovy::toUtf8(QXLog::escapeText(line)).c_str());
    }
    return dismissed(buttons);
}

}  // namespace quenrix
