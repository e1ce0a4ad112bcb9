/*
 * Builds the edit dialog of the similar-image rule from the rule's current values and writes them
 * back on OK. The constructor fills three signed number edits, a strict-compare check box with its
 * action combo, and an ignore-brightness check box, grouped into a basic box and an options box
 * under the body area. takeInput reads every control into the rule by reference and never refuses,
 * so OK always closes the dialog. The numbers that name each control are the ids tests find them
 * by.
 */
#include "rule/ui/CRuleSimilarImageDlg.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

#include "core/ui/QtText.h"
#include "rule/QXRuleText.h"

namespace quenrix {

namespace {

using Rule = QXSimilarImageRule;

}  // namespace

CRuleSimilarImageDlg::CRuleSimilarImageDlg(QXSimilarImageRule& rule, QWidget* parent)
    : CRuleEditDlg(QStringLiteral("条件：類似画像"), parent), m_rule(rule) {
    // The validator allows one leading minus sign and digits, so negatives are accepted; the
    // "(0..100)" labels are only a hint, and no range is checked here.
    auto signedEdit = [this](int id, int32_t value) {
        auto* edit = named(new QLineEdit(QString::number(value), this), id);
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]*")), edit));
        return edit;
    };
    m_histogramWeight = signedEdit(1133, rule.histogramWeight());
    m_patternWeight = signedEdit(1041, rule.patternWeight());
    m_matchRate = signedEdit(1042, rule.matchRate());

    auto* basic = new QGroupBox(QStringLiteral("基本"), this);
    auto* grid = new QGridLayout(basic);
    const struct {
        const char* label;
        QLineEdit* edit;
    } rows[] = {{"ヒストグラムウェイト :", m_histogramWeight},
                {"パターンマッチウェイト :", m_patternWeight},
                {"一致率 :", m_matchRate}};
    // Each row puts the label in column 0, the edit in column 1 and the range hint in column 2.
    int row = 0;
    for (const auto& r : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(r.label), basic), row, 0);
        grid->addWidget(r.edit, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("(0..100)"), basic), row, 2);
        ++row;
    }
    body()->addWidget(basic);

    m_strict = named(new QCheckBox(QStringLiteral("厳密に比較する :"), this), 1134);
    m_strict->setChecked(rule.strict());
    m_strictAction = makeCombo(1135,
                               {toQtText(Rule::strictActionLabel(Rule::kReject)),
                                toQtText(Rule::strictActionLabel(Rule::kSelect))},
                               this);
    // The stored action is used directly as the item index, so the items must stay in the order of
    // the kReject and kSelect values; a value with no item leaves nothing selected.
    selectItem(m_strictAction, rule.strictAction());
    auto* options = new QGroupBox(QStringLiteral("オプション"), this);
    auto* optionGrid = new QGridLayout(options);
    optionGrid->addWidget(m_strict, 0, 0, 1, 2);
    optionGrid->addWidget(new QLabel(QStringLiteral("一致しなかった場合 :"), options), 1, 0);
    optionGrid->addWidget(m_strictAction, 1, 1);
    m_ignoreBrightness = named(new QCheckBox(QStringLiteral("明るさの違いを無視する"), this), 1136);
    m_ignoreBrightness->setChecked(rule.ignoreBrightness());
    m_ignoreBrightness->setToolTip(QStringLiteral(
        "パターンを画像ごとの明るさの中央値で白黒にします。全体を明るく・暗くしたコピーも"
        "同じパターンになります。"));
    optionGrid->addWidget(m_ignoreBrightness, 2, 0, 1, 2);
    body()->addWidget(options);

    // Selecting the text lets the first keystroke replace the shown value.
    m_histogramWeight->selectAll();
    m_histogramWeight->setFocus();
}

bool CRuleSimilarImageDlg::takeInput() {
    m_rule.setHistogramWeight(readInt32(m_histogramWeight->text().toStdWString()));
    m_rule.setPatternWeight(readInt32(m_patternWeight->text().toStdWString()));
    m_rule.setMatchRate(readInt32(m_matchRate->text().toStdWString()));
    m_rule.setStrict(m_strict->isChecked());
    // When no item is selected, the rule keeps its previous action, so a hand-edited value with no
    // item survives OK.
    m_rule.setStrictAction(selectedItem(m_strictAction, m_rule.strictAction()));
    m_rule.setIgnoreBrightness(m_ignoreBrightness->isChecked());
    // Nothing is refused, so accept() always closes the dialog after these writes.
    return true;
}

}  // namespace quenrix
