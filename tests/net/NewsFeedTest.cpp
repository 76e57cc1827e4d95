// Reading the news feed and choosing what a channel shows.
#include <gtest/gtest.h>

#include "platform/net/NewsFeed.h"

namespace {

// Entities are decoded both in attributes and in item text. A self-closing channel gives a channel
// with no items. build is read as an integer (512). Channels and items keep document order.
TEST(NewsFeed, ReadsChannelsAndItemsInOrder) {
    const auto channels = news::ParseFeed(R"(<?xml version="1.0" encoding="UTF-8"?>
<feed>
  <channel name="Neuigkeiten">
    <item kind="News" target="https://example.org/a?x=1&amp;y=2">Tipps &lt;neu&gt;</item>
    <item kind="Update" build="512" target="https://example.org/u.deb">Neue Version</item>
  </channel>
  <channel name="Angebote"/>
</feed>)");
    ASSERT_TRUE(channels);
    ASSERT_EQ(channels->size(), 2u);
    EXPECT_EQ((*channels)[0].name, "Neuigkeiten");
    EXPECT_EQ((*channels)[1].name, "Angebote");
    EXPECT_TRUE((*channels)[1].items.empty());
    const auto& items = (*channels)[0].items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].target, "https://example.org/a?x=1&y=2");
    EXPECT_EQ(items[0].text, "Tipps <neu>");
    EXPECT_EQ(items[1].kind, "Update");
    EXPECT_EQ(items[1].build, 512);
}

TEST(NewsFeed, RefusesWhatIsNoFeed) {
    // The item text alone is kMaxFeedBytes long, so the whole document goes over the limit by the
    // length of its markup.
    const std::string big = "<feed><channel name=\"x\"><item>" + std::string(news::kMaxFeedBytes, 'a') +
                            "</item></channel></feed>";
    // Empty text, an unclosed feed, a root other than feed and plain text must all fail. Only the
    // first 40 characters are printed, so the oversized case stays readable.
    for (const std::string& text : {std::string(), std::string("<feed><channel>"), std::string("<rss/>"),
                                    std::string("kein XML"), big})
        EXPECT_FALSE(news::ParseFeed(text)) << text.substr(0, 40);
    EXPECT_TRUE(news::ParseFeed("<feed/>"));
}

TEST(NewsFeed, UpdatesShowOnlyWhenNewerThanTheProgram) {
    // Items are given as kind, build, target, text. With the program at build 100, updates 99 and
    // 100 are dropped and 101 stays. The kind is matched case-sensitively, so kind "update" counts
    // as a plain item whatever its build. The order is kept.
    news::Channel channel{"c",
                          {{"Update", 99, "u99", ""},
                           {"Update", 100, "u100", ""},
                           {"Update", 101, "u101", ""},
                           {"update", 1, "lower-case kind is a link", ""},
                           {"News", 0, "news", ""}}};
    std::vector<std::string> shown;
    for (const news::Item& item : news::VisibleItems(channel, 100)) shown.push_back(item.target);
    EXPECT_EQ(shown, (std::vector<std::string>{"u101", "lower-case kind is a link", "news"}));
}

}  // namespace
