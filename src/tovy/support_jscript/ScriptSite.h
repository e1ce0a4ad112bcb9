// The script host: one JavaScript engine (QJSEngine) with the named items added to it,
// which runs a script text and calls one of its functions.
//
// The whole text is evaluated again by every run, so statements outside functions run
// each time, while global variables keep their values from one run to the next for the
// life of the site. The items' members are found without regard to case, and those of
// items flagged kItemGlobalMembers also without the item's name. Functions the script
// declares are its own for the run that declared them.
//
// A run that does not return within the time limit is interrupted, and so is a run
// during which the cancel hook starts answering true; a watch thread of the site looks at
// both while a run is under way. interrupt() may be called from any thread.
//
// The engine itself is in the script module (ScriptModule.h), loaded when the first site
// is made; without the module every run ends with RunEnd::kNoEngine.
//
// Thread rules: made, used and destroyed on one thread (the engine belongs to it);
// interrupt() is the exception. Needs a QCoreApplication; without one every run ends
// with RunEnd::kNoEngine.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tovy/support_jscript/ScriptItem.h"
#include "tovy/support_jscript/ScriptModule.h"

namespace quenrix {
class QXFileInfo;
class QXCacheServer;
}  // namespace quenrix

namespace tovy::support_jscript {

class ScriptSite {
public:
    using Hooks = ScriptHooks;

    // timeLimit <= 0: no limit.
    ScriptSite(Hooks hooks, std::chrono::milliseconds timeLimit);
    ~ScriptSite();
    ScriptSite(const ScriptSite&) = delete;
    ScriptSite& operator=(const ScriptSite&) = delete;

    // False when no engine could be made.
    bool ready() const;

    // Registers the item's name with the engine and makes its object.
    void addItem(const ScriptItem& item);

    // Evaluates `script`, then calls its function `function` without arguments.
    RunResult run(const std::wstring& script, const std::wstring& function);

    // Interrupts the run under way, if any; any thread.
    void interrupt();

    // The record "target" reads and the cache its digests go through (may be null).
    void setTarget(quenrix::QXFileInfo* file, quenrix::QXCacheServer* cache) {
        m_target = file;
        m_cache = cache;
    }
    quenrix::QXFileInfo* target() const { return m_target; }
    quenrix::QXCacheServer* cache() const { return m_cache; }

    // For the items: a message box shown while the run's clock stands still, so the time
    // the user takes to answer does not count against the limit.
    void showMessage(const std::wstring& text, const std::wstring& caption);

private:
    std::unique_ptr<ScriptEngine> m_engine;
    quenrix::QXFileInfo* m_target = nullptr;
    quenrix::QXCacheServer* m_cache = nullptr;
};

}  // namespace tovy::support_jscript
