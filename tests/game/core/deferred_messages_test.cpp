// The deferred-message queue and the data-change notifier.
#include "core_test_support.h"

#include <algorithm>
#include <thread>

#include "game/core/CDataChangeNotifier.h"
#include "game/core/CDeferredMessageQueue.h"
#include "game/core/CSessionLog.h"

namespace {

// Runs a real queue against a real session log in a temporary working folder, so that each post
// can be checked twice: by what Take hands back and by what the log file holds. The free posting
// function and the notifier are tested without that fixture, through doubles that record the calls
// reaching them.
class DeferredMessages : public ::testing::Test {
protected:
    DeferredMessages() { log.SetUp(config, true, "LOGS"); }

    std::vector<std::int32_t> TakeAll() {
        std::vector<std::int32_t> ids;
        std::int32_t id = 0;
        while (queue.Take(&id)) ids.push_back(id);
        return ids;
    }
    // The id is matched between the space and the line end, so "2" does not count a line for 42.
    // The whole file is read, so posts from earlier rows of a test count too.
    std::size_t PostLines(const std::string& id) {
        const std::string text = core_test::ReadFile("LOGS/SESSION_LOG.TXT");
        const std::string line = "-> PostDeferredMessage " + id + "\r\n";
        std::size_t count = 0;
        for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }

    // Order matters: the folder must be the working folder before the log is set up with its
    // relative path, and the queue is built from the log.
    core_test::WorkingFolder folder;
    CConfig config;
    CSessionLog log;
    CDeferredMessageQueue queue{log};
};

TEST_F(DeferredMessages, ARepeatedPostIsDroppedButLogged) {
    const struct {
        std::vector<std::int32_t> posts;
        std::vector<std::int32_t> delivered;
    } rows[] = {
        {{2, 2}, {2}},
        {{2, 1, 2}, {2, 1, 2}},
        {{0, 0, 0, 1}, {0, 1}},
        // Any id is queued: the application and the state decide what it means.
        {{42, -7}, {42, -7}},
    };
    for (const auto& row : rows) {
        for (const std::int32_t id : row.posts) queue.Post(id);
        EXPECT_EQ(TakeAll(), row.delivered);
        EXPECT_TRUE(queue.IsEmpty());
    }
    // Two from the first row and two from the second: the dropped repeat has its line as well.
    EXPECT_EQ(PostLines("2"), 4u);
    EXPECT_EQ(PostLines("0"), 3u);
    EXPECT_EQ(PostLines("42"), 1u);
    EXPECT_EQ(PostLines("-7"), 1u);
    // Once taken, the same id queues again.
    queue.Post(2);
    EXPECT_EQ(TakeAll(), (std::vector<std::int32_t>{2}));
}

TEST_F(DeferredMessages, PostsFromManyThreadsAllArrive) {
    constexpr int kThreads = 4;
    constexpr int kPosts = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            // Each thread has its own range (0 to 199, 1000 to 1199 and so on), so no post can be
            // dropped as a repeat and all 800 must arrive.
            for (int i = 0; i < kPosts; ++i) queue.Post(t * 1000 + i);  // never the same id twice
        });
    }
    for (auto& thread : threads) thread.join();
    std::vector<std::int32_t> ids = TakeAll();
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kPosts));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
}

TEST(DeferredMessagePost, TheFreeFunctionPostsToTheApplication) {
    EXPECT_EQ(PostDeferredMessage(3), 0);  // no application: nothing happens
    core_test::TestApplication application;
    EXPECT_EQ(PostDeferredMessage(3), 0);
    EXPECT_EQ(application.posted, (std::vector<int>{3}));
}

class CountingListener : public IDataChangeListener {
public:
    void OnDataChanged(int reason) override { reasons.push_back(reason); }
    std::vector<int> reasons;
};

class KindNotifier : public CDataChangeNotifier {
public:
    // Answers 1, 2, 3 and so on, so the number a listener receives shows its place in the order of
    // calls.
    int GetDataKind() const override { return ++asked; }
    mutable int asked = 0;
};

TEST(DataChangeNotifier, ListenersAreToldOncePerEntryInOrder) {
    KindNotifier notifier;
    CountingListener first, second;
    notifier.AddListener(&first, false);
    notifier.AddListener(&second, false);
    notifier.AddListener(&first, false);
    EXPECT_TRUE(first.reasons.empty());
    notifier.NotifyListeners();
    // The kind is asked afresh for each listener told.
    EXPECT_EQ(first.reasons, (std::vector<int>{1, 3}));
    EXPECT_EQ(second.reasons, (std::vector<int>{2}));

    // A removal takes out the first entry only.
    notifier.RemoveListener(&first);
    // The counter is not reset. With the list now second, first, they get 4 and 5; had the last
    // entry been removed, first would get 4.
    first.reasons.clear();
    second.reasons.clear();
    notifier.NotifyListeners();
    EXPECT_EQ(second.reasons, (std::vector<int>{4}));
    EXPECT_EQ(first.reasons, (std::vector<int>{5}));
    notifier.RemoveListener(&first);
    notifier.RemoveListener(&first);  // nothing left to remove

    // Adding with notify-now tells everyone at once; the base reports kind 0.
    CDataChangeNotifier plain;
    CountingListener third;
    plain.AddListener(&second, false);
    // Drops the 4 left from the other notifier.
    second.reasons.clear();
    plain.AddListener(&third, true);
    EXPECT_EQ(second.reasons, (std::vector<int>{0}));
    EXPECT_EQ(third.reasons, (std::vector<int>{0}));
}

}  // namespace
