// The main form driven through its own widgets: targets from the clipboard and a drop,
// rule grouping and its row tints, a search through the progress dialog into the result
// list, the rule-kind menu, and the layout following the window size.
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSplitter>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QtTest>

#include <memory>

#include "core/ui/CRunningDlg.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXFolderHistory.h"
#include "rule/QXRuleRegistry.h"
#include "rule/ui/CRuleListCtrl.h"
#include "support/Recorders.h"
#include "support/TempDir.h"
#include "tovy/TovUtf8.h"
#include "ui/FormFixture.h"
#include "ui/UiTest.h"
#include "view/ui/CQuenrixView.h"
#include "view/ui/QXResultListModel.h"

using namespace quenrix;

namespace {

using Form = test::FormFixture;

// Turns raw path bytes into a QString with Qt's local file-name decoding, so expected texts and
// file URLs are built from the bytes on disk.
QString qs(const std::string& bytes) {
    return QFile::decodeName(QByteArray::fromStdString(bytes));
}

// The form's controls: the widgets of its upper and lower parts.
QList<QWidget*> formControls(CQuenrixView& view) {
    QList<QWidget*> controls;
    // Only direct children of each pane count, so a composite control is one rectangle rather than
    // one per inner widget. A missing pane aborts the whole run through qFatal, rather than
    // yielding a short list that would let the overlap check pass.
    for (const char* pane : {"upperPane", "lowerPane"}) {
        auto* part = view.findChild<QWidget*>(QString::fromLatin1(pane));
        if (!part) qFatal("no %s", pane);
        controls += part->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    }
    return controls;
}

// A control's rectangle in the form's coordinates.
QRect inForm(CQuenrixView& view, QWidget* control) {
    // mapTo needs the view to be an ancestor of the control. The result pairs the control's
    // top-left in the view's coordinates with the control's own size, so rectangles from both
    // panes can be compared.
    return QRect(control->mapTo(&view, QPoint(0, 0)), control->size());
}

// Whether the upper part is shorter than its controls (and scrolls).
bool upperScrolls(CQuenrixView& view) {
    // A missing scroll area counts as not scrolling. Otherwise a vertical range above zero means
    // the upper controls are taller than the visible area.
    auto* scroll = view.findChild<QScrollArea*>(QStringLiteral("upperScroll"));
    return scroll && scroll->verticalScrollBar()->maximum() > 0;
}

// Expected row backgrounds: white for a rule in no group, kOddGroup when the group's displayNumber
// is odd, and kEvenGroup when it is even, as the parity check in groupingTintsRows spells out.
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kOddGroup(0xFF, 0xFF, 0xC0);
const QColor kEvenGroup(0xE0, 0xFF, 0xFF);

}  // namespace

