/*
 * Builds an empty-folder job from the settings and gives the pattern handling that both workers
 * use. Wildcard patterns become regular expressions that match the whole text without regard to
 * case; each list is compiled once and then matched name by name. checkIgnoreFiles compiles each
 * ignore-file pattern on its own and tries it on a fixed set of ordinary file names, so a pattern
 * that would let a folder's ordinary files go with it is named before any run. Compiling stops at
 * the first bad pattern and leaves the list empty.
 */
#include "folder/SearchEmptyFolderJob.h"

#include <algorithm>
#include <exception>

#include "doc/QXAppSettings.h"
#include "platform/Text.h"
#include "rule/QXFilenameWildcardRule.h"
#include "tool/QXActionModes.h"
#include "tovy/TovUtf8.h"

namespace Quenrix {

SearchEmptyFolderJob SearchEmptyFolderJob::make(const std::vector<std::string>& targets,
                                                const quenrix::QXAppSettings& settings) {
    SearchEmptyFolderJob job;
    job.targets = targets;
    job.recurse = true;
    job.patterns = settings.patternMatch;
    job.ignoreFiles = settings.ignoreFile;
    // Only a run that deletes its files for good deletes the folders it empties.
    job.toTrash = settings.cmdAutoDel != quenrix::kModeDelete;
    return job;
}

void SearchEmptyFolderJob::storeLists(quenrix::QXAppSettings& settings) const {
    settings.patternMatch = patterns;
    settings.ignoreFile = ignoreFiles;
}

void SearchEmptyFolderJob::sortFound(bool ascending) {
    std::vector<std::pair<std::wstring, SearchEmptyFolderEntry>> keyed;
    keyed.reserve(found.size());
    for (auto& entry : found) {
        // Each path is decoded and lower-cased once into a key beside its entry, so no comparison
        // converts anything; the entries are moved out and moved back in sorted order.
        keyed.emplace_back(platform::toLower(tovy::fromUtf8(entry.path)), std::move(entry));
    }
    // The stable sort keeps paths with equal lower-cased keys, such as "A/x" and "a/X", in their
    // found order. Descending order swaps the operands rather than reversing the result.
    std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto& a, const auto& b) {
        return ascending ? a.first < b.first : b.first < a.first;
    });
    found.clear();
    for (auto& [key, entry] : keyed) found.push_back(std::move(entry));
}

std::wstring wildcardToExpression(std::wstring_view pattern) {
    // The same translation as the file-name wildcard rule's.
    return quenrix::QXFilenameWildcardRule::wildcardToExpression(pattern);
}

bool SearchEmptyFolderPatterns::compile(const std::vector<std::wstring>& patterns,
                                        std::wstring* bad, std::wstring* why) {
    m_expressions.clear();
    // no_mod_m: "^" and "$" hold at the ends of the text only, even when a name holds a
    // line feed.
    const auto flags = boost::regex_constants::perl | boost::regex_constants::icase |
                       boost::regex_constants::no_mod_m;
    for (const std::wstring& pattern : patterns) {
        try {
            m_expressions.emplace_back(wildcardToExpression(pattern), flags);
        } catch (const std::exception& e) {
            // A failed list holds no expressions at all, so empty() is true and matchesAny()
            // matches nothing, rather than matching against part of the list.
            m_expressions.clear();
            if (bad) *bad = pattern;
            if (why) *why = tovy::fromUtf8(e.what());
            return false;
        }
    }
    return true;
}

bool SearchEmptyFolderPatterns::matchesAny(const std::wstring& text) const {
    for (const boost::wregex& expression : m_expressions) {
        try {
            // regex_match succeeds only when the whole text matches, as the "^...$" expression
            // also demands.
            if (boost::regex_match(text, expression)) return true;
        } catch (const std::exception&) {
            // Not knowing the answer must never make a folder look removable.
        }
    }
    return false;
}

bool checkPatterns(const std::vector<std::wstring>& patterns, std::wstring* bad,
                   std::wstring* why) {
    SearchEmptyFolderPatterns compiled;
    return compiled.compile(patterns, bad, why);
}

const std::vector<std::wstring>& ordinaryFileNames() {
    // A document, a photo, a name without extension, a double extension, a name beyond
    // ASCII, a hidden file.
    static const std::vector<std::wstring> names{L"report.txt", L"IMG_0001.JPG", L"notes",
                                                 L"a.tar.gz",   L"写真.png",     L".gitignore"};
    return names;
}

std::wstring IgnoreFilesCheck::message() const {
    switch (problem) {
        case kNone:
            break;
        case kInvalid:
            return L"パターンが正しくありません\n" + pattern;
        case kMatchesOrdinaryFiles:
            return L"無視ファイルのパターンが普通のファイル（" + ordinaryName +
                   L" など）にも当てはまるため、使えません\n" + pattern;
    }
    return std::wstring();
}

IgnoreFilesCheck checkIgnoreFiles(const std::vector<std::wstring>& ignoreFiles) {
    IgnoreFilesCheck check;
    for (const std::wstring& pattern : ignoreFiles) {
        SearchEmptyFolderPatterns one;
        // Each pattern is compiled alone so a fault can be pinned on it; on failure, check.why
        // receives the engine's explanation.
        if (!one.compile({pattern}, nullptr, &check.why)) {
            check.problem = IgnoreFilesCheck::kInvalid;
            check.pattern = pattern;
            return check;
        }
        for (const std::wstring& name : ordinaryFileNames()) {
            // For example, "*.*" already matches "report.txt", the first name, so the check stops
            // there and names that pattern.
            if (one.matchesAny(name)) {
                check.problem = IgnoreFilesCheck::kMatchesOrdinaryFiles;
                check.pattern = pattern;
                check.ordinaryName = name;
                return check;
            }
        }
    }
    return check;
}

}  // namespace Quenrix
