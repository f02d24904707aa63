// The chunk buffer: generated names, the precompiled test, the dump writer and reader, source positions
// and loading.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/scripting/state/qv_LuaChunk.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "lua_test_support.h"

namespace {

using qv_luatest::LuaTest;

TEST(LuaChunk, GeneratedNamesCountFromOne) {
    // The counter belongs to the shared layer, not to a chunk, so without this reset the exact
    // numbers below would depend on how many names earlier tests had generated.
    qv_Lua_Layer().chunk_counter.store(0);
    EXPECT_EQ(QV::CLuaChunk::GenerateName(nullptr), "0x00000001");
    EXPECT_EQ(QV::CLuaChunk::GenerateName(""), "0x00000002");
    // A chunk built with a prefix draws from the same counter: the two calls above used 1 and 2,
    // so this one gets 3, and SetName with true then takes 4.
    QV::CLuaChunk chunk(std::string("return 1"), "p");
    EXPECT_EQ(chunk.name(), "p~0x00000003");
    chunk.SetName("q", true);
    EXPECT_EQ(chunk.name(), "q~0x00000004");
    // With false the name is stored as given, with no number added.
    chunk.SetName("plain", false);
    EXPECT_EQ(chunk.name(), "plain");
}

TEST(LuaChunk, NamesStayDistinctAcrossThreads) {
    constexpr int kThreads = 8;
    constexpr int kEach = 10000;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&names, t] {
            // Each thread appends only to its own inner vector, and the outer one got its full
            // size before the threads started, so the layer's counter is the only thing they
            // contend for.
            for (int i = 0; i < kEach; ++i) names[t].push_back(QV::CLuaChunk::GenerateName(nullptr));
        });
    }
    for (std::thread& thread : threads) thread.join();
    std::set<std::string> all;
    for (const auto& list : names) all.insert(list.begin(), list.end());
    // A set drops duplicates, so one number handed out twice would leave fewer than 8 * 10000 =
    // 80000 names.
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
}

TEST(LuaChunk, PrecompiledOnlyWithTheWholeSignature) {
    struct Case {
        const char* bytes;
        std::size_t size;
        bool precompiled;
    };
    // The hex escape ends at 'L', which is no hex digit, so the full signature is four bytes.
    // Three of them are not enough, and an empty chunk counts as text.
    const Case cases[] = {{"\x1bLu", 3, false}, {"\x1bLua", 4, true}, {"return", 6, false}, {"", 0, false}};
    for (const Case& c : cases) {
        QV::CLuaChunk chunk(c.bytes, c.size);
        EXPECT_EQ(chunk.isPrecompiled(), c.precompiled) << c.size << " bytes";
    }
}

TEST(LuaChunk, WriterAppendsAndKeepsTheTerminator) {
    QV::CLuaChunk chunk(nullptr, 0);
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "0123456789", 10, &chunk), 0);
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "abcde", 5, &chunk), 0);
    // A write of size zero succeeds and adds nothing, whatever the pointer refers to, so the total
    // stays 10 + 5 = 15.
    EXPECT_EQ(qv_LuaChunk_Writer(nullptr, "zzz", 0, &chunk), 0);
    ASSERT_EQ(chunk.size(), 15u);
    EXPECT_EQ(std::memcmp(chunk.data(), "0123456789abcde", 15), 0);
    EXPECT_EQ(chunk.data()[15], '\0');

    // The reader hands the block over once.
    qvLuaChunkReadState state{chunk.data(), chunk.size(), false};
    std::size_t size = 0;
    EXPECT_EQ(qv_LuaChunk_Reader(nullptr, &state, &size), chunk.data());
    EXPECT_EQ(size, 15u);
    // Null with size zero is how a lua_Reader tells lua_load that the input has ended.
    EXPECT_EQ(qv_LuaChunk_Reader(nullptr, &state, &size), nullptr);
    EXPECT_EQ(size, 0u);
}

TEST(LuaChunk, SourcePositionNeedsAPath) {
    QV::CLuaChunk chunk(std::string("x = 1"), nullptr);
    chunk.setSourceMapping("alias", "", 7);
    EXPECT_FALSE(chunk.isMapped());
    EXPECT_TRUE(chunk.sourcePath().empty());
    chunk.setSourceMapping("alias", "scripts\\a.lua", 7);
    EXPECT_TRUE(chunk.isMapped());
    EXPECT_EQ(chunk.sourcePath(), "scripts\\a.lua");
    EXPECT_EQ(chunk.sourceAlias(), "alias");
    // The stored offset is one more than the argument: 7 becomes 8.
    EXPECT_EQ(chunk.lineOffset(), 8);
}

TEST_F(LuaTest, ChunkLoadsAndRoundTripsThroughTheDumpWriter) {
    QV::CLuaChunk chunk(std::string("return 1+1"), nullptr);
    ASSERT_EQ(chunk.load(L()), 0);
    // lua_pcall consumes the function it runs, so a copy is called and the original stays on the
    // stack for setBytecodeOf below.
    lua_pushvalue(L(), -1);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L(), -1), 2);
    lua_pop(L(), 1);
    // Compiling through the writer gives a chunk that loads and runs the same.
    QV::CLuaChunk compiled(nullptr, 0);
    ASSERT_TRUE(compiled.setBytecodeOf(L()));
    lua_pop(L(), 1);
    EXPECT_TRUE(compiled.isPrecompiled());
    ASSERT_EQ(compiled.load(L()), 0);
    ASSERT_EQ(lua_pcall(L(), 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L(), -1), 2);
    lua_pop(L(), 1);
}

}  // namespace