class MainFormTest : public QObject {
    Q_OBJECT
private slots:
    void targetsFromPasteAndDrop() {
        test::TempDir dir;
        const std::string a = dir.createDir("a"), b = dir.createDir("b"), c = dir.createDir("c");
        const std::string file = dir.createFile("file.txt", "x");
        Form form;
        form.view.show();
        auto* list = form.control<QListWidget>(1000);

        // The clipboard holds a folder path as plain text. After the click on 1011 that folder
        // must be the only target, stored with the same bytes.
        QGuiApplication::clipboard()->setText(qs(a));
        form.click(1011);
        QCOMPARE(form.doc.targets.size(), size_t(1));
        QCOMPARE(form.doc.targets[0]->path, a);

        // Three URLs are dropped at once, with a regular file between two folders. Only b and c
        // are appended after a, in drop order, and the list shows one row per target.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(qs(b)), QUrl::fromLocalFile(qs(file)),
                      QUrl::fromLocalFile(qs(c))});
        // The enter event must be accepted, since a drag whose enter is refused never delivers its
        // drop. The test sends both events by hand to check each answer.
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&form.view, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form.view, &drop);
        QVERIFY(drop.isAccepted());
        QCOMPARE(form.doc.targets.size(), size_t(3));  // the file was left out
        QCOMPARE(form.doc.targets[1]->path, b);
        QCOMPARE(form.doc.targets[2]->path, c);
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->item(2)->text(), qs(c));

        // Plain text without URLs is refused at drag enter, even though the text names an existing
        // folder; the paste above accepted that same text.
        QMimeData text;
        text.setText(qs(a));
        QDragEnterEvent textEnter(QPoint(20, 20), Qt::CopyAction, &text, Qt::LeftButton,
                                  Qt::NoModifier);
        QApplication::sendEvent(&form.view, &textEnter);
        QVERIFY(!textEnter.isAccepted());

        // Removing the current row: with targets a, b, c and row 2 current, the click on 1095
        // drops c. The current row then moves to the new last row 1, which holds b and is
        // selected.
        list->setCurrentRow(2);
        form.click(1095);
        QCOMPARE(form.doc.targets.size(), size_t(2));
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->currentRow(), 1);
        QVERIFY(list->item(1)->isSelected());
        QCOMPARE(form.doc.targets[1]->path, b);
    }

    // A pasted path or a 履歴 entry that names no folder is not added, and the user is
    // told which it was and why.
    void missingFoldersFromPasteAndHistorySaySo() {
        test::TempDir dir;
        const std::string gone = dir.createDir("gone");
        const std::string file = dir.createFile("file.txt", "x");
        Form form;
        form.view.show();
        // The folder enters the history while it exists and is removed right after, so both the
        // clipboard text and the history entry name a path that is gone. rmdir needs the folder
        // empty, which a fresh createDir is.
        form.history.enter(gone);
        QVERIFY(::rmdir(gone.c_str()) == 0);

        QGuiApplication::clipboard()->setText(qs(gone));
        form.click(1011);
        // The second attempt puts a file URL on the clipboard. It is made with new because the
        // clipboard takes ownership of the mime data passed to setMimeData.
        auto* clip = new QMimeData;
        clip->setUrls({QUrl::fromLocalFile(qs(file))});
        QGuiApplication::clipboard()->setMimeData(clip);
        form.click(1011);
        // The handler is armed before the click on 1089 so that it runs once the popup is up. It
        // picks the first entry, the only folder put into the history, which yields the third box.
        test::whenPopup([](QMenu* menu) {
            menu->setActiveAction(menu->actions().front());
            QTest::keyClick(menu, Qt::Key_Return);
        });
        form.click(1089);

        QVERIFY(form.doc.targets.empty());
        // One box is shown per failed attempt, in order: the missing pasted folder, the pasted
        // file, then the missing history entry, whose text repeats the first.
        QCOMPARE(form.prompt.boxes.size(), size_t(3));
        const std::wstring head = L"次のフォルダを対象に追加できませんでした。\n";
        // Each text is the shared heading, then the path converted from UTF-8 to wide characters,
        // then the reason in brackets.
        const std::wstring missing = head + tovy::fromUtf8(gone) + L"（存在しません）";
        QCOMPARE(form.prompt.boxes[0].text, missing);
        QCOMPARE(form.prompt.boxes[1].text,
                 head + tovy::fromUtf8(file) + L"（フォルダではありません）");
        QCOMPARE(form.prompt.boxes[2].text, missing);
        QCOMPARE(form.prompt.boxes[2].icon, QXIcon::Warning);
    }

    // A folder whose name is not UTF-8 keeps its exact bytes whichever way it is added:
    // a pasted URL, a drop, and the folder chooser.
    void targetsWithNamesThatAreNotUtf8() {
        test::TempDir dir;
        // The name's bytes are not valid UTF-8. createDir returns the full path with those bytes,
        // and each route below must reproduce them.
        const std::string odd = dir.createDir("\xff\x81odd");
        // The URL is built from the percent-encoded raw bytes, leaving '/' unescaped, so it
        // carries the bytes themselves rather than decoded text.
        const QUrl url =
            QUrl::fromEncoded("file://" + QByteArray::fromStdString(odd).toPercentEncoding("/"));
        Form form;
        form.view.show();

        // This mime data is heap-allocated for the same reason as in the test above: the clipboard
        // owns what setMimeData receives.
        auto* clip = new QMimeData;
        clip->setUrls({url});
        QGuiApplication::clipboard()->setMimeData(clip);
        form.click(1011);
        QCOMPARE(form.doc.targets.size(), size_t(1));
        QCOMPARE(form.doc.targets[0]->path, odd);

        QMimeData mime;
        mime.setUrls({url});
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&form.view, &enter);
        QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form.view, &drop);
        // Dropping the same URL appends a second target with identical bytes.
        QCOMPARE(form.doc.targets.size(), size_t(2));
        QCOMPARE(form.doc.targets[1]->path, odd);

        // The chooser answers with the text it showed for the name.
        test::whenModal([&](QWidget* w) {
            // Any other modal is closed so it cannot block the click. The chooser is pointed at
            // the temporary folder and given the odd name as its selection.
            auto* chooser = qobject_cast<QFileDialog*>(w);
            if (!chooser) {
                w->close();
                return;
            }
            chooser->setDirectory(qs(dir.path()));
            chooser->selectFile(qs(odd));
            // Past the dialog's own check, which looks the shown text up and fails.
            static_cast<QDialog*>(chooser)->done(QDialog::Accepted);
        });
        // The click on 1001 opens the chooser, and the accepted answer must end up as the third
        // target, byte for byte.
        form.click(1001);
        QCOMPARE(form.doc.targets.size(), size_t(3));
        QCOMPARE(form.doc.targets[2]->path, odd);
    }

    void groupingTintsRows() {
        Form form;
        // Three test rules with empty match sets are added, labelled so their rows can be told
        // apart. Each is appended through the view, which gives it a top-level row.
        for (const wchar_t* label : {L"one", L"two", L"three"}) {
            form.view.appendRule(std::make_shared<test::TestRule>(std::set<std::wstring>{}, 50,
                                                                  std::wstring(label)));
        }
        auto* list = form.control<CRuleListCtrl>(1003);
        QCOMPARE(list->topLevelItemCount(), 3);
        // Column 0 carries the kind name, and column 2 the kind name followed by the rule's label.
        QCOMPARE(list->topLevelItem(0)->text(0), QStringLiteral("テスト"));
        QCOMPARE(list->topLevelItem(0)->text(2), QStringLiteral("テスト one"));
        // A box the user cleared survives the rebuild that grouping does.
        list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);

        // With rows 0 and 1 selected, the click on 1012 puts both rules into one shared group. Row
        // 1's cleared box must come back as a disabled rule and as an unchecked box after the list
        // is rebuilt.
        list->topLevelItem(0)->setSelected(true);
        list->topLevelItem(1)->setSelected(true);
        form.click(1012);
        QVERIFY(form.doc.rules[0]->group());
        QCOMPARE(form.doc.rules[0]->group(), form.doc.rules[1]->group());
        QVERIFY(!form.doc.rules[1]->enabled());
        QCOMPARE(list->topLevelItem(1)->checkState(0), Qt::Unchecked);
        // Both grouped rows show AND in column 1 and the odd tint in columns 0 and 2. Row 2 is
        // still ungrouped, so its column 1 is empty and it stays white.
        for (int row : {0, 1}) {
            QCOMPARE(list->topLevelItem(row)->text(1), QStringLiteral("AND"));
            QCOMPARE(list->topLevelItem(row)->background(0).color(), kOddGroup);
            QCOMPARE(list->topLevelItem(row)->background(2).color(), kOddGroup);
        }
        QCOMPARE(list->topLevelItem(2)->text(1), QString());
        QCOMPARE(list->topLevelItem(2)->background(0).color(), kWhite);

        // A second group takes the other tint, whichever of the two sorts first.
        list->clearSelection();
        // Grouping row 2 alone through 1013 leaves every rule in some group. The new group's
        // number may sort before or after the first group's, so the loop derives the expected text
        // from groupType (0 gives AND, anything else OR) and the tint from displayNumber parity.
        // With numbers 1 and 2, even counts the rows of group 2: 1 if that group is the lone rule,
        // 2 if it is the pair.
        list->topLevelItem(2)->setSelected(true);
        form.click(1013);
        int even = 0;
        for (int row = 0; row < 3; ++row) {
            const QXRulePtr rule = list->ruleAt(row);
            QVERIFY(rule->group());
            QCOMPARE(list->topLevelItem(row)->text(1),
                     rule->groupType() == 0 ? QStringLiteral("AND") : QStringLiteral("OR"));
            const bool odd = rule->group()->displayNumber % 2 == 1;
            QCOMPARE(list->topLevelItem(row)->background(0).color(), odd ? kOddGroup : kEvenGroup);
            if (!odd) ++even;
        }
        QVERIFY(even == 1 || even == 2);
        // Whatever the order, row 0's group must carry an odd number and so the odd tint.
        QCOMPARE(list->topLevelItem(0)->background(0).color(), kOddGroup);

        // Ungrouping the whole selection through 1014 clears every group, the AND/OR column and
        // the tint.
        list->selectAll();
        form.click(1014);
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!list->ruleAt(row)->group());
            QCOMPARE(list->topLevelItem(row)->text(1), QString());
            QCOMPARE(list->topLevelItem(row)->background(0).color(), kWhite);
        }
    }

    void searchFillsResultList() {
        test::TempDir dir;
        // Three files are made, of 1, 2 and 1234567 bytes. The rule's set names a.txt and c.txt,
        // so two of the three are expected to match.
        dir.createFile("a.txt", "1");
        dir.createFile("b.txt", "22");
        dir.createFile("c.txt", std::string(1234567, 'x'));
        Form form;
        // The spy is attached before the search so that every status change the search causes is
        // recorded.
        QSignalSpy status(&form.view, &CQuenrixView::statusTextChanged);
        auto rule = std::make_shared<test::TestRule>(std::set<std::wstring>{L"c.txt", L"a.txt"});
        form.view.appendRule(rule);
        QVERIFY(form.view.appendTarget(QXTarget::fromPath(dir.path())));

        // The click on 1009 runs the whole search. When it returns, no modal widget and no
        // CRunningDlg remain, and no message box was raised.
        form.click(1009);
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(form.view.findChildren<CRunningDlg*>().isEmpty());
        QVERIFY(form.prompt.boxes.empty());
        QXResultListModel* model = form.view.resultModel();
        QCOMPARE(form.control<QTableView>(1005)->model(), model);
        // There are two rows, with a.txt first. Column 1 is the full path, column 2 the size with
        // thousands separators, and column 4 is empty for c.txt; the first row starts ticked.
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->data(model->index(0, 0)).toString(), QStringLiteral("a.txt"));
        QCOMPARE(model->data(model->index(1, 1)).toString(), qs(dir / "c.txt"));
        QCOMPARE(model->data(model->index(1, 2)).toString(), QStringLiteral("1,234,567"));
        QCOMPARE(model->data(model->index(1, 4)).toString(), QString());
        QCOMPARE(model->data(model->index(0, 0), Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // 総数 counts all three files seen, 一致 the two matches, and 選択 the two ticked rows. The last
        // signal must carry the same text the view reports.
        QCOMPARE(form.view.statusText(),
                 QStringLiteral("総数: 3  一致: 2  選択: 2  削減できる容量: 1.17 MB"));
        QVERIFY(!status.isEmpty());
        QCOMPARE(status.last().at(0).toString(), form.view.statusText());
        // A completed search leaves exactly one history entry.
        QCOMPARE(form.history.entries().size(), size_t(1));

        // The check box is the record's check bit.
        QVERIFY(model->setData(model->index(0, 0), Qt::Unchecked, Qt::CheckStateRole));
        // Unticking row 0 clears kCheck on the first result, so only c.txt's 1234567 bytes stay
        // ticked. 選択 drops to 1 while the capacity text stays the same.
        QVERIFY(!form.doc.results[0]->hasFlag(QXFileInfo::kCheck));
        QCOMPARE(model->tickedSize(), uint64_t(1234567));
        QCOMPARE(form.view.statusText(),
                 QStringLiteral("総数: 3  一致: 2  選択: 1  削減できる容量: 1.17 MB"));

        // A re-search that matches nothing says so.
        rule->matching.clear();
        // With the rule's set emptied, the click on 1010 searches again. The table empties, one
        // Information box reports that nothing was found, and the status line keeps 選択 at 0 but
        // loses the capacity part.
        form.click(1010);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(form.prompt.boxes.size(), size_t(1));
        QCOMPARE(form.prompt.boxes[0].text, std::wstring(L"ファイルが見つかりませんでした。"));
        QCOMPARE(form.prompt.boxes[0].caption, std::wstring(L"Information"));
        QCOMPARE(form.view.statusText(), QStringLiteral("総数: 3  一致: 0  選択: 0"));
    }

    void addRuleMenuListsEveryKind() {
        Form form;
        QStringList texts;
        QList<bool> enabled;
        bool seen = false;
        // The menu opened by the click on 1004 is only up while that click runs. So a 10 ms timer
        // polls for the active popup, records every action's text and enabled state, then closes
        // the menu so the click returns.
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* action : menu->actions()) {
                texts << action->text();
                enabled << action->isEnabled();
            }
            seen = true;
            poll.stop();
            menu->close();
        });
        poll.start();
        form.click(1004);
        QVERIFY(seen);
        // The menu has one action per rule kind, in id order, each labelled with its kind's
        // menuLabel and enabled. Closing the menu without a choice adds no rule.
        QCOMPARE(texts.size(), int(ruletype::kCount));
        for (int id = 0; id < ruletype::kCount; ++id) {
            const QXRuleKind* kind = ruleKind(id);
            QCOMPARE(texts[id], QString::fromWCharArray(kind->menuLabel));
            QVERIFY(enabled[id]);
        }
        QVERIFY(form.doc.rules.empty());
    }

    void layoutFollowsSize() {
        Form form;
        const QFontMetrics fm(form.view.font());
        // These are the layout units: ux is the font's average character width and uy its line
        // height.
        const int ux = fm.averageCharWidth(), uy = fm.height();
        const QSize design = form.view.sizeHint();
        // The design size is 432 quarter-ux wide and 368 eighth-uy high, rounded to nearest by
        // adding half the divisor. With ux 7 and uy 16 that is (3024 + 2) / 4 = 756 wide by (5888
        // + 4) / 8 = 736 high.
        QCOMPARE(design, QSize((432 * ux + 2) / 4, (368 * uy + 4) / 8));
        // No button may be narrower than its text, and no check box narrower than its size hint,
        // so labels are not clipped.
        for (auto* button : form.view.findChildren<QPushButton*>()) {
            QVERIFY2(button->width() >= fm.horizontalAdvance(button->text()),
                     qPrintable(button->text()));
        }
        for (auto* check : form.view.findChildren<QCheckBox*>()) {
            QVERIFY2(check->width() >= check->sizeHint().width(), qPrintable(check->text()));
        }

        form.view.show();  // a hidden widget gets its resize events only when shown
        form.view.resize(design);
        // Controls that grew for their text cover no neighbour.
        const QList<QWidget*> controls = formControls(form.view);
        // More than 30 controls keeps the pairwise check meaningful, since an almost empty list
        // would pass it trivially. Every pair is compared once, and a failure names both controls.
        QVERIFY(controls.size() > 30);
        for (int i = 0; i < controls.size(); ++i) {
            for (int j = i + 1; j < controls.size(); ++j) {
                QVERIFY2(!inForm(form.view, controls[i]).intersects(inForm(form.view, controls[j])),
                         qPrintable(controls[i]->objectName() + u' ' + controls[j]->objectName()));
            }
        }
        // At the design size the two parts stand where the design puts them.
        QCOMPARE(inForm(form.view, form.control<QLabel>(1093)).top(), (252 * uy + 4) / 8);
        // At the design size the upper part fits without a scroll range.
        QVERIFY(!upperScrolls(form.view));
        // The slider's x and the 1009 control's rectangle at the design size are the references
        // for the resize by 200 by 100.
        const int sliderLeft = form.control<QSlider>(1128)->x();
        const QRect search = inForm(form.view, form.control(1009));
        form.view.resize(design + QSize(200, 100));
        const QRect results = inForm(form.view, form.control<QTableView>(1005));
        // The result table spans the width with equal left and right margins and ends 8 pixels
        // above the bottom. bottom() is inclusive, hence the + 1.
        QCOMPARE(results.width(), form.view.width() - 2 * results.left());
        QCOMPARE(results.bottom() + 1, form.view.height() - 8);
        const QRect rules = inForm(form.view, form.control<CRuleListCtrl>(1003));
        QCOMPARE(rules.width(), form.view.width() - 2 * rules.left());
        // The slider moves right by the full 200 extra pixels, so it keeps its distance from the
        // right edge.
        QCOMPARE(form.control<QSlider>(1128)->x(), sliderLeft + 200);
        // The extra height went to the result list.
        QCOMPARE(inForm(form.view, form.control(1009)), search);

        // Made narrower than the design, the slider goes back to its design x rather than 50
        // pixels left of it.
        form.view.resize(design - QSize(50, 0));
        QCOMPARE(form.control<QSlider>(1128)->x(), sliderLeft);
    }

    // At its smallest size every control can still be reached: the lower part (処理 and
    // a few rows of results) whole, the upper part by scrolling. The splitter gives the
    // result list more height, and it keeps it when the window grows.
    void smallestSizeAndSplitter() {
        Form form;
        form.view.show();
        // The smallest size is less than half the design height but keeps the full design width,
        // so only height is given up.
        const QSize smallest = form.view.minimumSizeHint();
        QVERIFY(smallest.height() < form.view.sizeHint().height() / 2);
        QCOMPARE(smallest.width(), form.view.sizeHint().width());
        form.view.resize(smallest);
        // At that size the upper part scrolls, while these controls of the lower part lie wholly
        // inside the window.
        QVERIFY(upperScrolls(form.view));
        const QRect whole = form.view.rect();
        for (int id : {1009, 1010, 1007, 1008}) {
            QVERIFY2(whole.contains(inForm(form.view, form.control(id))),
                     qPrintable(QString::number(id)));
        }
        for (QWidget* w : {static_cast<QWidget*>(form.control<QComboBox>(1135)),
                           static_cast<QWidget*>(form.control<QCheckBox>(1129)),
                           static_cast<QWidget*>(form.control<QSlider>(1128))}) {
            QVERIFY2(whole.contains(inForm(form.view, w)), qPrintable(w->objectName()));
        }
        auto* results = form.control<QTableView>(1005);
        QVERIFY(whole.contains(inForm(form.view, results)));
        // The result list keeps at least four lines of its font's height.
        QVERIFY(results->height() >= 4 * QFontMetrics(results->font()).height());
        // The upper part scrolls to its last control.
        auto* scroll = form.view.findChild<QScrollArea*>(QStringLiteral("upperScroll"));
        QVERIFY(scroll);
        auto* last = form.control<QComboBox>(1124);
        // ensureWidgetVisible scrolls the upper part until 1124 lies fully in the viewport.
        scroll->ensureWidgetVisible(last);
        QVERIFY(scroll->viewport()->rect().contains(
            QRect(last->mapTo(scroll->viewport(), QPoint(0, 0)), last->size())));

        // The splitter: the user gives the result list more room.
        form.view.resize(form.view.sizeHint() + QSize(0, 200));
        QSplitter* splitter = form.view.splitter();
        const int before = results->height();
        const QList<int> sizes = splitter->sizes();
        // The first splitter section must be over 100 pixels, or a drag of 100 upward could not be
        // honoured in full.
        QVERIFY(sizes[0] > 100);
        // handle(1) sits between the first two sections; QSplitter never shows handle 0.
        QSplitterHandle* handle = splitter->handle(1);
        const QPoint grip = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        // The move event is built by hand so that it carries the held left button. Press, a move
        // 100 up and release together drag the handle up by 100 pixels.
        QMouseEvent move(QEvent::MouseMove, QPointF(grip - QPoint(0, 100)),
                         handle->mapToGlobal(QPointF(grip - QPoint(0, 100))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(0, 100));
        // All 100 pixels go to the result list, and the upper part, now shorter, scrolls again.
        QCOMPARE(results->height(), before + 100);
        QVERIFY(upperScrolls(form.view));
        // The 50 pixels added next also go to the result list, which keeps the 100 from the drag:
        // before + 150.
        form.view.resize(form.view.size() + QSize(0, 50));
        QCOMPARE(results->height(), before + 150);
    }
};
QX_UI_TEST(MainFormTest);

#include "main_form_test.moc"
