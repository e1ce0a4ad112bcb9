#include <gtest/gtest.h>

#include "support/TestEnv.h"

// The HEVC encoder under libheif, with which one test writes its fixture, keeps buffers
// of its own until the process ends; those are the library's, not ours.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libx265\n";
}

int main(int argc, char** argv) {
    quenrix::test::setUpTestEnvironment();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
