// The native side of a named item: names its members, reads a property and calls a
// method, in plain values (ScriptValue). The script module (ScriptModule.h) wraps every
// item in a script object that finds members by name without regard to case and forwards
// to these operations, so the kinds below need neither Qt nor the script engine.
//
// Created by the item's factory on the thread of the site's engine and used there only;
// the engine owns it from then on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tovy::support_jscript {

class ScriptSite;

// A value handed to the script: nothing (undefined), a boolean, a number, a text, a Date
// (milliseconds since 1970, UTC), or an error thrown into the script with its message
// (text) and source.
struct ScriptValue {
    enum class Kind { kUndefined, kBoolean, kNumber, kText, kDate, kError };

    Kind kind = Kind::kUndefined;
    bool boolean = false;
    double number = 0;
    int64_t msecs = 0;
    std::wstring text;
    std::wstring source;

    static ScriptValue ofBoolean(bool value) {
        ScriptValue v;
        v.kind = Kind::kBoolean;
        v.boolean = value;
        return v;
    }
    static ScriptValue ofNumber(double value) {
        ScriptValue v;
        v.kind = Kind::kNumber;
        v.number = value;
        return v;
    }
    static ScriptValue ofText(std::wstring value) {
        ScriptValue v;
        v.kind = Kind::kText;
        v.text = std::move(value);
        return v;
    }
    static ScriptValue ofDate(int64_t msecsSinceEpoch) {
        ScriptValue v;
        v.kind = Kind::kDate;
        v.msecs = msecsSinceEpoch;
        return v;
    }
    static ScriptValue error(std::wstring message, std::wstring source) {
        ScriptValue v;
        v.kind = Kind::kError;
        v.text = std::move(message);
        v.source = std::move(source);
        return v;
    }
};

class ScriptObject {
public:
    explicit ScriptObject(ScriptSite& site) : m_site(site) {}
    virtual ~ScriptObject() = default;
    ScriptObject(const ScriptObject&) = delete;
    ScriptObject& operator=(const ScriptObject&) = delete;

    // The members' names; member i + 1 is names[i].
    virtual std::vector<std::wstring> memberNames() const = 0;
    virtual bool isMethod(int id) const { return false; }
    // A property's value (an error value throws it in the script).
    virtual ScriptValue property(int id) { return ScriptValue(); }
    // A method called with the script's arguments, each as its text.
    virtual ScriptValue call(int id, const std::vector<std::wstring>& arguments) {
        return ScriptValue();
    }

protected:
    ScriptSite& site() const { return m_site; }

private:
    ScriptSite& m_site;
};

}  // namespace tovy::support_jscript
