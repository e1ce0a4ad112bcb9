/*
 * Builds the options dialog's two groups, each with a line edit, a list kept in case-insensitive
 * order and add and remove buttons. It also checks their contents before the dialog may close.
 * add() checks a single new entry through accepted() before inserting it. accept() and save()
 * check both whole lists through checked() and close the dialog as accepted, with save() also
 * setting m_saveOnly. patterns() and ignoreFiles() read the lists back in their shown order.
 */
#include "folder/ui/CSearchEmptyFolderDlg.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/QXPrompt.h"
#include "core/ui/QtText.h"
#include "folder/SearchEmptyFolderJob.h"
#include "platform/Text.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

// Goes through UTF-32, so each code point becomes one wchar_t.
std::wstring wide(const QString& text) {
    const std::u32string units = text.toStdU32String();
    return std::wstring(units.begin(), units.end());
}

// The list's entries stay sorted without regard to case, as a sorted list box keeps them.
// Each item holds the exact text it was made from, in the lossless byte form.
std::wstring valueOf(const QListWidgetItem* item) {
    return tovy::fromUtf8(item->data(Qt::UserRole).toByteArray().toStdString());
}

// A linear scan stops at the first entry that sorts after the value without regard to case, and
// the value goes in front of it. A case-equal value therefore lands after its equals: inserting
// "abc" into ["ABC", "b"] gives ["ABC", "abc", "b"]. Duplicates are not refused.
void insertSorted(QListWidget* list, const std::wstring& value) {
    int row = 0;
    for (; row < list->count(); ++row) {
        const std::wstring here = valueOf(list->item(row));
        if (platform::compareNoCase(value, here) < 0) break;
    }
    auto* item = new QListWidgetItem(toQtText(value));
    item->setData(Qt::UserRole, QByteArray::fromStdString(tovy::toUtf8(value)));
    list->insertItem(row, item);
}

std::vector<std::wstring> valuesOf(const QListWidget* list) {
    std::vector<std::wstring> values;
    for (int row = 0; row < list->count(); ++row) {
        values.push_back(valueOf(list->item(row)));
    }
    return values;
}

// The object name is "c" plus the id, such as "c1116" for 保存. autoDefault is off, so Enter goes to
// the default button 検索 rather than to a focused button.
QPushButton* button(const QString& text, int id, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QStringLiteral("c%1").arg(id));
    b->setAutoDefault(false);
    return b;
}

}  // namespace

