// Reading folders ahead of the walk: whatever order the walk asks in, and whatever it
// hints or forgets, every listing is the one a direct read gives.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/QXFolderPrefetch.h"
#include "support/TempDir.h"

namespace quenrix {
namespace {

using test::TempDir;

std::vector<std::string> names(const QXFolderListing& listing) {
    std::vector<std::string> out;
    for (const auto& entry : listing.entries) out.push_back(entry.first);
    return out;
}

TEST(FolderPrefetch, ListingsMatchDirectReadsInAnyOrder) {
    TempDir dir;
    // More folders than may wait at once, so the reader has to pause and go on.
    const size_t count = QXFolderPrefetch::kMaxWaiting + 44;
    std::vector<std::string> folders;
    for (size_t i = 0; i < count; ++i) {
        const std::string folder = dir.createDir("f" + std::to_string(i));
        for (size_t k = 0; k <= i % 5; ++k)
            dir.createFile("f" + std::to_string(i) + "/x" + std::to_string(k), "a");
        folders.push_back(folder);
    }
    const std::string missing = dir / "missing";

    QXFolderPrefetch prefetch;
    for (const auto& folder : folders) prefetch.hint(folder);
    prefetch.hint(missing);
    prefetch.hint(folders[0]);  // a second hint changes nothing
    // Taken from the back, so some are read by the asking thread and some ahead; every
    // seventh is forgotten instead (and then taken anyway, which reads it afresh).
    for (size_t n = count; n-- > 0;) {
        if (n % 7 == 0) prefetch.forget(folders[n]);
        const QXFolderListing got = prefetch.take(folders[n]);
        const QXFolderListing direct = QXFolderListing::read(folders[n]);
        ASSERT_TRUE(got.ok) << folders[n];
        std::vector<std::string> a = names(got), b = names(direct);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << folders[n];
        EXPECT_EQ(a.size(), n % 5 + 1);
    }
    const QXFolderListing gone = prefetch.take(missing);
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.error, ENOENT);
    // A folder never hinted is read on the spot; one hinted and never taken is dropped
    // with the object.
    prefetch.hint(folders[1]);
    EXPECT_TRUE(prefetch.take(folders[2]).ok);
}

// A walk as the search makes it: depth first, subfolders in listing order, hints for the
// subfolders of each folder taken, hidden folders left out, one subtree forgotten.
TEST(FolderPrefetch, ReadsAheadIntoSubfoldersInTheWalksOrder) {
    TempDir dir;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 5; ++b) {
            for (int c = 0; c < 4; ++c) {
                const std::string leaf =
                    "a" + std::to_string(a) + "/b" + std::to_string(b) + "/c" + std::to_string(c);
                dir.createDir(leaf);
                for (int k = 0; k <= c; ++k) dir.createFile(leaf + "/f" + std::to_string(k), "x");
            }
        }
        dir.createDir("a" + std::to_string(a) + "/.hidden/inner");
    }
    const std::string forgotten = dir / "a2/b3";

    auto enters = [](const platform::FileStat& st) {
        return st.isDirectory() && !st.isSymlink() &&
               !(st.attributes & platform::FILE_ATTRIBUTE_HIDDEN);
    };
    QXFolderPrefetch prefetch(enters);
    std::vector<std::string> walked;
    std::function<void(const std::string&)> walk = [&](const std::string& folder) {
        if (folder == forgotten) {
            prefetch.forget(folder);
            return;
        }
        walked.push_back(folder);
        const QXFolderListing got = prefetch.take(folder);
        const QXFolderListing direct = QXFolderListing::read(folder);
        ASSERT_TRUE(got.ok) << folder;
        std::vector<std::string> a = names(got), b = names(direct);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << folder;
        std::vector<std::string> subfolders;
        for (const auto& [name, st] : got.entries) {
            if (enters(st)) subfolders.push_back(folder + "/" + name);
        }
        for (const auto& sub : subfolders) prefetch.hint(sub);
        for (const auto& sub : subfolders) walk(sub);
    };
    walk(dir.path());
    // The root, 6 a, 30 b and 120 c folders, less b3 of a2 and its 4 c folders.
    EXPECT_EQ(walked.size(), 1u + 6 + 30 + 120 - 5);
    for (const auto& folder : walked) {
        EXPECT_EQ(folder.find("/."), std::string::npos) << folder;
        EXPECT_NE(folder.rfind(forgotten, 0), 0u) << folder;
    }
    // What was read ahead of the forgotten subtree is gone: taken now, it is read afresh.
    EXPECT_TRUE(prefetch.take(forgotten + "/c1").ok);
}

}  // namespace
}  // namespace quenrix
