// The safety net of an unattended run on a platform that shows nothing: an
// application-wide filter that lets no box or dialog other than the progress dialogs of
// the run wait for a click. User-interface thread only.
#pragma once

#include <QObject>

namespace quenrix {

// Closes every box and dialog that would wait for the user, except the progress dialogs
// that close themselves when their worker ends; each one closed is logged and counted.
// Installed on the application by an unattended run without a display.
class QXUnattendedGuard : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The boxes and dialogs closed since the last reset; any thread.
    static int closedDialogs();
    static void resetClosedDialogs();
};

}  // namespace quenrix
