// libscripthost.so: the script host's engine (QJSEngine) behind the entry points of
// tovy/support_jscript/ScriptModule.h.
#include <QCoreApplication>
#include <QDateTime>
#include <QJSEngine>
#include <QJSValue>
#include <QObject>
#include <QStringList>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "tovy/support_jscript/ScriptItem.h"
#include "tovy/support_jscript/ScriptModule.h"

#define QX_SCRIPT_EXPORT extern "C" __attribute__((visibility("default")))

namespace tovy::support_jscript {

namespace {

using Clock = std::chrono::steady_clock;

// How often the watch thread looks at the cancel hook while a run is under way.
constexpr std::chrono::milliseconds kWatchInterval{10};

// The script side of the items. An item becomes a global object whose members are found
// by name without regard to case; the members of items with global members are also
// found through the scope every run is evaluated in (a `with` over a proxy), so
// "fileName" reads "target.fileName" unless the script declared a global of that name. Names are
// resolved in script code and remembered, so an ordinary variable costs one property lookup when
// the scope is asked about it.
const char kGlue[] = R"JS(
(function (global) {
    function wrap(native) {
        var byName = Object.create(null);
        var names = native.members();
        for (var i = 0; i < names.length; ++i) byName[String(names[i]).toLowerCase()] = i + 1;
        var seen = Object.create(null);
        function lookup(k) {
            if (typeof k !== 'string') return 0;
            var id = seen[k];
            if (id === undefined) {
                id = byName[k.toLowerCase()] || 0;
                seen[k] = id;
            }
            return id;
        }
        function member(id) {
            if (native.method(id)) {
                return function () {
                    return native.invoke(id, Array.prototype.slice.call(arguments));
                };
            }
            return native.read(id);
        }
        return { lookup: lookup, member: member };
    }
    function readOnly(find) {
        return {
            get: function (t, k) {
                var m = find(k);
                return m ? m.item.member(m.id) : undefined;
            },
            has: function (t, k) { return find(k) !== null; },
            set: function () { return false; },
            defineProperty: function () { return false; },
            deleteProperty: function () { return false; }
        };
    }
    // The names the global object has before any script runs. Any other own name of it
    // was declared by a script (a top-level var or function), and the script's own name
    // wins over a member of the same name, as in any script host.
    var builtin = Object.create(null);
    Object.getOwnPropertyNames(global).forEach(function (k) { builtin[k] = true; });
    var hasOwn = Object.prototype.hasOwnProperty;
    var scoped = [];
    var scope = new Proxy({}, readOnly(function (k) {
        if (typeof k === 'string' && !builtin[k] && hasOwn.call(global, k)) return null;
        for (var i = 0; i < scoped.length; ++i) {
            var id = scoped[i].lookup(k);
            if (id) return { item: scoped[i], id: id };
        }
        return null;
    }));
    return {
        scope: scope,
        none: {},
        add: function (name, native, globalMembers) {
            var item = wrap(native);
            var object = new Proxy({}, readOnly(function (k) {
                var id = item.lookup(k);
                return id ? { item: item, id: id } : null;
            }));
            // The item stays what it is: assigning the name does nothing.
            Object.defineProperty(global, name, { value: object, writable: false,
                                                  enumerable: false, configurable: false });
            builtin[name] = true;
            if (globalMembers) scoped.push(item);
        }
    };
})(this)
)JS";

const char kScopeName[] = "__quenrix_scope";
const char kNoneName[] = "__quenrix_none";

bool isIdentifier(const std::wstring& name) {
    if (name.empty()) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const wchar_t c = name[i];
        const bool letter =
            (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || c == L'_' || c == L'$';
        if (!letter && !(i > 0 && c >= L'0' && c <= L'9')) return false;
    }
    return true;
}

}  // namespace

// An item's native object as the engine sees it: what the script-side wrapper calls,
// forwarded to the ScriptObject it owns, with the values turned into script values.
class NativeItem : public QObject {
    Q_OBJECT
public:
    NativeItem(QJSEngine& engine, std::unique_ptr<ScriptObject> object)
        : m_engine(engine), m_object(std::move(object)) {}

