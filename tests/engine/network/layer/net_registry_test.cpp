// The message type registry: the layer's own types, refusals, growth and aliases.
#include "net_layer_fixture.h"

#include "engine/network/qv_NetMessageType.h"

#include <string>

namespace qv_net_test {
namespace {

// Exercises the process-wide table that turns a type number into a name, flags, size and priority.
// A new type takes the current count as its number, and that number stays fixed while the table
// grows or the layer starts again. The size functions combine the table with a message header:
// fixed types take their size from the table, others from the header. Since types outlive a single
// test, the checks compare with counts read at the time rather than with fixed totals.
TEST_F(NetLayerTest, TheLayerRegistersItsTwentyTypesOncePerProcessInOrder) {
    struct Row {
        const char* name;
        std::uint16_t flags;
        std::uint16_t size;
        int priority;
    };
    const Row rows[] = {
        {"qvNmDdPlayercreated", 0x0001, 8, 0},       {"qvNmDdPlayercreatefailed", 0x0001, 24, 0},
        {"qvNmDdPlayerdestroyed", 0x0021, 8, 0},     {"qvNmDdPlayertransfered", 0x0021, 8, 0},
        {"qvNmDdSessionclosed", 0x0021, 4, 0},       {"qvNmDdMemberjoined", 0x0001, 8, 0},
        {"qvNmDdMemberleft", 0x0021, 8, 0},          {"qvNmDdMemberinfo", 0x0001, 16, 0},
        {"qvNmDdGuaranteereply", 0x0028, 4, 0},      {"qvNmDdObservers", 0x0009, 6, 0},
        {"qvNmDdDebugBreak", 0x0028, 4, 255},        {"qvNmDdGamePeriodStarted", 0x0008, 8, 0},
        {"qvNmDdGamePeriodEnded", 0x0020, 4, 0},     {"qvNmDdArbitrationStarted", 0x0008, 4, 0},
        {"qvNmDdArbitrationEnded", 0x0008, 4, 0},    {"qvNmDdMigrationStarted", 0x0008, 4, 0},
        {"qvNmDdMigrationEnded", 0x0008, 4, 0},      {"qvNmDdPlayerLeaving", 0x0008, 8, 0},
        {"qvNmDdDataBlock", 0x0001, 0, 0},           {"Guarantee Test", 0x0003, 8, 0},
    };
    const int before = qv_NetMessage_GetTypeCount();
    ASSERT_EQ(qv_DataDist_Init(), 0) << "a second start";
    EXPECT_EQ(qv_NetMessage_GetTypeCount(), before) << "keeps the registered types";
    for (int i = 0; i < 20; ++i) {
        const qvNetMessageTypeDesc* t = qv_NetMessage_GetTypeByNumber(i);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, rows[i].name);
        EXPECT_EQ(t->id, i);
        EXPECT_EQ(t->flags, rows[i].flags) << rows[i].name;
        EXPECT_EQ(t->size, rows[i].size) << rows[i].name;
        EXPECT_EQ(t->priority, rows[i].priority) << rows[i].name;
    }
}

TEST_F(NetLayerTest, RegistrationRefusesTinyFixedTypesAndGrowsWithoutLosingNumbers) {
    // The type word alone fills two bytes, so a fixed size of 1 cannot hold it and 2 is the
    // smallest size accepted.
    qvNetMessageTypeDesc tiny;
    tiny.flags = kQvNetTypeFixedSize;
    tiny.size = 1;
    const int count = qv_NetMessage_GetTypeCount();
    EXPECT_EQ(qv_NetMessage_RegisterType(&tiny), 195);
    EXPECT_EQ(qv_NetMessage_GetTypeCount(), count) << "the table is unchanged";
    tiny.size = 2;
    tiny.name = "bare header";
    // A repeated run in the same process finds the name already registered, so the registration is
    // tried only while the name is unknown.
    if (Number("bare header") < 0) {
        EXPECT_EQ(qv_NetMessage_RegisterType(&tiny), 0);
    }

    // Fill the table past its next 64-record step; every earlier number and name stays.
    const std::uint32_t capacity = qv_NetMessage_GetTypeCapacity();
    std::vector<std::string> names;
    // The loop stops at one type more than the old capacity. With a capacity of 64 it ends at a
    // count of 65, which takes exactly one growth step.
    while (static_cast<std::uint32_t>(qv_NetMessage_GetTypeCount()) <= capacity) {
        names.push_back("grow " + std::to_string(qv_NetMessage_GetTypeCount()));
        TestType(names.back().c_str());
    }
    EXPECT_EQ(qv_NetMessage_GetTypeCapacity(), capacity + kQvNetTypeTableGrowth);
    EXPECT_STREQ(qv_NetMessage_GetTypeByNumber(0)->name, "qvNmDdPlayercreated");
    for (const std::string& name : names) {
        // The name holds the count from just before registration, so "grow 40" must still be
        // number 40 after the records have moved to a larger table.
        const int n = Number(name.c_str());
        ASSERT_GE(n, 0) << name;
        EXPECT_EQ("grow " + std::to_string(n), name);
    }
    EXPECT_EQ(qv_NetMessage_GetSnapshot()->types.size(), static_cast<std::size_t>(qv_NetMessage_GetTypeCount()))
        << "the receive thread's snapshot follows every registration";
}

TEST_F(NetLayerTest, AliasesNameEngineNotificationsWhateverTheirNumbers) {
    // The accepted range is tested from just outside both ends. Aliases do not follow type
    // numbers: 0x8005 is type 0 but 0x8012, 13 further on, is type 1, so subtracting a base would
    // give wrong types.
    EXPECT_EQ(qv_NetMessage_ResolveAlias(0x8004), -1);
    EXPECT_EQ(qv_NetMessage_ResolveAlias(0x8005), Number("qvNmDdPlayercreated"));
    EXPECT_EQ(qv_NetMessage_ResolveAlias(0x8012), Number("qvNmDdPlayercreatefailed"));
    EXPECT_EQ(qv_NetMessage_ResolveAlias(0x8013), -1);

    // Sizes and wire lengths from headers: fixed, 8-bit and 16-bit size fields, trailers announced.
    const int variable = TestType("sizes");
    // The header has no size byte; type 8 is looked up and its registered size of 4 is the answer.
    const std::uint8_t fixed_header[] = {8, 0};  // "qvNmDdGuaranteereply", fixed 4
    EXPECT_EQ(qv_NetMessage_GetSize(fixed_header), 4);
    // The size byte says 20 and leaves out the trailer; the guaranteed bit announces two more
    // bytes, hence 22 on the wire.
    const std::uint8_t small[] = {static_cast<std::uint8_t>(variable), 0x08, 20};  // guaranteed bit
    EXPECT_EQ(qv_NetMessage_GetSize(small), 20);
    EXPECT_EQ(qv_NetMessage_GetWireLength(small), 22);
    // The size is stored low byte first, 0x012C = 300, and the announced trailer adds one byte,
    // hence 301.
    const std::uint8_t large[] = {static_cast<std::uint8_t>(variable), 0x74, 0x2C, 0x01};  // 16-bit, 0x7000
    EXPECT_EQ(qv_NetMessage_GetSize(large), 300);
    EXPECT_EQ(qv_NetMessage_GetWireLength(large), 301);
    // An unregistered number gives -1; the size byte of 4 is not believed.
    const std::uint8_t unknown[] = {0xFF, 0x01, 4};
    EXPECT_EQ(qv_NetMessage_GetSize(unknown), -1);
}

TEST_F(NetLayerTest, ATypeIsDueOnceItsPeriodHasPassed) {
    const int type = TestType("periodic");
    qvNetMessageTypeDesc desc;
    ASSERT_EQ(qv_NetMessage_GetTypeDesc(type, &desc), 0);
    desc.period = 80;
    desc.lastUse = static_cast<std::uint32_t>(qv_Time_GetGameTimeMs());
    ASSERT_EQ(qv_NetMessage_SetTypeDesc(type, &desc), 0);
    // The period must be exceeded, not just reached: 80 ms after the last use the type is not due,
    // at 81 ms it is.
    HandClock::Advance(80);
    EXPECT_FALSE(qv_NetMessage_IsDue(type));
    HandClock::Advance(1);
    EXPECT_TRUE(qv_NetMessage_IsDue(type));
    EXPECT_EQ(qv_NetMessage_GetTypeDesc(100000, &desc), 195);
}

}  // namespace
}  // namespace qv_net_test
