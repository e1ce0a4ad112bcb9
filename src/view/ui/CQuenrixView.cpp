/*
 * Builds and runs the main form. A vertical splitter holds a scrollable upper pane with the target
 * folders, the rules and their presets, and a stretching lower pane with the action bar and the
 * result list. Controls are declared in dialog units through addControl; placeControls turns them
 * into pixel rectangles once per font, and stretchControls fits them to their pane on each resize.
 * User actions edit the document's targets, rules and options directly. Searches and deletions go
 * to the search and delete-run helpers, which call back into the view to show progress and to fill
 * the result model. The constructor's order matters: panes before controls, controls before
 * placing them, and the document and presets before the start values are applied.
 */
#include "view/ui/CQuenrixView.h"

#include <sys/stat.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QSplitter>
#include <QStyle>
#include <QUrl>

#include <algorithm>

#include "core/QXLog.h"
#include "core/QXPrompt.h"
#include "core/ui/CRunningDlg.h"
#include "core/ui/QtNativePath.h"
#include "core/ui/QtText.h"
#include "digest/QXCacheServer.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "doc/QXFolderHistory.h"
#include "folder/ui/SearchEmptyFolderRun.h"
#include "platform/SpecialFolders.h"
#include "rule/QXRuleRegistry.h"
#include "rule/ui/CRuleListCtrl.h"
#include "tool/QXActionModes.h"
#include "tool/ui/CFileDeleteDlg.h"
#include "tovy/TovUtf8.h"
#include "view/QXCheckCommands.h"
#include "view/QXColumnMetadata.h"
#include "view/QXResultFormat.h"
#include "view/ui/CDupExtFolderDlg.h"
#include "view/ui/CExportCsvSettingDlg.h"
#include "view/ui/CInputPresetNameDlg.h"
#include "view/ui/CLabel.h"
#include "view/ui/CXFileDialog.h"
#include "view/ui/QXEditColumnDlg.h"
#include "view/ui/QXFileListCtrl.h"
#include "view/ui/QXIgnoreTargetDlg.h"
#include "view/ui/QXMetadataLoader.h"
#include "view/ui/QXResultListKeys.h"
#include "view/ui/QXResultListModel.h"
#include "view/ui/QXThumbnails.h"
#include "view/ui/QXTickSlider.h"

