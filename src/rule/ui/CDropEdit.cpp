/*
 * A line edit that takes a file dropped on it. It keeps the path given to setPath beside the text
 * it shows, so path returns that exact path until the user edits the text. A drop sets the first
 * dropped URL that names an existing non-directory.
 */
#include "rule/ui/CDropEdit.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <sys/stat.h>

#include "core/ui/QtNativePath.h"
#include "core/ui/QtText.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

bool dropsFiles(const QMimeData* mime) {
    return mime && mime->hasUrls();
}

}  // namespace

CDropEdit::CDropEdit(QWidget* parent) : QLineEdit(parent) {
    setAcceptDrops(true);
}

void CDropEdit::setPath(const std::wstring& path) {
    m_path = path;
    // The shown text is remembered so that path can tell whether the user has edited it.
    m_shown = toQtText(path);
    setText(m_shown);
}

std::wstring CDropEdit::path() const {
    const QString shown = text();
    // Unedited text returns the path as set instead of the Qt text converted back.
    return shown == m_shown ? m_path : shown.toStdWString();
}

std::string CDropEdit::nativePath() const {
    return tovy::toUtf8(path());
}

bool CDropEdit::exists(const std::string& nativePath) {
    struct stat st;
    // An empty path is false without calling stat; stat follows symbolic links.
    return !nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0;
}

bool CDropEdit::isFile(const std::string& nativePath) {
    struct stat st;
    return !nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

void CDropEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (dropsFiles(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragEnterEvent(event);
}

void CDropEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (dropsFiles(event->mimeData())) {
        event->acceptProposedAction();
        return;
    }
    QLineEdit::dragMoveEvent(event);
}

void CDropEdit::dropEvent(QDropEvent* event) {
    if (!dropsFiles(event->mimeData())) {
        QLineEdit::dropEvent(event);
        return;
    }
    event->acceptProposedAction();
    // The drop is accepted even when no URL qualifies, and then the text stays as it was.
    for (const QUrl& url : event->mimeData()->urls()) {
        const std::string native = nativeFromUrl(url);
        if (!isFile(native)) continue;
        setPath(tovy::fromUtf8(native));
        return;
    }
}

}  // namespace quenrix
