/*
 * Keeps the per-kind editor table and gives every kind the shared frame of its two text forms. The
 * same frame reads the enable and group keys before it hands the kind's own keys on. Also holds
 * the list-wide group helpers: display sort and numbering, rebuilding groups from stored numbers,
 * and grouping and ungrouping a selection.
 */
#include "rule/QXRule.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "rule/QXRuleRegistry.h"
#include "rule/QXRuleText.h"

namespace quenrix {

namespace {

std::mutex g_editorLock;
// One editor per type id, zero-initialised, so an id that was never registered yields nullptr.
QXRuleEditorRegistry::Editor g_editors[ruletype::kCount] = {};

}  // namespace

void QXRuleEditorRegistry::set(int32_t typeId, Editor editor) {
    if (typeId < 0 || typeId >= ruletype::kCount) return;
    std::lock_guard<std::mutex> lock(g_editorLock);
    g_editors[typeId] = editor;
}

QXRuleEditorRegistry::Editor QXRuleEditorRegistry::get(int32_t typeId) {
    if (typeId < 0 || typeId >= ruletype::kCount) return nullptr;
    std::lock_guard<std::mutex> lock(g_editorLock);
    return g_editors[typeId];
}

bool QXRule::edit(void* parent) {
    QXRuleEditorRegistry::Editor editor = QXRuleEditorRegistry::get(typeId());
    // With no registered editor this returns false, the same result as a dialog that was not
    // confirmed.
    return editor ? editor(*this, parent) : false;
}

std::wstring QXRule::typeKey() const {
    return ruleTypeKey(typeId());
}

void QXRule::writeLines(std::wstring& out) const {
    // The line form writes the escaped key, once before and once after the kind's own lines. The
    // pair form writes the key unescaped.
    std::wstring key = escapeLineText(typeKey());
    appendLine(out, L"type", key);
    writeOwnLines(out);
    appendLine(out, L"type", key);
    appendLine(out, L"enable", m_enabled ? L"1" : L"0");
    appendLine(out, L"group", std::to_wstring(groupNumber()));
    appendLine(out, L"group_type", std::to_wstring(groupType()));
}

bool QXRule::writePairs(QXRulePairs& out) const {
    out.emplace_back(L"type", typeKey());
    writeOwnPairs(out);
    out.emplace_back(L"enable", m_enabled ? L"1" : L"0");
    out.emplace_back(L"group", std::to_wstring(groupNumber()));
    out.emplace_back(L"group_type", std::to_wstring(groupType()));
    return true;
}

bool QXRule::read(const QXRulePairs& pairs, QXTextForm form) {
    bool usable = true;
    for (const auto& [key, stored] : pairs) {
        const std::wstring value = readTextValue(stored, form);
        if (key == L"enable") {
            // Any value other than 1 disables the rule; "2" gives disabled.
            m_enabled = readInt32(value) == 1;
        } else if (key == L"group") {
            m_storedGroupNumber = readUInt64(value);
        } else if (key == L"group_type") {
            m_storedGroupType = readInt32(value);
        } else if (key != L"type") {
            // A rejected pair marks the rule unusable, but the remaining pairs are still read.
            if (!readOwnPair(key, value)) usable = false;
        }
    }
    // finishRead is evaluated first, so it runs even after a rejected pair.
    return finishRead() && usable;
}

void QXRule::copyBaseTo(QXRule& other) const {
    other.m_enabled = m_enabled;
    // Uses the live group's identity when there is one, so a clone of a grouped rule keeps the
    // number even though it gets no group object.
    other.m_storedGroupNumber = groupNumber();
    other.m_storedGroupType = groupType();
}

void sortForDisplay(QXRuleList& rules) {
    std::stable_sort(rules.begin(), rules.end(), [](const QXRulePtr& a, const QXRulePtr& b) {
        const bool ga = a->group() != nullptr;
        const bool gb = b->group() != nullptr;
        // Grouped rules sort first. Ungrouped rules compare equal, so the stable sort keeps their
        // order.
        if (ga != gb) return ga;
        if (!ga) return false;
        return a->group()->identity() < b->group()->identity();
    });
    int32_t counter = 0;
    const QXRuleGroup* previous = nullptr;
    for (const auto& rule : rules) {
        QXRuleGroup* g = rule->group().get();
        if (!g) continue;
        // Members are adjacent after the sort, so each group is counted once. With groups g5, g5,
        // g9 and one ungrouped rule, g5 gets 1 and g9 gets 2.
        if (g != previous) {
            ++counter;
            previous = g;
        }
        g->displayNumber = counter;
    }
}

void rebuildGroups(QXRuleList& rules) {
    std::map<uint64_t, QXRuleGroupPtr> groups;
    for (const auto& rule : rules) {
        const uint64_t n = rule->storedGroupNumber();
        // Rules with number 0 keep whatever group object they already hold.
        if (n == 0) continue;
        auto& group = groups[n];
        // The first rule seen with a number sets the group's type. Later rules join that group
        // even if their stored type differs.
        if (!group) group = std::make_shared<QXRuleGroup>(rule->storedGroupType());
        rule->setGroup(group);
    }
}

void groupRules(const QXRuleList& selected, int32_t type) {
    if (selected.empty()) return;
    auto group = std::make_shared<QXRuleGroup>(type);
    for (const auto& rule : selected) rule->setGroup(group);
}

void ungroupRules(const QXRuleList& selected) {
    for (const auto& rule : selected) rule->ungroup();
}

std::wstring QXRule::outsideRange(const wchar_t* key, int32_t value, int32_t count) {
    // key "algo", value 12, count 10 gives "algo = 12"; value 3 gives an empty string.
    if (value >= 0 && value < count) return {};
    return std::wstring(key) + L" = " + std::to_wstring(value);
}

}  // namespace quenrix
