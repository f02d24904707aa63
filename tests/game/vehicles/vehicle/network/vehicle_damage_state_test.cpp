// The vehicle's damage state buffer: the header and the save limit, the single record of a uniform dent,
// the split tree's threshold and axis, the round trip into another vehicle, regeneration alike on every
// machine, the repair of an undamaged state, the part states, and buffers refused before anything changes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/system/diag/qv_ErrorString.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/structure/shape/CCrumpleModel.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "game/vehicles/structure/model/PartList.h"
#include "game/vehicles/vehicle/network/VehicleDamageState.h"
#include "crumple_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"

namespace {

using qv_crumple_test::BoxMesh;
using qv_crumple_test::CrumpleModelTest;
using qv_crumple_test::MakeModel;
using Bytes = std::vector<std::uint8_t>;

// The body and the bonnet can crush, the roof cannot. The roof has a mesh but gets no damage
// block, just its two state bits, so an undamaged car packs to 3 header bytes plus two zero
// counts, 5 bytes in all.
constexpr const char* kCarXml =
    "<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
    "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART>"
    "<PART name='roof'/></ROOT>";

// Header (3 parts): 2 + 1 bytes; then the body's and the bonnet's blocks.
constexpr std::size_t kHeader = 3;

// Tests call LoadCar first and then Peer for further cars. A peer has its own lumps and vehicle
// but the same boxes and XML, so its points can be compared with the first car's by index.
class DamageStateTest : public CrumpleModelTest {
protected:
    // A load draws its regenerated points from the game time, so the clock is pinned here. Tests
    // that compare points rely on both loads seeing the same 200000 ms, and a test that moves the
    // clock does not affect the next one.
    void SetUp() override {
        CrumpleModelTest::SetUp();
        qv_Time_SetMechanicsMs(200000);
    }
    // The order matters: first the vehicles go, whose structures were loaded against these lumps,
    // then the physics objects while each tree can still be walked, then the trees themselves, and
    // last the base fixture.
    void TearDown() override {
        vehicles.clear();
        for (auto& root : peerModels) {
            for (QV::Lump* at = root.get(); at; at = at->NextInSubtree(root.get())) {
                if (at->physicsObject) qv_Lump_DestroyPhysics(at, true);
            }
        }
        peerModels.clear();
        CrumpleModelTest::TearDown();
    }
    static void AddCarLumps(QV::Lump* root) {
        const std::pair<const char*, qvBox> boxes[] = {{"body", {{-1, 0, -2}, {1, 1, 2}}},
                                                       {"bonnet", {{-0.8f, 0.9f, 1.0f}, {0.8f, 1.1f, 1.9f}}},
                                                       {"roof", {{-0.8f, 1.0f, -1.0f}, {0.8f, 1.2f, 0.5f}}}};
        for (const auto& [name, box] : boxes) {
            auto* lump = new QV::Lump(name);
            QV::Model* mesh = MakeModel(name, BoxMesh(box));
            lump->SetObject(mesh);
            // The lump holds the mesh after SetObject, so the reference that came with MakeModel
            // is given up here; keeping it would leak the mesh.
            mesh->Release();
            root->AppendChild(lump);
        }
    }
    // The part lists are built after the load, because they are made from the loaded structure.
    // Peer keeps the same order.
    void LoadCar() {
        AddCarLumps(model.get());
        ASSERT_EQ(Load(kCarXml), 0);
        CarStructure_BuildPartLists(&Structure());
    }
    // Another machine's copy of the same car.
    CVehicle* Peer(const char* name) {
        CVehicle* peer = NewVehicle(name);
        // The lump tree is kept in the fixture because the peer's structure goes on using it after
        // this function returns.
        peerModels.push_back(std::make_unique<QV::Lump>("car"));
        AddCarLumps(peerModels.back().get());
        // EXPECT is used because the ASSERT macros return from the function without a value and so
        // do not compile in one that returns a pointer. Peer writes no XML itself: it reads the
        // car file from the same folder as the first car, so a Load has to come before it.
        EXPECT_EQ(CarStructure_Load(&peer->structure, peer, Folder(), peerModels.back().get()), 0);
        CarStructure_BuildPartLists(&peer->structure);
        return peer;
    }
    // The named part must exist in the structure, as the result of the search is dereferenced
    // directly. The mesh stays owned by the part.
    static CCrumpleModel* Mesh(CVehicle* v, const char* part) {
        return VehiclePart_FindByName(v->structure.GetRootPart(), part)->crumpleModel.get();
    }
    // Every point of the part moved by the displacement its rest position gives.
    template <class Field>
    static void Dent(CVehicle* v, const char* part, Field field) {
        // The new position starts from the rest position and not from the current one, so a second
        // Dent replaces the first instead of adding to it. The tests that dent the same part twice
        // depend on this.
        for (CCrumplePoint* p : Mesh(v, part)->points) {
            const qvV3 d = field(p->rest);
            p->position = {p->rest.x + d.x, p->rest.y + d.y, p->rest.z + d.z};
        }
    }
    static std::vector<qvV3> Positions(CVehicle* v, const char* part) {
        std::vector<qvV3> out;
        for (const CCrumplePoint* p : Mesh(v, part)->points) out.push_back(p->position);
        return out;
    }
    static Bytes Save(CVehicle* v, std::uint32_t limit = kVehicleDamageState_NetworkLimit) {
        Bytes buffer;
        EXPECT_EQ(VehicleDamageState_Save(v, limit, &buffer), 0);
        return buffer;
    }
    // The quantisation step of lengths and boxes for the body (its diagonal over 65534).
    static float BodyStep() { return std::sqrt(4.0f + 1.0f + 16.0f) / 65534.0f; }
    // No bounds are checked here, so tests assert the buffer's size or its leaf count before
    // reading at an offset.
    static std::uint16_t U16At(const Bytes& b, std::size_t at) { return QV::LittleEndian::ReadU16(b.data() + at); }