namespace quenrix {

namespace {

// The form's design size, turned into pixels by unitsX and unitsY so it scales with the font.
constexpr int kDesignWidth = 432;   // dialog units
constexpr int kDesignHeight = 368;  // dialog units
constexpr int kBottomMargin = 8;    // pixels below the result list
// Controls whose design top is at or below this go to the lower pane. The same value is subtracted
// from their tops there.
constexpr int kLowerTop = 252;      // dialog units: the 処理 section starts the lower part
constexpr int kMinimumResultRows = 4;
constexpr int kMinimumUpperLines = 3;  // lines of the upper part left at the smallest size
constexpr int kMinPathWidth = 100;     // the least width of a fitted パス column

// Native path bytes as shown in a list.
QString displayPath(const std::string& nativePath) {
    return toQtText(displayText(tovy::fromUtf8(nativePath)));
}

// A folder, or a link to one (a target may be a linked folder).
bool isFolder(const std::string& nativePath) {
    // stat follows links, so a link to a folder counts as a folder. An empty path is refused
    // before the call.
    struct stat st;
    return !nativePath.empty() && ::stat(nativePath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The width a control needs to show its whole text.
int textWidth(QWidget* widget) {
    const QFontMetrics fm(widget->font());
    // A button needs its text plus its style's margin, two frame widths and one spare character. A
    // check box uses its size hint, and a label its text plus 2. Any other widget reports 0, which
    // placeControls reads as "no text of its own".
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        const QStyle* style = button->style();
        return fm.horizontalAdvance(button->text()) +
               style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
               2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
               fm.averageCharWidth();
    }
    if (auto* check = qobject_cast<QCheckBox*>(widget)) return check->sizeHint().width();
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return fm.horizontalAdvance(label->text()) + 2;
    }
    return 0;
}

// The folder of the presets file: the settings folder. Fallback, while the settings
// object has settled none (it is chosen on the first run): "Quenrix" in the per-user
// configuration folder.
std::string presetFolder() {
    const std::string& folder = QXAppSettings::instance().settingsFolder();
    if (!folder.empty()) return folder;
    return platform::configFolder() + "/Quenrix";
}

}  // namespace

CQuenrixView::CQuenrixView(CQuenrixDoc& doc, QXFolderHistory& history, QXPrompt& prompt,
                           QWidget* parent)
    : QWidget(parent),
      m_doc(doc),
      m_history(history),
      m_prompt(prompt),
      m_search(doc, m_state, *this, prompt, m_sink, history),
      m_deleteRun(doc, m_state, *this, prompt, m_actionSink) {
    // Drops are accepted on the whole form; dropEvent keeps only the local folders.
    setAcceptDrops(true);
    // The panes come first, because addControl parents each control to one of them.
    buildPanes();
    buildControls();
    // placeControls needs every control and the result list, since sizePanes measures m_results.
    placeControls();
    // The widgets are filled from the document before the start values below override the
    // subfolder box.
    updateFromDocument();
    usePresetFolder(presetFolder());
    setUpActions();
    setUpResultListExtras();
    // Start values are applied after setUpActions has filled the action box, so a saved run mode
    // can select its entry.
    applyStartValues();
    // documentEmptied does nothing until this is set.
    m_formReady = true;
}

CQuenrixView::~CQuenrixView() = default;

template <class W>
W* CQuenrixView::addControl(W* widget, int id, int left, int top, int width, int height,
                            Stretch stretch) {
    // Id 0 leaves the widget unnamed. Other widgets are named "c" plus the id, and findChild looks
    // them up by that name later (c1135, c1008, c1129).
    if (id != 0) widget->setObjectName(QStringLiteral("c%1").arg(id));
    // The pane depends only on the design top: at kLowerTop or below, the control goes to the
    // lower pane.
    QWidget* pane = top >= kLowerTop ? m_lower : m_upper;
    widget->setParent(pane);
    // The design rectangle stays empty until placeControls computes it.
    m_controls.push_back({widget, left, top, width, height, stretch, QRect(), pane});
    return widget;
}

void CQuenrixView::buildControls() {
    auto button = [this](int id, const char* text, int left, int top, int width,
                         bool enabled = true) {
        auto* b =
            addControl(new QPushButton(QString::fromUtf8(text), this), id, left, top, width, 20);
        b->setAutoDefault(false);
        b->setEnabled(enabled);
        return b;
    };
    auto check = [this](int id, const char* text, int left, int top, int width) {
        return addControl(new QCheckBox(QString::fromUtf8(text), this), id, left, top, width, 10);
    };
    auto caption = [this](int id, const char* text, int top) {
        addControl(new CLabel(QString::fromUtf8(text), this), id, 4, top, 19, 12, kStretchWidth);
    };

    // Targets.
    caption(1091, " 対象 ", 8);
    m_targets = addControl(new QListWidget(this), 1000, 8, 24, 252, 32);
    m_targets->setSelectionMode(QAbstractItemView::SingleSelection);
    // A box the user ticks or unticks sets the target's reference flag. Changes made in code run
    // under a QSignalBlocker, so they do not come back here.
    connect(m_targets, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        setTargetReference(m_targets->row(item), item->checkState() == Qt::Checked);
    });
    m_targets->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right-click offers the same toggle as the box. Empty space gives row -1, which is refused,
    // as is a row beyond the document's targets.
    connect(m_targets, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const int row = m_targets->row(m_targets->itemAt(at));
        if (row < 0 || size_t(row) >= m_doc.targets.size()) return;
        const bool reference = m_doc.targets[size_t(row)]->reference;
        QMenu menu(this);
        QAction* toggle = menu.addAction(reference ? QStringLiteral("参照フォルダをやめる")
                                                   : QStringLiteral("参照フォルダにする"));
        // exec runs its own event loop and returns the chosen action; the pointer comparison tells
        // whether the toggle was chosen.
        if (menu.exec(m_targets->viewport()->mapToGlobal(at)) == toggle) {
            setTargetReference(row, !reference);
        }
    });
    auto* addTarget = button(1001, "追加...", 264, 24, 48);
    auto* paste = button(1011, "貼り付け", 316, 24, 48);
    auto* historyButton = button(1089, "履歴...", 368, 24, 48);
    auto* removeTarget = button(1095, "削除", 264, 48, 48);
    auto* clearTargets = button(1096, "クリア", 316, 48, 48);
    auto* ignore = button(1090, "除外...", 368, 48, 48);
    m_subfolders = check(1002, "サブフォルダも対象", 8, 60, 66);
    m_hidden = check(1021, "隠しファイル", 76, 60, 47);
    m_system = check(1050, "システムファイル", 124, 60, 57);

    // Rules.
    caption(1092, " 条件 ", 80);
    addControl(new QLabel(QStringLiteral("プリセット:"), this), 0, 8, 103, 26, 8);
    m_presetBox = addControl(new QComboBox(this), 1071, 36, 100, 124, 12);
    auto* registerPreset = button(1072, "新規登録", 164, 96, 48);
    auto* deletePreset = button(1073, "削除", 216, 96, 48);
    auto* addRule = button(1004, "条件追加", 8, 120, 48);
    auto* removeRules = button(1006, "条件削除", 60, 120, 48);
    auto* clearRules = button(1023, "条件クリア", 112, 120, 48);
    auto* groupAnd = button(1012, "グループ化(AND)", 164, 120, 56);
    auto* groupOr = button(1013, "グループ化(OR)", 224, 120, 56);
    auto* ungroup = button(1014, "グループ解除", 284, 120, 56);
    m_rules = addControl(new CRuleListCtrl(this), 1003, 8, 144, 252, 84, kStretchWidth);
    m_rules->setShowGrid(QXAppSettings::instance().showGrid != 0);
    addControl(new QLabel(QStringLiteral("条件判定:"), this), 0, 8, 235, 30, 8);
    m_ruleOperator = addControl(new QComboBox(this), 1124, 40, 232, 120, 12);
    m_ruleOperator->addItem(QStringLiteral("すべての条件が成立"));
    m_ruleOperator->addItem(QStringLiteral("どれか１つの条件が成立"));

    // Actions.
    caption(1093, " 処理 ", 252);
    auto* search = button(1009, "検索", 8, 268, 40);
    auto* reSearch = button(1010, "再検索", 52, 268, 40);
    m_listButton = button(1007, "リスト", 96, 268, 40);
    auto* action = addControl(new QComboBox(this), 1135, 140, 272, 94, 12);
    action->setEnabled(false);
    button(1008, "実行", 240, 268, 40, false);
    auto* thumbnails = check(1129, "サムネイル", 285, 272, 44);
    // The check box just added follows the right edge, like the slider beside it.
    m_controls.back().stretch = kFollowRight;
    auto* slider = addControl(new QXTickSlider(this), 1128, 325, 266, 100, 20, kFollowRight);

    // The model and the metadata loader exist before the result list is given its model.
    m_resultModel = new QXResultListModel(m_doc, this);
    m_metadata = new QXMetadataLoader(this);
    m_resultModel->setMetadataLoader(m_metadata);
    m_results = addControl(new QXFileListCtrl(this), 1005, 8, 291, 307, 53, kStretchBoth);
    m_results->setResultModel(m_resultModel);
    m_results->setShowGrid(QXAppSettings::instance().showGrid != 0);
    loadColumnLayout();
    // After the columns: the thumbnail column gets its width from the layout.
    m_thumbnails = new QXThumbnails(*m_results, *m_resultModel, *thumbnails, *slider, this);

    connect(addTarget, &QPushButton::clicked, this, &CQuenrixView::onAddTarget);
    connect(paste, &QPushButton::clicked, this, &CQuenrixView::onPasteTargets);
    connect(historyButton, &QPushButton::clicked, this, &CQuenrixView::onHistory);
    connect(removeTarget, &QPushButton::clicked, this, &CQuenrixView::onRemoveTarget);
    connect(clearTargets, &QPushButton::clicked, this, &CQuenrixView::onClearTargets);
    connect(ignore, &QPushButton::clicked, this, &CQuenrixView::onIgnore);
    // Each option box writes its document flag whenever it toggles, including toggles made in
    // code.
    connect(m_subfolders, &QCheckBox::toggled, this,
            [this](bool on) { m_doc.includeSubfolders = on; });
    connect(m_hidden, &QCheckBox::toggled, this, [this](bool on) { m_doc.includeHidden = on; });
    connect(m_system, &QCheckBox::toggled, this, [this](bool on) { m_doc.includeSystem = on; });

    connect(m_presetBox, &QComboBox::activated, this, &CQuenrixView::onPresetChosen);
    connect(registerPreset, &QPushButton::clicked, this, &CQuenrixView::onRegisterPreset);
    connect(deletePreset, &QPushButton::clicked, this, &CQuenrixView::onDeletePreset);
    connect(addRule, &QPushButton::clicked, this, &CQuenrixView::onAddRule);
    connect(removeRules, &QPushButton::clicked, this, &CQuenrixView::onRemoveRules);
    connect(clearRules, &QPushButton::clicked, this, &CQuenrixView::onClearRules);
    connect(groupAnd, &QPushButton::clicked, this, [this] { onGroup(QXRuleGroup::kAnd); });
    connect(groupOr, &QPushButton::clicked, this, [this] { onGroup(QXRuleGroup::kOr); });
    connect(ungroup, &QPushButton::clicked, this, &CQuenrixView::onUngroup);
    connect(m_rules, &CRuleListCtrl::ruleActivated, this, &CQuenrixView::onRuleActivated);
    // An index of -1 (a cleared box) leaves the operator unchanged; otherwise the box index itself
    // is stored as the operator.
    connect(m_ruleOperator, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) m_doc.ruleOperator = index;
    });

    connect(search, &QPushButton::clicked, this, &CQuenrixView::onSearch);
    connect(reSearch, &QPushButton::clicked, this, &CQuenrixView::onReSearch);
    // Any change to the ticks refreshes the status line.
    connect(m_resultModel, &QXResultListModel::ticksChanged, this, &CQuenrixView::updateStatus);
    connect(m_listButton, &QPushButton::clicked, this, &CQuenrixView::onListMenu);
    connect(m_results, &QXFileListCtrl::headerClicked, this, &CQuenrixView::sortByColumn);
    // Arriving metadata repaints only the result list's viewport.
    connect(m_metadata, &QXMetadataLoader::arrived, m_results->viewport(),
            qOverload<>(&QWidget::update));
    // The loader is cleared when the model is about to be reset.
    connect(m_resultModel, &QAbstractItemModel::modelAboutToBeReset, m_metadata,
            &QXMetadataLoader::clear);
    connect(m_results, &QXFileListCtrl::headerDragged, this, &CQuenrixView::onHeaderDragged);
    connect(m_results, &QXFileListCtrl::headerMenuRequested, this, &CQuenrixView::onHeaderMenu);
}

// Dialog units: a horizontal unit is a quarter of the average character width, a
// vertical unit an eighth of the font height.
int CQuenrixView::unitsX(int units) const {
    // Rounded to the nearest pixel, e.g. 432 units at an average character width of 7 px give
    // (3024+2)/4 = 756 px.
    return (units * QFontMetrics(font()).averageCharWidth() + 2) / 4;
}

int CQuenrixView::unitsY(int units) const {
    // E.g. 368 units at a font height of 16 px give (5888+4)/8 = 736 px.
    return (units * QFontMetrics(font()).height() + 4) / 8;
}

QSize CQuenrixView::sizeHint() const {
    return m_designSize;
}

