// Folders that hold no usable module of a given file name, for the tests of the module
// loaders: none at all, a file that is no shared library, a folder by that name and, where
// the build made the tag module, a real shared library without the expected entry points.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TempDir.h"

namespace quenrix::test {

struct UnusableModuleFolder {
    const char* name;
    std::function<void(const TempDir&)> make;  // fills the empty folder
};

inline std::vector<UnusableModuleFolder> unusableModuleFolders(std::string module) {
    std::vector<UnusableModuleFolder> cases = {
        {"no module", [](const TempDir&) {}},
        {"not a shared library",
         [module](const TempDir& dir) {
             dir.createFile(module,
                            "\x7f"
                            "ELF but no more");
         }},
        {"a folder by that name", [module](const TempDir& dir) { dir.createDir(module); }},
    };
#ifdef QUENRIX_TAG_MODULE_DIR
    cases.push_back({"another module", [module](const TempDir& dir) {
                         std::filesystem::copy_file(
                             std::string(QUENRIX_TAG_MODULE_DIR) + "/libtagutils.so", dir / module);
                     }});
#endif
    return cases;
}

}  // namespace quenrix::test
