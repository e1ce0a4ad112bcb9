// The similar-image rule's dialog: what a new rule starts with, the labels and hints, OK
// storing the numbers as typed (signed, no range check) with the strict comparison and
// its "選択" action, and キャンセル leaving the rule alone.
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "rule/QXRuleRegistry.h"
#include "rule/QXSimilarImageRule.h"
#include "rule/ui/CRuleSimilarImageDlg.h"
#include "ui/Placement.h"
#include "ui/UiTest.h"

using namespace quenrix;

namespace {

using quenrix::test::control;
using quenrix::test::whenModal;

// Gathers every label text and group-box title in the dialog, keeping duplicates, so the checks
// can ask for wording without knowing which widget holds it and can count a hint that repeats.
QStringList texts(QWidget* dlg) {
    QStringList out;
    for (QLabel* label : dlg->findChildren<QLabel*>()) out << label->text();
    for (QGroupBox* box : dlg->findChildren<QGroupBox*>()) out << box->title();
    return out;
}

}  // namespace

class SimilarImageDialogTest : public QObject {
    Q_OBJECT
private slots:
    // The handler given to whenModal reads the dialog's starting state and then types into it, all
    // while the dialog is modal inside edit. The checks wait until edit has returned, because a
    // QCOMPARE inside the lambda would only return from the lambda.
    void newRuleThroughTheRegistry() {
        QWidget owner;
        QXRulePtr rule = createRule(ruletype::kSimilarImage);
        QVERIFY(rule);
        QString caption;
        QRect shownAt;
        QStringList start, actions, labels;
        // These start on the opposite of the expected values, and the row at -1, so a handler that
        // never ran makes the checks below fail instead of passing on defaults.
        bool strictShown = true, brightnessShown = true;
        int actionRow = -1;
        whenModal([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            shownAt = dlg->frameGeometry();
            labels = texts(dlg);
            // The ids are read in the order histogram weight, pattern weight, match rate. The
            // stored values checked after OK bear out that order: 1133 gets -30, 1041 gets 150 and
            // 1042 is left empty.
            for (int id : {1133, 1041, 1042}) start << control<QLineEdit>(dlg, id)->text();
            strictShown = control<QCheckBox>(dlg, 1134)->isChecked();
            brightnessShown = control<QCheckBox>(dlg, 1136)->isChecked();
            // Ignore-brightness starts unticked and is ticked here, so the check after OK shows
            // that the box is written back.
            control<QCheckBox>(dlg, 1136)->setChecked(true);
            auto* action = control<QComboBox>(dlg, 1135);
            for (int i = 0; i < action->count(); ++i) actions << action->itemText(i);
            actionRow = action->currentIndex();
            // -30 and 150 both lie outside the "(0..100)" hints, yet they come back unchanged from
            // the rule, so the dialog does no range check.
            control<QLineEdit>(dlg, 1133)->setText(QStringLiteral("-30"));
            control<QLineEdit>(dlg, 1041)->setText(QStringLiteral("150"));
            control<QLineEdit>(dlg, 1042)->setText(QString());
            control<QCheckBox>(dlg, 1134)->setChecked(true);
            // Id 1 is the OK button; clicking it ends the modal loop, so edit returns true.
            control<QPushButton>(dlg, 1)->click();
        });
        QVERIFY(rule->edit(static_cast<QWidget*>(&owner)));
        QCOMPARE(caption, QStringLiteral("条件：類似画像"));
        // The frame geometry captured while the dialog was shown must be centred on the screen
        // area, not on the owner widget.
        QVERIFY(quenrix::test::centredOn(shownAt, quenrix::test::screenArea()));
        QCOMPARE(start, QStringList({"50", "50", "95"}));
        QVERIFY(!strictShown);
        QVERIFY(!brightnessShown);
        QCOMPARE(actions, QStringList({QStringLiteral("拒否"), QStringLiteral("選択")}));
        QCOMPARE(actionRow, 1);  // "選択"
        for (const QString& want :
             {QStringLiteral("基本"), QStringLiteral("オプション"),
              QStringLiteral("ヒストグラムウェイト :"), QStringLiteral("パターンマッチウェイト :"),
              QStringLiteral("一致率 :"), QStringLiteral("一致しなかった場合 :"),
              QStringLiteral("(0..100)")}) {
            QVERIFY2(labels.contains(want), qPrintable(want));
        }
        // Each of the three number boxes carries its own hint, so the same text appears exactly
        // three times.
        QCOMPARE(labels.count(QStringLiteral("(0..100)")), 3);
        // A reference dynamic_cast throws std::bad_cast if the registry made some other rule type,
        // and that fails the test.
        const auto& similar = dynamic_cast<const QXSimilarImageRule&>(*rule);
        QCOMPARE(similar.histogramWeight(), -30);
        QCOMPARE(similar.patternWeight(), 150);
        QCOMPARE(similar.matchRate(), 0);  // an empty box reads as 0, as stored texts do
        QVERIFY(similar.strict());
        QCOMPARE(similar.strictAction(), int32_t(QXSimilarImageRule::kSelect));
        QVERIFY(similar.ignoreBrightness());
    }