void CQuenrixView::placeControls() {
    // The design size is recomputed here, so a font change rescales the whole form.
    m_designSize = QSize(unitsX(kDesignWidth), unitsY(kDesignHeight));
    // The largest gap kept between a grown neighbour and this control: 4 units.
    const int maxGap = unitsX(4);
    for (size_t i = 0; i < m_controls.size(); ++i) {
        Control& c = m_controls[i];
        // A text never gets cut: the control grows to the right instead.
        const int text = textWidth(c.widget);
        // A combo box may need more height than its design gives, so it takes its size hint when
        // that is larger.
        int height = unitsY(c.height);
        if (qobject_cast<QComboBox*>(c.widget)) {
            height = std::max(height, c.widget->sizeHint().height());
        }
        // Lower-pane controls are placed relative to their pane, so kLowerTop is subtracted from
        // their tops.
        const int paneTop = c.pane == m_lower ? unitsY(kLowerTop) : 0;
        QRect r(unitsX(c.left), unitsY(c.top) - paneTop, std::max(unitsX(c.width), text), height);
        // A neighbour on the left that grew would cover this control. One with a text of
        // its own moves right; one without gives up width on its left instead.
        for (size_t j = 0; j < i; ++j) {
            // Only controls placed earlier are checked, and their design rectangles are already
            // final.
            const Control& left = m_controls[j];
            // Stretching controls are skipped, because stretchControls sets their width from the
            // pane.
            if (left.stretch == kStretchWidth || left.stretch == kStretchBoth) continue;
            if (left.pane != c.pane) continue;
            // A neighbour counts only if it starts further left in the design and overlaps this
            // control vertically.
            if (left.left >= c.left || left.design.bottom() < r.top() ||
                left.design.top() > r.bottom()) {
                continue;
            }
            // The design gap between the neighbour's right edge and this control, in pixels,
            // clamped to between 0 and 4 units.
            const int gap = std::clamp(unitsX(c.left) - unitsX(left.left + left.width), 0, maxGap);
            // How far the neighbour's right edge plus the gap reaches past this control's left
            // edge. Zero or less means they do not overlap.
            const int shift = left.design.right() + 1 + gap - r.left();
            if (shift <= 0) continue;
            if (text > 0) {
                r.translate(shift, 0);
            } else {
                // A control without text gives up width on its left, but never more than half of
                // it.
                r.setLeft(r.left() + std::min(shift, r.width() / 2));
            }
        }
        // Stored so that later controls measure against this rectangle.
        c.design = r;
    }
    // Then the panes are sized and every control is placed from its design rectangle.
    sizePanes();
    updateGeometry();
    stretchControls();
}

void CQuenrixView::stretchControls() {
    // Each control is set from its design rectangle and its pane's current size. The design
    // rectangles are never changed here.
    for (const auto& c : m_controls) {
        const int w = c.pane->width();
        const int h = c.pane->height();
        QRect r = c.design;
        switch (c.stretch) {
            case kFixed:
                break;
            case kStretchWidth:
                // Keeps the right margin equal to the left one, e.g. left 15 in a 900 px pane
                // gives a width of 870.
                r.setWidth(std::max(0, w - 2 * r.left()));
                break;
            case kStretchBoth:
                r.setWidth(std::max(0, w - 2 * r.left()));
                // The height runs down to the pane's bottom, less kBottomMargin.
                r.setHeight(std::max(0, h - r.top() - kBottomMargin));
                break;
            case kFollowRight:
                // Moves right by as much as the pane is wider than the design. In a narrower pane
                // the control stays at its design place.
                if (w > m_designSize.width()) r.moveLeft(r.left() + w - m_designSize.width());
                break;
        }
        c.widget->setGeometry(r);
    }
}

void CQuenrixView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The splitter is sized by hand to fill the form.
    m_splitter->setGeometry(rect());
    sizePanes();
    stretchControls();
}

void CQuenrixView::buildPanes() {
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("formSplitter"));
    m_splitter->setChildrenCollapsible(false);
    m_upperScroll = new QScrollArea(m_splitter);
    m_upperScroll->setObjectName(QStringLiteral("upperScroll"));
    m_upperScroll->setFrameShape(QFrame::NoFrame);
    // The upper pane fills the scroll area but keeps its minimum size, so when the area is smaller
    // it scrolls.
    m_upperScroll->setWidgetResizable(true);
    m_upper = new QWidget;
    m_upper->setObjectName(QStringLiteral("upperPane"));
    m_upperScroll->setWidget(m_upper);
    m_lower = new QWidget(m_splitter);
    m_lower->setObjectName(QStringLiteral("lowerPane"));
    m_splitter->addWidget(m_upperScroll);
    m_splitter->addWidget(m_lower);
    // The result list takes whatever the window gains or loses.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // A resize of either pane re-stretches the controls through eventFilter.
    m_upper->installEventFilter(this);
    m_lower->installEventFilter(this);
    // Once the user has dragged the handle, sizePanes no longer sets the split.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { m_splitterMoved = true; });
}

int CQuenrixView::upperPaneHeight() const {
    // The handle sits in the gap above the 処理 section.
    return unitsY(kLowerTop) - m_splitter->handleWidth();
}

int CQuenrixView::lowerPaneMinimum() const {
    // Rows of text, whatever height the thumbnails give them.
    const int rows = (QFontMetrics(m_results->font()).height() + 4) * kMinimumResultRows;
    // Sums the space above the result list (291 minus kLowerTop, in units), the header, the rows,
    // both frame edges and the bottom margin.
    return unitsY(291 - kLowerTop) + m_results->horizontalHeader()->sizeHint().height() + rows +
           2 * m_results->frameWidth() + kBottomMargin;
}

void CQuenrixView::sizePanes() {
    // Does nothing until the result list exists, since lowerPaneMinimum measures it.
    if (!m_results) return;
    m_upper->setMinimumSize(m_designSize.width() - unitsX(8), upperPaneHeight());
    m_upperScroll->setMinimumHeight(QFontMetrics(font()).height() * kMinimumUpperLines);
    m_lower->setMinimumHeight(lowerPaneMinimum());
    // The minimums are always updated. The split itself is set only while the handle is unmoved
    // and the form has a height.
    if (m_splitterMoved || height() <= 0) return;
    // Until the user moves it: the upper part at its design height while the results keep
    // theirs, shorter (scrolling) when the window is.
    const int total = m_splitter->height() - m_splitter->handleWidth();
    const int lowerDesign = unitsY(kDesignHeight - kLowerTop);
    // The upper part gets what the lower design height leaves, between the scroll area's minimum
    // and its own design height. E.g. a total of 900 and a lower design of 400 offer 500, which is
    // then capped at the design height.
    const int upper =
        std::clamp(total - lowerDesign, m_upperScroll->minimumHeight(), upperPaneHeight());
    m_splitter->setSizes({upper, std::max(0, total - upper)});
}

QSize CQuenrixView::minimumSizeHint() const {
    // Before the controls exist, the plain widget's hint is used.
    if (!m_results) return QWidget::minimumSizeHint();
    // The design width, and in height three lines of the upper part, the handle and the lower
    // pane's minimum.
    return QSize(m_designSize.width(), QFontMetrics(font()).height() * kMinimumUpperLines +
                                           m_splitter->handleWidth() + lowerPaneMinimum());
}

bool CQuenrixView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == m_upper || watched == m_lower) && event->type() == QEvent::Resize) {
        // A resize of either pane re-stretches every control, not only that pane's.
        stretchControls();
    }
    return QWidget::eventFilter(watched, event);
}

void CQuenrixView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A font change re-places every control, since dialog units follow the font. Nothing happens
    // before any control is built.
    if (event->type() == QEvent::FontChange && !m_controls.empty()) placeControls();
}

void CQuenrixView::updateFromDocument() {
    // Refills the list, option boxes and operator from the document. Sorting the document's rules
    // in place makes the shown order the document's order too.
    rebuildTargets();
    m_subfolders->setChecked(m_doc.includeSubfolders);
    m_hidden->setChecked(m_doc.includeHidden);
    m_system->setChecked(m_doc.includeSystem);
    // Only kRuleOr selects the second entry; any other value shows as AND.
    m_ruleOperator->setCurrentIndex(m_doc.ruleOperator == CQuenrixDoc::kRuleOr ? 1 : 0);
    sortForDisplay(m_doc.rules);
    m_rules->setRules(m_doc.rules);
    m_resultModel->reload();
    // The extensions for the list menu are rebuilt from the results.
    m_extensions = extensionList(m_doc.results);
}

