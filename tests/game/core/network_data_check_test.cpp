// The network data check: the order-free value of everything hashed, the seed's part in it, the loads it
// leaves out, the end of collecting, and the hooks it installs and removes.
#include "game/core/network/CNetworkDataCheck.h"

#include "core_test_support.h"
#include "support/temp_folder.h"

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/xml/qv_XMLHandler.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"

#include <gtest/gtest.h>
#include <lua.hpp>
#include <xxhash.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// Feeds CNetworkDataCheck with data and checks the single value it makes of everything collected.
// Data arrives directly through AddData and AddValue, or through the hooks a check installs for
// Lua files, text scripts, XML documents, object files and models. Results are compared with a
// check that was given nothing or with one fed known bytes, both using the same seed. Computing
// the value ends the collecting, so every scenario needs a check of its own. The hooks go with the
// check, which is why many of them live in a small block.
std::uint32_t ValueOf(std::uint32_t seed, std::initializer_list<std::string> files) {
    CNetworkDataCheck check(seed);
    for (const std::string& p : files) check.AddData(p.data(), p.size());
    return check.ComputeValue();
}

TEST(NetworkDataCheck, TheValueHashesTheSortedListWithSeedZero) {
    // The seed 99 must not show in the result: values given to AddValue are taken as they are, and
    // the final hash uses seed 0.
    CNetworkDataCheck check(99);
    for (std::uint32_t v : {3u, 1u, 2u}) check.AddValue(v);
    // The values 1, 2 and 3 in ascending order, each as four bytes with the lowest first, although
    // they were added as 3, 1, 2.
    const std::uint8_t sorted[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(check.ComputeValue(), XXH32(sorted, sizeof sorted, 0));
}

TEST(NetworkDataCheck, OrderDoesNotMatterButTheSeedDoes) {
    EXPECT_EQ(ValueOf(7, {"track", "cars", "rules"}), ValueOf(7, {"rules", "track", "cars"}));
    // The seed goes into the hash of each piece of data, so the same files under seeds 7 and 8
    // give different values.
    EXPECT_NE(ValueOf(7, {"track", "cars", "rules"}), ValueOf(8, {"track", "cars", "rules"}));
    EXPECT_NE(ValueOf(7, {"track", "cars", "rules"}), ValueOf(7, {"track", "cars", "rulez"}));
}

TEST(NetworkDataCheck, NothingCountsAfterTheValueIsComputed) {
    CNetworkDataCheck check(5);
    check.AddData("a", 1);
    const std::uint32_t first = check.ComputeValue();
    // Both ways of adding are closed after the first ComputeValue. A later call must repeat that
    // value even though more was offered in between.
    check.AddData("b", 1);
    check.AddValue(12);
    EXPECT_EQ(check.ComputeValue(), first);
}

TEST(NetworkDataCheck, LuaFilesOfTheSoundFolderAreLeftOut) {
    lua_State* L = luaL_newstate();
    QV::CLuaStack stack(L);
    const std::string chunk = "x = 1";
    auto valueAfter = [&](const char* path) {
        // The check has to exist before the hook is fetched, because its constructor installs the
        // hook.
        CNetworkDataCheck check(1);
        qvLuaFileLoadedHook hook = qv_GetLuaFileLoadedHook();
        // EXPECT is used since ASSERT needs a function returning void and this lambda returns a
        // number. The test continues after a failure, hence the null test on the next line.
        EXPECT_NE(hook, nullptr);
        if (hook) hook(chunk.data(), chunk.size(), path, stack);
        return check.ComputeValue();
    };
    // The temporary check is gone at the end of this statement, so its hooks do not overlap with
    // those of the next check.
    const std::uint32_t none = CNetworkDataCheck(1).ComputeValue();
    EXPECT_NE(valueAfter("scripts\\rules.lua"), none);
    // The comparison ignores case and looks at the start of the path, not at a whole folder name:
    // audio.lua has no separator and is left out too.
    for (const char* path : {"Audio\\music.lua", "AUDIO/engine.lua", "audio.lua"}) EXPECT_EQ(valueAfter(path), none) << path;
    lua_close(L);
}

TEST(NetworkDataCheck, TextScriptsAndXmlDocumentsAreHashedWhileItLives) {
    core_test::WorkingFolder folder;
    const std::string path = folder.Path() + "/data_check.txt";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[SECTION]\nvalue 1\n", f);
        std::fclose(f);
    }
    const std::uint32_t none = CNetworkDataCheck(1).ComputeValue();
    {
        CNetworkDataCheck check(1);
        EXPECT_EQ(qv_NetDataCheck(), &check);
        qvScript* script = qv_Scripting_Load(path.c_str());
        ASSERT_NE(script, nullptr);
        // The bytes were counted during the load, so the script can be closed before the value is
        // computed.
        qv_Scripting_Close(script);
        EXPECT_NE(check.ComputeValue(), none);
    }
    {
        CNetworkDataCheck check(1);
        // The narrow and the wide XML handler each hold a callback of their own, and the check
        // registers with both. A null one must stop the test here, because it is called below.
        ASSERT_EQ(QV::XMLHandlerA::GetFileLoadedCallback(), &check);
        ASSERT_EQ(QV::XMLHandlerW::GetFileLoadedCallback(), &check);
        // The callback is called directly with the four bytes of the document, so no parser takes
        // part.
        QV::XMLHandlerA::GetFileLoadedCallback()->OnFileLoaded("<a/>", 4, QV::XMLPath("a.xml"));
        EXPECT_NE(check.ComputeValue(), none);
    }
    // Gone with it: no hook is left behind.
    EXPECT_EQ(qv_NetDataCheck(), nullptr);
    EXPECT_EQ(qv_GetLuaFileLoadedHook(), nullptr);
    EXPECT_EQ(QV::XMLHandlerA::GetFileLoadedCallback(), nullptr);
    EXPECT_EQ(QV::XMLHandlerW::GetFileLoadedCallback(), nullptr);
    qv_Scripting_Close(qv_Scripting_Load(path.c_str()));  // with no check, nothing observes the load
}