    Q_INVOKABLE QStringList members() const {
        QStringList names;
        for (const std::wstring& name : m_object->memberNames()) {
            names << QString::fromStdWString(name);
        }
        return names;
    }
    Q_INVOKABLE bool method(int id) const { return m_object->isMethod(id); }
    Q_INVOKABLE QJSValue read(int id) { return toScript(m_object->property(id)); }
    Q_INVOKABLE QJSValue invoke(int id, const QJSValue& arguments) {
        std::vector<std::wstring> texts;
        const int count = arguments.property(QStringLiteral("length")).toInt();
        for (int i = 0; i < count; ++i) {
            texts.push_back(arguments.property(quint32(i)).toString().toStdWString());
        }
        return toScript(m_object->call(id, texts));
    }

private:
    QJSValue toScript(const ScriptValue& value) {
        switch (value.kind) {
            case ScriptValue::Kind::kBoolean:
                return QJSValue(value.boolean);
            case ScriptValue::Kind::kNumber:
                return QJSValue(value.number);
            case ScriptValue::Kind::kText:
                return QJSValue(QString::fromStdWString(value.text));
            case ScriptValue::Kind::kDate:
                return m_engine.toScriptValue(QDateTime::fromMSecsSinceEpoch(value.msecs, Qt::UTC));
            case ScriptValue::Kind::kError: {
                QJSValue error = m_engine.newErrorObject(QJSValue::GenericError,
                                                         QString::fromStdWString(value.text));
                error.setProperty(QStringLiteral("source"), QString::fromStdWString(value.source));
                m_engine.throwError(error);
                return QJSValue();
            }
            case ScriptValue::Kind::kUndefined:
                break;
        }
        return QJSValue();
    }

    QJSEngine& m_engine;
    std::unique_ptr<ScriptObject> m_object;
};

// Qt's messages while the application object is this module's own: nobody would read
// them on the terminal of an unattended run. A fatal one still ends the program.
void dropQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type != QtFatalMsg) return;
    std::fprintf(stderr, "quenrix: %s\n", message.toLocal8Bit().constData());
    std::abort();
}

// QJSEngine refuses to exist without an application object. The program's run without a
// window makes none (it links no Qt): the first engine makes one, kept to the end of the
// process.
void ensureApplication() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (QCoreApplication::instance()) return;
        qInstallMessageHandler(dropQtMessage);
        static int argc = 1;
        static char name[] = "quenrix";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
    });
}

class QJSScriptEngine final : public ScriptEngine {
public:
    QJSScriptEngine(const ScriptHooks& hooks, std::chrono::milliseconds timeLimit)
        : m_hooks(hooks), m_limit(timeLimit) {
        ensureApplication();
        if (!QCoreApplication::instance()) return;
        m_engine = std::make_unique<QJSEngine>();
        m_glue = m_engine->evaluate(QString::fromUtf8(kGlue));
        if (m_glue.isError() || !m_glue.isObject()) {
            m_engine.reset();
            return;
        }
        QJSValue global = m_engine->globalObject();
        global.setProperty(QString::fromLatin1(kScopeName),
                           m_glue.property(QStringLiteral("scope")));
        global.setProperty(QString::fromLatin1(kNoneName), m_glue.property(QStringLiteral("none")));
        m_watcher = std::thread([this] { watch(); });
    }

    ~QJSScriptEngine() override {
        if (m_watcher.joinable()) {
            {
                std::lock_guard<std::mutex> l(m_lock);
                m_stop = true;
            }
            m_wake.notify_all();
            m_watcher.join();
        }
        // The engine deletes the item objects it owns.
        m_glue = QJSValue();
        m_engine.reset();
    }

    bool ready() const override { return m_engine != nullptr; }

    void addItem(const std::wstring& name, uint32_t flags,
                 std::unique_ptr<ScriptObject> native) override {
        if (!m_engine || !native || !isIdentifier(name)) return;
        // The engine owns the item from here.
        QJSValue object = m_engine->newQObject(new NativeItem(*m_engine, std::move(native)));
        m_glue.property(QStringLiteral("add"))
            .call({QJSValue(QString::fromStdWString(name)), object,
                   QJSValue((flags & kItemGlobalMembers) != 0)});
    }

    RunResult run(const std::wstring& script, const std::wstring& function) override;

    void interrupt() override {
        if (!m_engine) return;
        std::lock_guard<std::mutex> l(m_lock);
        interruptLocked(Reason::kCancel);
    }

    void showMessage(const std::wstring& text, const std::wstring& caption) override {
        if (!m_hooks.showMessage) return;
        Clock::time_point start;
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_paused = true;
            start = Clock::now();
        }
        m_hooks.showMessage(text, caption);
        std::lock_guard<std::mutex> l(m_lock);
        m_deadline += Clock::now() - start;
        m_paused = false;
    }

