// Action mode 12, 空フォルダ: the whole empty-folder flow over the document's targets.
//
// Interactive: the options dialog (its lists, once confirmed with 検索 or 保存, go into
// the settings; 保存 ends there), the search with its progress dialog, "空フォルダが見つかり
// ませんでした。" when nothing is found, the result dialog to review and untick, and the
// removal dialog; afterwards the lists are stored into the settings again.
// Unattended (the settings' RemoveEmptyFolder switch is on): the progress dialog, then
// the removal of every folder found, both closing by themselves, every line to the log;
// an ignore-file pattern that matches ordinary files stops it before the search (logged).
// The removed folders go to the trash unless the run's AutoDel mode is the plain delete.
//
// Returns true when the flow ran to its end (also when only saving or when nothing was
// found), false on cancel, a refused list, or when the search failed. User-interface
// thread only.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace Quenrix {
struct SearchEmptyFolderJob;
}

namespace quenrix {

class QXAppSettings;
class QXPrompt;

// `references` are the reference targets (参照), whose folders are never entered nor
// removed; they are not searched.
bool runEmptyFolderJob(QWidget* parent, const std::vector<std::string>& targets, QXPrompt& prompt,
                       QXAppSettings& settings, const std::vector<std::string>& references = {});
// The same with the process's settings.
bool runEmptyFolderJob(QWidget* parent, const std::vector<std::string>& targets, QXPrompt& prompt,
                       const std::vector<std::string>& references = {});

// The unattended part of the flow over a job already made: the progress dialog, then the
// removal of every folder found, both closing by themselves. False when the search did
// not end.
bool removeEmptyFoldersUnattended(Quenrix::SearchEmptyFolderJob& job, QXPrompt& prompt,
                                  QWidget* parent);

}  // namespace quenrix
