// One run of the empty-folder job: the folders to search, the two pattern lists, and the
// folders found with the user's choice and the removal's result. Made by the caller for
// one run of the flow and shared by its dialogs and the two workers, one at a time: the
// search worker fills the found list, the result dialog reorders it and sets the
// selected flags, the removal worker reorders it again and stores the results. Not
// thread-safe; whoever runs a worker leaves the job alone until the worker has ended.
//
// The pattern lists hold wildcard patterns: "*" any text, "?" one character, "."
// itself; every other character keeps its regular-expression meaning. A text matches
// a pattern when the whole text matches, without regard to case.
//
// An ignore-file pattern decides which files are deleted together with their folder, so
// one that also matches ordinary files (such as "*.*" or "*") is refused everywhere: by
// the options dialog, before an unattended removal, and by both workers.
#pragma once

#include <boost/regex.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ProtectedFolders.h"

namespace quenrix {
class QXAppSettings;
}

namespace Quenrix {

struct SearchEmptyFolderEntry {
    enum Result : int32_t { kNotTried = 0, kRemoved = 1, kFailed = 2 };

    std::string path;  // native bytes, as the search reached the folder
    uint64_t dev = 0;  // the folder the search examined; removal refuses any other
    uint64_t ino = 0;
    bool selected = true;
    Result result = kNotTried;
};

struct SearchEmptyFolderJob {
    std::vector<std::string> targets;  // native paths, in the document's order
    bool recurse = true;
    std::vector<std::wstring> patterns;     // folder paths relative to their target
    std::vector<std::wstring> ignoreFiles;  // names of files a folder may still hold
    std::vector<SearchEmptyFolderEntry> found;
    // The folders never entered nor removed; when unset, those of this machine and user.
    std::optional<platform::ProtectedFolders> protectedFolders;
    // The reference targets (参照): never entered nor removed, like the protected folders,
    // also where they lie below another target.
    std::vector<std::string> referenceFolders;
    // The removed folders, with the ignorable files in them, go to the desktop's trash
    // instead of being deleted.
    bool toTrash = false;
    // The journal run the removal goes on with (an unattended action's, so that one undo
    // takes back both); empty: the removal writes a run of its own.
    std::string journalRun;

    // A job over `targets` with copies of the two lists of the settings; it trashes
    // unless the run's action (the settings' AutoDel mode) is the plain delete.
    static SearchEmptyFolderJob make(const std::vector<std::string>& targets,
                                     const quenrix::QXAppSettings& settings);
    // Stores the two lists into the settings.
    void storeLists(quenrix::QXAppSettings& settings) const;
    // Sorts the found list by path without regard to case.
    void sortFound(bool ascending);
};

// The regular expression a wildcard pattern stands for ("^...$").
std::wstring wildcardToExpression(std::wstring_view pattern);

// A compiled pattern list. Matching is read-only and may run on any thread.
class SearchEmptyFolderPatterns {
public:
    // Compiles every pattern. false at the first that is not a valid expression, with
    // that pattern and the engine's explanation in *bad and *why.
    bool compile(const std::vector<std::wstring>& patterns, std::wstring* bad = nullptr,
                 std::wstring* why = nullptr);
    bool empty() const { return m_expressions.empty(); }
    // True when the whole text matches at least one pattern. An expression the engine
    // gives up on (too complex for the text) counts as no match.
    bool matchesAny(const std::wstring& text) const;

private:
    std::vector<boost::wregex> m_expressions;
};

// Checks that every pattern of the list compiles; names the first that does not.
bool checkPatterns(const std::vector<std::wstring>& patterns, std::wstring* bad,
                   std::wstring* why = nullptr);

// The names of ordinary files that no ignore-file pattern may match.
const std::vector<std::wstring>& ordinaryFileNames();

// What is wrong with an ignore-file list, if anything: the first pattern that does not
// compile or that matches one of ordinaryFileNames().
struct IgnoreFilesCheck {
    enum Problem { kNone, kInvalid, kMatchesOrdinaryFiles };
    Problem problem = kNone;
    std::wstring pattern;       // the pattern at fault
    std::wstring ordinaryName;  // kMatchesOrdinaryFiles: the ordinary name it matches
    std::wstring why;           // kInvalid: the expression engine's explanation

    bool ok() const { return problem == kNone; }
    // The message for the user (Japanese), naming the pattern.
    std::wstring message() const;
};
IgnoreFilesCheck checkIgnoreFiles(const std::vector<std::wstring>& ignoreFiles);

}  // namespace Quenrix
