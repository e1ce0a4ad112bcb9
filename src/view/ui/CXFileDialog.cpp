#include "view/ui/CXFileDialog.h"

#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QGridLayout>
#include <QLabel>

#include <sys/stat.h>

#include <string>

#include "core/ui/QtNativePath.h"

namespace quenrix {

namespace {

// The encoding of the last import of this session; at first the export's own.
QXCsvEncoding g_lastEncoding = QXCsvExportSettings().encoding;

// Takes a chosen file by its native bytes, which the file dialog's own check (made on
// the text) would not find for a name that is not UTF-8.
class ImportFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    // The native path of the file taken, once accepted.
    std::string chosen;

protected:
    void accept() override {
        const QStringList files = selectedFiles();
        if (files.size() == 1) {
            const std::string native = nativeFromText(files.constFirst());
            struct stat st;
            if (::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                chosen = native;
                QDialog::accept();
                return;
            }
        }
        // Folders are entered, missing names reported, as usual.
        QFileDialog::accept();
    }
};

}  // namespace

QStringList CXFileDialog::csvNameFilters() {
    return {QStringLiteral("csv(*.csv)"), QStringLiteral("all(*.*)")};
}

void CXFileDialog::useCsvNameFilters(QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(csvNameFilters());
    // The dialog applies a chosen filter's patterns after the choice is announced, so the
    // list's own filter is set once that is done.
    const QString all = csvNameFilters().back();
    auto everyName = [&dialog, all] {
        if (dialog.selectedNameFilter() != all) return;
        if (auto* model = dialog.findChild<QFileSystemModel*>()) {
            model->setNameFilters({QStringLiteral("*")});
        }
    };
    if (auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        QObject::connect(types, &QComboBox::currentIndexChanged, &dialog, everyName,
                         Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(&dialog, everyName, Qt::QueuedConnection);
}

bool CXFileDialog::getOpenFileName(QWidget* parent, std::string& path, QXCsvEncoding& encoding) {
    ImportFileDialog dialog(parent, QStringLiteral("インポート"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // The program's own dialog: the encoding choice lives in it, which the platform's
    // would not offer.
    useCsvNameFilters(dialog);

    auto* combo = new QComboBox(&dialog);
    combo->setObjectName(QStringLiteral("c1120"));
    combo->addItems({QStringLiteral("SJIS"), QStringLiteral("UTF-8")});
    combo->setCurrentIndex(int(g_lastEncoding));
    auto* label = new QLabel(QStringLiteral("文字エンコーディング :"), &dialog);
    label->setBuddy(combo);
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(combo, row, 1);
    } else if (QLayout* layout = dialog.layout()) {
        layout->addWidget(label);
        layout->addWidget(combo);
    }

    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    path = !dialog.chosen.empty() ? dialog.chosen
                                  : nativeFromText(dialog.selectedFiles().constFirst());
    encoding = combo->currentIndex() == int(QXCsvEncoding::kUtf8) ? QXCsvEncoding::kUtf8
                                                                  : QXCsvEncoding::kSjis;
    g_lastEncoding = encoding;
    return !path.empty();
}

QXCsvEncoding CXFileDialog::lastEncoding() {
    return g_lastEncoding;
}

}  // namespace quenrix
