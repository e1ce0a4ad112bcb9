// Message boxes through QMessageBox, owned by a given window. Callable from any thread:
// a call from a worker blocks until the box, shown on the user-interface thread, is
// answered.
//
// An unattended run on a platform that shows nothing switches every prompt of the process
// to the log (setLogOnly): a box then goes to QXLogPrompt. Boxes with the error icon are
// counted in either mode (QXLogPrompt::errorBoxes); the unattended run reads the count
// for its exit status.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/QXPrompt.h"

namespace quenrix {

class QXQtPrompt : public QObject, public QXPrompt {
    Q_OBJECT
public:
    explicit QXQtPrompt(QWidget* owner = nullptr);
    void setOwner(QWidget* owner) { m_owner = owner; }

    QXAnswer messageBox(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                        QXButtons buttons = QXButtons::Ok) override;

    // Process-wide; set before any prompt is used, on the user-interface thread.
    static void setLogOnly(bool logOnly);
    static bool logOnly();

private:
    QXAnswer show(const std::wstring& text, const std::wstring& caption, QXIcon icon,
                  QXButtons buttons);
    QPointer<QWidget> m_owner;
};

}  // namespace quenrix
