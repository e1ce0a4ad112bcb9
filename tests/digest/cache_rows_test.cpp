// The in-memory rows of a cache tag: every path answers with its last row, across the
// growth of the index and of the chunks its texts are kept in, and a path never set has
// none. The packed rows of a damaged cache
// file: a blob decodes only when it is what encode() makes of its rows.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest/QXCachePacks.h"
#include "digest/QXCacheRows.h"

namespace quenrix {
namespace {

TEST(CacheRows, EveryPathAnswersWithItsLastRow) {
    QXCacheRows rows;
    const int count = 5000;  // several doublings of the index
    for (int i = 0; i < count; ++i)
        rows.set("/d/" + std::to_string(i), "c" + std::to_string(i), "s" + std::to_string(i));
    for (int i = 0; i < count; i += 3) rows.set("/d/" + std::to_string(i), "", "new");
    rows.set("", "empty path", "x");
    // A row longer than the chunks the texts are kept in, among the others.
    const std::string large(3 << 20, 'L');
    rows.set("/large", large, "big");
    rows.set("/after", "c", "s");
    EXPECT_EQ(rows.size(), size_t(count) + 3);

    std::string_view content, stamp;
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(rows.get("/d/" + std::to_string(i), content, stamp)) << i;
        EXPECT_EQ(content, i % 3 ? "c" + std::to_string(i) : "") << i;
        EXPECT_EQ(stamp, i % 3 ? "s" + std::to_string(i) : "new") << i;
    }
    ASSERT_TRUE(rows.get("", content, stamp));
    EXPECT_EQ(content, "empty path");
    ASSERT_TRUE(rows.get("/large", content, stamp));
    EXPECT_TRUE(content == large && stamp == "big");
    ASSERT_TRUE(rows.get("/after", content, stamp));
    EXPECT_TRUE(content == "c" && stamp == "s");
    // Every row once, in the order first set, with its last texts.
    std::vector<std::string> order;
    rows.forEach([&](std::string_view path, std::string_view c, std::string_view) {
        if (path == "/d/3") EXPECT_EQ(c, "");
        order.emplace_back(path);
    });
    ASSERT_EQ(order.size(), rows.size());
    EXPECT_EQ(order[3], "/d/3");
    EXPECT_EQ(order[size_t(count)], "");
    EXPECT_EQ(order.back(), "/after");
    EXPECT_FALSE(rows.get("/d/5000", content, stamp));
    EXPECT_FALSE(rows.get("/d/1 ", content, stamp));
    EXPECT_FALSE(QXCacheRows().get("/d/1", content, stamp));
}

TEST(CachePacks, OnlyTheShortestLengthsDecode) {
    const std::string content(128, 'x');  // a length field of two bytes, 80 02
    std::vector<QXCachePacks::Entry> rows = {{"a", content, ""}};
    const std::string blob = QXCachePacks::encode(rows);
    ASSERT_EQ(blob, std::string("QXP2\x00\x01"
                                "a\x80\x02",
                                9) +
                        content + std::string(2, '\0'));
    std::vector<QXCachePacks::Entry> back;
    std::string text;
    EXPECT_TRUE(QXCachePacks::decode(blob, back, text));
    // The form of earlier versions is read too.
    const std::string older =
        "QXP1\x01"
        "a\x80\x01" +
        content + std::string(1, '\0');
    ASSERT_TRUE(QXCachePacks::decode(older, back, text));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].content, content);

    // The same lengths spelt with a needless last byte 00: they read as the same rows,
    // but no encoder writes them, so the blob is damaged.
    const std::string overlong[] = {
        std::string("QXP1\x00\x80\x00\x00", 8),
        std::string("QXP1\x01"
                    "a\x80\x81\x00",
                    9) +
            content + std::string(1, '\0'),
        "QXP1\x01"
        "a\x80\x01" +
            content + std::string("\x80\x00", 2),
        std::string("QXP2\x00\x01"
                    "a\x80\x82\x00",
                    10) +
            content + std::string(2, '\0'),
        std::string("QXP2\x00\x01"
                    "a\x80\x02",
                    9) +
            content + std::string("\x80\x00\x00", 3),
    };
    for (const std::string& bytes : overlong) {
        EXPECT_FALSE(QXCachePacks::decode(bytes, back, text)) << bytes.size();
        QXCachePacks packs;
        EXPECT_FALSE(packs.add("/f/", bytes)) << bytes.size();
    }
}

}  // namespace
}  // namespace quenrix
