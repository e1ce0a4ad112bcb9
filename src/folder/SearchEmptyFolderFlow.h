// The empty-folder job without windows, as the unattended run (the RemoveEmptyFolder
// switch) needs it: search, then remove every folder found, every line to the log.
// User-interface (main) thread; it waits for each worker in turn.
#pragma once

#include <string>
#include <vector>

#include "folder/SearchEmptyFolderJob.h"

namespace Quenrix {

// Runs the search and then the removal of all found folders. Logs "空フォルダが見つかりません
// でした。" when nothing is found, each removal line, and "空フォルダを全て削除しました。" or
// "Error > 空フォルダ削除中にエラーが発生しました。" at the end. Returns false when the
// ignore-file list is refused (ignoreFilesAcceptedUnattended; nothing is searched), the
// search ended with an error (a pattern that does not compile, an entry that cannot be
// read) or could not start; true otherwise, also when the removal failed somewhere.
bool runSearchEmptyFolderUnattended(SearchEmptyFolderJob& job);

// Checks the job's ignore-file list before a removal that nobody watches: false, with the
// Japanese log line "空フォルダの削除を行いません: ..." naming the pattern, when a pattern
// matches ordinary files (checkIgnoreFiles). One that does not compile passes here; the
// search reports it.
bool ignoreFilesAcceptedUnattended(const SearchEmptyFolderJob& job);

// The log lines of a removal's end in the unattended run: the lines not yet written, then
// the closing line.
void logRemovalEnd(const std::vector<std::wstring>& remaining, bool error);

}  // namespace Quenrix