CSearchEmptyFolderDlg::CSearchEmptyFolderDlg(const std::vector<std::wstring>& patterns,
                                             const std::vector<std::wstring>& ignoreFiles,
                                             QXPrompt& prompt, QWidget* parent)
    : QDialog(parent), m_prompt(prompt) {
    setWindowTitle(QStringLiteral("空フォルダ削除"));

    auto* groups = new QHBoxLayout;
    // The numbers are the controls' ids, which go into their object names.
    groups->addWidget(
        makeGroup(QStringLiteral("パターンマッチ"), m_patterns, 1112, 1113, 1107, 1108, patterns));
    groups->addWidget(
        makeGroup(QStringLiteral("無視ファイル"), m_ignore, 1041, 1097, 1109, 1110, ignoreFiles));

    auto* search = button(QStringLiteral("検索"), 1, this);
    search->setDefault(true);
    auto* cancel = button(QStringLiteral("キャンセル"), 2, this);
    auto* save = button(QStringLiteral("保存"), 1116, this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(save);
    buttons->addStretch();
    buttons->addWidget(search);
    buttons->addWidget(cancel);

    auto* top = new QVBoxLayout(this);
    top->addLayout(groups, 1);
    top->addLayout(buttons);

    connect(search, &QPushButton::clicked, this, &CSearchEmptyFolderDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &CSearchEmptyFolderDlg::save);
}

QWidget* CSearchEmptyFolderDlg::makeGroup(const QString& title, Group& group, int editId,
                                          int listId, int addId, int removeId,
                                          const std::vector<std::wstring>& values) {
    auto* box = new QGroupBox(title, this);
    group.edit = new QLineEdit(box);
    group.edit->setObjectName(QStringLiteral("c%1").arg(editId));
    group.list = new QListWidget(box);
    group.list->setObjectName(QStringLiteral("c%1").arg(listId));
    // Wide enough for about 32 average characters.
    group.list->setMinimumWidth(group.list->fontMetrics().averageCharWidth() * 32);
    for (const std::wstring& value : values) insertSorted(group.list, value);
    auto* addButton = button(QStringLiteral("追加"), addId, box);
    auto* removeButton = button(QStringLiteral("削除"), removeId, box);

    auto* editRow = new QHBoxLayout;
    editRow->addWidget(group.edit, 1);
    editRow->addWidget(addButton);
    auto* removeRow = new QHBoxLayout;
    removeRow->addStretch();
    removeRow->addWidget(removeButton);
    auto* layout = new QVBoxLayout(box);
    layout->addLayout(editRow);
    layout->addWidget(group.list, 1);
    layout->addLayout(removeRow);

    // `group` is one of the dialog's own members, so the captured reference lives as long as the
    // buttons.
    connect(addButton, &QPushButton::clicked, this, [this, &group] { add(group); });
    connect(removeButton, &QPushButton::clicked, this, [this, &group] { this->remove(group); });
    return box;
}

bool CSearchEmptyFolderDlg::accepted(const Group& group, const std::vector<std::wstring>& values) {
    std::wstring message;
    // The group is told apart by its address. The ignore-file group is checked with
    // checkIgnoreFiles and the pattern group with checkPatterns, which names the bad entry under
    // the heading line.
    if (&group == &m_ignore) {
        const Quenrix::IgnoreFilesCheck check = Quenrix::checkIgnoreFiles(values);
        if (!check.ok()) message = check.message();
    } else {
        std::wstring bad;
        if (!Quenrix::checkPatterns(values, &bad)) message = L"パターンが正しくありません\n" + bad;
    }
    if (message.empty()) return true;
    m_prompt.messageBox(message, L"INFORMATION", QXIcon::Information);
    return false;
}

void CSearchEmptyFolderDlg::add(Group& group) {
    // Empty text adds nothing. A refused value stays in the edit to be corrected, and the focus
    // returns to the edit in every case.
    const std::wstring value = wide(group.edit->text());
    if (!value.empty()) {
        if (!accepted(group, {value})) {
            group.edit->setFocus();
            return;
        }
        insertSorted(group.list, value);
        group.edit->clear();
    }
    group.edit->setFocus();
}

void CSearchEmptyFolderDlg::remove(Group& group) {
    const int row = group.list->currentRow();
    // Nothing is removed unless the current row is also selected.
    if (row < 0 || !group.list->currentItem()->isSelected()) return;
    delete group.list->takeItem(row);
    if (group.list->count() > 0) {
        // The selection stays at the same row, or moves to the new last row; removing row 2 of 3
        // selects row 1.
        group.list->setCurrentRow(std::min(row, group.list->count() - 1));
    }
}

std::vector<std::wstring> CSearchEmptyFolderDlg::patterns() const {
    return valuesOf(m_patterns.list);
}

std::vector<std::wstring> CSearchEmptyFolderDlg::ignoreFiles() const {
    return valuesOf(m_ignore.list);
}

bool CSearchEmptyFolderDlg::checked() {
    // The patterns are checked before the ignore files. The first refused list shows its box and
    // stops the check, so at most one box appears.
    for (const Group* group : {&m_patterns, &m_ignore}) {
        if (!accepted(*group, valuesOf(group->list))) return false;
    }
    return true;
}

void CSearchEmptyFolderDlg::accept() {
    if (!checked()) return;
    // Reset, so a dialog left with 検索 never reports save-only.
    m_saveOnly = false;
    QDialog::accept();
}

void CSearchEmptyFolderDlg::save() {
    if (!checked()) return;
    m_saveOnly = true;
    QDialog::accept();
}

}  // namespace quenrix