void CQuenrixView::applyStartValues() {
    const QXAppSettings& settings = QXAppSettings::instance();
    // The box writes the document's option as it changes.
    m_subfolders->setChecked(settings.checkSubFolder == 1);
    // The action box gets its items in setUpActions, which runs earlier in the constructor. The
    // saved run mode is 1-based, and an out-of-range value is ignored.
    auto* action = findChild<QComboBox*>(QStringLiteral("c1135"));
    const int index = settings.defaultRunMode - 1;
    if (action && index >= 0 && index < action->count()) action->setCurrentIndex(index);
}

void CQuenrixView::storeIntoDocument() {
    // The rule list's check boxes are copied into the rules first; then the options and the
    // operator are read back from the widgets.
    m_rules->copyChecks();
    readOptions(m_doc.includeSubfolders, m_doc.includeHidden, m_doc.includeSystem);
    m_doc.ruleOperator = readRuleOperator();
}

void CQuenrixView::showReadOptions() {
    m_subfolders->setChecked(m_doc.includeSubfolders);
    m_hidden->setChecked(m_doc.includeHidden);
    m_system->setChecked(m_doc.includeSystem);
    m_ruleOperator->setCurrentIndex(m_doc.ruleOperator == CQuenrixDoc::kRuleOr ? 1 : 0);
}

void CQuenrixView::documentEmptied() {
    // Resets the options and the target list only once the form is built.
    if (!m_formReady) return;
    m_subfolders->setChecked(false);
    m_hidden->setChecked(false);
    m_system->setChecked(false);
    rebuildTargets();
}

void CQuenrixView::documentReplaced() {
    // Presets are refilled and the widgets filled from the new document before the old results,
    // their colouring and the duplicate mode are cleared.
    fillPresets();
    updateFromDocument();
    m_resultModel->clear();
    m_extensions.clear();
    m_duplicateSearch = false;
    m_resultModel->setGroupColouring(false);
    updateStatus();
}

// ---- targets ----

bool CQuenrixView::appendTarget(QXTargetPtr target) {
    // A null target adds nothing and returns false. Otherwise the list item is added before the
    // target is stored, so rows and targets keep the same order.
    if (!target) return false;
    addTargetItem(*target);
    m_doc.targets.push_back(std::move(target));
    return true;
}

void CQuenrixView::addTargetItem(const QXTarget& target) {
    // The item's box is the target's 参照 mark.
    auto* item = new QListWidgetItem(displayPath(target.path));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(target.reference ? Qt::Checked : Qt::Unchecked);
    item->setToolTip(QStringLiteral(
        "チェックすると参照フォルダになります（比較には使いますが、チェックも処理もしません）"));
    // Adding under the blocker keeps the item's initial check state from reaching
    // setTargetReference.
    const QSignalBlocker quiet(m_targets);
    m_targets->addItem(item);
}

void CQuenrixView::rebuildTargets() {
    const QSignalBlocker quiet(m_targets);
    m_targets->clear();
    for (const auto& target : m_doc.targets) addTargetItem(*target);
}

void CQuenrixView::setTargetReference(int row, bool reference) {
    // An out-of-range row is ignored. The box is set under the blocker, so the change does not
    // come back through itemChanged.
    if (row < 0 || size_t(row) >= m_doc.targets.size()) return;
    m_doc.targets[size_t(row)]->reference = reference;
    if (QListWidgetItem* item = m_targets->item(row)) {
        const QSignalBlocker quiet(m_targets);
        item->setCheckState(reference ? Qt::Checked : Qt::Unchecked);
    }
    QXLog::Write(reference ? L"参照フォルダにしました: %s" : L"参照フォルダをやめました: %s",
                 tovy::fromUtf8(m_doc.targets[size_t(row)]->path).c_str());
}

int CQuenrixView::appendFolders(const std::vector<std::string>& nativePaths) {
    int added = 0;
    for (const auto& path : nativePaths) {
        // Counts only paths that are folders and that fromPath turned into a target.
        if (isFolder(path) && appendTarget(QXTarget::fromPath(path))) ++added;
    }
    return added;
}

void CQuenrixView::onAddTarget() {
    const QUrl folder = QFileDialog::getExistingDirectoryUrl(
        this, QStringLiteral("フォルダを選択してください"), QUrl(), QFileDialog::ShowDirsOnly,
        {QStringLiteral("file")});
    // A cancelled dialog gives an empty URL.
    if (folder.isEmpty()) return;
    appendTarget(QXTarget::fromPath(nativeFromUrl(folder)));
}

void CQuenrixView::onPasteTargets() {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime) return;
    std::vector<std::string> paths;
    // URLs take precedence: only local-file URLs are kept. Plain text is taken as one path, after
    // trailing line breaks are cut.
    if (mime->hasUrls()) {
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) paths.push_back(nativeFromUrl(url));
        }
    } else if (mime->hasText()) {
        QString text = mime->text();
        while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r'))) text.chop(1);
        paths.push_back(nativeFromText(text));
    }
    // Paths that are not folders are collected for the report; empty ones are skipped without a
    // message.
    std::vector<std::string> missing;
    for (const auto& path : paths) {
        if (!path.empty() && !isFolder(path)) missing.push_back(path);
    }
    appendFolders(paths);
    reportMissingFolders(missing);
}

void CQuenrixView::reportMissingFolders(const std::vector<std::string>& nativePaths) {
    if (nativePaths.empty()) return;
    std::wstring text = L"次のフォルダを対象に追加できませんでした。";
    for (const auto& path : nativePaths) {
        struct stat st;
        // lstat, unlike stat, succeeds on a broken link, so such a path is reported as "not a
        // folder" rather than as missing.
        const bool exists = !path.empty() && ::lstat(path.c_str(), &st) == 0;
        text += L"\n" + displayText(tovy::fromUtf8(path)) +
                (exists ? L"（フォルダではありません）" : L"（存在しません）");
    }
    m_prompt.messageBox(text, L"INFO", QXIcon::Warning);
}

void CQuenrixView::onHistory() {
    const auto& entries = m_history.entries();
    if (entries.empty()) return;
    QMenu menu(this);
    // Entries are numbered from 1 and carry their index as data.
    for (size_t i = 0; i < entries.size(); ++i) {
        QAction* action =
            menu.addAction(QStringLiteral("%1 %2").arg(i + 1).arg(displayPath(entries[i])));
        action->setData(qulonglong(i));
    }
    QAction* chosen = menu.exec(QCursor::pos());
    if (!chosen) return;
    const size_t index = chosen->data().toULongLong();
    // The menu ran an event loop: look the entry up again rather than keep a reference.
    if (index < m_history.entries().size()) {
        const std::string path = m_history.entries()[index];
        // A history folder that is gone, or that cannot be made a target, is reported like a
        // pasted one.
        if (!isFolder(path) || !appendTarget(QXTarget::fromPath(path))) {
            reportMissingFolders({path});
        }
    }
}

void CQuenrixView::onRemoveTarget() {
    const int row = m_targets->currentRow();
    // Removes only when the current row is actually selected. The document entry and the list item
    // are removed at the same index.
    if (row < 0 || size_t(row) >= m_doc.targets.size() || !m_targets->item(row)->isSelected()) {
        return;
    }
    m_doc.targets.erase(m_doc.targets.begin() + row);
    delete m_targets->takeItem(row);
    // The current row moves to the next item, or to the last one when the removed item was last.
    if (m_targets->count() > 0) m_targets->setCurrentRow(std::min(row, m_targets->count() - 1));
}

void CQuenrixView::onClearTargets() {
    m_doc.targets.clear();
    m_targets->clear();
}

void CQuenrixView::onIgnore() {
    QXIgnoreTargetDlg dlg(m_doc.ignoreList, this);
    // The ignore list changes only when the dialog is accepted.
    if (dlg.exec() == QDialog::Accepted) m_doc.ignoreList = dlg.patterns();
}

void CQuenrixView::dragEnterEvent(QDragEnterEvent* event) {
    // Only URI lists are accepted, on entering and on moving alike.
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->acceptProposedAction();
    }
}

void CQuenrixView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasFormat(QStringLiteral("text/uri-list"))) {
        event->acceptProposedAction();
    }
}

void CQuenrixView::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    // Non-local URLs are dropped, and non-folders are skipped without the report that pasting
    // gives.
    if (!mime->hasUrls()) return;
    std::vector<std::string> paths;
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) paths.push_back(nativeFromUrl(url));
    }
    appendFolders(paths);
    event->acceptProposedAction();
}