private:
    enum class Reason { kNone, kTime, kCancel };

    // Under m_lock.
    void interruptLocked(Reason why) {
        if (!m_running || m_reason != Reason::kNone) return;
        m_reason = why;
        m_engine->setInterrupted(true);
    }

    void watch() {
        std::unique_lock<std::mutex> l(m_lock);
        while (!m_stop) {
            if (!m_running) {
                m_wake.wait(l);
                continue;
            }
            if (m_reason == Reason::kNone) {
                if (m_hooks.cancelled && m_hooks.cancelled()) {
                    interruptLocked(Reason::kCancel);
                } else if (m_limit.count() > 0 && !m_paused && Clock::now() >= m_deadline) {
                    interruptLocked(Reason::kTime);
                }
            }
            m_wake.wait_for(l, kWatchInterval);
        }
    }

    ScriptHooks m_hooks;
    std::chrono::milliseconds m_limit;
    std::unique_ptr<QJSEngine> m_engine;
    QJSValue m_glue;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_running = false;
    bool m_paused = false;
    bool m_stop = false;
    Reason m_reason = Reason::kNone;
    Clock::time_point m_deadline;
    std::thread m_watcher;
};

RunResult QJSScriptEngine::run(const std::wstring& script, const std::wstring& function) {
    RunResult result;
    if (!m_engine) return result;
    if (!isIdentifier(function)) {
        result.end = RunEnd::kNotFound;
        return result;
    }
    // The prefix stays on the script's first line, so the engine's line numbers are the
    // script's own. The function is called inside the scope, where its declaration lives.
    const QString name = QString::fromStdWString(function);
    const QString program = QStringLiteral("with (%1) {").arg(QString::fromLatin1(kScopeName)) +
                            QString::fromStdWString(script) +
                            QStringLiteral("\n;(typeof %1 === 'function') ? %1() : %2\n}")
                                .arg(name, QString::fromLatin1(kNoneName));

    {
        std::lock_guard<std::mutex> l(m_lock);
        m_running = true;
        m_reason = Reason::kNone;
        m_deadline = Clock::now() + m_limit;
    }
    m_wake.notify_all();
    QStringList trace;
    const QJSValue value = m_engine->evaluate(program, QStringLiteral("script"), 1, &trace);
    Reason reason;
    {
        std::lock_guard<std::mutex> l(m_lock);
        m_running = false;
        reason = m_reason;
        m_engine->setInterrupted(false);
    }

    // An interrupted run ends with an error value but without an exception of its own.
    if (reason == Reason::kTime) {
        result.end = RunEnd::kTimedOut;
        return result;
    }
    if (reason == Reason::kCancel) {
        result.end = RunEnd::kCancelled;
        return result;
    }
    if (!trace.isEmpty()) {
        result.end = RunEnd::kError;
        if (value.isError()) {
            result.description =
                value.property(QStringLiteral("message")).toString().toStdWString();
            // An error found only in the lines added after the script (an unclosed
            // bracket) belongs to the script's last line.
            const int lines = int(std::count(script.begin(), script.end(), L'\n')) + 1;
            const int line = std::min(value.property(QStringLiteral("lineNumber")).toInt(), lines);
            if (line > 0) result.description += L" (line " + std::to_wstring(line) + L")";
            const QJSValue source = value.property(QStringLiteral("source"));
            result.source = (source.isString() ? source : value.property(QStringLiteral("name")))
                                .toString()
                                .toStdWString();
        } else {
            // A value the script threw itself.
            result.description = value.toString().toStdWString();
        }
        if (result.source.empty()) result.source = L"Script";
        return result;
    }
    if (value.strictlyEquals(m_engine->globalObject().property(QString::fromLatin1(kNoneName)))) {
        result.end = RunEnd::kNotFound;
        return result;
    }
    result.end = RunEnd::kReturned;
    if (value.isUndefined()) {
        result.value = RunValue::kNone;
    } else if (value.isBool()) {
        result.value = RunValue::kBoolean;
        result.boolean = value.toBool();
    } else {
        result.value = RunValue::kOther;
    }
    return result;
}

}  // namespace tovy::support_jscript

QX_SCRIPT_EXPORT int QXScriptInterface() {
    return tovy::support_jscript::kScriptInterface;
}

QX_SCRIPT_EXPORT tovy::support_jscript::ScriptEngine* QXScriptCreateEngine(
    const tovy::support_jscript::ScriptHooks* hooks, int64_t limitMs) {
    return new tovy::support_jscript::QJSScriptEngine(
        hooks ? *hooks : tovy::support_jscript::ScriptHooks(), std::chrono::milliseconds(limitMs));
}

#include "ScriptEngine.moc"
