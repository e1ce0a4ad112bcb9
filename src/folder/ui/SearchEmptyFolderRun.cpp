/*
 * Chains the empty-folder dialogs into one flow, where each step's exec() result decides whether
 * the next step runs. The job made from the targets and the settings carries the lists, the found
 * folders and the selections from one dialog to the next.
 */
#include "folder/ui/SearchEmptyFolderRun.h"

#include "core/QXLog.h"
#include "core/QXPrompt.h"
#include "doc/QXAppSettings.h"
#include "folder/SearchEmptyFolderFlow.h"
#include "folder/SearchEmptyFolderJob.h"
#include "folder/ui/CSearchEmptyFolderDlg.h"
#include "folder/ui/CSearchEmptyFolderProgressDlg.h"
#include "folder/ui/CSearchEmptyFolderRemoveDlg.h"
#include "folder/ui/CSearchEmptyFolderResultDlg.h"

namespace quenrix {

bool runEmptyFolderJob(QWidget* parent, const std::vector<std::string>& targets, QXPrompt& prompt,
                       QXAppSettings& settings, const std::vector<std::string>& references) {
    auto job = Quenrix::SearchEmptyFolderJob::make(targets, settings);
    job.referenceFolders = references;

    // The unattended switch skips every dialog that asks the user. The ignore-list check comes
    // first, so nothing is searched with a refused list.
    if (settings.cmdRemoveEmptyFolder != 0) {
        if (!Quenrix::ignoreFilesAcceptedUnattended(job)) return false;
        return removeEmptyFoldersUnattended(job, prompt, parent);
    }

    {
        CSearchEmptyFolderDlg options(job.patterns, job.ignoreFiles, prompt, parent);
        if (options.exec() != QDialog::Accepted) return false;
        job.patterns = options.patterns();
        job.ignoreFiles = options.ignoreFiles();
        // Stored before the save-only return, so that 保存 keeps the lists as well.
        job.storeLists(settings);
        if (options.saveOnly()) return true;
    }
    {
        CSearchEmptyFolderProgressDlg progress(job, prompt, /*unattended=*/false, parent);
        if (progress.exec() != QDialog::Accepted) return false;
    }
    // An empty result ends the flow as a success, without the result dialog.
    if (job.found.empty()) {
        prompt.messageBox(L"空フォルダが見つかりませんでした。", L"", QXIcon::Information);
        return true;
    }
    {
        CSearchEmptyFolderResultDlg result(job, prompt, parent);
        if (result.exec() != QDialog::Accepted) return false;
    }
    // The removal dialog's result is not looked at: once it has run, the flow has finished, and
    // the lists are stored again.
    CSearchEmptyFolderRemoveDlg removal(job, prompt, /*unattended=*/false, parent);
    removal.exec();
    job.storeLists(settings);
    return true;
}

bool runEmptyFolderJob(QWidget* parent, const std::vector<std::string>& targets, QXPrompt& prompt,
                       const std::vector<std::string>& references) {
    return runEmptyFolderJob(parent, targets, prompt, QXAppSettings::instance(), references);
}

bool removeEmptyFoldersUnattended(Quenrix::SearchEmptyFolderJob& job, QXPrompt& prompt,
                                  QWidget* parent) {
    CSearchEmptyFolderProgressDlg progress(job, prompt, /*unattended=*/true, parent);
    if (progress.exec() != QDialog::Accepted) return false;
    if (job.found.empty()) {
        QXLog::Write(L"空フォルダが見つかりませんでした。");
        return true;
    }
    // Every folder found is ticked, since no one reviews the result before the removal.
    for (auto& entry : job.found) entry.selected = true;
    CSearchEmptyFolderRemoveDlg removal(job, prompt, /*unattended=*/true, parent);
    removal.exec();
    return true;
}

}  // namespace quenrix
