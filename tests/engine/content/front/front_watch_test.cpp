// Folder watching: change records applied to the content index and told to listeners, from synthetic
// record buffers and from real changes on disk.
#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_frontwatch_test {

class ChangeRecorder : public QV::DirectoryWatchListener {
public:
    void OnFileChanged(const char* diskPath, int kind) override { events.emplace_back(diskPath, kind); }
    std::vector<std::pair<std::string, int>> events;
};

class Watching : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(0);
        qv_Content_SetEnabled(true);
        WriteBytes(m_dir / "watched/old.txt", "old");
        ASSERT_EQ(qv_Content_AddLooseFolder((m_dir / "watched").c_str(), "w", true, 1), 0);
        qv_Content_GetSource()->GetMounts().ForEach([&](QV::ContentMount& mount) {
            if (mount.watcher) m_watch = mount.watcher.get();
        });
        ASSERT_NE(m_watch, nullptr);
        ASSERT_TRUE(m_watch->IsActive());
    }
    void TearDown() override {
        qv_Content_SetWatchEnabled(false);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    QV::CINodeTree& Main() { return *qv_Content_GetSource()->GetMainTree(); }
    // Applies a synthetic buffer of records under the content lock.
    bool Apply(const std::vector<unsigned char>& records) {
        qvRWSpinLockWriteGuard guard(qv_Content_GetLock());
        return m_watch->ProcessBuffer(records.data(), records.size(), Main());
    }
    std::string Disk(const char* name) const { return m_watch->GetDiskFolder() + name; }

    TempFolder m_dir;
    QV::DirectoryWatch* m_watch = nullptr;
};

// Waits (with a generous deadline) until the condition holds, applying watch changes as look-ups do.
template <class Condition>
bool EventuallyTrue(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::yield();
    }
    return condition();
}

}  // namespace qv_frontwatch_test

using qv_frontwatch_test::EventuallyTrue;
using qv_frontwatch_test::ChangeRecorder;
using qv_frontwatch_test::Watching;

TEST_F(Watching, ARenameOverAFileRemovesThenAddsItAndListenersHearBoth) {
    ChangeRecorder listener;
    EXPECT_EQ(m_watch->AddListener(Disk("old.txt"), &listener), 0);
    EXPECT_EQ(m_watch->AddListener(Disk("old.txt"), &listener), 30);
    EXPECT_EQ(m_watch->AddListener(Disk("other.txt"), &listener), 0);

    std::vector<unsigned char> records;
    ASSERT_TRUE(QV::DirectoryWatch::AppendRecord(records, 4, "old.txt"));
    ASSERT_TRUE(QV::DirectoryWatch::AppendRecord(records, 5, "old.txt"));
    EXPECT_TRUE(Apply(records));
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].second, 3);
    EXPECT_EQ(listener.events[1].second, 4);
    EXPECT_TRUE(qv_Content_Exists("w\\old.txt", nullptr));

    // A modification only notifies: the entry keeps its time.
    const std::uint64_t time = qv_Content_FindNode("w\\old.txt", nullptr)->time;
    records.clear();
    QV::DirectoryWatch::AppendRecord(records, 3, "old.txt");
    EXPECT_TRUE(Apply(records));
    EXPECT_EQ(listener.events.back().second, 2);
    EXPECT_EQ(qv_Content_FindNode("w\\old.txt", nullptr)->time, time);
}

TEST_F(Watching, UnknownActionsAskForARebuildAndUnreadableFilesGetTheCurrentTime) {
    std::vector<unsigned char> records;
    QV::DirectoryWatch::AppendRecord(records, 1, "gone-already.txt");
    QV::DirectoryWatch::AppendRecord(records, 9, "strange.txt");
    EXPECT_FALSE(Apply(records));
    const QV::ContentNode* node = qv_Content_FindNode("w\\gone-already.txt", nullptr);
    ASSERT_NE(node, nullptr);
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    const std::uint64_t nowFileTime = 116444736000000000ull +
                                      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
    EXPECT_LT(nowFileTime - node->time, 600000000ull) << "within a minute of now";

    // A buffer whose record claims more name than it holds stops there.
    std::vector<unsigned char> cut(12, 0);
    cut[4] = 1;
    cut[8] = 200;
    EXPECT_FALSE(Apply(cut));
}

TEST_F(Watching, FilesWrittenOnDiskAppearWhileWatchingIsOn) {
    qv_Content_SetWatchEnabled(true);
    ChangeRecorder listener;
    EXPECT_EQ(qv_Content_AddWatchListener((m_dir / "watched/new.txt").c_str(), &listener), 0);
    WriteBytes(m_dir / "watched/new.txt", "fresh");
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\new.txt", nullptr); }));
    EXPECT_FALSE(listener.events.empty());

    std::remove((m_dir / "watched/old.txt").c_str());
    EXPECT_TRUE(EventuallyTrue([] { return !qv_Content_Exists("w\\old.txt", nullptr); }));

    WriteBytes(m_dir / "watched/sub/deep.txt", "deep");
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\sub\\deep.txt", nullptr); }));
    qv_Content_RemoveWatchListener((m_dir / "watched/new.txt").c_str(), &listener);
}

TEST_F(Watching, RenamesAndWritesOnDiskReachTheListenersOfBothPaths) {
    qv_Content_SetWatchEnabled(true);
    ChangeRecorder listener;
    const std::string old_path = m_dir / "watched/old.txt";
    const std::string new_path = m_dir / "watched/renamed.txt";
    ASSERT_EQ(qv_Content_AddWatchListener(old_path.c_str(), &listener), 0);
    ASSERT_EQ(qv_Content_AddWatchListener(new_path.c_str(), &listener), 0);
    ASSERT_EQ(qv_Content_AddWatchListener(new_path.c_str(), &listener), 30);

    ASSERT_EQ(std::rename(old_path.c_str(), new_path.c_str()), 0);
    EXPECT_TRUE(EventuallyTrue([] { return qv_Content_Exists("w\\renamed.txt", nullptr); }));
    EXPECT_FALSE(qv_Content_Exists("w\\old.txt", nullptr));
    ASSERT_EQ(listener.events.size(), 2u);
    EXPECT_EQ(listener.events[0].second, 3);
    EXPECT_EQ(listener.events[1].second, 4);
    EXPECT_NE(listener.events[0].first, listener.events[1].first) << "each change names its own disk path";

    const std::uint64_t time = qv_Content_FindNode("w\\renamed.txt", nullptr)->time;
    WriteBytes(new_path, "rewritten");
    EXPECT_TRUE(EventuallyTrue([&] {
        qv_Content_Exists("w\\renamed.txt", nullptr);  // look-ups apply the changes
        return listener.events.size() >= 3;
    }));
    EXPECT_EQ(listener.events.back().second, 2);
    EXPECT_EQ(qv_Content_FindNode("w\\renamed.txt", nullptr)->time, time);
    qv_Content_RemoveWatchListener(old_path.c_str(), &listener);
    qv_Content_RemoveWatchListener(new_path.c_str(), &listener);
}

TEST(DirectoryWatchStart, AFolderThatCannotBeWatchedStaysInactive) {
    qv_File_Init();
    qv_files_test::LogCapture log;
    QV::DirectoryWatch watch("/no/such/folder/anywhere", "x", true);
    EXPECT_FALSE(watch.IsActive());
    EXPECT_FALSE(watch.IsReadComplete());
}
