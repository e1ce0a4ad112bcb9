// The rule edit dialogs driven through their own controls: every kind is filled in and
// confirmed, refused input keeps the dialog open behind its box, a reopened dialog shows
// the rule and キャンセル leaves it as it was, and 条件追加 puts a confirmed rule into the
// main form's list.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "doc/CQuenrixDoc.h"
#include "doc/QXFolderHistory.h"
#include "rule/QXFileAttrRule.h"
#include "rule/QXFileExtRule.h"
#include "rule/QXFileSizeRule.h"
#include "rule/QXFileTimeRule.h"
#include "rule/QXFilenameRule.h"
#include "rule/QXRuleRegistry.h"
#include "rule/ui/CRuleListCtrl.h"
#include "support/Recorders.h"
#include "ui/Placement.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"

using namespace quenrix;

namespace {

using quenrix::test::whenModal;
using quenrix::test::whenPopup;

// Rules report their text as std::wstring, so every comparison with an expected QString goes
// through this conversion.
QString qs(const std::wstring& text) {
    return QString::fromStdWString(text);
}

template <class W>
W* control(QWidget* dlg, int id) {
    // Each control is looked up by the object name "c" followed by its numeric id; a missing
    // control stops the whole test run through qFatal instead of failing just one row.
    W* w = dlg->findChild<W*>(QStringLiteral("c%1").arg(id));
    if (!w) qFatal("no control c%d in %s", id, qPrintable(dlg->windowTitle()));
    return w;
}

void type(QWidget* dlg, int id, const QString& text) {
    // The edit is cleared first so text refused by an earlier OK does not stay in front of the new
    // text.
    auto* edit = control<QLineEdit>(dlg, id);
    edit->clear();
    // Keys are sent one by one so the edit's own input filtering applies as it would for a user;
    // the size case relies on this when "5x" leaves only "5".
    QTest::keyClicks(edit, text);
}
void press(QWidget* dlg, int id) {
    // In these tests id 1 is OK and id 2 is キャンセル.
    control<QAbstractButton>(dlg, id)->click();
}
void choose(QWidget* dlg, int id, int index) {
    // setCurrentIndex emits the change signals as a user choice would, so controls that depend on
    // the combo are enabled or disabled at once, as the time cases check.
    control<QComboBox>(dlg, id)->setCurrentIndex(index);
}

// Presses OK expecting a refusal: "caption|text" of the box it shows (closed here), with
// "|closed" appended when the dialog did not stay open.
QString refusedOk(QWidget* dlg) {
    // This stays as the result when the press shows no window at all.
    QString seen = QStringLiteral("(no box)");
    // The flag is cleared right after the press, so the handler is disarmed once this press is
    // over; it is shared so its lifetime does not end with this function.
    auto armed = std::make_shared<bool>(true);
    whenModal(
        [&seen](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            // Any modal window that is not a QMessageBox is reported as "(not a box)", so the
            // comparison fails with a readable value.
            seen = box ? box->windowTitle() + u'|' + box->text() : QStringLiteral("(not a box)");
            // The box runs modally inside the OK handler; closing it here is what lets the press
            // return.
            w->close();
        },
        dlg, armed);
    press(dlg, 1);
    *armed = false;
    // A refusal must leave the dialog open, so a dialog that closed anyway shows up as "|closed"
    // in the compared string.
    if (!dlg->isVisible()) seen += QStringLiteral("|closed");
    return seen;
}

// The values of the enabled inputs, by control name.
QStringList inputs(QWidget* dlg) {
    QStringList values;
    for (QWidget* w : dlg->findChildren<QWidget*>()) {
        // Disabled inputs are skipped, so controls turned off by the current mode are left out of
        // the comparison between the confirmed and the reopened dialog.
        if (!w->isEnabled() || w->objectName().isEmpty()) continue;
        QString value;
        if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            value = edit->text();
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // Combos are recorded by index, not by text, matching the way choose() sets them.
            value = QString::number(combo->currentIndex());
        } else if (auto* button = qobject_cast<QAbstractButton*>(w);
                   button && button->isCheckable()) {
            value = button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
        } else {
            continue;
        }
        values << w->objectName() + u'=' + value;
    }
    // Sorting makes the list independent of child order, so two snapshots of the same dialog
    // compare equal.
    values.sort();
    return values;
}

