// The start of the program and what its two ways of running share. startQuenrix reads
// the command line and answers what needs neither window nor search (--help, --version,
// a refused command line, the journal's commands); an unattended run without a display
// then runs here, without any Qt (QXRunner), and everything else loads the window module
// (QXWindowModule) and runs there.
//
// The start-up and the shutdown are the same on both ways, in this order: the per-user
// log file and "ログ開始...", the settings (made on a first run), the cache store, the
// picture, archive and tag modules; at the end the cache store, the modules, and the
// settings saved last. User-interface (main) thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "doc/QXAppSettings.h"

namespace quenrix {

class CQuenrixDoc;
class QuenrixCommandLineInfo;

// Runs the program; the process exit status.
int startQuenrix(int argc, char** argv);

// DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set to something.
bool displayNamed();

// The folder of the settings on a first run: the chosen one of the places (a dialog).
using SettingsFolderChooser = int32_t (*)(const QXAppSettings::Places& places);

// The start-up up to the modules. `autoRun`: nobody is asked where the settings go (the
// configuration folder is taken); otherwise `choose` asks on a first run.
void startUp(QXAppSettings& settings, bool autoRun, SettingsFolderChooser choose);
// The shutdown; the settings are saved last. Returns the exit status: `status`, except
// that an unattended run that lost log lines (reportLostLogLines) has failed.
int shutDown(QXAppSettings& settings, bool unattended, int status);

// The exit status of an unattended run whose document was refused (QXAutoRun has the
// others).
constexpr int kDocumentRefused = 2;

// Tells the log and the terminal that the document at path is refused.
void reportDocument(const wchar_t* message, const std::string& path);
// An unattended run logs into the document's own log file ("job.log" beside
// "job.qnrx") from before the document is opened, so that a refusal of the document is
// found there too. False (the terminal is told) when that file cannot be opened: the run
// then stops before it acts. A document that does not exist leaves the log where it is;
// it is refused when it is opened.
bool switchToDocumentLog(const QuenrixCommandLineInfo& cmdInfo);
// Opens the document named on the command line through `open`, which tells the user
// itself when it fails. False when it does not exist (in an unattended run; a window run
// starts without it) or cannot be read: the terminal and the log are told too, and the
// program ends. True without a document.
bool openCommandLineDocument(const QuenrixCommandLineInfo& cmdInfo, bool unattended,
                             const std::function<bool(const std::string& path)>& open);
// After the open: an unattended run refuses a document that is none of ours (an
// unaccepted header opens as an empty document) or names no target folder; a run without
// a document goes on with the new one.
bool acceptUnattendedDocument(const CQuenrixDoc& doc, const QuenrixCommandLineInfo& cmdInfo);

}  // namespace quenrix
