// The host of the tag module: loads libtagutils.so when the first reader is asked for
// (the program names the folder at start-up, so a run that reads no tags never maps
// TagLib), hands out readers and unloads it at shutdown. Without the module (missing file,
// or an export missing) the host stays unloaded and gives no readers.
//
// One process-wide instance. Thread-safe: load and unload take a lock; readers are made
// and destroyed under it too, and used without it by whoever holds them.
#pragma once

#include <mutex>
#include <string>

#include "tovy/support_tag/ITagLib.h"

namespace tovy::support_tag {

class TovTagLibHost {
public:
    static TovTagLibHost& instance();

    // Loads kTagModuleName from `folder` (a previously loaded module is unloaded first);
    // false when the file is missing, cannot be loaded or lacks an export.
    bool load(const std::string& folder);
    // Remembers `folder`: the module is loaded from there when the first reader is asked
    // for. unload() forgets it.
    void loadOnFirstUse(const std::string& folder);
    // Unloads the module. Every reader must have been deleted.
    void unload();
    bool loaded() const;

    // A new reader; null when the module is not loaded or made none.
    ITagLib* createInstance();
    // Destroys a reader made by createInstance.
    void deleteInstance(ITagLib* reader);

    // Copies a text from the module and releases it; empty for null.
    static std::wstring take(ITagText* text);

private:
    TovTagLibHost() = default;
    // Loads the module from the remembered folder, once.
    void loadPending();

    std::mutex m_loading;  // held while the remembered folder is loaded
    mutable std::mutex m_lock;
    std::string m_pending;  // the folder of loadOnFirstUse, until it is loaded
    void* m_handle = nullptr;
    CreateInstanceFn m_create = nullptr;
    DeleteInstanceFn m_delete = nullptr;
};

}  // namespace tovy::support_tag