// An object file read through the content counts with the bytes after its magic (whatever context reads
// it, unless the context opts out or brings its own hook); a model counts with its file's geometry checksum.
TEST(NetworkDataCheck, ObjectFilesAndModelsTheContentLoadsCount) {
    core_test::WorkingFolder folder;
    const std::string scene = folder.Path() + "/scene";
    {
        QV::Lump root("root");
        root.AppendChild(new QV::Lump("child"));
        ASSERT_EQ(root.SaveFile(scene.c_str(), 0, 0), 0);
    }
    const std::string file = qv_test::ReadAll(scene + ".CNT");
    // Guards the substr below, which would throw if the file were shorter than the bytes it skips.
    ASSERT_GT(file.size(), 4u);
    const std::uint32_t none = CNetworkDataCheck(3).ComputeValue();
    // Dropping the first two bytes leaves what the check is expected to hash, so this is the value
    // of a check that saw this one file.
    const std::uint32_t afterMagic = ValueOf(3, {file.substr(2)});

    // Static, because a lambda must capture nothing to convert to the plain function pointer in
    // the table, yet it has to reach this counter.
    static int ownHookRuns = 0;
    // Reset by hand, since a static keeps its count when the test is repeated in the same process.
    ownHookRuns = 0;
    struct Case {
        const char* what;
        std::uint32_t lumpFlags;
        QV::LumpPostParseFn own;
        bool counts;
    };
    const Case cases[] = {
        {"a plain context", 0, nullptr, true},
        {"a context that turns the hook off", QV::kLumpFlag_NoPostParse, nullptr, false},
        {"a context with its own hook", 0, [](QV::Lump*, std::uint32_t, const void*) { ++ownHookRuns; }, false},
    };
    for (const Case& c : cases) {
        CNetworkDataCheck check(3);
        QV::LumpContext context;
        context.lumpFlags = c.lumpFlags;
        context.lumpPostParse = c.own;
        QV::Lump* loaded = QV::Lump::LoadFromFile((scene + ".CNT").c_str(), context);
        ASSERT_NE(loaded, nullptr) << c.what;
        delete loaded;
        EXPECT_EQ(check.ComputeValue(), c.counts ? afterMagic : none) << c.what;
    }
    // The file holds a root and a child, but the hook runs once for the load and not once for each
    // lump.
    EXPECT_EQ(ownHookRuns, 1);

    qvBox box{};
    box.max = {1, 1, 1};
    QV::Model* source = qv_Model_CreateBox("crate", box, 1, nullptr);
    ASSERT_NE(source, nullptr);
    ASSERT_EQ(qv_Model_Save(source, (folder.Path() + "/crate.MDL").c_str(), false, true), 0);
    source->Release();
    std::uint32_t checksum = 0;
    std::uint32_t withModel = 0;
    {
        CNetworkDataCheck check(3);
        // The path is given without the .MDL ending under which the model was saved.
        QV::Model* model = qv_Model_Load((folder.Path() + "/crate").c_str(), nullptr);
        ASSERT_NE(model, nullptr);
        // Copied while the model is still held, because it may not be read after Release.
        checksum = model->geometrySignature;
        model->Release();
        withModel = check.ComputeValue();
    }
    // The checksum as four bytes, lowest first: 0x11223344 becomes 44 33 22 11. The casts keep the
    // low eight bits of each shifted value.
    const std::string little{static_cast<char>(checksum), static_cast<char>(checksum >> 8),
                             static_cast<char>(checksum >> 16), static_cast<char>(checksum >> 24)};
    EXPECT_NE(withModel, none);
    // A model therefore adds exactly these four bytes as one piece of data, and nothing else from
    // its file.
    EXPECT_EQ(withModel, ValueOf(3, {little}));

    // Gone with the check: the content's defaults are empty again.
    EXPECT_EQ(qv_Content_GetDefaultLumpPostParse(), nullptr);
    EXPECT_EQ(qv_Content_GetDefaultModelNotify(), nullptr);
}