    std::vector<std::unique_ptr<QV::Lump>> peerModels;
};

TEST_F(DamageStateTest, TheHeaderHoldsTwoBitsAPartAndASmallerLimitPacksNothing) {
    // Two bytes hold the level, and the parts' bits are rounded up to whole bytes: 9 parts need 18
    // bits, so 3 bytes, and 2 + 3 = 5. Three parts need 6 bits, so 2 + 1 = 3.
    EXPECT_EQ(VehicleDamageState_HeaderSize(9), 5u);
    EXPECT_EQ(VehicleDamageState_HeaderSize(3), 3u);
    EXPECT_EQ(VehicleDamageState_HeaderSize(0), 2u);
    std::string xml = "<ROOT name='p0'>";
    for (int i = 0; i < 9; ++i) {
        AddLump(("p" + std::to_string(i)).c_str());
        if (i > 0) xml += "<PART name='p" + std::to_string(i) + "'/>";
    }
    ASSERT_EQ(Load(xml + "</ROOT>"), 0);
    // The buffer starts with contents so that the check for emptiness below proves that a refused
    // save clears it, and does not just leave it alone.
    Bytes buffer{1, 2, 3};
    EXPECT_EQ(VehicleDamageState_Save(vehicle, 4, &buffer), kVehicleDamageState_NoRoom);
    EXPECT_TRUE(buffer.empty());
    EXPECT_STREQ(qv_GetErrorString(kVehicleDamageState_NoRoom), "Out of memory for operation");
    EXPECT_EQ(Save(vehicle, 5), (Bytes{0, 0, 0, 0, 0})) << "nine undamaged parts without meshes: the header alone";
}

TEST_F(DamageStateTest, AUniformDentIsOneRecordAndComesBackAlongItsDirectionByteForByte) {
    LoadCar();
    // About 0.1: a whole number of the mean length's steps, which a load gives back exactly.
    const float dent = 1430.0f * std::sqrt(21.0f) / 65535.0f;
    // The dent is 1430 x 4.5826 / 65535, about 0.09999, the same for all points, so the mean
    // describes them fully.
    Dent(vehicle, "body", [dent](const qvV3&) { return qvV3{dent, 0.0f, 0.0f}; });
    const Bytes first = Save(vehicle);
    // That is 3 + 1 + 12 + 1 = 17 bytes: the header, the body's count, its record without a box,
    // and the bonnet's count.
    ASSERT_EQ(first.size(), kHeader + 1 + kVehicleDamageState_RecordBytes + 1);
    EXPECT_EQ(first[kHeader], 1) << "count 1: the 12-byte record";
    EXPECT_EQ(first.back(), 0) << "the bonnet is undamaged";
    // In a record the mean length is at byte 8 and the spread at byte 10, so the spread is read at
    // 3 + 1 + 10 = 14.
    EXPECT_EQ(U16At(first, kHeader + 1 + 10), 0) << "no spread";

    CVehicle* peer = Peer("Peer");
    ASSERT_EQ(VehicleDamageState_Load(peer, first.data(), first.size()), 0);
    for (const CCrumplePoint* p : Mesh(peer, "body")->points) {
        // Both tolerances are finer than one length step of the body, which is 4.5826 / 65534,
        // about 7.0e-5.
        EXPECT_NEAR(p->position.x - p->rest.x, dent, 2e-6f);
        EXPECT_NEAR(p->position.y - p->rest.y, 0.0f, 2e-5f);
        EXPECT_NEAR(p->position.z - p->rest.z, 0.0f, 2e-5f);
    }
    // The load updates the part's crush itself; the test makes no call to
    // VehicleDamage_UpdateStructure for the peer.
    EXPECT_GT(VehiclePart_FindByName(peer->structure.GetRootPart(), "body")->crushAmount, 0.09f) << "committed";
    EXPECT_EQ(Save(peer), first) << "saved again the same bytes";
}

TEST_F(DamageStateTest, TwoMachinesLoadingAtTheSameTimeRegenerateTheSamePointsAndAnotherTimeOthers) {
    LoadCar();
    // The wave runs between 0.01 and 0.09, so lengths differ from point to point while the
    // direction stays the same. With a spread above zero the load has to draw values, which a
    // uniform dent would not exercise.
    Dent(vehicle, "body", [](const qvV3& r) {
        const float wave = 0.05f + 0.04f * std::sin(3.0f * r.x + 5.0f * r.z);
        return qvV3{0.0f, -wave, 0.3f * wave};
    });
    Dent(vehicle, "bonnet", [](const qvV3& r) { return qvV3{0.0f, r.x > 0.0f ? -0.08f : -0.02f, 0.0f}; });
    const Bytes buffer = Save(vehicle);
    CVehicle* a = Peer("A");
    CVehicle* b = Peer("B");
    ASSERT_EQ(VehicleDamageState_Load(a, buffer.data(), buffer.size()), 0);
    ASSERT_EQ(VehicleDamageState_Load(b, buffer.data(), buffer.size()), 0);
    for (const char* part : {"body", "bonnet"}) {
        const std::vector<qvV3> pa = Positions(a, part), pb = Positions(b, part);
        // Equal sizes are asserted first because the memcmp takes its length from the first vector
        // and would read past a shorter second one.
        ASSERT_EQ(pa.size(), pb.size());
        EXPECT_EQ(std::memcmp(pa.data(), pb.data(), pa.size() * sizeof(qvV3)), 0) << part << ": bit for bit";
    }
    // Another process (another machine's binary run) regenerates the same points.
    const std::vector<qvV3> here = Positions(a, "body");
    qv_test::RunInChild([&] {
        CVehicle* c = Peer("C");
        QV_CHILD_CHECK(VehicleDamageState_Load(c, buffer.data(), buffer.size()) == 0);
        const std::vector<qvV3> there = Positions(c, "body");
        QV_CHILD_CHECK(there.size() == here.size() &&
                       std::memcmp(there.data(), here.data(), here.size() * sizeof(qvV3)) == 0)
            << "the other process regenerated other points";
    });
    // The owner loading its own buffer shows what the others show.
    ASSERT_EQ(VehicleDamageState_Load(vehicle, buffer.data(), buffer.size()), 0);
    // The vectors are temporaries, but they live until the whole memcmp expression has been
    // evaluated, so the data pointers stay valid during the comparison.
    EXPECT_EQ(std::memcmp(Positions(vehicle, "body").data(), Positions(a, "body").data(),
                          Positions(a, "body").size() * sizeof(qvV3)),
              0);
    // Only b is loaded again, 40 ms later, while a keeps its points from 200000 ms. The buffer is
    // the same, so any difference comes from the time.
    qv_Time_SetMechanicsMs(200040);
    ASSERT_EQ(VehicleDamageState_Load(b, buffer.data(), buffer.size()), 0);
    EXPECT_NE(std::memcmp(Positions(a, "body").data(), Positions(b, "body").data(),
                          Positions(a, "body").size() * sizeof(qvV3)),
              0)
        << "another game time draws other points";
}

TEST_F(DamageStateTest, ASpreadOfExactlyThreeQuartersOfTheMeanDoesNotSplitAndALargerOneSplitsAlongItsAxis) {
    LoadCar();
    // Two lengths: a at z <= 0, b beyond, chosen so that the quantised mean is 4000 steps and the spread
    // 3000 (ratio 0.75) or 3040 (0.76) steps.
    const std::vector<CCrumplePoint*>& points = Mesh(vehicle, "body")->points;
    float below = 0.0f;
    // Points with z exactly 0 count as below, matching the r.z <= 0 test in the dent. If the two
    // disagreed, share would be wrong and the mean and spread would miss their targets.
    for (const CCrumplePoint* p : points) below += p->rest.z <= 0.0f ? 1.0f : 0.0f;
    const float share = below / static_cast<float>(points.size());
    const auto two_lengths = [&](float spread_steps) {
        const float mean = 4000.0f * BodyStep(), spread = spread_steps * BodyStep();
        // For two values with shares s and 1 - s, the standard deviation is gap x sqrt(s(1 - s)),
        // solved here for the gap. With s = 0.5, a spread of 3000 steps needs a gap of 6000,
        // giving a = 1000 and b = 7000 steps around the mean of 4000.
        const float gap = spread / std::sqrt(share * (1.0f - share));
        const float a = mean - (1.0f - share) * gap, b = a + gap;
        Dent(vehicle, "body", [a, b](const qvV3& r) { return qvV3{0.0f, r.z <= 0.0f ? a : b, 0.0f}; });
    };
    two_lengths(3000.0f);
    Bytes buffer = Save(vehicle);
    ASSERT_EQ(buffer[kHeader], 1) << "not split";
    EXPECT_EQ(U16At(buffer, kHeader + 1 + 8), 4000);
    EXPECT_EQ(U16At(buffer, kHeader + 1 + 10), 3000);

    two_lengths(3040.0f);
    buffer = Save(vehicle);
    // 3040 / 4000 = 0.76 passes the threshold of 0.75. The two leaves take 24 bytes each, so they
    // start at bytes 4 and 28.
    ASSERT_EQ(buffer[kHeader], 2) << "split once: each half holds one length";
    const std::size_t leaf0 = kHeader + 1, leaf1 = leaf0 + kVehicleDamageState_LeafBytes;
    // Split along z, where the halves have no spread at all.
    EXPECT_EQ(U16At(buffer, leaf0 + 20), 0);
    // Box bounds are fractions of the part's box in 65534 steps, with z at bytes 20 and 22 of a
    // leaf. The body spans z from -2 to 2, so the cut at 0 is 32767, the upper bound of one leaf
    // and the lower bound of the other.
    EXPECT_EQ(U16At(buffer, leaf0 + 22), 32767);
    EXPECT_EQ(U16At(buffer, leaf1 + 20), 32767);
    EXPECT_EQ(U16At(buffer, leaf1 + 22), 65534);
    EXPECT_EQ(U16At(buffer, leaf0 + 10), 0);
    for (const std::size_t leaf : {leaf0, leaf1}) {
        EXPECT_EQ(U16At(buffer, leaf + 12), 0) << "the whole width";
        EXPECT_EQ(U16At(buffer, leaf + 14), 65534);
    }
}

TEST_F(DamageStateTest, EqualSplitsOnXAndZGoToZ) {
    // A cube, deformed alike along x and z: x would win only when strictly better.
    AddMeshLump("cube", BoxMesh({{-1, 0, -1}, {1, 2, 1}}, 0.5f));
    ASSERT_EQ(Load("<ROOT name='cube'>CDamageParameters:Set_Crushability(1)</ROOT>"), 0);
    CarStructure_BuildPartLists(&Structure());
    // Swapping x and z leaves this dent unchanged, so splits on either axis are equally good. It
    // does not depend on y, so a split there would gain nothing.
    Dent(vehicle, "cube", [](const qvV3& r) { return qvV3{0.0f, r.x > 0.0f && r.z > 0.0f ? -0.3f : -0.01f, 0.0f}; });
    const Bytes buffer = Save(vehicle);
    // One part makes a 3-byte header, so the count is at byte 3 and the leaves start at 4. The
    // count may exceed 2, since the upper z half still mixes dents of 0.3 and 0.01 and can split
    // again.
    ASSERT_GE(buffer[3], 2);
    // The first leaf is the lower z half, whole in x (an x split would have made it the lower x half).
    const std::size_t first = 4;
    EXPECT_EQ(U16At(buffer, first + 20), 0);
    EXPECT_EQ(U16At(buffer, first + 22), 32767);
    EXPECT_EQ(U16At(buffer, first + 12), 0);
    EXPECT_EQ(U16At(buffer, first + 14), 65534);
}

TEST_F(DamageStateTest, RoundTripKeepsCountsAndBoxesAndEachValueWithinAStep) {
    // A block whose grid has no points on the planes the tree halves it at, dented by two lengths along
    // y, one on each side of x = 0: the tree splits it along x into two leaves without spread.
    const auto block = [](QV::Lump* root) {
        auto* lump = new QV::Lump("block");
        QV::Model* mesh = MakeModel("block", BoxMesh({{-1, 0, -1}, {1, 2, 1}}, 0.4f));
        lump->SetObject(mesh);
        mesh->Release();
        root->AppendChild(lump);
    };
    block(model.get());
    const char* xml = "<ROOT name='block'>CDamageParameters:Set_Crushability(1)</ROOT>";
    ASSERT_EQ(Load(xml), 0);
    CarStructure_BuildPartLists(&Structure());
    const float step = std::sqrt(12.0f) / 65535.0f;
    // Half the points move 4000 steps and half 300, so the mean is 2150 and the spread 1850. The
    // ratio of about 0.86 is over 0.75 and forces the split, after which each leaf holds a single
    // length.
    Dent(vehicle, "block", [step](const qvV3& r) { return qvV3{0.0f, (r.x > 0.0f ? -4000.0f : -300.0f) * step, 0.0f}; });
    const Bytes first = Save(vehicle);
    ASSERT_EQ(first.size(), 4 + 2 * kVehicleDamageState_LeafBytes);
    ASSERT_EQ(first[3], 2) << "split in two";

    // The peer is put together by hand because Peer would give it the car's lumps instead of the
    // block.
    CVehicle* peer = NewVehicle("Peer");
    peerModels.push_back(std::make_unique<QV::Lump>("car"));
    block(peerModels.back().get());
    ASSERT_EQ(CarStructure_Load(&peer->structure, peer, Folder(), peerModels.back().get()), 0);
    CarStructure_BuildPartLists(&peer->structure);
    ASSERT_EQ(VehicleDamageState_Load(peer, first.data(), first.size()), 0);
    const Bytes second = Save(peer);
    ASSERT_EQ(second.size(), first.size());
    ASSERT_EQ(second[3], first[3]);
    // The leaves start at bytes 4 and 28; from byte 12 each holds six 16-bit box bounds, a minimum
    // and a maximum for each axis.
    for (std::size_t leaf = 4; leaf < first.size(); leaf += kVehicleDamageState_LeafBytes) {
        for (std::size_t box = 12; box < kVehicleDamageState_LeafBytes; box += 2) {
            EXPECT_EQ(U16At(second, leaf + box), U16At(first, leaf + box)) << "the same leaf boxes";
        }
        EXPECT_NEAR(U16At(second, leaf + 8), U16At(first, leaf + 8), 1.0) << "mean length within a step";
        EXPECT_NEAR(U16At(second, leaf + 10), U16At(first, leaf + 10), 1.0) << "spread within a step";
        const std::uint32_t a1 = QV::LittleEndian::ReadU32(first.data() + leaf);
        const std::uint32_t a2 = QV::LittleEndian::ReadU32(second.data() + leaf);
        const std::uint32_t b1 = QV::LittleEndian::ReadU32(first.data() + leaf + 4);
        const std::uint32_t b2 = QV::LittleEndian::ReadU32(second.data() + leaf + 4);
        // The y value is 21 bits wide and crosses the two words: its low 11 bits are the top of a,
        // its high 10 bits the bottom of b. So a = 0x00200000 with b = 0 gives 1, and a = 0 with b
        // = 1 gives 2048.
        const auto y = [](std::uint32_t a, std::uint32_t b) { return static_cast<int>((a >> 21) | ((b & 0x3FFu) << 11)); };
        EXPECT_NEAR(y(a2, b2), y(a1, b1), 1.0) << "mean displacement within a step";
    }
    EXPECT_EQ(second, first) << "leaves without spread, of whole steps: byte for byte";
}

TEST_F(DamageStateTest, LoadingAnUndamagedStateRepairsTheCarWhole) {
    LoadCar();
    CVehicle* peer = Peer("Clean");
    const Bytes clean = Save(peer);
    EXPECT_EQ(clean, (Bytes{0, 0, 0, 0, 0})) << "level 0, no states, both counts 0";
    Dent(vehicle, "body", [](const qvV3& r) { return qvV3{0.0f, r.y > 0.5f ? -0.3f : 0.0f, 0.0f}; });
    // Dent moves points and nothing else. This call turns the moved points into the part's crush,
    // without which the check for a repaired crushAmount would pass trivially.
    VehicleDamage_UpdateStructure(vehicle, false, false);
    ASSERT_GT(Part("body")->crushAmount, 0.0f);
    ASSERT_EQ(VehicleDamageState_Load(vehicle, clean.data(), clean.size()), 0);
    // Exact equality is meant: a count of 0 puts the points back on their rest positions, with no
    // rounding left over from the dent.
    for (const CCrumplePoint* p : Mesh(vehicle, "body")->points) {
        EXPECT_EQ(p->position.x, p->rest.x);
        EXPECT_EQ(p->position.y, p->rest.y);
        EXPECT_EQ(p->position.z, p->rest.z);
    }
    EXPECT_EQ(Part("body")->crushAmount, 0.0f);
    EXPECT_EQ(vehicle->GetSystemsDamageLevel(), 0.0f);
    EXPECT_EQ(Save(vehicle), clean);
}

TEST_F(DamageStateTest, ALimitTooSmallForTheLeavesLeavesTheLaterPartsOut) {
    LoadCar();
    Dent(vehicle, "body", [](const qvV3&) { return qvV3{0.0f, -0.1f, 0.0f}; });
    Dent(vehicle, "bonnet", [](const qvV3&) { return qvV3{0.0f, -0.1f, 0.0f}; });
    // The budget is counted in 24-byte leaves although a lone leaf is written as a 12-byte record.
    // The limit of 28 leaves the body exactly one leaf; after its 16 bytes are written 12 remain,
    // enough for the bonnet's count but not for a leaf.
    const Bytes cut = Save(vehicle, kHeader + 1 + 24);
    ASSERT_EQ(cut.size(), kHeader + 1 + kVehicleDamageState_RecordBytes + 1);
    EXPECT_EQ(cut.back(), 0) << "the bonnet's budget holds no leaf";
    // One byte less leaves 23 for the body, so it gets no leaf even though its 12-byte record
    // would fit. The level bytes are compared with themselves, so only the state bits and counts
    // are tested.
    const Bytes none = Save(vehicle, kHeader + 1 + 23);
    EXPECT_EQ(none, (Bytes{none[0], none[1], 0, 0, 0})) << "no leaf fits: counts 0";
    EXPECT_EQ(Save(vehicle, kHeader).size(), kHeader) << "no byte left: the parts get nothing";
    CVehicle* peer = Peer("Peer");
    // Ending on the header's boundary is accepted, in contrast to ending inside a record, which
    // the next test shows to be refused.
    EXPECT_EQ(VehicleDamageState_Load(peer, cut.data(), kHeader), 0) << "a buffer that ends early is whole";
}

TEST_F(DamageStateTest, ABufferThatDoesNotFitTheVehicleIsRefusedAndChangesNothing) {
    LoadCar();
    Dent(vehicle, "body", [](const qvV3&) { return qvV3{0.0f, -0.1f, 0.0f}; });
    const Bytes good = Save(vehicle);
    // The car now has a different dent from the one in the saved buffer, so a load that applied
    // even part of a refused buffer would show in the positions.
    Dent(vehicle, "body", [](const qvV3& r) { return qvV3{0.0f, r.x > 0.0f ? -0.2f : 0.0f, 0.0f}; });
    const std::vector<qvV3> before = Positions(vehicle, "body");
    const struct {
        const char* what;
        Bytes bytes;
    } cases[] = {
        {"shorter than the header", {0, 0}},
        {"a record cut short", Bytes(good.begin(), good.end() - 2)},
        {"leaves the buffer cannot hold", {0, 0, 0, 200, 1, 2, 3}},
        {"bytes after the last part", [&] {
             Bytes b = good;
             b.push_back(7);
             return b;
         }()},
    };
    // The damaged buffers are 2 bytes against a header of 3, 15 bytes of 17, a count of 200 that
    // would need 4800 bytes with 3 present, and one byte too many. The log capture is made anew
    // for each case, so each must log exactly once.
    for (const auto& c : cases) {
        qv_test::LogCapture log;
        EXPECT_EQ(VehicleDamageState_Load(vehicle, c.bytes.data(), c.bytes.size()), kVehicleDamageState_BadBuffer)
            << c.what;
        EXPECT_EQ(log.Count("VehicleDamageState_Load: bad buffer for Racer"), 1) << c.what;
        const std::vector<qvV3> after = Positions(vehicle, "body");
        EXPECT_EQ(std::memcmp(before.data(), after.data(), before.size() * sizeof(qvV3)), 0) << c.what;
    }
    EXPECT_EQ(VehicleDamageState_Load(vehicle, nullptr, 0), kVehicleDamageState_BadBuffer);
}

TEST_F(DamageStateTest, APartThatCameOffIsSentAsGoneAndTheWastedLevelInItsWord) {
    LoadCar();
    Part("roof")->detached = 1;
    vehicle->GetSystemsDamage()->wreckLevel = 0.5f;
    const Bytes buffer = Save(vehicle);
    EXPECT_EQ(U16At(buffer, 0), 32767) << "0.5 x 65534, rounded";
    // The third part's state sits at bits 4 and 5 of the first state byte, so a part that is gone
    // gives 3 << 4 = 48 and the two attached parts leave their bits 0.
    EXPECT_EQ(buffer[2], 3u << 4) << "the third part's two bits";
    Part("roof")->detached = 0;
    vehicle->GetSystemsDamage()->wreckLevel = 7.0f;
    EXPECT_EQ(U16At(Save(vehicle), 0), 65534) << "clamped to 1";
}

}  // namespace

