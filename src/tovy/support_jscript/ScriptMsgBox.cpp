/*
 * Gives scripts a MsgBox item whose one method, Show, passes its text and caption to the site's
 * message hook; the engine makes one object for each site that adds the item.
 */
#include "tovy/support_jscript/ScriptMsgBox.h"

#include "tovy/support_jscript/ScriptItem.h"
#include "tovy/support_jscript/ScriptSite.h"

namespace tovy::support_jscript {

namespace {

constexpr int kShow = 1;

}  // namespace

std::vector<std::wstring> ScriptMsgBox::memberNames() const {
    return {L"Show"};
}

bool ScriptMsgBox::isMethod(int id) const {
    return id == kShow;
}

// Only id kShow does anything. One argument uses "Script" as the caption; any other argument count
// shows nothing. Every call returns undefined, so the script never learns how the box was
// answered.
ScriptValue ScriptMsgBox::call(int id, const std::vector<std::wstring>& arguments) {
    if (id != kShow) return ScriptValue();
    if (arguments.size() == 1) {
        site().showMessage(arguments[0], L"Script");
    } else if (arguments.size() == 2) {
        site().showMessage(arguments[0], arguments[1]);
    }
    return ScriptValue();
}

// kItemGlobalMembers lets a script call Show without the "MsgBox." prefix.
ScriptItem msgBoxItem() {
    return ScriptItem{L"MsgBox", kItemVisible | kItemGlobalMembers,
                      [](ScriptSite& site) -> ScriptObject* { return new ScriptMsgBox(site); }};
}

}  // namespace tovy::support_jscript
