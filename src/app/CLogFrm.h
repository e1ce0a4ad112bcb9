// The log window "Quenrix - Log": a top-level frame holding a CLogView, with the menus
// ファイル > 閉じる and an empty 編集. 閉じる and the close box both close the log window
// alone; it deletes itself when closed and never keeps the program running by itself.
// User-interface thread only.
#pragma once

#include <QMainWindow>

namespace quenrix {

class CLogView;

class CLogFrm : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kTitle = "Quenrix - Log";

    explicit CLogFrm(QWidget* parent = nullptr);

    CLogView* view() const { return m_view; }

private:
    CLogView* m_view = nullptr;
};

}  // namespace quenrix
