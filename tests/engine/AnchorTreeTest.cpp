// The anchor list's tree against a plain ordered map: long random sequences of puts,
// replacements and erases (so nodes split, join and the tree grows and shrinks by
// levels), every earlier version checked again after later changes, and the keys changed
// between any two versions.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <map>
#include <random>
#include <thread>

#include "sonorith/AnchorList.h"
#include "tests/common/ChildProcess.h"

namespace {

using sonorith::AnchorEntry;
using sonorith::AnchorList;
using sonorith::AnchorRecord;
using sonorith::AnchorRecordPtr;
using Model = std::map<LONGLONG, AnchorRecordPtr>;

// Compares the list with the model: the same size, every entry counted under CLSID_Marker, and
// keys in ascending order with the identical record pointer.
void ExpectSame(const AnchorList& list, const Model& model) {
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.Count(CLSID_Marker), model.size());
    auto m = model.begin();
    for (const AnchorEntry& e : list) {
        ASSERT_NE(m, model.end());
        ASSERT_EQ(e.key, m->first);
        ASSERT_EQ(e.record, m->second);
        ++m;
    }
    EXPECT_EQ(m, model.end());
}

// Keys present in only one model, or whose record pointer differs, sorted ascending. For example,
// a = {1:r1, 2:r2} and b = {2:r3, 3:r4} give [1, 2, 3]. The sort is needed because the two loops
// append separately.
std::vector<LONGLONG> ModelChanges(const Model& a, const Model& b) {
    std::vector<LONGLONG> keys;
    for (const auto& [key, record] : a)
        if (auto it = b.find(key); it == b.end() || it->second != record) keys.push_back(key);
    for (const auto& [key, record] : b)
        if (!a.contains(key)) keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    return keys;
}

class AnchorTree : public ::testing::TestWithParam<unsigned> {};