namespace {

// The cars here come from WastablePeer and not LoadCar, because they need a system whose wasted
// level follows the body's crush.
class WastedStateTest : public DamageStateTest {
protected:
    // The car with one system that the body's crush wastes (wholly once the body's crush passes 0.001).
    static constexpr const char* kWastableXml =
        "<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
        "<PART name='bonnet'>CDamageParameters:Set_Crushability(1)</PART>"
        "<PART name='roof'/>"
        "<SYSTEMS><UNIT name='shell'>CUnitParameters:Add_CrushablePart('body', 1, 0.001)"
        "CUnitParameters:Add_WastedLinearContribution(1, 2, 1)</UNIT></SYSTEMS></ROOT>";
    CVehicle* WastablePeer(const char* name) {
        CVehicle* peer = NewVehicle(name);
        peerModels.push_back(std::make_unique<QV::Lump>("car"));
        AddCarLumps(peerModels.back().get());
        // The XML is written before each load, so this helper does not need a Load before it as
        // Peer does.
        WriteFile("Structure.xml", kWastableXml);
        EXPECT_EQ(CarStructure_Load(&peer->structure, peer, Folder(), peerModels.back().get()), 0);
        CarStructure_BuildPartLists(&peer->structure);
        // The unit refers to the body by name, so its modifiers are resolved once the structure
        // and its part lists exist.
        peer->GetSystemsDamage()->ResolveModifiers(&peer->structure);
        return peer;
    }
    static float Crush(CVehicle* v) { return VehiclePart_FindByName(v->structure.GetRootPart(), "body")->crushAmount; }
};

TEST_F(WastedStateTest, AStateStillWastedAfterLoadingHealsAtMostTenSteps) {
    CVehicle* source = WastablePeer("Source");
    Dent(source, "body", [](const qvV3& r) { return qvV3{0.0f, r.y > 0.5f ? -0.8f : -0.2f, 0.0f}; });
    // The crush is brought up to date first, then the systems are marked and evaluated, since the
    // wasted level is computed from the crush. The manual heal loop below marks and evaluates
    // after each step for the same reason.
    VehicleDamage_UpdateStructure(source, false, false);
    source->GetSystemsDamage()->MarkDamaged(true, false);
    source->GetSystemsDamage()->Evaluate();
    ASSERT_GT(source->GetSystemsDamageLevel(), 0.9f);
    Bytes buffer = Save(source);
    // A level above 0.9 packs to more than 0.9 x 65534 = 58980, so 58000 leaves a margin.
    ASSERT_GT(U16At(buffer, 0), 58000);

    // Saved wasted: nothing to heal. Then ten heal steps by hand, and an eleventh.
    CVehicle* manual = WastablePeer("Manual");
    ASSERT_EQ(VehicleDamageState_Load(manual, buffer.data(), buffer.size()), 0);
    const float unhealed = Crush(manual);
    std::vector<float> healed;
    for (int i = 0; i < 11; ++i) {
        VehicleDamage_HealStep(manual, 0.04f);
        manual->GetSystemsDamage()->MarkDamaged(true, false);
        manual->GetSystemsDamage()->Evaluate();
        healed.push_back(Crush(manual));
    }
    // This shows that the car would still count as wasted after an eleventh step, so when the load
    // stops at ten it is the limit that ends the healing and not a recovered car.
    ASSERT_GT(manual->GetSystemsDamageLevel(), 0.75f) << "still wasted after eleven steps";
    ASSERT_LT(healed[9], unhealed);
    // The eleventh step still changes the crush, so one step too many would give a value other
    // than healed[9].
    ASSERT_LT(healed[10], healed[9]);

    // Saved whole (level 0): the load heals while the car stays wasted, ten steps and no more.
    buffer[0] = buffer[1] = 0;
    CVehicle* loaded = WastablePeer("Loaded");
    ASSERT_EQ(VehicleDamageState_Load(loaded, buffer.data(), buffer.size()), 0);
    // Exact equality holds because both cars regenerate the same points at the same clock time and
    // then take the same ten steps.
    EXPECT_EQ(Crush(loaded), healed[9]);
}

}  // namespace

