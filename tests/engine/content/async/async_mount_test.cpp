// The asynchronous mount queue: argument checks, the status the callback gets, refusal once the shutdown
// began, and the shutdown waiting for running commands. (The job system is not running here, so commands
// run on the submitting thread.)
#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/async/qv_ContentAsyncMount.h"
#include "engine/content/front/qv_Content.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_asyncmount_test {

using namespace QV;

// Statuses in the order the callbacks ran. No lock is needed while commands run on the submitting
// thread.
std::vector<int> g_mount_statuses;
// Starts as true, so that a false afterwards proves the callback ran and its shutdown was turned
// down.
bool g_shutdown_inside_run = true;

void QvMountTestRecord(int status, void*, int, int) { g_mount_statuses.push_back(status); }
// Asks for the shutdown from within a command's own callback, while that command still counts as
// running.
void QvMountTestShutDownInside(int status, void*, int, int) {
    g_mount_statuses.push_back(status);
    g_shutdown_inside_run = AsyncContentLoader::Instance().ShutdownWithMounts();
}


TEST(ContentAsyncMount, CallbacksGetTheMountsOutcomeAndSubmitsStopWithTheShutdown) {
    qv_File_Init();
    TempFolder dir;
    qv_zip_test::TestArchive archive;
    archive.entries = {qv_zip_test::Entry("inside.txt", "in")};
    WriteBytes(dir / "a.zad", qv_zip_test::WriteZip(archive));
    WriteBytes(dir / "loose/l.txt", "l");
    qv_Content_Init(1);
    qv_Content_SetEnabled(true);
    g_mount_statuses.clear();
    ContentAsyncCompletion record;
    record.callback = QvMountTestRecord;

    // A null path, and a null mount name below, are refused with -2 at submit and never reach the
    // callback.
    EXPECT_EQ(ContentAsync::SubmitArchive(nullptr, "x", nullptr, 1, nullptr, &record), -2);
    EXPECT_EQ(ContentAsync::SubmitLooseFolder((dir / "loose").c_str(), nullptr, true, 1, nullptr, &record), -2);
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "x", nullptr, 1, nullptr, &record), 1);
    EXPECT_EQ(ContentAsync::SubmitLooseFolder((dir / "loose").c_str(), "y", true, 1, nullptr, &record), 1);
    // The answer 1 only means that the command was accepted. A missing archive gets it too and
    // reports its failure through the callback.
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "missing.zad").c_str(), "z", nullptr, 1, nullptr, &record), 1);
    auto odd = std::make_unique<ContentAsyncCommand>();
    odd->kind = 7;
    // A command built by hand needs its completion set before the move, since SubmitCommand takes
    // ownership.
    odd->completion = record;
    EXPECT_EQ(ContentAsync::SubmitCommand(std::move(odd)), 1);
    // Six submits but four statuses: the two refused with -2 left none. The mounts report 2 and 2,
    // the missing archive -5 and the unknown kind -3.
    EXPECT_EQ(g_mount_statuses, (std::vector<int>{2, 2, -5, -3})) << "a failed mount says so; kind 7 is not a mount";
    EXPECT_NE(qv_Content_FindNode("x\\inside.txt", nullptr), nullptr);
    EXPECT_NE(qv_Content_FindNode("y\\l.txt", nullptr), nullptr);

    // A command running while the shutdown is asked keeps the content system up.
    ContentAsyncCompletion inside;
    inside.callback = QvMountTestShutDownInside;
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "w", nullptr, 1, nullptr, &inside), 1);
    EXPECT_FALSE(g_shutdown_inside_run);
    EXPECT_TRUE(AsyncContentLoader::Instance().IsStopping());
    g_mount_statuses.clear();
    // The shutdown asked for above was not completed, but the loader stays in its stopping state
    // and refuses new mounts with -4.
    EXPECT_EQ(ContentAsync::SubmitArchive((dir / "a.zad").c_str(), "v", nullptr, 1, nullptr, &record), -4);
    EXPECT_TRUE(g_mount_statuses.empty()) << "a refused submit never calls back";
    qv_Content_SetEnabled(false);
    EXPECT_TRUE(qv_Content_Shutdown()) << "nothing runs any more";
}

}  // namespace qv_asyncmount_test
