// The statistics service and the cloud storage on the local platform client. Each case signs in within a
// child process of its own (the session lives to the end of its process).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/services/qv_GogServicesProvider.h"
#include "engine/services/qv_GogSession.h"
#include "engine/services/qv_GogStatisticsService.h"
#include "engine/services/qv_GogVoiceChatService.h"
#include "engine/services/qv_GogStorage.h"
#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"
#include "support/temp_folder.h"

namespace gog_services_test {

using namespace QV::PlatformDependentServices;

// Exercises achievements, statistics, the provider's service construction and cloud files, with
// each session kept inside a child process. SetUp prepares the environment that the children read,
// SignIn() opens the session and pumps it, and Unlocked() and UserFolder() look past the services
// at what the platform client holds in memory and on disk. Several cases first try the service
// signed out, then sign in and repeat. Results that the platform delivers later become visible
// after another qv_Gog_ProcessData().
class GogServices : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QV_GALAXY_HOME", home.Path().c_str(), 1);
        setenv("QV_GALAXY_USER", "ann", 1);
        // A sign-in policy left in the environment, such as "fail", would make the sign-in check
        // in SignIn() fail.
        unsetenv("QV_GALAXY_SIGNIN");
    }
    // Signs in and lets the statistics retrieval finish.
    static void SignIn() {
        // Call this once per child: a second qv_Gog_StartSession() in one process returns 80,
        // which fails the check.
        QV_CHILD_CHECK(qv_Gog_StartSession() == 0);
        // Two pumps are needed. The first delivers the sign-in outcome, which starts the
        // statistics retrieval; the second completes the retrieval. With one pump,
        // AreStatsRetrieved() would not hold yet.
        qv_Gog_ProcessData();
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(qv_Gog_IsSignedIn());
    }
    // The platform's unlocked flag of a platform name.
    static bool Unlocked(const char* name) {
        bool unlocked = false;
        // The platform call demands a place for the unlock time, which no case looks at.
        std::uint32_t when = 0;
        // Goes through the SDK instance, which exists while a session runs, so call it after
        // SignIn().
        galaxy::api::GalaxyFactory::GetInstance()->Stats()->GetAchievement(name, unlocked, when);
        return unlocked;
    }
    // The folder follows from the user's name, not from the session, so it must name the same user
    // as QV_GALAXY_USER in SetUp.
    std::string UserFolder() const { return home / ("users/" + std::to_string(qvGalaxy_IdForName("ann"))); }

    qv_test::TempFolder home{"qv_gog_services"};
};

// Platform names come from the registered text, padded to three digits: "5" becomes "005", while
// number 12 keeps its text "1234". A second registration of number 5 is dropped, hence the count
// of 2 at the end. UnlockAchievement() reports whether the store could start, so false for 12 does
// not mean it stayed locked; the pump ends the store and clears the busy state.
TEST_F(GogServices, AchievementsByNumberOnThePlatformsNames) {
    QV_RUN_IN_CHILD({
        CGogStatisticsService service(nullptr, QV::CDataObject());
        service.RegisterAchievement("5", 5);
        service.RegisterAchievement("other", 5);
        service.RegisterAchievement("1234", 12);
        QV_CHILD_CHECK(service.GetAchievementName(5) == "005" && service.GetAchievementName(12) == "1234");
        QV_CHILD_CHECK(service.FindAchievement(5)->GetName() == "5") << "the first name of a number stays";
        QV_CHILD_CHECK(!service.UnlockAchievement(5)) << "nobody signed in";
        QV_CHILD_CHECK(service.ClearAllAchievements()) << "signed out: nothing to clear, and true";
        SignIn();
        QV_CHILD_CHECK(service.AreStatsRetrieved() && !service.IsStatsBusy());
        QV_CHILD_CHECK(service.UnlockAchievement(5));
        QV_CHILD_CHECK(service.IsStatsBusy()) << "the store is pending";
        QV_CHILD_CHECK(!service.UnlockAchievement(12)) << "a second unlock in the frame finds the store running";
        QV_CHILD_CHECK(Unlocked("005") && Unlocked("1234")) << "the platform holds both all the same";
        QV_CHILD_CHECK(service.IsAchievementUnlocked(5) && service.IsAchievementAwarded(12));
        qv_Gog_ProcessData();
        QV_CHILD_CHECK(!service.IsStatsBusy());
        QV_CHILD_CHECK(service.ClearAchievement(5) && !Unlocked("005"));
        QV_CHILD_CHECK(service.GetAchievementCount() == 2);
    });
}

// GetStat() gives 0 both for an unset statistic and for the unregistered number 99, so the result
// of SetStat() is what tells them apart. The file is read after a further pump, since the store
// completes there.
TEST_F(GogServices, StatisticsAreWrittenReadAndStored) {
    QV_RUN_IN_CHILD({
        CGogStatisticsService service(nullptr, QV::CDataObject());
        service.RegisterStat("races_won", 3);
        SignIn();
        QV_CHILD_CHECK(service.GetStat(3) == 0 && service.GetStat(99) == 0);
        QV_CHILD_CHECK(service.SetStat(3, 17));
        QV_CHILD_CHECK(service.GetStat(3) == 17);
        QV_CHILD_CHECK(!service.SetStat(99, 1)) << "an unknown number has no platform name";
        qv_Gog_ProcessData();
        std::ifstream stored(UserFolder() + "/stats.txt");
        std::string text((std::istreambuf_iterator<char>(stored)), {});
        QV_CHILD_CHECK(text.find("int races_won 17") != std::string::npos) << text;
    });
}