// ---- rules ----

void CQuenrixView::appendRule(QXRulePtr rule) {
    if (!rule) return;
    // The ticks shown in the rule list are copied into the rules before the list is rebuilt from
    // them.
    m_rules->copyChecks();
    m_doc.rules.push_back(std::move(rule));
    redisplayRules();
}

void CQuenrixView::redisplayRules() {
    m_rules->copyChecks();
    sortForDisplay(m_doc.rules);
    m_rules->setRules(m_doc.rules);
}

// ---- rule presets ----

void CQuenrixView::usePresetFolder(const std::string& folder) {
    // Replaces the presets with those of the folder, loads them and refills the selector.
    m_presets = QXRulePresets(folder);
    m_presets.load();
    fillPresets();
}

// Each entry of the selector keeps the preset's stored name beside the text it shows: a
// name holding bytes that are not UTF-8 shows them as U+FFFD, which finds nothing.
static QVariant presetItemData(const std::wstring& name) {
    // The wide string's raw bytes are stored, so presetNameAt gives back the exact name. E.g.
    // where wchar_t is 4 bytes, a 3-character name takes 12 bytes.
    return QByteArray(reinterpret_cast<const char*>(name.data()),
                      qsizetype(name.size() * sizeof(wchar_t)));
}

std::wstring CQuenrixView::presetNameAt(int row) const {
    const QByteArray bytes = m_presetBox->itemData(row).toByteArray();
    // Dividing the byte count by the character size gives back the name's length.
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.constData()),
                        size_t(bytes.size()) / sizeof(wchar_t));
}

// Where a preset shown as `item` goes in the selector, sorted without regard to case.
int CQuenrixView::presetRowFor(const QString& item) const {
    int row = 0;
    // Stops at the first entry not less than the item, ignoring case, so an equal text is placed
    // before the existing one.
    while (row < m_presetBox->count() &&
           QString::compare(m_presetBox->itemText(row), item, Qt::CaseInsensitive) < 0) {
        ++row;
    }
    return row;
}

// The selector lists the names sorted; the file keeps registration order.
void CQuenrixView::fillPresets() {
    m_presetBox->clear();
    for (const auto& preset : m_presets.list()) {
        const QString item = toQtText(preset->name);
        // Each name goes to its sorted place in the selector; the presets' own order is left
        // unchanged.
        m_presetBox->insertItem(presetRowFor(item), item, presetItemData(preset->name));
    }
    // After a refill no preset shows as chosen.
    m_presetBox->setCurrentIndex(-1);
}

void CQuenrixView::onPresetChosen(int index) {
    // Index -1, or a name no longer among the presets, does nothing.
    if (index < 0) return;
    QXRulePresetPtr preset = m_presets.find(presetNameAt(index));
    if (!preset) return;
    // After the preset is applied to the document's rules, its operator is mapped: only kRuleOr
    // stays OR, and any other value becomes AND.
    QXRulePresets::applyTo(*preset, m_doc.rules);
    m_doc.ruleOperator =
        preset->ruleOpe == CQuenrixDoc::kRuleOr ? CQuenrixDoc::kRuleOr : CQuenrixDoc::kRuleAnd;
    // The operator value is used directly as the box index.
    m_ruleOperator->setCurrentIndex(m_doc.ruleOperator);
    // The rows show the old rules, whose check boxes no longer matter.
    sortForDisplay(m_doc.rules);
    m_rules->setRules(m_doc.rules);
}

void CQuenrixView::onRegisterPreset() {
    // Without rules there is nothing to register.
    if (m_doc.rules.empty()) return;
    std::wstring name;
    // The dialog is shown again until the name has no line break and is not already in use; Cancel
    // leaves without registering.
    for (;;) {
        CInputPresetNameDlg dlg(this);
        if (dlg.exec() != QDialog::Accepted) return;
        name = dlg.name();
        if (name.find_first_of(L"\r\n") != std::wstring::npos) {
            m_prompt.messageBox(L"プリセット名に改行は使えません。", L"INFO", QXIcon::Information);
            continue;
        }
        if (m_presets.find(name)) {
            m_prompt.messageBox(L"そのプリセット名はすでに使われています", L"INFO",
                                QXIcon::Information);
            continue;
        }
        break;
    }
    // The preset is made from the rules with their current ticks and from the operator shown in
    // the box.
    m_rules->copyChecks();
    QXRulePresetPtr preset = QXRulePresets::make(name, readRuleOperator(), m_doc.rules);
    // A line break inside a rule's text would split the presets file's lines.
    if (auto text = QXRulePresets::lineBreakIn(*preset)) {
        m_prompt.messageBox(L"改行を含む条件はプリセットに登録できません。\n" + *text, L"INFO",
                            QXIcon::Warning);
        return;
    }
    m_presets.append(preset);
    // A failed save is only logged; the preset stays in memory and in the selector.
    if (!m_presets.save()) {
        QXLog::Write(L"CQuenrixView : registerPreset : Failed to save presets. (%s)",
                     tovy::fromUtf8(m_presets.filePath()).c_str());
    }
    const QString item = toQtText(name);
    const int row = presetRowFor(item);
    // The new entry goes to its sorted place and is selected.
    m_presetBox->insertItem(row, item, presetItemData(name));
    m_presetBox->setCurrentIndex(row);
    m_prompt.messageBox(L"プリセット「" + name + L"」を登録しました。", L"INFO",
                        QXIcon::Information);
}

void CQuenrixView::onDeletePreset() {
    const int row = m_presetBox->currentIndex();
    // -1 means no preset is chosen.
    if (row < 0) return;
    // The exact stored name, not the shown text, is used to find and remove the preset.
    const std::wstring name = presetNameAt(row);
    if (m_prompt.messageBox(L"プリセット「" + name + L"」を削除してもよろしいですか？", L"INFO",
                            QXIcon::Question, QXButtons::YesNo) != QXAnswer::Yes) {
        return;
    }
    // If the removal or the save fails, the presets are reloaded from their folder before the
    // message, so the selector matches the file.
    if (!m_presets.remove(name) || !m_presets.save()) {
        QXLog::Write(L"CQuenrixView : deletePreset : Failed to save presets. (%s)",
                     tovy::fromUtf8(m_presets.filePath()).c_str());
        // The selector shows what the file holds.
        const std::string folder = m_presets.folder();
        usePresetFolder(folder);
        m_prompt.messageBox(L"プリセット「" + name + L"」を削除できませんでした。", L"INFO",
                            QXIcon::Warning);
        return;
    }
    m_presetBox->removeItem(row);
    m_prompt.messageBox(L"プリセット「" + name + L"」を削除しました。", L"INFO",
                        QXIcon::Information);
}

void CQuenrixView::onAddRule() {
    QMenu menu(this);
    // One menu entry per rule kind, each carrying the kind's id as data.
    for (int32_t id = 0; id < ruletype::kCount; ++id) {
        const QXRuleKind* kind = ruleKind(id);
        QAction* action = menu.addAction(toQtText(kind->menuLabel));
        action->setData(id);
    }
    QAction* chosen = menu.exec(QCursor::pos());
    if (chosen) addRuleOfKind(chosen->data().toInt());
}

void CQuenrixView::addRuleOfKind(int32_t typeId) {
    QXRulePtr rule = createRule(typeId);
    if (!rule) return;
    // The archive check has no settings to ask for.
    if (typeId != ruletype::kCheckArchive && !rule->edit(static_cast<QWidget*>(this))) return;
    // Only a rule whose edit dialog was accepted, or the archive check, reaches the document.
    appendRule(std::move(rule));
}

void CQuenrixView::onRemoveRules() {
    // The ticks are copied first, because the rules are then removed from the document and
    // redisplayed.
    m_rules->copyChecks();
    const QXRuleList selected = m_rules->selectedRules();
    if (selected.empty()) return;
    // Compares the pointers, so only the selected rule objects are removed, even when another rule
    // has the same settings.
    std::erase_if(m_doc.rules, [&](const QXRulePtr& rule) {
        return std::find(selected.begin(), selected.end(), rule) != selected.end();
    });
    redisplayRules();
}

