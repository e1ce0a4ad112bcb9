// ツール > 元に戻す...: the recent action runs of the journal, newest first, and 元に戻す
// for the chosen one: a question (default いいえ), the undo (QXUndo), and a box with
// what was put back and what was not. Runs whose files were deleted or overwritten are
// listed too; undoing them says that nothing of theirs can come back.
// User-interface thread only.
#pragma once

#include <QDialog>

#include <string>

class QListWidget;
class QPushButton;

namespace quenrix {

class QXPrompt;

class CUndoDlg : public QDialog {
    Q_OBJECT
public:
    // How many runs the list shows at most.
    static constexpr int kRecentRuns = 50;

    explicit CUndoDlg(QXPrompt& prompt, QWidget* parent = nullptr);

    // Reads the journal again into the list.
    void refresh();
    // The id of the chosen run; empty when none is chosen.
    std::string selectedRun() const;
    // Asks about the chosen run and undoes it on はい; true when an undo ran.
    bool undoSelected();

    QListWidget* list() const { return m_list; }
    QPushButton* undoButton() const { return m_undo; }

private:
    QXPrompt& m_prompt;
    QListWidget* m_list;
    QPushButton* m_undo;
};

}  // namespace quenrix
