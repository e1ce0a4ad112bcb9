// Qt's own texts in Japanese: the standard buttons (はい, いいえ, キャンセル), the file and
// colour dialogs, the overwrite question. The program's own texts are Japanese already;
// these catalogues come with Qt (Debian package qt6-translations-l10n).
// User-interface thread, once at start-up after the QApplication is made.
#pragma once

class QCoreApplication;

namespace quenrix {

// Installs Qt's Japanese catalogues from Qt's translations folder into app; the
// translators are children of app. Returns how many were loaded (0 when the catalogues
// are not installed: Qt's texts then stay English).
int installQtTranslations(QCoreApplication& app);

}  // namespace quenrix
