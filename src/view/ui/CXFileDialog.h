// インポート: the open-file dialog of the CSV import with its 文字エンコーディング : choice
// (SJIS, UTF-8), which it remembers for the next import of the session. The choice is
// what a file that is not UTF-8 is read in: UTF-8 is recognised by itself.
// User-interface thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "view/QXCsv.h"

class QFileDialog;
class QWidget;

namespace quenrix {

class CXFileDialog {
public:
    // The filters of the CSV file dialogs: csv(*.csv) and all(*.*).
    static QStringList csvNameFilters();
    // Gives a CSV file dialog its filters, as the program's own dialog (the platform's
    // would take "*.*" as it reads): with all(*.*) chosen, the list shows every file,
    // those whose names hold no dot too, as the filter means on the system it comes from.
    static void useCsvNameFilters(QFileDialog& dialog);
    // Shows the dialog (csvNameFilters); false on cancel. The path is native bytes.
    static bool getOpenFileName(QWidget* parent, std::string& path, QXCsvEncoding& encoding);
    // The encoding the next dialog starts with (the export's default, UTF-8, until one
    // was chosen).
    static QXCsvEncoding lastEncoding();
};

}  // namespace quenrix
