/*
 * Finds and loads the script module once per process and gives each ScriptSite an engine made by
 * its create function. When no usable module is found, the site gets a NoEngine instead, so every
 * ScriptSite method can forward to m_engine without a null check. Whether the engine is ready
 * decides whether items are added at all. Runs, interrupts and message boxes go straight through
 * to the engine.
 */
#include "tovy/support_jscript/ScriptSite.h"

#include <dlfcn.h>

#include <mutex>
#include <vector>

#include "core/QXCodecModule.h"
#include "core/QXLog.h"
#include "tovy/TovUtf8.h"

namespace tovy::support_jscript {

namespace {

// The engine of a site made without the module: never ready.
class NoEngine final : public ScriptEngine {
public:
    bool ready() const override { return false; }
    void addItem(const std::wstring&, uint32_t, std::unique_ptr<ScriptObject>) override {}
    RunResult run(const std::wstring&, const std::wstring&) override { return RunResult(); }
    void interrupt() override {}
    void showMessage(const std::wstring&, const std::wstring&) override {}
};

}  // namespace

QXScriptCreateEngineFn LoadScriptModule(const std::string& folder, std::string& error) {
    // On failure, OpenModuleFile has already written the reason into `error`.
    void* handle = quenrix::OpenModuleFile(folder, kScriptModuleName, error);
    if (!handle) return nullptr;
    const std::string path = folder + "/" + kScriptModuleName;
    auto version = reinterpret_cast<QXScriptInterfaceFn>(::dlsym(handle, kScriptInterfaceName));
    auto create =
        reinterpret_cast<QXScriptCreateEngineFn>(::dlsym(handle, kScriptCreateEngineName));
    // Both exports must be present before either is called.
    if (!version || !create) {
        error = path + ": an entry point is missing";
        return nullptr;
    }
    // The interface version is checked before `create` is handed out, so an engine is only ever
    // made by a module that answers kScriptInterface.
    if (version() != kScriptInterface) {
        error = path + ": another interface version";
        return nullptr;
    }
    return create;
}

QXScriptCreateEngineFn ScriptModule() {
    static std::once_flag once;
    static QXScriptCreateEngineFn create = nullptr;
    // The search runs once per process under call_once, so concurrent first callers all wait and
    // then see the same result. Folders are tried in order and the first usable module wins;
    // `create` keeps that result, including a null one, for every later call.
    std::call_once(once, [] {
        std::string errors;
        for (const std::string& folder : quenrix::ModuleFolders()) {
            std::string error;
            create = LoadScriptModule(folder, error);
            if (create) return;
            // Each failed folder's reason is joined with "; ", so the single log line names every
            // folder that was tried.
            if (!errors.empty()) errors += "; ";
            errors += error;
        }
        quenrix::QXLog::Write(L"ScriptSite : load : Failed to load the script module. (%s)",
                              tovy::fromUtf8(errors).c_str());
    });
    return create;
}

ScriptSite::ScriptSite(Hooks hooks, std::chrono::milliseconds timeLimit) {
    // Without a module the create call is skipped. If neither path sets m_engine, the NoEngine
    // fallback below does, so m_engine is never null after construction.
    if (QXScriptCreateEngineFn create = ScriptModule()) {
        m_engine.reset(create(&hooks, int64_t(timeLimit.count())));
    }
    if (!m_engine) m_engine = std::make_unique<NoEngine>();
}

ScriptSite::~ScriptSite() = default;

bool ScriptSite::ready() const {
    return m_engine->ready();
}

void ScriptSite::addItem(const ScriptItem& item) {
    // Items are skipped when the engine is not ready or the item has no factory, so no native
    // object is made for a site that cannot run.
    if (!m_engine->ready() || !item.create) return;
    // The factory's raw pointer goes straight into a unique_ptr, which then hands ownership to the
    // engine; a null result adds nothing.
    std::unique_ptr<ScriptObject> native(item.create(*this));
    if (native) m_engine->addItem(item.name, item.flags, std::move(native));
}

RunResult ScriptSite::run(const std::wstring& script, const std::wstring& function) {
    return m_engine->run(script, function);
}

void ScriptSite::interrupt() {
    m_engine->interrupt();
}

void ScriptSite::showMessage(const std::wstring& text, const std::wstring& caption) {
    m_engine->showMessage(text, caption);
}

}  // namespace tovy::support_jscript
