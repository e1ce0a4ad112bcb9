/*
 * Builds the module's path in the executable's folder, loads it with dlopen and hands the whole
 * command line to its entry point.
 */
#include "app/QXWindowModule.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "app/QuenrixCommandLineInfo.h"
#include "platform/SpecialFolders.h"

namespace quenrix {

int runWithWindow(int argc, char** argv) {
    std::string path = platform::programModuleFolder();
    // An empty folder leaves the bare file name, which dlopen looks for on the library search
    // path.
    if (!path.empty() && path.back() != '/') path += '/';
    path += kWindowModuleName;
    using Entry = int (*)(int, char**);
    Entry entry = nullptr;
    // Loaded for good: the program ends while it runs.
    if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        entry = reinterpret_cast<Entry>(::dlsym(module, kWindowModuleEntry));
    }
    if (!entry) {
        // dlerror describes the dlopen or dlsym failure; a null result is printed as empty.
        const char* why = ::dlerror();
        std::fprintf(stderr,
                     "quenrix: ウィンドウを表示するためのモジュールを読み込めませんでした: %s\n"
                     "quenrix: %s\n",
                     terminalText(path).c_str(), why ? why : "");
        return 2;
    }
    return entry(argc, argv);
}

}  // namespace quenrix
