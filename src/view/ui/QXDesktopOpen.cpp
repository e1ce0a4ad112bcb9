/*
 * Hands a URL to the desktop's launcher; when none takes it, logs a line and shows the user a box
 * whose first line names what failed to open.
 */
#include "view/ui/QXDesktopOpen.h"

#include <QDesktopServices>

#include "core/QXLog.h"
#include "core/QXPrompt.h"

namespace quenrix {

std::wstring cannotOpenText(const std::wstring& shownName, QXOpenKind kind) {
    // Any kind other than Folder or Manual gets the file wording.
    const wchar_t* what = kind == QXOpenKind::Folder ? L"フォルダを開けませんでした。"
                          : kind == QXOpenKind::Manual ? L"ヘルプを開けませんでした。"
                                                       : L"ファイルを開けませんでした。";
    return std::wstring(what) + L"\n" + shownName +
           L"\n\n開くためのアプリケーション (xdg-open など) が見つかりません。";
}

bool openWithDesktop(const QUrl& url, const std::wstring& shownName, QXOpenKind kind,
                     QXPrompt& prompt) {
    if (QDesktopServices::openUrl(url)) return true;
    QXLog::Write(L"openWithDesktop : No launcher for %s", shownName.c_str());
    prompt.messageBox(cannotOpenText(shownName, kind), L"Error", QXIcon::Error);
    return false;
}

}  // namespace quenrix
