// The network data check: the order-free value of everything hashed, the seed's part in it, the loads it
// leaves out, the end of collecting, and the hooks it installs and removes.
#include "game/core/network/CNetworkDataCheck.h"

#include "core_test_support.h"

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/xml/qv_XMLHandler.h"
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

std::uint32_t ValueOf(std::uint32_t seed, std::initializer_list<std::string> files) {
    CNetworkDataCheck check(seed);
    for (const std::string& p : files) check.AddData(p.data(), p.size());
    return check.ComputeValue();
}

TEST(NetworkDataCheck, TheValueHashesTheSortedListWithSeedZero) {
    CNetworkDataCheck check(99);
    for (std::uint32_t v : {3u, 1u, 2u}) check.AddValue(v);
    const std::uint8_t sorted[] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    EXPECT_EQ(check.ComputeValue(), XXH32(sorted, sizeof sorted, 0));
}

TEST(NetworkDataCheck, OrderDoesNotMatterButTheSeedDoes) {
    EXPECT_EQ(ValueOf(7, {"track", "cars", "rules"}), ValueOf(7, {"rules", "track", "cars"}));
    EXPECT_NE(ValueOf(7, {"track", "cars", "rules"}), ValueOf(8, {"track", "cars", "rules"}));
    EXPECT_NE(ValueOf(7, {"track", "cars", "rules"}), ValueOf(7, {"track", "cars", "rulez"}));
}

TEST(NetworkDataCheck, NothingCountsAfterTheValueIsComputed) {
    CNetworkDataCheck check(5);
    check.AddData("a", 1);
    const std::uint32_t first = check.ComputeValue();
    check.AddData("b", 1);
    check.AddValue(12);
    EXPECT_EQ(check.ComputeValue(), first);
}

TEST(NetworkDataCheck, LuaFilesOfTheSoundFolderAreLeftOut) {
    lua_State* L = luaL_newstate();
    QV::CLuaStack stack(L);
    const std::string chunk = "x = 1";
    auto valueAfter = [&](const char* path) {
        CNetworkDataCheck check(1);
        qvLuaFileLoadedHook hook = qv_GetLuaFileLoadedHook();
        EXPECT_NE(hook, nullptr);
        if (hook) hook(chunk.data(), chunk.size(), path, stack);
        return check.ComputeValue();
    };
    const std::uint32_t none = CNetworkDataCheck(1).ComputeValue();
    EXPECT_NE(valueAfter("scripts\\rules.lua"), none);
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
        qv_Scripting_Close(script);
        EXPECT_NE(check.ComputeValue(), none);
    }
    {
        CNetworkDataCheck check(1);
        ASSERT_EQ(QV::XMLHandlerA::GetFileLoadedCallback(), &check);
        ASSERT_EQ(QV::XMLHandlerW::GetFileLoadedCallback(), &check);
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

TEST(NetworkDataCheck, EightLoadingThreadsGiveTheValueOfOneInAnyOrder) {
    constexpr int kThreads = 8;
    constexpr int kFilesPerThread = 16;
    auto file = [](int t, int i) { return "file " + std::to_string(t) + "/" + std::to_string(i) + " data"; };
    std::uint32_t sequential = 0;
    {
        CNetworkDataCheck check(42);
        for (int t = kThreads - 1; t >= 0; --t)
            for (int i = kFilesPerThread - 1; i >= 0; --i) {
                const std::string bytes = file(t, i);
                check.OnFileLoaded(bytes.data(), bytes.size(), QV::XMLPath("x.xml"));
            }
        sequential = check.ComputeValue();
    }
    CNetworkDataCheck check(42);
    QV::XML2_callback* hook = QV::XMLHandlerA::GetFileLoadedCallback();
    ASSERT_EQ(hook, &check);
    std::vector<std::thread> loaders;
    for (int t = 0; t < kThreads; ++t)
        loaders.emplace_back([&, t] {
            for (int i = 0; i < kFilesPerThread; ++i) {
                const std::string bytes = file(t, i);
                hook->OnFileLoaded(bytes.data(), bytes.size(), QV::XMLPath("x.xml"));
            }
        });
    for (std::thread& loader : loaders) loader.join();
    EXPECT_EQ(check.ComputeValue(), sequential);
}

}  // namespace
