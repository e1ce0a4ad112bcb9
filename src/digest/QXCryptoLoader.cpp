// OpenSSL's digests (MD5, SHA-1, SHA-2), loaded from libcrypto the first time one of them
// is made: a start maps no libcrypto, which it would read nearly whole from a cold disk.
// This file defines the few EVP functions QXDigest.cpp calls and forwards them to the
// library, opened once on any thread. It is compiled with hidden visibility, so these
// never stand in for the library's own functions in another module that maps libcrypto.
// Without the library no context can be made (EVP_MD_CTX_new gives null), and one log
// line says why.
#include <dlfcn.h>
#include <openssl/evp.h>

#include <mutex>

#include "core/QXLog.h"
#include "tovy/TovUtf8.h"

// The library's soname, from the build; OpenSSL 3's by default.
#ifndef QUENRIX_LIBCRYPTO
#define QUENRIX_LIBCRYPTO "libcrypto.so.3"
#endif

namespace {

struct Crypto {
    EVP_MD_CTX* (*ctxNew)() = nullptr;
    void (*ctxFree)(EVP_MD_CTX*) = nullptr;
    int (*init)(EVP_MD_CTX*, const EVP_MD*, ENGINE*) = nullptr;
    int (*update)(EVP_MD_CTX*, const void*, size_t) = nullptr;
    int (*final)(EVP_MD_CTX*, unsigned char*, unsigned int*) = nullptr;
    const EVP_MD* (*md5)() = nullptr;
    const EVP_MD* (*sha1)() = nullptr;
    const EVP_MD* (*sha256)() = nullptr;
    const EVP_MD* (*sha512)() = nullptr;
};

template <class F>
bool find(void* library, const char* name, F& function) {
    function = reinterpret_cast<F>(::dlsym(library, name));
    return function != nullptr;
}

// The library's functions; all null when it cannot be loaded.
const Crypto& crypto() {
    static Crypto functions;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(QUENRIX_LIBCRYPTO, RTLD_NOW | RTLD_LOCAL);
        Crypto loaded;
        if (library && find(library, "EVP_MD_CTX_new", loaded.ctxNew) &&
            find(library, "EVP_MD_CTX_free", loaded.ctxFree) &&
            find(library, "EVP_DigestInit_ex", loaded.init) &&
            find(library, "EVP_DigestUpdate", loaded.update) &&
            find(library, "EVP_DigestFinal_ex", loaded.final) &&
            find(library, "EVP_md5", loaded.md5) && find(library, "EVP_sha1", loaded.sha1) &&
            find(library, "EVP_sha256", loaded.sha256) &&
            find(library, "EVP_sha512", loaded.sha512)) {
            functions = loaded;
            return;
        }
        const char* why = ::dlerror();
        quenrix::QXLog::Write(L"Digest : %s を読み込めません: %s",
                              tovy::fromUtf8(QUENRIX_LIBCRYPTO).c_str(),
                              tovy::fromUtf8(why ? why : "").c_str());
    });
    return functions;
}

}  // namespace

extern "C" {

EVP_MD_CTX* EVP_MD_CTX_new() {
    return crypto().ctxNew ? crypto().ctxNew() : nullptr;
}

void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
    if (ctx && crypto().ctxFree) crypto().ctxFree(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
    return crypto().init && type ? crypto().init(ctx, type, impl) : 0;
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, size_t count) {
    return crypto().update ? crypto().update(ctx, data, count) : 0;
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
    return crypto().final ? crypto().final(ctx, md, size) : 0;
}

const EVP_MD* EVP_md5() {
    return crypto().md5 ? crypto().md5() : nullptr;
}

const EVP_MD* EVP_sha1() {
    return crypto().sha1 ? crypto().sha1() : nullptr;
}

const EVP_MD* EVP_sha256() {
    return crypto().sha256 ? crypto().sha256() : nullptr;
}

const EVP_MD* EVP_sha512() {
    return crypto().sha512 ? crypto().sha512() : nullptr;
}

}  // extern "C"
