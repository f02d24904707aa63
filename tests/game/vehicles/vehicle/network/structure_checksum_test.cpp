// The structure's state checksum: FNV-1 over the folded bytes, equal for equal vehicles whatever their
// addresses, changed by a part's crush, 0 outside a networked race, and the dump that a part contradicting
// itself asks for at most once per 20000 ms.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/structure/welds/CWeld.h"
#include "game/vehicles/vehicle/network/StructureChecksum.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestRace;

TEST(StateChecksumFold, ValuesFoldAsTheirLittleEndianBytes) {
    std::uint32_t expected = kStateChecksumStart;
    for (const std::uint8_t b : {0x01, 0x02, 0x03, 0x04}) expected = (expected * kStateChecksumPrime) ^ b;
    StateChecksum sum;
    sum.U32(0x04030201u);
    EXPECT_EQ(sum.value, expected);
    StateChecksum one;
    one.F32(1.0f);  // 0x3F800000
    StateChecksum bits;
    bits.U32(0x3F800000u);
    EXPECT_EQ(one.value, bits.value) << "a float folds as its bit pattern";
}

// A networked race's car: a crushable body, a door that may come off and a solid bracket welded on.
class StructureChecksumTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        race.networked = true;
        Vehicles_SetRace(&race);
        Build();
    }
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        StructureTest::TearDown();
    }
    void Build() {
        const qvBox bodyBox{{-2, 0, -1}, {2, 1, 1}};
        const qvBox doorBox{{0, 0, 0}, {2, 1, 0.5f}};
        AddLump("body", nullptr, &bodyBox);
        AddLump("door", Lump("body"), &doorBox);
        AddLump("bracket", Lump("body"), &doorBox);
        ASSERT_EQ(Load("<ROOT name='car'><PART name='body'>CDamageParameters:Set_Crushability(1)<WELD PARTNER='car'/>"
                       "<PART name='door'><WELD PARTNER='body'>CWeldParameters:Set_Weakness(1)</WELD></PART>"
                       "<PART name='bracket'><WELD PARTNER='body'/></PART></PART></ROOT>"),
                  0);
        Structure().PostLoadSetup();
    }
    std::uint32_t Checksum() { return Structure().ComputeStateChecksum(qv_Time_GetMechanicsMs()); }

    TestRace race;
};

TEST_F(StructureChecksumTest, EqualVehiclesAgreeAndACrushChangesTheChecksum) {
    const std::uint32_t first = Checksum();
    EXPECT_NE(first, 0u);
    EXPECT_EQ(Checksum(), first) << "nothing changed";
    EXPECT_EQ(Structure().lastStateChecksum, first) << "kept for the main body's network state";
    // The same car built again (every record at other addresses) folds to the same value.
    StructureChecksumTest::TearDown();
    StructureChecksumTest::SetUp();
    EXPECT_EQ(Checksum(), first);
    Part("body")->crushAmount = 0.25f;
    EXPECT_NE(Checksum(), first) << "a part's crush is part of the state";
    race.networked = false;
    EXPECT_EQ(Checksum(), 0u) << "only a networked race checks";
    EXPECT_STREQ(StateChecksum_ThreadLabel(), "   ");
}

TEST_F(StructureChecksumTest, APartThatContradictsItselfAsksForADumpAtMostOncePerTwentySeconds) {
    Checksum();
    EXPECT_EQ(Structure().checksumDumped, 0) << "a sound car asks for nothing";
    // The door may come off, has lost its only weld, and is still on: a state no peer should reach.
    Part("door")->welds[0]->broken = 1;
    const std::int32_t start = qv_Time_GetMechanicsMs();
    Structure().ComputeStateChecksum(start);
    EXPECT_EQ(Structure().checksumDumped, 1);
    EXPECT_EQ(Structure().lastChecksumDump, start);
    Structure().ComputeStateChecksum(start + 19000);
    EXPECT_EQ(Structure().lastChecksumDump, start) << "within 20000 ms: no second dump";
    Structure().ComputeStateChecksum(start + 20001);
    EXPECT_EQ(Structure().lastChecksumDump, start + 20001);
}

}  // namespace
