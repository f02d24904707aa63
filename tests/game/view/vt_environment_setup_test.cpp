// The race's virtual-texture set-up: the feedback view and page sizes it picks, the level names it
// refuses, and the archives it mounts from a level folder on disk into its four trees.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentTree.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/zip_test_writer.h"
#include "engine/graphics/render/vt/qv_VtManager.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "game/core/CConfig.h"
#include "game/race/CGameRace.h"
#include "game/view/env/CGameViewImp.h"
#include "game/view/env/CVTEnvironmentSetup.h"
#include "support/system/log_capture.h"
#include "tests/support/child_process.h"

namespace {

// Classes 2 and 3 halve the screen and use 64 pages a side; classes 0 and 1 quarter it and use 32.
// A side is never below 128: 480 / 4 = 120 becomes 128. The division drops the remainder, so 515 /
// 4 gives 128 and 516 / 4 gives 129. A screen of 0 x 0 still gets a usable view of 128 x 360.
TEST(VtEnvironmentSetup, TheFeedbackViewAndPageSizeFollowTheMemoryClassAndTheScreen) {
    struct Case {
        std::int32_t vram;
        std::uint32_t width, height;
        std::uint32_t viewWidth, viewHeight, pages;
    } cases[] = {
        {2, 1280, 720, 640, 360, 64}, {1, 1280, 720, 320, 180, 32}, {3, 1920, 1080, 960, 540, 64},
        {0, 640, 480, 160, 128, 32},  {2, 256, 720, 128, 360, 64},  {2, 0, 0, 128, 360, 64},
        {1, 515, 515, 128, 128, 32},  {1, 516, 516, 129, 129, 32},
    };
    const CVTEnvironmentSetup setup;
    for (const Case& c : cases) {
        const QV::VtSettings s = setup.MakeSettings("L", c.vram, c.width, c.height);
        EXPECT_EQ(s.analysisWidth, c.viewWidth) << c.vram << ": " << c.width << " x " << c.height;
        EXPECT_EQ(s.analysisHeight, c.viewHeight) << c.vram << ": " << c.width << " x " << c.height;
        EXPECT_EQ(s.cacheColumns, c.pages);
        EXPECT_EQ(s.cacheRows, c.pages);
    }
    const QV::VtSettings s = setup.MakeSettings("L", 2, 1280, 720);
    // 3585 is 14 x 256 + 1, so the lowest level is 1 and the highest is 14.
    EXPECT_EQ(s.minLevel | (s.maxLevel << 8), 3585) << "the option word with its low byte 1";
    EXPECT_EQ(s.shaderValue, 0u);
    EXPECT_EQ(s.specularGamma, 1);
    EXPECT_EQ(s.diffuseGamma, 1);
    EXPECT_EQ(s.baseFolder, "VirtualTextures");
    EXPECT_EQ(s.environment, "L");
}

TEST(VtEnvironmentSetup, LevelNamesThatCouldLeaveTheirFolderAreRefused) {
    // The name becomes a folder under "ZAD_VT", so separators, a colon and two dots in a row are
    // refused wherever they stand, as in "a..b". Empty and null names are refused too, so a caller
    // may pass either without checking first.
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {{"Docks", true}, {"Docks_2", true}, {"..", false},  {"a..b", false}, {"..\\Other", false},
                 {"a/b", false},  {"a\\b", false},   {"C:x", false}, {"", false},     {nullptr, false}};
    for (const Case& c : cases)
        EXPECT_EQ(CVTEnvironmentSetup::IsSafeLevelName(c.name), c.safe) << (c.name ? c.name : "null");

    qv_test::LogCapture log;
    CConfig config;
    // Virtual texturing is switched on so that the refusal can only come from the name, not from
    // the switch.
    config.WriteBool("debugging.vt.enabled", true);
    CVTEnvironmentSetup setup;
    setup.SetupOnce("..\\..\\etc", &config);
    EXPECT_EQ(qv_test::LogCapture::Count("level name \"..\\..\\etc\" refused"), 1) << qv_test::LogCapture::Lines();
    EXPECT_FALSE(setup.IsActive());
}

// A page archive whose entries are named by hexadecimal content keys, one per layer.
std::string PageArchive(const char* specular, const char* normal, const char* diffuse) {
    // The digits are the content key in hexadecimal and the suffix names the layer, so
    // "0000abcd_S.TDX" is found as 0xABCD in the specular tree. The one-letter contents do not
    // matter, as the tests look up keys only.
    qv_zip_test::TestArchive archive;
    archive.entries.push_back(qv_zip_test::Entry(std::string(specular) + "_S.TDX", "s"));
    archive.entries.push_back(qv_zip_test::Entry(std::string(normal) + "_N.TDX", "n"));
    archive.entries.push_back(qv_zip_test::Entry(std::string(diffuse) + "_D.TDX", "d"));
    return qv_zip_test::WriteZip(archive);
}

// A missing tree counts as a missing key and does not crash the child. An absence check therefore
// means something only beside a key that is found in the same tree.
bool HasKey(QV::IContentTree* tree, std::uint32_t key) {
    return tree && tree->GetNodeTree() && tree->GetNodeTree()->FindByKeyRaw(key) != nullptr;
}

// The level folders live under the working folder, as the game's do, so each case runs in a child that
// moves into a folder of its own.
TEST(VtEnvironmentSetup, ALevelFolderFillsTheTreesAndStartsTheManager) {
    qv_test::RunInChild([] {
        qv_files_test::TempFolder dir;
        // "Bare" is a level folder without archives, kept for the last step of the test.
        std::filesystem::create_directories(dir / "ZAD_VT/Bare");
        qv_zip_test::TestArchive environment;
        environment.entries.push_back(qv_zip_test::Entry("Environments/sky.txt", "blue"));
        qv_files_test::WriteBytes(dir / "ZAD_VT/Docks/Environments.ZAD", qv_zip_test::WriteZip(environment));
        // Each layer gets its own key in each archive. A page sorted into the wrong tree, or an
        // archive that was skipped, therefore shows up as one particular key.
        qv_files_test::WriteBytes(dir / "ZAD_VT/Docks/Pages_0.ZAD", PageArchive("0000abcd", "0000abce", "0000abcf"));
        qv_files_test::WriteBytes(dir / "ZAD_VT/Docks/Pages_1.ZAD", PageArchive("00001111", "00002222", "00003333"));
        // This archive carries key 0x9999 in all three layers, so only its file name can keep it
        // out of the trees.
        qv_files_test::WriteBytes(dir / "ZAD_VT/Docks/Other.ZAD", PageArchive("00009999", "00009999", "00009999"));
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        qv_File_Init();
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        // The manager has to exist before the set-up runs, because a successful run initialises
        // it, as checked below.
        qv_Vt_CreateManager();

        CConfig config;
        config.WriteBool("debugging.vt.enabled", true);
        // Class 3 is what makes the page cache 64 columns wide further down.
        config.WriteInt("display.vram", 3);
        {
            // The set-up has a scope of its own so that it ends while the manager and the content
            // system are still there. The settings it gives out point at its trees.
            CVTEnvironmentSetup setup;
            setup.SetupOnce("Docks", &config);
            EXPECT_TRUE(setup.IsActive());
            // Each page tree takes its layer's pages from both page archives, and nothing else.
            EXPECT_TRUE(HasKey(setup.GetSpecularTree(), 0xABCD));
            EXPECT_TRUE(HasKey(setup.GetSpecularTree(), 0x1111));
            EXPECT_FALSE(HasKey(setup.GetSpecularTree(), 0xABCE));
            EXPECT_TRUE(HasKey(setup.GetNormalTree(), 0xABCE));
            EXPECT_TRUE(HasKey(setup.GetNormalTree(), 0x2222));
            EXPECT_TRUE(HasKey(setup.GetDiffuseTree(), 0xABCF));
            EXPECT_TRUE(HasKey(setup.GetDiffuseTree(), 0x3333));
            EXPECT_FALSE(HasKey(setup.GetDiffuseTree(), 0x9999)) << "only Pages_*.ZAD are page archives";
            QV::ContentFileInfo info;
            // The archive names this entry "Environments/sky.txt". The tree shows it below the
            // "VirtualTextures" base folder, with backslashes.
            EXPECT_NE(setup.GetEnvironmentTree()->GetNodeTree()->FindNode("VirtualTextures\\Environments\\sky.txt",
                                                                          &info, nullptr, nullptr),
                      nullptr);
            EXPECT_EQ(setup.GetLastSettings().cacheColumns, 64u);
            // The settings carry the set-up's own tree objects, not copies.
            EXPECT_EQ(setup.GetLastSettings().specularContent, setup.GetSpecularTree());
            EXPECT_EQ(setup.GetLastSettings().contentOwner, setup.GetEnvironmentTree());
            EXPECT_TRUE(qv_Vt_GetManager()->IsInitialised());

            // Switched off, a later run changes nothing.
            config.WriteInt("debugging.vt.enabled", 0);
            setup.SetupOnce("Bare", &config);
            EXPECT_TRUE(setup.IsActive());
            EXPECT_TRUE(HasKey(setup.GetDiffuseTree(), 0x3333));

            // A level without its environment archive ends inactive, its environment tree cleared.
            config.WriteBool("debugging.vt.enabled", true);
            setup.SetupOnce("Bare", &config);
            EXPECT_FALSE(setup.IsActive());
            // The tree object itself remains after the failed run and can still be asked; only its
            // contents are gone.
            EXPECT_EQ(setup.GetEnvironmentTree()->GetNodeTree()->FindNode("VirtualTextures\\Environments\\sky.txt",
                                                                          &info, nullptr, nullptr),
                      nullptr);
        }
        qv_Vt_DestroyManager();
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    });
}

// The race's step runs the view's set-up even when it comes too early, which it logs.
TEST(VtEnvironmentSetup, TheRacesStepRunsTheViewsSetUpAndSaysWhenItIsEarly) {
    // The maker must be in place before the race is constructed, since the race already has its
    // view right afterwards. The cast below relies on this maker too.
    Race_SetGameViewMaker(&GameView_MakeRaceView);
    {
        qv_test::LogCapture log;
        CGameRace race(false);
        auto* view = static_cast<CGameViewImp*>(race.GetGameView());
        ASSERT_NE(view, nullptr);
        // The view makes its virtual-texture set-up only when the step runs, so a caller before
        // that must expect null.
        EXPECT_EQ(view->GetVirtualTexturing(), nullptr);
        // Coming too early is logged once but is not a failure: the step still returns true and
        // the set-up object exists afterwards.
        EXPECT_TRUE(race.SetupOnceVT());
        EXPECT_EQ(qv_test::LogCapture::Count("CGameRace::SetupOnceVT called too early"), 1);
        ASSERT_NE(view->GetVirtualTexturing(), nullptr);
        EXPECT_FALSE(view->GetVirtualTexturing()->IsActive()) << "no configuration switches it on here";
        race.CleanupOnce();
    }
    // The view maker and the gravity outlive the race and are shared by the whole process, so both
    // are put back for the tests that follow.
    Race_SetGameViewMaker(nullptr);
    qv_DynMedium_SetGravity(9.80665f);
}

}  // namespace