// Nothing is pumped here, so both services must be available before the sign-in outcome arrives.
// The type index identifies the kind of service, and the cast proves that the platform's own class
// was built.
TEST_F(GogServices, ProviderBuildsTheStatisticsAndVoiceChatServices) {
    QV_RUN_IN_CHILD({
        GogServicesProvider provider(QV::CDataObject(), "", "v1.0.0.9902");
        StatisticsService* statistics = nullptr;
        QV_CHILD_CHECK(provider.GetStatisticsService(&statistics) && statistics->GetTypeIndex() == 1);
        QV_CHILD_CHECK(dynamic_cast<CGogStatisticsService*>(statistics) != nullptr);
        VoiceChatService* voice = nullptr;
        QV_CHILD_CHECK(provider.GetVoiceChatService(&voice) && voice->GetTypeIndex() == 5);
        QV_CHILD_CHECK(dynamic_cast<CGogVoiceChatService*>(voice) != nullptr);
    });
}

TEST_F(GogServices, CloudFilesRoundTripUnderTheirPlainNames) {
    // Leading separators go and backslashes turn into slashes, so a name of separators alone ends
    // up empty. This is plain text work and runs without a session.
    EXPECT_EQ(QV::CGogStorageFile::Normalise("\\\\profiles\\a.lua"), "profiles/a.lua");
    EXPECT_EQ(QV::CGogStorageFile::Normalise("///"), "");
    EXPECT_EQ(QV::CGogStorageFile::Normalise("\\PK1.lua"), "PK1.lua");
    // Read, Write and GetSize return 0 for success; a refused Write or a Read of a missing file
    // returns 1. A read of zero bytes succeeds even signed out. The 13 bytes written must come
    // back with the same size under the normalised name, and the second child proves that they
    // outlive the process that wrote them.
    QV_RUN_IN_CHILD({
        std::unique_ptr<QV::IRemoteStorage> storage = QV::CreateRemoteStorage();
        QV_CHILD_CHECK(storage && storage->Setup() == 0);
        QV_CHILD_CHECK(!storage->IsAvailable() && storage->ListFiles().empty()) << "nobody signed in";
        std::unique_ptr<QV::IRemoteStorageFile> none = storage->OpenFile("\\a.lua");
        QV_CHILD_CHECK(none->Read(nullptr, 0) == 0) << "a read of nothing succeeds without the platform";
        QV_CHILD_CHECK(none->Write("x", 1) == 1);
        SignIn();
        QV_CHILD_CHECK(storage->IsAvailable());
        const std::string text = "Players = {}\n";
        std::unique_ptr<QV::IRemoteStorageFile> file = storage->OpenFile("\\\\profiles\\a.lua");
        QV_CHILD_CHECK(file->Write(text.data(), static_cast<std::uint32_t>(text.size())) == 0);
        storage->CloseFile(std::move(file));
        QV_CHILD_CHECK(std::filesystem::exists(UserFolder() + "/cloud/profiles/a.lua"));
        QV_CHILD_CHECK(storage->FileExists("profiles/a.lua") && !storage->FileExists(""));
        file = storage->OpenFile("\\\\profiles\\a.lua");
        std::uint32_t size = 0;
        QV_CHILD_CHECK(file->GetSize(size) == 0 && size == text.size());
        std::string back(size, '\0');
        QV_CHILD_CHECK(file->Read(back.data(), size) == 0 && back == text);
        std::string name;
        QV_CHILD_CHECK(file->GetName(name) == 0 && name == "profiles/a.lua");
        std::unique_ptr<QV::IRemoteStorageFile> missing = storage->OpenFile("\\\\b.lua");
        char byte = 0;
        QV_CHILD_CHECK(missing->Read(&byte, 1) == 1) << "a file the platform does not hold";
        const std::vector<QV::RemoteStorageEntry> entries = storage->ListFiles();
        QV_CHILD_CHECK(entries.size() == 1 && entries[0].name == "profiles/a.lua" && entries[0].size == text.size());
    });
    // Another process of the same user sees the file.
    QV_RUN_IN_CHILD({
        SignIn();
        std::unique_ptr<QV::IRemoteStorage> storage = QV::CreateRemoteStorage();
        QV_CHILD_CHECK(storage->ListFiles().size() == 1 && storage->FileExists("profiles/a.lua"));
    });
}

// The first two names would both land in the user's folder, one level above "cloud". "a/./b" would
// stay inside and is refused all the same, because of its dot segment.
TEST_F(GogServices, CloudNamesThatLeaveTheFolderAreRefused) {
    QV_RUN_IN_CHILD({
        SignIn();
        std::unique_ptr<QV::IRemoteStorage> storage = QV::CreateRemoteStorage();
        for (const char* name : {"../outside.lua", "profiles/../../outside.lua", "a/./b"}) {
            // OpenFile() hands out a file object even for a refused name; the refusal shows in
            // Write().
            std::unique_ptr<QV::IRemoteStorageFile> file = storage->OpenFile(name);
            QV_CHILD_CHECK(file->Write("x", 1) == 1) << name;
            QV_CHILD_CHECK(!storage->FileExists(name)) << name;
        }
        // The file rule has made "/etc/x" relative before the platform saw it.
        std::unique_ptr<QV::IRemoteStorageFile> rooted = storage->OpenFile("/etc/x");
        QV_CHILD_CHECK(rooted->Write("x", 1) == 0);
        QV_CHILD_CHECK(std::filesystem::exists(UserFolder() + "/cloud/etc/x"));
        QV_CHILD_CHECK(!std::filesystem::exists(home / "outside.lua"));
        QV_CHILD_CHECK(!std::filesystem::exists(std::filesystem::path(UserFolder()) / "outside.lua"));
    });
}

}  // namespace gog_services_test