    // An existing rule shows its values; 拒否 is stored as 0; キャンセル changes nothing.
    void existingRuleAndCancel() {
        // Every value differs from a new rule's start (50, 50, 95, unticked, 選択), so what the
        // dialog shows must come from this rule.
        QXSimilarImageRule rule;
        rule.setHistogramWeight(70);
        rule.setPatternWeight(30);
        rule.setMatchRate(90);
        rule.setStrict(true);
        rule.setStrictAction(QXSimilarImageRule::kReject);
        rule.setIgnoreBrightness(true);
        {
            // The dialog is made directly rather than through edit, so no modal loop is needed.
            // The block ends its life before the rule is checked.
            CRuleSimilarImageDlg dlg(rule);
            QCOMPARE(control<QLineEdit>(&dlg, 1133)->text(), QStringLiteral("70"));
            QCOMPARE(control<QLineEdit>(&dlg, 1041)->text(), QStringLiteral("30"));
            QCOMPARE(control<QLineEdit>(&dlg, 1042)->text(), QStringLiteral("90"));
            QVERIFY(control<QCheckBox>(&dlg, 1134)->isChecked());
            QCOMPARE(control<QComboBox>(&dlg, 1135)->currentIndex(), 0);
            QVERIFY(control<QCheckBox>(&dlg, 1136)->isChecked());
            control<QCheckBox>(&dlg, 1136)->setChecked(false);
            control<QLineEdit>(&dlg, 1133)->setText(QStringLiteral("1"));
            control<QComboBox>(&dlg, 1135)->setCurrentIndex(1);
            // reject stands in for キャンセル: the tick, text and action changed above must not reach
            // the rule.
            dlg.reject();
        }
        QCOMPARE(rule.histogramWeight(), 70);
        QCOMPARE(rule.strictAction(), int32_t(QXSimilarImageRule::kReject));
        QVERIFY(rule.ignoreBrightness());

        // A second dialog starts again from the unchanged rule. Only the tick and the action
        // change, so the other checks show that accept writes back the untouched boxes as they
        // were (90, ticked brightness).
        CRuleSimilarImageDlg dlg(rule);
        control<QCheckBox>(&dlg, 1134)->setChecked(false);
        control<QComboBox>(&dlg, 1135)->setCurrentIndex(1);
        dlg.accept();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QVERIFY(!rule.strict());
        QCOMPARE(rule.strictAction(), int32_t(QXSimilarImageRule::kSelect));
        QCOMPARE(rule.matchRate(), 90);
        QVERIFY(rule.ignoreBrightness());
    }
};

QX_UI_TEST(SimilarImageDialogTest);

#include "similar_image_dialog_test.moc"
