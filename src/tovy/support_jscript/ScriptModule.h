// The script module, libscripthost.so (src/modules/scripthost): the JavaScript engine
// (QJSEngine, Qt Qml) behind the script host. Qt Qml and what it pulls in (Qt Network)
// are not linked by the program: the module is loaded the first time a site is made (a
// script rule runs, or the rule's dialog tries a script), and stays loaded to the end of
// the process. A run without a script rule maps no Qt Qml.
//
// The module exports two C functions, named below:
//
//   int QXScriptInterface();
//       kScriptInterface; a module answering anything else is not used.
//   ScriptEngine* QXScriptCreateEngine(const ScriptHooks* hooks, int64_t limitMs);
//       a new engine for one site (ScriptSite.h says what a site does), which the caller
//       deletes; never null. Without a QCoreApplication the first call makes one, kept
//       to the end of the process (Qt's non-fatal messages are then dropped).
//
// Both sides use the one C++ library, so the engine is an object with virtual functions
// and the items cross as ScriptObject pointers. The host function ScriptModule() is
// thread-safe: the module is looked for once, under std::call_once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tovy/support_jscript/ScriptObject.h"

namespace tovy::support_jscript {

enum class RunEnd {
    kReturned,   // the function returned (see RunResult::value)
    kError,      // the engine reported an error: description and source are set
    kNotFound,   // the script has no function of that name
    kTimedOut,   // interrupted by the time limit
    kCancelled,  // interrupted by the cancel hook or interrupt()
    kNoEngine,   // no engine could be made
};

enum class RunValue { kNone, kBoolean, kOther };

struct RunResult {
    RunEnd end = RunEnd::kNoEngine;
    RunValue value = RunValue::kNone;  // what the function returned (kReturned only)
    bool boolean = false;              // its value when it was a boolean
    std::wstring description;          // kError: the error text, with its line
    std::wstring source;               // kError: where it came from ("SyntaxError", ...)

    bool isTrue() const {
        return end == RunEnd::kReturned && value == RunValue::kBoolean && boolean;
    }
};

struct ScriptHooks {
    // Polled during a run; true interrupts it. May be empty.
    std::function<bool()> cancelled;
    // Shows a message box for MsgBox.Show (text, caption); empty: nothing is shown.
    std::function<void(const std::wstring& text, const std::wstring& caption)> showMessage;
};

// One engine with its items and its watch thread; the site's whole work.
class ScriptEngine {
public:
    virtual ~ScriptEngine() = default;
    virtual bool ready() const = 0;
    // Adds the item under `name` (an identifier; others are refused); the engine takes the
    // object.
    virtual void addItem(const std::wstring& name, uint32_t flags,
                         std::unique_ptr<ScriptObject> object) = 0;
    virtual RunResult run(const std::wstring& script, const std::wstring& function) = 0;
    // Any thread.
    virtual void interrupt() = 0;
    // The message hook, called while the run's clock stands still.
    virtual void showMessage(const std::wstring& text, const std::wstring& caption) = 0;
};

inline constexpr int kScriptInterface = 1;
inline constexpr const char* kScriptModuleName = "libscripthost.so";
inline constexpr const char* kScriptInterfaceName = "QXScriptInterface";
inline constexpr const char* kScriptCreateEngineName = "QXScriptCreateEngine";

using QXScriptInterfaceFn = int (*)();
using QXScriptCreateEngineFn = ScriptEngine* (*)(const ScriptHooks* hooks, int64_t limitMs);

// Loads kScriptModuleName from `folder`; null, with the reason in `error`, when the file
// is missing or no regular file, cannot be loaded, lacks an export or speaks another
// interface. A module once opened is never closed.
QXScriptCreateEngineFn LoadScriptModule(const std::string& folder, std::string& error);

// The program's module: on the first call looked for in the module folders
// (core/QXCodecModule.h); null when none holds a usable one (one log line says so).
QXScriptCreateEngineFn ScriptModule();

}  // namespace tovy::support_jscript
