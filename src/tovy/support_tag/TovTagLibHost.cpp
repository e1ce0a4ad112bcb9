/*
 * Loads one tag-reading module from a folder and hands out readers through its CreateInstance and
 * DeleteInstance exports. Loading can be deferred: loadOnFirstUse stores a folder and the next
 * createInstance loads it. m_lock guards the handle, both function pointers and the pending
 * folder; m_loading lets only one deferred load run at a time.
 */
#include "tovy/support_tag/TovTagLibHost.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace tovy::support_tag {

TovTagLibHost& TovTagLibHost::instance() {
    static TovTagLibHost host;
    return host;
}

bool TovTagLibHost::load(const std::string& folder) {
    // Any earlier module is closed first and a pending folder dropped.
    unload();
    std::string path = folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += kTagModuleName;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    auto create = reinterpret_cast<CreateInstanceFn>(::dlsym(handle, "CreateInstance"));
    auto destroy = reinterpret_cast<DeleteInstanceFn>(::dlsym(handle, "DeleteInstance"));
    if (!create || !destroy) {
        ::dlclose(handle);
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    m_handle = handle;
    m_create = create;
    m_delete = destroy;
    return true;
}

void TovTagLibHost::loadOnFirstUse(const std::string& folder) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending = folder;
}

void TovTagLibHost::loadPending() {
    // Held across load, so a second first caller waits here and then finds m_handle set.
    std::lock_guard<std::mutex> loading(m_loading);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_handle || m_pending.empty()) return;
        folder.swap(m_pending);
    }
    // Called after m_lock is released, because load takes m_lock itself and std::mutex is not
    // recursive.
    load(folder);
}

void TovTagLibHost::unload() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pending.clear();
    if (!m_handle) return;
    ::dlclose(m_handle);
    m_handle = nullptr;
    m_create = nullptr;
    m_delete = nullptr;
}

bool TovTagLibHost::loaded() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_handle != nullptr;
}

ITagLib* TovTagLibHost::createInstance() {
    loadPending();
    std::lock_guard<std::mutex> lock(m_lock);
    return m_create ? m_create() : nullptr;
}

void TovTagLibHost::deleteInstance(ITagLib* reader) {
    if (!reader) return;
    std::lock_guard<std::mutex> lock(m_lock);
    // Under m_lock, so unload cannot close the module while its DeleteInstance runs.
    if (m_delete) m_delete(reader);
}

std::wstring TovTagLibHost::take(ITagText* text) {
    if (!text) return std::wstring();
    std::wstring copy;
    const wchar_t* data = text->text();
    const int32_t length = text->length();
    // Copies length characters rather than up to a terminator; release runs even when nothing was
    // copied.
    if (data && length > 0) copy.assign(data, size_t(length));
    text->release();
    return copy;
}

}  // namespace tovy::support_tag
