// The prompt of an unattended run that nobody watches: a box is written to the log
// ("MessageBox [caption] text") and answered at once as if it had been closed without a
// choice (OK, Cancel or No), so nothing ever waits for a click and no question is ever
// answered yes on the user's behalf. Warnings and errors go to standard error too, one
// line each, for whoever started the run.
//
// Boxes with the error icon are counted process-wide, whichever prompt showed them (the
// window's prompt counts through countBox as well); the unattended run reads the count
// for its exit status. Any thread.
#pragma once

#include <string>

#include "core/QXPrompt.h"

namespace quenrix {

class QXLogPrompt : public QXPrompt {
public:
    QXAnswer messageBox(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                        QXButtons buttons = QXButtons::Ok) override;

    // The answer of a box with these buttons closed without a choice.
    static QXAnswer dismissed(QXButtons buttons);
    // Counts a box shown (an error box adds one to errorBoxes()).
    static void countBox(QXIcon icon);
    // Error boxes shown or logged since the last reset.
    static int errorBoxes();
    static void resetErrorBoxes();
    // Writes a box to the log as this prompt does.
    static void logBox(const std::wstring& text, const std::wstring& caption);
};

}  // namespace quenrix