TEST_P(AnchorTree, RandomChangesMatchAnOrderedMapAndLeaveEarlierVersionsAlone) {
    // The test parameter is the generator's seed, so each instantiation replays one fixed
    // sequence.
    std::mt19937 rng(GetParam());
    auto draw = [&](int n) { return int(rng() % unsigned(n)); };
    AnchorList list;
    Model model;
    std::vector<std::pair<AnchorList, Model>> versions;
    LONGLONG next = 1;  // new anchors come with ever higher keys
    // Weak references to every record made, so the end can check that none stays alive.
    std::vector<std::weak_ptr<const AnchorRecord>> made;
    auto record = [&made](LONGLONG position) {
        auto r = std::make_shared<AnchorRecord>();
        r->position = position;
        made.emplace_back(r);
        return AnchorRecordPtr(r);
    };
    // Picks a random present key; the model must not be empty, because draw(0) would take a modulo
    // by zero.
    auto existing = [&] {
        auto it = model.begin();
        std::advance(it, draw(int(model.size())));
        return it->first;
    };
    // Grows to a few thousand entries, shrinks to none, grows again.
    for (int phase = 0; phase < 3; ++phase) {
        for (int step = 0; step < 4000; ++step) {
            const bool growing = phase != 1;
            const int what = draw(10);
            // Growing phases insert on half the steps, replace on 20% and erase on 30%. The
            // shrinking phase inserts on 10%, replaces on 60% and erases on 30%. An empty model
            // always inserts.
            if (model.empty() || (growing ? what < 5 : what < 1)) {
                // One insert in three places its key just above an existing one, landing among
                // others; if that key is taken, the step does nothing.
                const LONGLONG key = draw(3) == 0 && !model.empty() ? existing() + 1 : next++;  // at the end or among others
                if (model.contains(key)) continue;
                AnchorRecordPtr r = record(key);
                list.Put({key, r, nullptr});
                model[key] = r;
            } else if (what < 7) {  // replaced, often twice within one version
                const LONGLONG key = existing();
                AnchorRecordPtr r = record(key);
                list.Put({key, r, nullptr});
                model[key] = r;
            } else {
                // One erase in four targets next + 1000, a key never used, so Erase must report
                // false just as the model erases nothing.
                const LONGLONG key = draw(4) == 0 ? next + 1000 : existing();
                EXPECT_EQ(list.Erase(key), model.erase(key) == 1);
            }
            // Every 97 steps a copy of the list and model is kept; later changes to the list must
            // not reach these copies.
            if (step % 97 == 0) versions.emplace_back(list, model);
            if (step % 211 == 0) {
                SCOPED_TRACE(testing::Message() << "phase " << phase << " step " << step);
                ExpectSame(list, model);
                for (int probe = 0; probe < 20; ++probe) {
                    // Probe keys run from 0 to next + 1, so absent keys and keys past the last one
                    // are tested too.
                    const LONGLONG key = LONGLONG(draw(int(next + 2)));
                    const AnchorEntry* found = list.Find(key);
                    const auto it = model.find(key);
                    ASSERT_EQ(found != nullptr, it != model.end());
                    if (found) EXPECT_EQ(found->record, it->second);
                    // After must behave like upper_bound, giving the first key strictly greater.
                    const AnchorEntry* after = list.After(key);
                    const auto above = model.upper_bound(key);
                    ASSERT_EQ(after != nullptr, above != model.end());
                    if (after) EXPECT_EQ(after->key, above->first);
                    AnchorList::const_iterator at;
                    // Seek must position like lower_bound; the walk from there follows up to 40
                    // entries.
                    list.Seek(key, &at);
                    auto from = model.lower_bound(key);
                    for (int i = 0; i < 40 && from != model.end(); ++i, ++at, ++from) {
                        ASSERT_FALSE(at == list.end());
                        ASSERT_EQ(at->key, from->first);
                    }
                    if (from == model.end()) EXPECT_TRUE(at == list.end());
                }
                const auto& [old, oldModel] = versions[std::size_t(draw(int(versions.size())))];
                EXPECT_EQ(AnchorList::ChangedKeys(old, list), ModelChanges(oldModel, model));
                // ChangedKeys must give the same sorted keys whichever version comes first.
                EXPECT_EQ(AnchorList::ChangedKeys(list, old), ModelChanges(oldModel, model));
            }
        }
        if (phase == 1) {  // all that is left goes
            while (!model.empty()) {
                const LONGLONG key = existing();
                EXPECT_TRUE(list.Erase(key));
                model.erase(key);
            }
            ExpectSame(list, model);
            EXPECT_TRUE(list.begin() == list.end());
        }
    }
    ExpectSame(list, model);
    // After every later change, each kept version must still match its own model.
    for (const auto& [old, oldModel] : versions) ExpectSame(old, oldModel);
    // Versions lean on each other's nodes: once all are gone, nothing they held may stay.
    list = {};
    versions.clear();
    model.clear();
    // A record still alive here would mean a node shared between versions was kept past the last
    // list holding it.
    EXPECT_EQ(std::count_if(made.begin(), made.end(), [](const auto& w) { return !w.expired(); }), 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AnchorTree, ::testing::Values(1u, 2u, 3u, 4u));

// All lists share one lock for their counts: a process forked while another thread held
// it (copying or dropping a list, as the journal writer does) must still use lists.
TEST(AnchorTreeFork, AChildForkedWhileAnotherThreadChangesListsUsesThem) {
    AnchorList shared;
    // The 100 entries give the busy thread's copies and erases something to work on.
    for (LONGLONG key = 1; key <= 100; ++key) shared.Put({key, std::make_shared<AnchorRecord>(), nullptr});
    std::atomic<bool> stop{false};
    // The thread copies and drops lists until stopped, so forks land at random points in that
    // work.
    std::thread busy([&] {
        for (LONGLONG key = 1; !stop; key = key % 100 + 1) {
            AnchorList copy = shared;
            copy.Erase(key);
        }
    });
    for (int round = 0; round < 100; ++round) {
        int readEnd = -1;
        const pid_t pid = testcommon::ForkWithPipe(
            [&](int report) {
                AnchorList copy = shared;
                copy.Put({1000, std::make_shared<AnchorRecord>(), nullptr});
                // The child's copy must hold the 100 shared entries plus key 1000.
                const char done = copy.size() == 101 ? 'k' : 'n';
                // _exit ends the child without running the parent's atexit handlers or static
                // destructors.
                if (write(report, &done, 1) != 1) _exit(3);
                _exit(0);
            },
            &readEnd);
        ASSERT_GT(pid, 0);
        char report = 0;
        // No answer within 30 seconds counts as a hung child.
        const bool answered = testcommon::ReadReport(readEnd, report, std::chrono::seconds(30));
        close(readEnd);
        // The child is killed whether or not it answered.
        testcommon::KillChild(pid);
        // The first failed round ends the loop.
        if (report != 'k') {
            ADD_FAILURE() << "round " << round << (answered ? ": the child's list was wrong" : ": the child hung");
            break;
        }
    }
    // The busy thread stops and is joined only after all rounds.
    stop = true;
    busy.join();
}

}  // namespace
