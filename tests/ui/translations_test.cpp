// Qt's own texts in Japanese once the program has installed Qt's catalogues: the
// standard buttons of Qt's dialogs (and the file and colour dialogs with them).
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTranslator>
#include <QtTest>

#include "app/QXQtTranslations.h"
#include "ui/UiTest.h"

using namespace quenrix;

class TranslationsTest : public QObject {
    Q_OBJECT
private slots:
    void standardButtonsSpeakJapanese() {
        QCoreApplication& app = *QCoreApplication::instance();
        // The translators present before the call are remembered, so the clean-up below removes
        // only those that installQtTranslations added.
        const QList<QTranslator*> before = app.findChildren<QTranslator*>();
        // The return value is the number of catalogues loaded. Zero fails the test outright
        // instead of skipping it.
        const int loaded = installQtTranslations(app);
        if (loaded == 0) QFAIL("Qt's Japanese catalogues are missing (qt6-translations-l10n)");
        QDialogButtonBox box(QDialogButtonBox::Yes | QDialogButtonBox::No |
                             QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        // The texts are read while the added translators are still installed; once those are
        // removed, new buttons fall back to Qt's English.
        const QString yes = box.button(QDialogButtonBox::Yes)->text();
        const QString no = box.button(QDialogButtonBox::No)->text();
        const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
        const QString save = box.button(QDialogButtonBox::Save)->text();
        // The other tests see Qt's texts as they were.
        for (QTranslator* translator : app.findChildren<QTranslator*>()) {
            // Translators that were present before the call are left in place for the other tests.
            if (before.contains(translator)) continue;
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QVERIFY2(yes.startsWith(QStringLiteral("はい")), qPrintable(yes));
        QVERIFY2(no.startsWith(QStringLiteral("いいえ")), qPrintable(no));
        QVERIFY2(cancel.startsWith(QStringLiteral("キャンセル")), qPrintable(cancel));
        QVERIFY2(save.startsWith(QStringLiteral("保存")), qPrintable(save));
        // A box built after the clean-up shows the untranslated "&Yes", which proves the removal
        // worked.
        QCOMPARE(QDialogButtonBox(QDialogButtonBox::Yes).button(QDialogButtonBox::Yes)->text(),
                 QStringLiteral("&Yes"));
    }
};
QX_UI_TEST(TranslationsTest);

#include "translations_test.moc"