TEST(NetworkDataCheck, EightLoadingThreadsGiveTheValueOfOneInAnyOrder) {
    constexpr int kThreads = 8;
    constexpr int kFilesPerThread = 16;
    // Each pair of numbers gives its own text, the same in both runs, so the two checks see
    // identical sets of 128 pieces.
    auto file = [](int t, int i) { return "file " + std::to_string(t) + "/" + std::to_string(i) + " data"; };
    std::uint32_t sequential = 0;
    {
        CNetworkDataCheck check(42);
        // Counting down starts with file 7/15, an order that the threads, each counting up, cannot
        // reproduce.
        for (int t = kThreads - 1; t >= 0; --t)
            for (int i = kFilesPerThread - 1; i >= 0; --i) {
                const std::string bytes = file(t, i);
                check.OnFileLoaded(bytes.data(), bytes.size(), QV::XMLPath("x.xml"));
            }
        sequential = check.ComputeValue();
    }
    // Built after the block above has destroyed the first check, so the hook fetched next belongs
    // to this one.
    CNetworkDataCheck check(42);
    QV::XML2_callback* hook = QV::XMLHandlerA::GetFileLoadedCallback();
    ASSERT_EQ(hook, &check);
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kFilesPerThread; ++i) {
                // The bytes last for a single pass of the loop, so the check must be finished with
                // them when the call returns.
                const std::string bytes = file(t, i);
                hook->OnFileLoaded(bytes.data(), bytes.size(), QV::XMLPath("x.xml"));
            }
        });
    // All threads must be joined before the value is computed, since anything that arrived later
    // would be ignored.
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(check.ComputeValue(), sequential);
}

}  // namespace