void CQuenrixView::onClearRules() {
    m_doc.rules.clear();
    // No check copy is needed, since no rule is left.
    m_rules->setRules(m_doc.rules);
}

void CQuenrixView::onGroup(int32_t type) {
    const QXRuleList selected = m_rules->selectedRules();
    if (selected.empty()) return;
    // groupRules works on the selected rules; redisplayRules then re-sorts and shows the result.
    groupRules(selected, type);
    redisplayRules();
}

void CQuenrixView::onUngroup() {
    const QXRuleList selected = m_rules->selectedRules();
    if (selected.empty()) return;
    ungroupRules(selected);
    redisplayRules();
}

void CQuenrixView::onRuleActivated(int row) {
    QXRulePtr rule = m_rules->ruleAt(row);
    if (!rule) return;
    // The ticks are copied before the edit dialog opens. Only an accepted edit refreshes the row.
    m_rules->copyChecks();
    if (rule->edit(static_cast<QWidget*>(this))) m_rules->refreshRow(row);
}

// ---- search ----

void CQuenrixView::useCacheSetting() {
    QXCacheServer& cache = QXCacheServer::instance();
    // The command line's /Cache switches the cache on for this run.
    const QXAppSettings& settings = QXAppSettings::instance();
    // The cache is used when the setting or the command line asks for it and the cache server is
    // open; otherwise the search gets none.
    const bool wanted = settings.cache != 0 || settings.cmdCache != 0;
    m_search.setCache(wanted && cache.isOpen() ? &cache : nullptr);
}

bool CQuenrixView::onSearch() {
    useCacheSetting();
    // The unlisted folders of an earlier search are forgotten before a new search.
    m_unlisted.clear();
    return m_search.search();
}

void CQuenrixView::onReSearch() {
    useCacheSetting();
    m_search.reSearch();
}

void CQuenrixView::copyRuleChecks() {
    m_rules->copyChecks();
}

void CQuenrixView::readOptions(bool& subfolders, bool& hidden, bool& system) {
    subfolders = m_subfolders->isChecked();
    hidden = m_hidden->isChecked();
    system = m_system->isChecked();
}

int32_t CQuenrixView::readRuleOperator() {
    // Box index 1 means OR. Index 0 and a cleared box (-1) both mean AND.
    return m_ruleOperator->currentIndex() == 1 ? CQuenrixDoc::kRuleOr : CQuenrixDoc::kRuleAnd;
}

void CQuenrixView::clearResultList() {
    m_resultModel->clear();
}

void CQuenrixView::runProgress(QXHandleThread& worker) {
    // Runs the search's progress dialog modally, then keeps the folders the worker could not list.
    CRunningDlg dlg(worker, m_sink, this);
    dlg.exec();
    m_unlisted = worker.unlistedFolders();
}

void CQuenrixView::fillResultList(const QXFileList& matches, bool hasDuplicateRule) {
    showResults(matches, hasDuplicateRule, false);
}

void CQuenrixView::showResults(const QXFileList& records, bool duplicateSearch, bool imported) {
    // The duplicate flag turns on the group colouring and enables the duplicate check commands.
    m_duplicateSearch = duplicateSearch;
    m_resultModel->setGroupColouring(duplicateSearch);
    // Repaints are held while the model refills and the name columns are fitted.
    m_results->setUpdatesEnabled(false);
    m_resultModel->fill(records, imported);
    // The rows are in group and name order now, whatever the header showed.
    m_results->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    fitNameColumns();
    m_results->setUpdatesEnabled(true);
    m_extensions = extensionList(m_doc.results);
    updateStatus();
    // An empty search result, but not an empty import, brings a message unless the command line's
    // automatic deletion is set. It is logged either way.
    if (records.empty() && !imported) {
        if (QXAppSettings::instance().cmdAutoDel == 0) {
            m_prompt.messageBox(L"ファイルが見つかりませんでした。", L"Information",
                                QXIcon::Information, QXButtons::Ok);
        }
        QXLog::Write(L"削除対象のファイルは見つかりませんでした");
    }
}

void CQuenrixView::fitNameColumns() {
    // -1 means the column is not shown; when neither column is shown there is nothing to fit.
    const int nameColumn = m_resultModel->columnOfType(kColFileName);
    const int pathColumn = m_resultModel->columnOfType(kColPath);
    if (nameColumn < 0 && pathColumn < 0) return;
    // Measuring every text of a million rows would take seconds: the texts likely to be
    // widest (by a width estimate that counts wide characters twice) are measured.
    constexpr size_t kMeasured = 32;
    auto estimate = [](std::wstring_view text) {
        size_t units = 0;
        // Characters from U+1100 up count twice, e.g. "abc" weighs 3 and a name of four CJK
        // characters weighs 8.
        for (wchar_t c : text) units += c >= 0x1100 ? 2 : 1;
        return units;
    };
    using Candidate = std::pair<size_t, std::wstring>;
    // best is a min-heap by weight (the comparator is reversed), so its front is the lightest text
    // kept. Once 32 are held, a heavier text replaces it.
    auto keep = [](std::vector<Candidate>& best, size_t weight, std::wstring text) {
        auto smaller = [](const Candidate& a, const Candidate& b) { return a.first > b.first; };
        if (best.size() < kMeasured) {
            best.emplace_back(weight, std::move(text));
            std::push_heap(best.begin(), best.end(), smaller);
        } else if (weight > best.front().first) {
            std::pop_heap(best.begin(), best.end(), smaller);
            best.back() = {weight, std::move(text)};
            std::push_heap(best.begin(), best.end(), smaller);
        }
    };
    std::vector<Candidate> names;
    std::vector<Candidate> paths;
    // One pass over the results keeps the 32 heaviest names and the 32 heaviest paths.
    for (const auto& file : m_doc.results) {
        std::wstring name = file->fileName();
        const size_t nameWeight = estimate(name);
        keep(names, nameWeight, std::move(name));
        std::wstring path = file->fullPath();
        const size_t pathWeight = estimate(path);
        keep(paths, pathWeight, std::move(path));
    }
    const QFontMetrics fm(m_results->font());
    auto widest = [&fm](const std::vector<Candidate>& texts) {
        int width = 0;
        for (const auto& [weight, text] : texts) {
            // Only the kept candidates are measured with the list's font, in the form the cell
            // draws them.
            width = std::max(width, fm.horizontalAdvance(toQtText(displayText(text))));
        }
        return width;
    };
    // The cell's own margins and, in the first column, its check box and icon.
    auto extra = [this](int column) {
        int margin = 2 * (m_results->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
        // Column 0 also holds the check box. Its width is taken from row 0, so it is counted only
        // when there is a row.
        if (column == 0 && m_resultModel->rowCount() > 0) margin += m_results->checkArea(0).width();
        return margin;
    };
    if (nameColumn >= 0 && !m_doc.results.empty()) {
        // The name column gets the widest name plus 10 px and the cell's extra, e.g. 220 + 10 + 8
        // = 238.
        m_results->setColumnWidth(nameColumn, widest(names) + 10 + extra(nameColumn));
    }
    if (pathColumn >= 0 && !m_doc.results.empty()) {
        // The whole path as the cell draws it, but no wider than the room the other
        // columns leave in the list, and, where they leave little, a third of the list;
        // a narrower cell shortens the path in its middle.
        const int list = m_results->viewport()->width();
        int room = list;
        // room is the viewport width less the width of every other column.
        for (int column = 0; column < m_resultModel->columnCount(); ++column) {
            if (column != pathColumn) room -= m_results->columnWidth(column);
        }
        const int wanted = widest(paths) + 10 + extra(pathColumn);
        const int least = std::min(wanted, std::max(kMinPathWidth, list / 3));
        // E.g. a list of 900, other columns 500 and a wanted width of 600: room is 400 and least
        // is min(600, 300) = 300, so 400. With other columns of 800, room is 100 and the column
        // gets 300.
        m_results->setColumnWidth(pathColumn, std::max(std::min(wanted, room), least));
    }
}

void CQuenrixView::updateStatus() {
    // Built from the search's total, the rows shown and the ticks, with the total file size only
    // when the setting asks for it.
    m_statusText = toQtText(formatStatusLine(m_state.totalCount, size_t(m_resultModel->rowCount()),
                                             m_resultModel->ticks(),
                                             QXAppSettings::instance().showTotalFileSize != 0));
    emit statusTextChanged(m_statusText);
}

// ---- columns ----

void CQuenrixView::loadColumnLayout() {
    // The saved layout string becomes the model's columns, and buildColumns then applies their
    // widths.
    m_resultModel->setLayout(parseColumnLayout(QXAppSettings::instance().columns));
    buildColumns();
}

void CQuenrixView::buildColumns() {
    // The columns come back in layout order: whatever the user dragged is in the layout.
    m_results->restoreLogicalOrder();
    const QXColumnWidths widths = parseColumnWidths(QXAppSettings::instance().columnWidth);
    const QFontMetrics fm(m_results->font());
    const QXColumnLayout& layout = m_resultModel->layout();
    for (size_t j = 0; j < layout.size(); ++j) {
        const int32_t type = layout[j];
        // A saved width of -1, or a type outside the saved ones, is sized from the column's sample
        // text plus 10 px, or 100 px when there is no sample.
        int width = type >= 0 && type < kShownColumnTypes ? widths[size_t(type)] : -1;
        if (width == -1) {
            const std::wstring_view sample = columnWidthSample(type);
            width = sample.empty() ? 100 : fm.horizontalAdvance(toQtText(sample)) + 10;
        }
        // A negative saved width becomes 0.
        m_results->setColumnWidth(int(j), std::max(width, 0));
    }
}

void CQuenrixView::saveColumnWidths() {
    QXAppSettings& settings = QXAppSettings::instance();
    // Widths are merged into the saved ones by column type, so types not shown keep their saved
    // widths.
    QXColumnWidths widths = parseColumnWidths(settings.columnWidth);
    const QXColumnLayout& layout = m_resultModel->layout();
    for (size_t j = 0; j < layout.size(); ++j) {
        const int32_t type = layout[j];
        if (type >= 0 && type < kShownColumnTypes) {
            widths[size_t(type)] = m_results->columnWidth(int(j));
        }
    }
    settings.columnWidth = formatColumnWidths(widths);
}

void CQuenrixView::saveColumnOrder() {
    const QHeaderView* header = m_results->horizontalHeader();
    const QXColumnLayout& layout = m_resultModel->layout();
    QXColumnLayout ordered;
    // Walks the visual positions and records the type at each, so the saved layout follows the
    // order the user dragged.
    for (int visual = 0; visual < int(layout.size()); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical >= 0 && logical < int(layout.size()))
            ordered.push_back(layout[size_t(logical)]);
    }
    QXAppSettings::instance().columns = formatColumnLayout(ordered);
}

