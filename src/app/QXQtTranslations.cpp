/*
 * Loads Qt's Japanese catalogues from Qt's translations folder and installs them into the
 * application.
 */
#include "app/QXQtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace quenrix {

int installQtTranslations(QCoreApplication& app) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    int loaded = 0;
    // qtbase holds the widgets and dialogs; qtdeclarative the script engine's messages.
    for (const char* catalogue : {"qtbase_ja", "qtdeclarative_ja"}) {
        // Each translator is a child of app. One that fails to load or install is deleted at once,
        // so only installed translators remain. If only qtbase_ja is present, the result is 1.
        auto* translator = new QTranslator(&app);
        if (translator->load(QString::fromLatin1(catalogue), folder) &&
            QCoreApplication::installTranslator(translator)) {
            ++loaded;
        } else {
            delete translator;
        }
    }
    return loaded;
}

}  // namespace quenrix
