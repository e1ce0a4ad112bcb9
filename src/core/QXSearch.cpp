/*
 * Runs the 検索 and 再検索 commands on the calling thread. Each checks the document's targets and
 * rules, has the host copy the form's controls into the document, builds QXSearchParams, and makes
 * a worker through the factory hook or directly for the host to run modally. A cancelled or failed
 * run returns false with the result list already cleared; otherwise finish sorts the matches and
 * fills the list. A fresh search stores its whole listing in the shared QXSearchState, and a
 * re-search hands that listing back to the worker instead of listing the targets again.
 */
#include "core/QXSearch.h"

#include <cerrno>

#include <algorithm>

#include "core/QXLog.h"
#include "core/QXPrompt.h"
#include "doc/CQuenrixDoc.h"
#include "doc/QXAppSettings.h"
#include "doc/QXFolderHistory.h"
#include "platform/ErrorText.h"
#include "platform/Text.h"
#include "rule/QXRuleRegistry.h"
#include "tovy/TovUtf8.h"

namespace quenrix {

namespace {

const wchar_t kWarning[] = L"警告";

}  // namespace

// Pointers are moved out into the keyed pairs and back in sorted order; stable_sort keeps the
// incoming order for equal keys. Example: (2, b.jpg), (1, Z.png), (1, a.png) become (1, a.png),
// (1, Z.png), (2, b.jpg).
void QXSearch::sortMatches(QXFileList& matches) {
    // Names are converted once, not in every comparison.
    std::vector<std::pair<std::wstring, QXFileInfoPtr>> keyed;
    keyed.reserve(matches.size());
    for (auto& m : matches) keyed.emplace_back(platform::toLower(m->fileName()), std::move(m));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second->groupNumber != b.second->groupNumber) {
            return a.second->groupNumber < b.second->groupNumber;
        }
        return a.first < b.first;
    });
    for (size_t i = 0; i < keyed.size(); ++i) matches[i] = std::move(keyed[i].second);
}

// Higher priority comes first, and rules of equal priority keep their document order; the worker
// gets these same shared rule objects.
QXRuleList QXSearch::enabledRulesByPriority() const {
    QXRuleList rules;
    for (const auto& rule : m_doc.rules) {
        if (rule->enabled()) rules.push_back(rule);
    }
    std::stable_sort(rules.begin(), rules.end(), [](const QXRulePtr& a, const QXRulePtr& b) {
        return a->priority() > b->priority();
    });
    return rules;
}

// Targets and files are left empty for each command to fill in; a null cache is passed on as it
// is.
QXSearchParams QXSearch::paramsFromDoc(QXRuleList rules) const {
    QXSearchParams params;
    params.includeSubfolders = m_doc.includeSubfolders;
    params.includeHidden = m_doc.includeHidden;
    params.includeSystem = m_doc.includeSystem;
    params.ruleOperator = m_doc.ruleOperator;
    params.rules = std::move(rules);
    params.cache = m_cache;
    return params;
}

std::unique_ptr<QXHandleThread> QXSearch::makeWorker(QXSearchParams params) {
    if (m_factory) return m_factory(std::move(params), m_sink, &m_prompt);
    return std::make_unique<QXHandleThread>(std::move(params), m_sink, &m_prompt);
}

void QXSearch::failedBox() {
    m_prompt.messageBox(L"エラーが発生したため検索を中断しました。詳しくはログをご覧ください。",
                        kWarning, QXIcon::Error);
}

void QXSearch::targetFailedBox(const std::string& folder, int error) {
    // A folder that is gone (or is no folder now) says so; any other failure of its
    // listing gives the system's reason.
    const std::wstring path = tovy::fromUtf8(folder);
    std::wstring text;
    if (error == ENOENT || error == ENOTDIR) {
        text = L"対象のフォルダが存在しません。\n" + path;
    } else {
        text =
            L"対象のフォルダを読み込めませんでした。\n" + path + L"\n" + platform::errorText(error);
    }
    // The text is always logged; the box is skipped when the cmdAutoDel setting is nonzero.
    QXLog::Write(L"%s", text.c_str());
    if (QXAppSettings::instance().cmdAutoDel != 0) return;
    m_prompt.messageBox(text, kWarning, QXIcon::Warning);
}

