// Where the noise profile's bins land in the page's plot: the top of the scale follows
// the loudest bin, quiet bins sit on the bottom edge, and a column covering several bins
// shows the loudest of them.
#include <gtest/gtest.h>

#include <vector>

#include "effectpages/ProfileView.h"

namespace profileplottest {
namespace {

using effectpages::PlotProfile;

TEST(ProfilePlot, BinsLandWhereTheirLevelsSay) {
    const RECT plot{10, 20, 110, 117};  // 100 columns, 97 rows: one row per dB
    struct Case {
        const char* what;
        std::vector<float> bins;
        float topDb;
        std::vector<std::pair<int, LONG>> columns;  // column → y
    };
    std::vector<float> peak(1000, 0.001f);  // −60 dB with one bin at −20 dB
    peak[505] = 0.1f;
    const Case cases[] = {
        {"flat at -40 dB", std::vector<float>(1025, 0.01f), -36, {{0, 24}, {50, 24}, {99, 24}}},
        {"silence sits on the bottom edge", {1.0f, 0.0f}, 0, {{0, 20}, {99, 116}}},
        {"a column of many bins shows the loudest", peak, -12, {{50, 28}, {49, 68}, {51, 68}}},
        {"fewer bins than columns repeat", {1.0f, 0.1f}, 0, {{0, 20}, {49, 20}, {50, 40}, {99, 40}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const effectpages::ProfilePlot p = PlotProfile(c.bins, plot);
        ASSERT_EQ(p.line.size(), 100u);
        EXPECT_FLOAT_EQ(p.topDb, c.topDb);
        for (auto [column, y] : c.columns) {
            EXPECT_EQ(p.line[std::size_t(column)].x, 10 + column);
            EXPECT_EQ(p.line[std::size_t(column)].y, y) << "column " << column;
        }
    }
    EXPECT_TRUE(PlotProfile({}, plot).line.empty());
    EXPECT_TRUE(PlotProfile({1.0f}, RECT{0, 0, 1, 50}).line.empty());
}

}  // namespace
}  // namespace profileplottest
