// Opening a file, a folder or the manual with the desktop's launcher (xdg-open or a
// desktop portal, through QDesktopServices). When no launcher takes it, the user is told
// in a box and the log gets a line: nothing fails silently. User-interface thread only.
#pragma once

#include <QUrl>

#include <string>

namespace quenrix {

class QXPrompt;

// What is opened, for the box's wording.
enum class QXOpenKind { File, Folder, Manual };

// Opens url; false (the box shown through prompt, the line logged) when no launcher took
// it. shownName is the path or name the box names.
bool openWithDesktop(const QUrl& url, const std::wstring& shownName, QXOpenKind kind,
                     QXPrompt& prompt);

// The box's text for a launch that failed.
std::wstring cannotOpenText(const std::wstring& shownName, QXOpenKind kind);

}  // namespace quenrix