bool QXSearch::search() {
    if (m_doc.targets.empty()) {
        m_prompt.messageBox(L"有効な対象がありません", kWarning, QXIcon::Warning);
        return false;
    }
    if (m_doc.rules.empty()) {
        m_prompt.messageBox(L"有効なルールがありません", kWarning, QXIcon::Warning);
        return false;
    }
    // This must come before enabledRulesByPriority, which reads the enabled flags; rules that
    // exist but are all unchecked get the same warning as no rules.
    m_host.copyRuleChecks();
    QXRuleList rules = enabledRulesByPriority();
    if (rules.empty()) {
        m_prompt.messageBox(L"有効なルールがありません", kWarning, QXIcon::Warning);
        return false;
    }

    // The list and the stored listing are emptied before the run, so a cancelled or failed search
    // leaves both empty and a later reSearch returns false.
    m_host.clearResultList();
    m_state.allFiles.clear();
    m_state.totalCount = 0;

    // The options are written into the document first, because paramsFromDoc copies them from
    // there.
    m_host.readOptions(m_doc.includeSubfolders, m_doc.includeHidden, m_doc.includeSystem);
    m_doc.ruleOperator = m_host.readRuleOperator();
    QXLog::Write(L"検索処理を開始します");

    QXSearchParams params = paramsFromDoc(std::move(rules));
    params.targets = m_doc.targets;
    params.ignoreList = m_doc.ignoreList;
    QXLog::Write(L"SubDir [%c]", m_doc.includeSubfolders ? L'o' : L'x');

    auto worker = makeWorker(std::move(params));
    m_host.runProgress(*worker);
    // Cancellation is checked before failure, and a failed target listing also drops the results;
    // only a complete run reaches finish.
    if (worker->cancelled()) return false;
    if (worker->failed()) {
        failedBox();
        return false;
    }
    if (!worker->failedTarget().empty()) {
        targetFailedBox(worker->failedTarget(), worker->failedTargetError());
        return false;
    }
    finish(*worker, false);
    return true;
}

bool QXSearch::reSearch() {
    // Refused without a message when there is no stored listing. Options are not reread and no
    // target is listed, so there is no target failure to check.
    if (m_doc.targets.empty() || m_doc.rules.empty() || m_state.allFiles.empty()) return false;
    m_host.copyRuleChecks();
    QXRuleList rules = enabledRulesByPriority();
    if (rules.empty()) {
        m_prompt.messageBox(L"有効なルールがありません", kWarning, QXIcon::Warning);
        return false;
    }
    m_host.clearResultList();
    m_doc.ruleOperator = m_host.readRuleOperator();

    QXSearchParams params = paramsFromDoc(std::move(rules));
    params.files = m_state.allFiles;

    auto worker = makeWorker(std::move(params));
    m_host.runProgress(*worker);
    if (worker->cancelled()) return false;
    if (worker->failed()) {
        failedBox();
        return false;
    }
    finish(*worker, true);
    return true;
}

void QXSearch::finish(QXHandleThread& worker, bool reSearch) {
    // Similar-image groups are shown and ticked like duplicate groups.
    const bool hasDuplicateRule =
        std::any_of(m_doc.rules.begin(), m_doc.rules.end(), [](const QXRulePtr& r) {
            // Every rule of the document is checked here, whether it is enabled or not.
            return r->typeId() == ruletype::kDuplicate || r->typeId() == ruletype::kSimilarImage;
        });
    if (!reSearch) {
        // Only a fresh search replaces the stored listing; a re-search filters the same records
        // again.
        m_state.allFiles = worker.fileList();
        m_state.totalCount = m_state.allFiles.size();
    }
    QXFileList matches = worker.matchList();
    sortMatches(matches);
    m_host.fillResultList(matches, hasDuplicateRule);
    if (!reSearch) {
        // Targets go into the folder history only after a complete fresh search.
        for (const auto& target : m_doc.targets) m_history.enter(target->path);
    }
}

}  // namespace quenrix