void CQuenrixView::onHeaderDragged() {
    // Widths are saved first, while logical column j still maps to layout[j]; then the order is
    // saved and the columns are rebuilt from it.
    saveColumnWidths();
    saveColumnOrder();
    loadColumnLayout();
}

void CQuenrixView::applySettings() {
    const bool grid = QXAppSettings::instance().showGrid != 0;
    m_results->setShowGrid(grid);
    m_rules->setShowGrid(grid);
    // Thumbnail rows and column are laid out again for a changed display size.
    m_thumbnails->applyLayout();
    updateStatus();
}

void CQuenrixView::aboutToClose() {
    // The workers end before the widths are saved: each finishes the file it is on, and
    // the waiting requests are dropped (their records may be asked for again).
    m_thumbnails->stop();
    m_metadata->stop();
    saveColumnWidths();
    saveColumnOrder();
}

void CQuenrixView::sortByColumn(int section) {
    const QXColumnLayout& layout = m_resultModel->layout();
    if (section < 0 || section >= int(layout.size())) return;
    // In a list of groups the size column orders whole groups by their size, and its
    // first click puts the biggest first.
    const int32_t type = layout[size_t(section)];
    // In a duplicate list the size column sorts whole groups by size.
    const bool groupsBySize = m_duplicateSearch && type == kColFileSize;
    // A second click on the same header reverses the order. A new header starts ascending, or
    // descending when it sorts groups by size.
    if (section == m_sortSection) {
        m_sortAscending = !m_sortAscending;
    } else {
        m_sortSection = section;
        m_sortAscending = !groupsBySize;
    }
    // The values of a metadata column are read first, off this thread; cancelled, the
    // rows sort by what was read by then.
    if (const uint32_t kinds = columnMetadata(type)) {
        m_metadata->readAll(m_doc.results, kinds, this);
    }
    m_resultModel->sortBy(type, m_sortAscending, groupsBySize);
    m_results->horizontalHeader()->setSortIndicator(
        section, m_sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
    // The viewport is repainted so the reordered rows show at once.
    m_results->viewport()->update();
}

void CQuenrixView::onHeaderMenu(const QPoint& globalPos) {
    QMenu menu(this);
    QAction* edit = menu.addAction(QStringLiteral("編集..."));
    if (menu.exec(globalPos) == edit) editColumns();
}

void CQuenrixView::setUpResultListExtras() {
    // Attaches keyboard handling to the result list.
    new QXResultListKeys(*m_results);
    m_results->setPrompt(&m_prompt);
    // The thumbnail box is found by its name, c1129.
    connect(findChild<QCheckBox*>(QStringLiteral("c1129")), &QCheckBox::toggled, this,
            &CQuenrixView::showThumbnailColumn);
}

void CQuenrixView::showThumbnailColumn(bool on) {
    // Only switching on adds the column, and only when it is absent; switching off leaves the
    // column in place.
    if (!on || m_resultModel->columnOfType(kColThumbnail) >= 0) return;
    saveColumnWidths();
    QXColumnLayout layout = m_resultModel->layout();
    // Inserted second, or first in an empty layout, e.g. [name, size] becomes [name, thumbnail,
    // size].
    layout.insert(layout.begin() + std::min<ptrdiff_t>(1, ptrdiff_t(layout.size())), kColThumbnail);
    m_resultModel->setLayout(std::move(layout));
    buildColumns();
    // The new order is written to the settings.
    saveColumnOrder();
    // The column's width follows the row height.
    m_thumbnails->applyLayout();
}

void CQuenrixView::editColumns() {
    QXEditColumnDlg dlg(m_resultModel->layout(), this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Widths are saved before the layout changes, so they are stored under the old columns' types.
    saveColumnWidths();
    m_resultModel->setLayout(dlg.layout());
    buildColumns();
}

// ---- check commands ----

namespace {

enum CheckCommand {
    // Command ids carried by the list menu's actions. Extension commands start at kByExtension:
    // check by extension k is 10+k, uncheck is 10+n+k.
    kCheckAll = 1,
    kUncheckAll = 2,
    kCheckSelected = 3,
    kUncheckSelected = 4,
    kKeepNewest = 5,
    kKeepOldest = 6,
    kFolderPriority = 7,
    kByExtension = 10,
};

}  // namespace

void CQuenrixView::onListMenu() {
    QMenu menu(this);
    auto add = [](QMenu& into, const char* text, int command, bool enabled = true) {
        QAction* action = into.addAction(QString::fromUtf8(text));
        action->setData(command);
        action->setEnabled(enabled);
    };
    add(menu, "全てチェックする", kCheckAll);
    add(menu, "全てチェックをはずす", kUncheckAll);
    menu.addSeparator();
    add(menu, "選択されたファイルをチェックする", kCheckSelected);
    add(menu, "選択されたファイルのチェックをはずす", kUncheckSelected);
    menu.addSeparator();
    // Duplicate-only commands are disabled outside a duplicate search.
    add(menu, "重複：最も新しいファイルを残す", kKeepNewest, m_duplicateSearch);
    add(menu, "重複：最も古いファイルを残す", kKeepOldest, m_duplicateSearch);
    add(menu, "重複拡張：優先するフォルダを指定...", kFolderPriority, m_duplicateSearch);
    if (!m_extensions.empty()) {
        menu.addSeparator();
        const int n = int(m_extensions.size());
        QMenu* check = menu.addMenu(QStringLiteral("拡張子でチェックする"));
        QMenu* uncheck = menu.addMenu(QStringLiteral("拡張子でチェックをはずす"));
        for (int k = 0; k < n; ++k) {
            const QString ext = toQtText(displayText(m_extensions[size_t(k)]));
            // E.g. with 3 extensions, checking the second is 11 and unchecking it is 14.
            check->addAction(ext)->setData(kByExtension + k);
            uncheck->addAction(ext)->setData(kByExtension + n + k);
        }
    }
    QAction* chosen = menu.exec(QCursor::pos());
    // Entries without data, such as submenu titles, are ignored.
    if (chosen && chosen->data().isValid()) runCheckCommand(chosen->data().toInt());
}

void CQuenrixView::runCheckCommand(int command) {
    QXFileList& files = m_doc.results;
    const int n = int(m_extensions.size());
    switch (command) {
        case kCheckAll:
            checkAll(files);
            break;
        case kUncheckAll:
            uncheckAll(files);
            break;
        case kCheckSelected:
        case kUncheckSelected:
            checkRows(files, m_results->selectedRows(), command == kCheckSelected);
            break;
        case kKeepNewest:
        case kKeepOldest:
            // Duplicate commands do nothing outside a duplicate search, and nothing is refreshed.
            if (!m_duplicateSearch) return;
            keepByDate(files, command == kKeepNewest);
            break;
        case kFolderPriority: {
            if (!m_duplicateSearch) return;
            std::vector<std::string> targets;
            // The priority dialog gets the target paths in list order.
            for (const auto& target : m_doc.targets) targets.push_back(target->path);
            CDupExtFolderDlg dlg(std::move(targets), this);
            if (dlg.exec() != QDialog::Accepted) return;
            applyFolderPriority(files, dlg.priority());
            break;
        }
        default:
            // k below n checks extension k; k from n up unchecks extension k-n. E.g. n = 3 and
            // command 14 give k = 4, extension 1, unchecked.
            if (command >= kByExtension && command < kByExtension + 2 * n) {
                const int k = command - kByExtension;
                checkByExtension(files, m_extensions[size_t(k % n)], k < n);
                break;
            }
            // Unknown ids return without refreshing.
            return;
    }
    // After any command that ran, the model re-reads the ticks and the list repaints.
    m_resultModel->refreshChecks();
    m_results->viewport()->update();
}

// ---- CSV ----

void CQuenrixView::onExport() {
    // With no results there is nothing to export.
    if (m_doc.results.empty()) return;
    CExportCsvSettingDlg settingsDlg(this);
    if (settingsDlg.exec() != QDialog::Accepted) return;
    const QXCsvExportSettings settings = settingsDlg.settings();

    QString name;
    // A chooser set on the view replaces the file dialog.
    if (m_chooseExportFile) {
        name = m_chooseExportFile();
    } else {
        QFileDialog dlg(this, QStringLiteral("エクスポート先を指定してください"));
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        CXFileDialog::useCsvNameFilters(dlg);
        dlg.setDefaultSuffix(QStringLiteral("csv"));
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty()) {
            name = dlg.selectedFiles().front();
        }
    }
    if (name.isEmpty()) return;
    // The metadata the chosen columns show is read first, off this thread; a cancel
    // writes nothing.
    if (const uint32_t kinds = columnsMetadata(settings.columns)) {
        // Metadata is read only for the rows the settings export.
        QXFileList rows;
        for (const QXFileInfoPtr& file : m_doc.results) {
            if (file && exportsRow(*file, settings.rows)) rows.push_back(file);
        }
        // readAll returning false (cancelled) leaves without writing.
        if (!m_metadata->readAll(rows, kinds, this)) return;
    }
    const QXCsvExportResult result = exportCsv(nativeFromText(name), m_doc.results, settings);
    if (!result.ok) {
        // A failure without its own message gets a general write-error text.
        const std::wstring text =
            result.message.empty() ? L"ファイルの書き込みに失敗しました。" : result.message;
        m_prompt.messageBox(text, L"Error", QXIcon::Error);
    }
}

void CQuenrixView::onImport() {
    std::string path;
    // The last encoding is the default; the chooser may change both the path and the encoding.
    QXCsvEncoding encoding = CXFileDialog::lastEncoding();
    const bool chosen = m_chooseImportFile ? m_chooseImportFile(path, encoding)
                                           : CXFileDialog::getOpenFileName(this, path, encoding);
    if (!chosen || path.empty()) return;
    QXCsvImportResult result = importCsv(path, encoding);
    // An empty file, lack of memory and a read error each show a message and leave the current
    // list unchanged.
    switch (result.status) {
        case QXCsvImportResult::kOk:
            break;
        case QXCsvImportResult::kEmpty:
            m_prompt.messageBox(L"ファイルが空です。", L"", QXIcon::Error);
            return;
        case QXCsvImportResult::kNoMemory:
            m_prompt.messageBox(L"メモリが足りません", L"", QXIcon::Error);
            return;
        case QXCsvImportResult::kReadError:
            m_prompt.messageBox(
                L"ファイルを読み込めませんでした。\n" + displayText(tovy::fromUtf8(path)), L"",
                QXIcon::Error);
            return;
    }
    // Shown as imported, so an empty import brings no "not found" message.
    showResults(result.records, result.duplicateSearch, true);
    if (result.unusedLines > 0) {
        // Lines naming a file that is gone (or not a file, or one listed twice) are left
        // out; the user learns how many and sees the first.
        const std::wstring text =
            L"使えなかった行が " + formatThousands(result.unusedLines) +
            L" 行あります（ファイルが存在しないか、ファイルではないか、同じファイルの行です）。\n"
            L"最初の行（" +
            formatThousands(result.firstUnusedNumber) + L" 行目）:\n" +
            displayText(result.firstUnused);
        QXLog::Write(L"CQuenrixView : import : %s", text.c_str());
        m_prompt.messageBox(text, L"インポート", QXIcon::Warning);
    }
}

// ---- actions ----

void CQuenrixView::setUpActions() {
    // Looked up by the names addControl gave. The run button is enabled only here, once the modes
    // are listed.
    m_action = findChild<QComboBox*>(QStringLiteral("c1135"));
    auto* run = findChild<QPushButton*>(QStringLiteral("c1008"));
    // Modes are 1-based: box index i is mode i+1.
    for (int32_t mode = 1; mode <= kActionModeCount; ++mode) {
        m_action->addItem(QString::fromWCharArray(actionMode(mode)->label));
    }
    m_action->setEnabled(true);
    run->setEnabled(true);
    connect(run, &QPushButton::clicked, this, &CQuenrixView::onRun);
}

void CQuenrixView::onRun() {
    const int index = m_action->currentIndex();
    if (index < 0) return;
    // The chosen mode becomes the start value that applyStartValues selects.
    QXAppSettings::instance().defaultRunMode = index + 1;
    RunDelete(index + 1);
}

bool CQuenrixView::RunDelete(int32_t mode) {
    return m_deleteRun.RunDelete(mode);
}

bool CQuenrixView::chooseDestination(std::string& folder) {
    // A chooser set on the view replaces the folder dialog.
    if (m_chooseDestination) return m_chooseDestination(folder);
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("フォルダを選択してください"), QString(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty()) return false;
    folder = nativeFromText(chosen);
    return true;
}

bool CQuenrixView::runProgress(QXDeleteThreadInterface& worker, int32_t mode) {
    CFileDeleteDlg dlg(worker, m_actionSink, mode, m_prompt, this);
    // Counts as run when the dialog was accepted or reports itself done.
    return dlg.exec() == QDialog::Accepted || dlg.done();
}

bool CQuenrixView::runEmptyFolders() {
    if (m_runEmptyFolders) return m_runEmptyFolders();
    // Targets marked as reference are passed separately from the others.
    std::vector<std::string> targets, references;
    for (const auto& target : m_doc.targets) {
        (target->reference ? references : targets).push_back(target->path);
    }
    return runEmptyFolderJob(this, targets, m_prompt, references);
}

void CQuenrixView::resultsChanged() {
    // The list keeps its scroll position where the rows it showed are still there.
    const int scrolled = m_results->verticalScrollBar()->value();
    m_resultModel->reload();
    m_results->verticalScrollBar()->setValue(scrolled);
    m_extensions = extensionList(m_doc.results);
    updateStatus();
}

}  // namespace quenrix