// Changes every enabled input.
void scramble(QWidget* dlg) {
    // Every enabled edit gets "7", so a dialog that wrote its inputs back on キャンセル would change
    // the rule's description.
    for (auto* edit : dlg->findChildren<QLineEdit*>()) {
        if (edit->isEnabled()) edit->setText(QStringLiteral("7"));
    }
    for (auto* combo : dlg->findChildren<QComboBox*>()) {
        if (combo->isEnabled())
            combo->setCurrentIndex((combo->currentIndex() + 1) % combo->count());
    }
    for (auto* button : dlg->findChildren<QAbstractButton*>()) {
        // Checkable buttons are clicked rather than set, so their toggled handlers run as they
        // would for the user.
        if (button->isEnabled() && button->isCheckable()) button->click();
    }
}

// One row of editsEachKind: the row name, the rule type passed to createRule, the expected window
// title, the filling steps, the description expected after OK, and a check of the rule's fields.
struct KindCase {
    const char* name;
    int32_t typeId;
    const char* caption;
    // Fills the dialog of a new rule; may press OK on refused input on the way.
    std::function<void(QWidget*)> fill;
    const char* description;
    std::function<void(const QXRule&)> check;
};

const std::vector<KindCase>& kindCases() {
    using platform::SYSTEMTIME;
    // Built once on first use; editsEachKind_data and editsEachKind both read this same vector by
    // index.
    static const std::vector<KindCase> cases = {
        {"filename", ruletype::kFilename, "条件：ファイル名",
         [](QWidget* d) {
             auto* function = control<QComboBox>(d, 1013);
             // The filename dialog offers four functions, and a new rule starts at index 0.
             QCOMPARE(function->count(), 4);
             QCOMPARE(function->itemText(3), QStringLiteral("を含まない"));
             QCOMPARE(function->currentIndex(), 0);
             // A new filename dialog opens with the focus on the pattern edit.
             QCOMPARE(d->focusWidget(), control<QLineEdit>(d, 1012));
             // OK with an empty pattern is refused first, then a pattern holding a double quote.
             QCOMPARE(refusedOk(d), QStringLiteral("INFORMATION|ファイル名を入力してください"));
             type(d, 1012, QStringLiteral("re\"port"));
             QCOMPARE(refusedOk(d), QStringLiteral("INFORMATION|「\"」は使用できません。"));
             type(d, 1012, QStringLiteral("report"));
             // Function 2 together with the 1042 check box gives "を含む,拡張子無視" and ignoreExtension
             // set.
             choose(d, 1013, 2);
             press(d, 1042);
         },
         "\"report\"を含む,拡張子無視",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFilenameRule&>(r);
             QCOMPARE(rule.pattern(), std::wstring(L"report"));
             QCOMPARE(rule.function(), 2);
             QVERIFY(rule.ignoreExtension() && !rule.ignoreCase());
         }},
        {"wildcard", ruletype::kFilenameWildcard, "条件：ファイル名（ワイルドカード）",
         [](QWidget* d) {
             // The wildcard dialog has only two functions.
             QCOMPARE(control<QComboBox>(d, 1013)->count(), 2);
             type(d, 1012, QStringLiteral("a(b"));
             // This refusal is the one whose caption is "Quenrix" rather than "INFORMATION".
             QCOMPARE(refusedOk(d), QStringLiteral("Quenrix|不正なワイルドカードです"));
             type(d, 1012, QStringLiteral("*.jpg"));
             choose(d, 1013, 1);
             // The 1043 check box turns on ignoreCase.
             press(d, 1043);
         },
         "ファイル名（ワイルドカード）：\"*.jpg\"と一致しない,小文字大文字区別しない",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFilenameRule&>(r);
             QCOMPARE(rule.function(), 1);
             QVERIFY(rule.ignoreCase() && !rule.ignoreExtension());
             // Compiled, without regard to case.
             QVERIFY(!rule.match(L"A.JPG"));
             // With function 1 ("と一致しない") the result is inverted: "A.JPG" matches "*.jpg" without
             // regard to case and so yields false, while "a.png" yields true.
             QVERIFY(rule.match(L"a.png"));
         }},
        {"regexp", ruletype::kFilenameRegexp, "条件：ファイル名（正規表現）",
         [](QWidget* d) {
             type(d, 1012, QStringLiteral(R"(^IMG_\d+$)"));
             // 1043 again makes the pattern case-insensitive, so "img_123" matches "^IMG_\d+$" and
             // "img_12a" fails at the final "\d+$".
             press(d, 1043);
         },
         R"("^IMG_\d+$"と一致,小文字大文字区別しない)",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFilenameRule&>(r);
             QCOMPARE(rule.function(), 0);
             QVERIFY(rule.match(L"img_123"));
             QVERIFY(!rule.match(L"img_12a"));
         }},
        {"extension", ruletype::kFileExt, "条件：拡張子",
         [](QWidget* d) {
             // The extension dialog carries a help label about separating several extensions with
             // ",".
             const auto labels = d->findChildren<QLabel*>();
             QVERIFY(std::any_of(labels.begin(), labels.end(), [](QLabel* label) {
                 return label->text() ==
                        QStringLiteral("複数の拡張子を指定する場合は、\",\"で区切ってください");
             }));
             QCOMPARE(control<QComboBox>(d, 1015)->currentIndex(), 0);
             // OK with no extension is refused before any text is typed.
             QCOMPARE(refusedOk(d), QStringLiteral("INFORMATION|拡張子を入力してください"));
             type(d, 1014, QStringLiteral("jpg,png"));
             // No OK is pressed here; editsEachKind presses it after fill returns, and function 1
             // gives "と一致しない".
             choose(d, 1015, 1);
         },
         "\"jpg,png\"と一致しない",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileExtRule&>(r);
             QCOMPARE(rule.extensions(), std::wstring(L"jpg,png"));
             QCOMPARE(rule.function(), 1);
         }},
        {"size", ruletype::kFileSize, "条件：ファイルサイズ",
         [](QWidget* d) {
             QCOMPARE(control<QComboBox>(d, 1016)->currentIndex(), 0);
             // A new size rule starts at function 0 with unit index 2.
             QCOMPARE(control<QComboBox>(d, 1018)->currentIndex(), 2);
             type(d, 1017, QStringLiteral("5x"));
             QCOMPARE(control<QLineEdit>(d, 1017)->text(), QStringLiteral("5"));
             // This is one more than the largest 64-bit unsigned value, and the message names that
             // maximum.
             type(d, 1017, QStringLiteral("18446744073709551616"));
             QCOMPARE(refusedOk(d),
                      QStringLiteral("INFORMATION|ファイルサイズが大きすぎます。"
                                     "18446744073709551615 以下の数を入力してください"));
             // Five billion is beyond 32 bits, so the check confirms the size is kept as uint64_t.
             type(d, 1017, QStringLiteral("5000000000"));
             choose(d, 1016, 2);
             // Function 2 is "以下" (kAtMost) and unit index 3 is MByte.
             choose(d, 1018, 3);
         },
         "\"5000000000 MByte\" 以下",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileSizeRule&>(r);
             QCOMPARE(rule.size(), uint64_t(5000000000));
             QCOMPARE(rule.unit(), QXFileSizeRule::kMByte);
             QCOMPARE(rule.function(), QXFileSizeRule::kAtMost);
         }},
        {"attribute", ruletype::kFileAttr, "条件：ファイル属性",
         [](QWidget* d) {
             auto* function = control<QComboBox>(d, 1049);
             QCOMPARE(function->currentIndex(), 0);
             QCOMPARE(function->itemText(2),
                      QStringLiteral("チェックのついた属性のどれかと一致する"));
             // The two check boxes 1045 and 1047 give the READONLY and HIDDEN bits of the mask,
             // and function 2 means any of them.
             press(d, 1045);
             press(d, 1047);
             choose(d, 1049, 2);
         },
         "「読み取り専用」「隠しファイル」属性のどれかと一致",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileAttrRule&>(r);
             QCOMPARE(rule.mask(),
                      platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN);
             QCOMPARE(rule.function(), QXFileAttrRule::kAny);
         }},
        {"create time", ruletype::kCreateTime, "条件：作成時間",
         [](QWidget* d) {
             // A new rule: the current time, 以降, the distance in minutes.
             QVERIFY(control<QRadioButton>(d, 1061)->isChecked());
             // The year edit stays disabled until 1062 switches the reference away from the
             // current time.
             QVERIFY(!control<QLineEdit>(d, 1019)->isEnabled());
             QCOMPARE(control<QComboBox>(d, 1020)->currentIndex(), 2);
             QVERIFY(control<QLineEdit>(d, 1065)->isEnabled());
             QCOMPARE(control<QComboBox>(d, 1063)->currentIndex(), 0);
             QVERIFY(!control<QComboBox>(d, 1070)->isEnabled());
             press(d, 1062);
             QVERIFY(control<QLineEdit>(d, 1019)->isEnabled());
             // 1019 is the year, 1014 the month, 1015 the day, 1017 the hour and 1016 the minute,
             // as the check later reads them back as 2024-3-5 10:20.
             type(d, 1019, QStringLiteral("2024"));
             type(d, 1014, QStringLiteral("13"));
             type(d, 1015, QStringLiteral("5"));
             type(d, 1017, QStringLiteral("10"));
             type(d, 1016, QStringLiteral("75"));
             // Month 13 and minute 75 are both reported in one box, each line ending in "\n"; hour
             // 10 passes.
             QCOMPARE(refusedOk(d),
                      QStringLiteral("INFORMATION|月の値が不正です\n分の値が不正です\n"));
             type(d, 1014, QStringLiteral("3"));
             type(d, 1016, QStringLiteral("20"));
             // Function 0 disables the amount edit 1065 and its unit combo 1063 and enables the
             // precision combo 1070.
             choose(d, 1020, 0);
             QVERIFY(!control<QLineEdit>(d, 1065)->isEnabled());
             QVERIFY(!control<QComboBox>(d, 1063)->isEnabled());
             QVERIFY(control<QComboBox>(d, 1070)->isEnabled());
             // Precision index 2 is kToDay, so the description shows only the date while the rule
             // still stores 10:20 with second 0.
             choose(d, 1070, 2);
         },
         "作成時間：\"2024年 3月 5日\" と一致",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileTimeRule&>(r);
             const SYSTEMTIME& t = rule.referenceTime();
             QCOMPARE(rule.timeType(), QXFileTimeRule::kStoredTime);
             QCOMPARE(QList<int>({t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond}),
                      QList<int>({2024, 3, 5, 10, 20, 0}));
             QCOMPARE(rule.precision(), QXFileTimeRule::kToDay);
         }},
        {"update time", ruletype::kUpdateTime, "条件：更新時間",
         [](QWidget* d) {
             // Function 3 with the default current-time reference; amount 30 and unit index 2
             // (days) give "から 30 日以前".
             choose(d, 1020, 3);
             type(d, 1065, QStringLiteral("30"));
             choose(d, 1063, 2);
         },
         "更新時間：\"現在の時間\" から 30 日以前",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileTimeRule&>(r);
             QCOMPARE(rule.timeType(), QXFileTimeRule::kCurrentTime);
             QCOMPARE(rule.amount(), 30);
             QCOMPARE(rule.amountUnit(), QXFileTimeRule::kDays);
         }},
        {"access time", ruletype::kAccessTime, "条件：アクセス時間",
         [](QWidget* d) {
             press(d, 1062);
             type(d, 1019, QStringLiteral("1999"));
             // 1064 puts the current year back in place of the typed 1999, so only the year is
             // asserted here.
             press(d, 1064);
             QCOMPARE(control<QLineEdit>(d, 1019)->text(),
                      QString::number(QDate::currentDate().year()));
             type(d, 1019, QStringLiteral("2023"));
             type(d, 1014, QStringLiteral("12"));
             type(d, 1015, QString());
             // An empty day alone is refused with a single message line.
             QCOMPARE(refusedOk(d), QStringLiteral("INFORMATION|日を入力してください\n"));
             type(d, 1015, QStringLiteral("31"));
             type(d, 1017, QStringLiteral("23"));
             type(d, 1016, QStringLiteral("59"));
             // Function 4 ("以内") with unit index 1 (hours); 1070 is not touched, and the rule
             // keeps minute precision.
             choose(d, 1020, 4);
             type(d, 1065, QStringLiteral("7"));
             choose(d, 1063, 1);
         },
         "アクセス時間：\"2023年12月31日 23時59分\" から 7 時間以内",
         [](const QXRule& r) {
             const auto& rule = dynamic_cast<const QXFileTimeRule&>(r);
             QCOMPARE(rule.function(), QXFileTimeRule::kWithin);
             QCOMPARE(rule.amountUnit(), QXFileTimeRule::kHours);
             QCOMPARE(rule.precision(), QXFileTimeRule::kToMinute);
         }},
    };
    return cases;
}

}  // namespace

class RuleDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void editsEachKind_data() {
        QTest::addColumn<int>("index");
        for (size_t i = 0; i < kindCases().size(); ++i) {
            // Each case becomes one data row named after it, carrying only its index into
            // kindCases().
            QTest::newRow(kindCases()[i].name) << int(i);
        }
    }

    void editsEachKind() {
        QFETCH(int, index);
        const KindCase& c = kindCases()[size_t(index)];
        // A plain widget stands in as the dialog's parent for rule->edit.
        QWidget owner;
        QXRulePtr rule = createRule(c.typeId);
        QVERIFY(rule);

        QString caption;
        QRect shownAt;
        QStringList confirmed;
        // The window title and position are taken before filling, and the inputs are snapshotted
        // just before OK, for comparison with the reopened dialog.
        whenModal([&](QWidget* dlg) {
            caption = dlg->windowTitle();
            shownAt = dlg->frameGeometry();
            c.fill(dlg);
            confirmed = inputs(dlg);
            press(dlg, 1);
            if (auto* open = qobject_cast<QDialog*>(dlg); open && open->isVisible()) {
                // If OK was refused and the dialog is still open, rejecting it lets edit() return
                // so the row fails instead of hanging.
                open->reject();
            }
        });
        // edit() returns true when the dialog was closed with OK.
        QVERIFY(rule->edit(static_cast<QWidget*>(&owner)));
        QCOMPARE(caption, QString::fromUtf8(c.caption));
        // The dialog is expected centred on the screen's available area.
        QVERIFY(quenrix::test::centredOn(shownAt, quenrix::test::screenArea()));
        QCOMPARE(qs(rule->description()), QString::fromUtf8(c.description));
        c.check(*rule);
        // A failed first pass ends the row here, so the reopen step never runs on a rule that is
        // already wrong.
        if (QTest::currentTestFailed()) return;

        // Reopened, the dialog shows the rule; every input changed and キャンセル keeps it.
        QStringList shown;
        whenModal([&](QWidget* dlg) {
            shown = inputs(dlg);
            scramble(dlg);
            press(dlg, 2);
        });
        // Closed with キャンセル, edit() returns false and the rule must be unchanged.
        QVERIFY(!rule->edit(static_cast<QWidget*>(&owner)));
        // Equal snapshots mean the reopened dialog loaded every enabled input back from the rule.
        QCOMPARE(shown, confirmed);
        QCOMPARE(qs(rule->description()), QString::fromUtf8(c.description));
        c.check(*rule);
    }

    void addRuleThroughMainForm() {
        CQuenrixDoc doc;
        QXFolderHistory history;
        test::ScriptedPrompt prompt;
        CQuenrixView view(doc, history, prompt);
        view.show();
        // Over the form's window, wherever the mouse is.
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The cursor is sent to the far corner of the screen, so the dialog's placement cannot
        // follow the mouse.
        QCursor::setPos(area.bottomRight());

        whenPopup([](QMenu* menu) {
            for (QAction* action : menu->actions()) {
                // The menu entry is found by its data, the rule type, and Return activates it; if
                // none is found the menu is closed, and the checks below then fail.
                if (action->data().toInt() != ruletype::kFileExt) continue;
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                return;
            }
            menu->close();
        });
        QRect shown;
        whenModal([&](QWidget* dlg) {
            shown = dlg->frameGeometry();
            type(dlg, 1014, QStringLiteral("txt"));
            press(dlg, 1);
            // If OK was refused, closing the dialog lets the click below return.
            if (dlg->isVisible()) dlg->close();
        });
        // The c1004 button (条件追加) opens the menu and then the dialog; both handlers run within
        // this click.
        QTest::mouseClick(view.findChild<QPushButton*>(QStringLiteral("c1004")), Qt::LeftButton);

        QVERIFY(area.contains(shown));
        // This dialog must fit on the screen and be centred on the main form's window rather than
        // on the screen.
        QVERIFY(quenrix::test::centredOn(shown, view.frameGeometry()));
        // One rule in the document and one row in the list showing its kind and its detail text.
        QCOMPARE(doc.rules.size(), size_t(1));
        auto* list = view.findChild<CRuleListCtrl*>(QStringLiteral("c1003"));
        QVERIFY(list);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(CRuleListCtrl::kKindColumn), QStringLiteral("拡張子"));
        QCOMPARE(list->topLevelItem(0)->text(CRuleListCtrl::kDetailColumn),
                 QStringLiteral("\"txt\"と一致"));
    }
};

QX_UI_TEST(RuleDialogsTest);

#include "rule_dialogs_test.moc"