namespace {

// A flat panel has a box of no height: that axis quantises to nothing and decodes to the box, so a dent
// across it comes back as finite points (no division by the missing extent).
TEST_F(DamageStateTest, AFlatPartsAxisWithoutExtentComesBackOnItsBoxAndFinite) {
    AddMeshLump("body", BoxMesh({{-1, 0, -2}, {1, 1, 2}}));
    AddMeshLump("panel", BoxMesh({{-0.5f, 1.0f, -0.5f}, {0.5f, 1.0f, 0.5f}}));
    ASSERT_EQ(Load("<ROOT name='body'>CDamageParameters:Set_Crushability(1)"
                   "<PART name='panel'>CDamageParameters:Set_Crushability(1)</PART></ROOT>"),
              0);
    CarStructure_BuildPartLists(&Structure());
    // Dent and the loop below dereference this mesh, so the test stops here if the panel has none.
    ASSERT_NE(Mesh(vehicle, "panel"), nullptr);
    // The y dent grows from 0 at one corner to -0.3 at the opposite one, across the axis without
    // extent. The constant 0.05 along z moves every point, including those where the y part is 0.
    Dent(vehicle, "panel", [](const qvV3& r) { return qvV3{0.0f, -0.3f * (r.x + 0.5f) * (r.z + 0.5f), 0.05f}; });
    const Bytes buffer = Save(vehicle);
    ASSERT_EQ(VehicleDamageState_Load(vehicle, buffer.data(), buffer.size()), 0);
    int moved = 0;
    for (const CCrumplePoint* p : Mesh(vehicle, "panel")->points) {
        ASSERT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y) && std::isfinite(p->position.z));
        if (qv_V3_Distance(p->position, p->rest) > 0.01f) ++moved;
    }
    EXPECT_GT(moved, 0) << "the panel's dent is regenerated";
    // Only the sizes are compared, because regenerated points of an uneven dent need not give the
    // same bytes again.
    EXPECT_EQ(Save(vehicle).size(), buffer.size()) << "and packs again alike";
}

}  // namespace
