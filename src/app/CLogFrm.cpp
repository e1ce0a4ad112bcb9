/*
 * Builds the log frame: the ファイル > 閉じる menu, an empty 編集 menu, and a CLogView as the central
 * widget, sized 640 by 400.
 */
#include "app/CLogFrm.h"

#include <QMenu>
#include <QMenuBar>

#include "app/CLogView.h"

namespace quenrix {

CLogFrm::CLogFrm(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromLatin1(kTitle));
    // Once closed, the frame deletes itself and does not count toward quitting the application.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);

    QMenu* file = menuBar()->addMenu(QStringLiteral("ファイル"));
    QAction* close = file->addAction(QStringLiteral("閉じる"));
    close->setObjectName(QStringLiteral("logClose"));
    connect(close, &QAction::triggered, this, &QWidget::close);
    menuBar()->addMenu(QStringLiteral("編集"));

    m_view = new CLogView(this);
    setCentralWidget(m_view);
    resize(640, 400);
}

}  // namespace quenrix
