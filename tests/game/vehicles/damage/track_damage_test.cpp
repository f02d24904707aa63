// Caterpillar track damage: the sections built from a track's links, their throws and removals with the items
// they record, the replay's handlers with the track's broken flag, and the wobble.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/vehicles/attachments/CCaterpillarTracks.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/TrackDamage.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;

// Keeps the entries it is given.
class CaptureLog : public IVehicleDamageLog {
public:
    // The item's bytes are copied into the entry, so a test can decode them after the buffer
    // handed to Add is gone.
    struct Entry {
        int kind;
        void* object;
        std::vector<std::uint8_t> bytes;
    };
    void Add(int kind, void* object, const void* item, std::uint32_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(item);
        entries.push_back({kind, object, std::vector<std::uint8_t>(bytes, bytes + size)});
    }
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t) override {}
    std::vector<Entry> entries;
};

// The fixture holds one track on the base fixture's vehicle and one damage set. Tests first build
// links and sections with OneSection, then install a log if they want to see what a throw or
// removal records.
class TrackDamageTest : public StructureTest {
protected:
    // The base goes first because the list is built on its vehicle, and the track in turn takes a
    // raw pointer to the list.
    void SetUp() override {
        StructureTest::SetUp();
        list = std::make_unique<CCaterpillarTracks>(vehicle);
        track = std::make_unique<CCaterpillarTrack>(list.get(), 0);
    }
    // The race pointer is cleared first, since it may point at this fixture's own member. Then the
    // track goes before the list it points to, and the base comes last.
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        track.reset();
        list.reset();
        StructureTest::TearDown();
    }
    // n links 0.5 m apart along z, each a 0.4 x 0.1 x 0.4 box.
    void AddLinks(int n) {
        const qvBox box{{-0.2f, -0.05f, -0.2f}, {0.2f, 0.05f, 0.2f}};
        for (int k = 0; k < n; ++k) {
            QV::Lump* lump = AddLump(("link" + std::to_string(k)).c_str(), nullptr, &box);
            qvM34 m = lump->localMatrix;
            // Row 3 of the matrix holds the translation, so link k stands at z = 0.5 k: four links
            // stand at 0, 0.5, 1 and 1.5.
            m.m[3][2] = 0.5f * static_cast<float>(k);
            lump->SetMatrix(m);
            track->instances.push_back({k, lump, 0});
        }
        // The count is kept apart from the vector and has to agree with it. It is set to n rather
        // than added to, so the helper fits one call per track.
        track->instanceCount = n;
    }
    // The set keeps ownership of the section and the caller gets a plain pointer, valid while the
    // set holds it. The count must be set before the setup call that reads it.
    TrackDamageSection* OneSection(int links) {
        AddLinks(links);
        set.sectionCount = 1;
        TrackDamage_Setup(&set, track.get());
        return set.sections.empty() ? nullptr : set.sections.front().get();
    }
    // A networked race with a log on the vehicle, so that the section items can be seen.
    CaptureLog* NetworkLog() {
        // The race has to be networked before the section calls run, as the items are looked for
        // in that mode. The log moves into the vehicle, so the returned pointer lasts as long as
        // the vehicle keeps that log.
        race.networked = true;
        Vehicles_SetRace(&race);
        auto log = std::make_unique<CaptureLog>();
        CaptureLog* raw = log.get();
        vehicle->damageLog = std::move(log);
        return raw;
    }

    qv_vehicle_test::TestRace race;
    std::unique_ptr<CCaterpillarTracks> list;
    std::unique_ptr<CCaterpillarTrack> track;
    TrackDamageSet set;
};

TEST_F(TrackDamageTest, OneSectionSpansEveryLinkWithDistortion) {
    TrackDamageSection* section = OneSection(4);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(set.sections.size(), 1u);
    EXPECT_EQ(section->firstLink, 0);
    EXPECT_EQ(section->endLink, 4);
    ASSERT_NE(section->partLump, nullptr);
    ASSERT_NE(section->distortionLump, nullptr) << "a single section distorts";
    EXPECT_STREQ(section->partLump->GetName(), "Damaged track part Lump");
    EXPECT_STREQ(section->distortionLump->GetName(), "Damaged track distortion lump");
    EXPECT_EQ(QV::Lump::GetChildCount(section->distortionLump), 4) << "the link copies hang under it";
    // The links stand at z = 0, 0.5, 1 and 1.5, and their mean is 3 / 4 = 0.75.
    EXPECT_NEAR(section->centre.z, 0.75f, 1e-6f);
    ASSERT_NE(section->shape, nullptr);
    EXPECT_EQ(section->shape->num_forms, 4);
    ASSERT_NE(section->partLump->physicsObject, nullptr);
    EXPECT_FLOAT_EQ(section->partLump->physicsObject->mass, 8.0f) << "2 kg a link when the set gives no mass";
    EXPECT_FLOAT_EQ(section->partLump->physicsObject->linearDamping, kTrackSectionLinearDamping)
        << "a thrown section slows of its own";
    EXPECT_EQ(std::string(section->substanceName.data()).size(), 8u) << "its own friction, named by a counter";
    EXPECT_NE(section->partLump->physicsObject->substance, 0);
}

// A section can exist with a null part lump. Both kinds of throw, the removal and the wobble must
// then return without touching the section, and the log is installed to show that they record
// nothing either.
TEST_F(TrackDamageTest, ARangeWithoutLinksHasNoPartAndIsSkipped) {
    TrackDamageSection* section = OneSection(0);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->partLump, nullptr);
    CaptureLog* log = NetworkLog();
    TrackDamageSection_Throw(section, false);
    TrackDamageSection_Throw(section, true);
    TrackDamageSection_Remove(section);
    TrackDamage_Wobble(&set);
    EXPECT_EQ(section->inserted, 0);
    EXPECT_TRUE(log->entries.empty());
}

// The blend fraction is the z position over the throw-out's z. At 5 of 10 it is 0.5, so v = (0.5,
// 1, 0) and w = (2, 0, 1.5). A zero throw-out must not be divided by.
TEST(TrackDamageVelocities, TheThrowBlendsFromTheFrontVectorsToTheBackOnes) {
    TrackDamageSection section;
    section.va = {1, 0, 0};
    section.vb = {0, 2, 0};
    section.wa = {0, 0, 3};
    section.wb = {4, 0, 0};
    struct Case {
        float pz, tz;
        qvV3 v, w;
    };
    for (const Case& c : {Case{0.0f, 10.0f, {1, 0, 0}, {0, 0, 3}}, Case{10.0f, 10.0f, {0, 2, 0}, {4, 0, 0}},
                          Case{5.0f, 10.0f, {0.5f, 1, 0}, {2, 0, 1.5f}},
                          Case{5.0f, 0.0f, {1, 0, 0}, {0, 0, 3}}}) {  // no throw-out along z: the front vectors
        qvV3 v{}, w{};
        TrackDamageSection_ThrowVelocities(section, {0, 0, c.pz}, c.tz, &v, &w);
        EXPECT_FLOAT_EQ(v.x, c.v.x) << c.pz << "/" << c.tz;
        EXPECT_FLOAT_EQ(v.y, c.v.y);
        EXPECT_FLOAT_EQ(w.x, c.w.x);
        EXPECT_FLOAT_EQ(w.z, c.w.z);
    }
}

// Four calls leave three entries: a throw at rest, its removal, and a flying throw. The second
// removal finds the section already out and must not record anything, or an undo would later put
// back a section that had not been there.
TEST_F(TrackDamageTest, ThrowsAndRemovalsGoToTheNetworkLogWithTheirRestByte) {
    TrackDamageSection* section = OneSection(3);
    CaptureLog* log = NetworkLog();
    TrackDamageSection_Throw(section, true);
    EXPECT_EQ(section->inserted, 1);
    EXPECT_EQ(section->atRest, 1);
    qvPhysicsObject* body = section->partLump->physicsObject;
    EXPECT_NE(body->world, nullptr);
    // A throw at rest puts the body in the world with this countdown value.
    EXPECT_EQ(body->stepCountdown, kTrackDamageRestValue);
    TrackDamageSection_Remove(section);
    EXPECT_EQ(section->inserted, 0);
    EXPECT_EQ(body->world, nullptr);
    TrackDamageSection_Remove(section);  // not inserted: nothing
    TrackDamageSection_Throw(section, false);
    EXPECT_EQ(section->atRest, 0);
    ASSERT_EQ(log->entries.size(), 3u);
    struct Expected {
        bool inserted, atRest;
    };
    // The removal still carries the rest flag of the throw before it, since undoing the removal
    // has to put the section back in the same state.
    const Expected expected[] = {{true, true}, {false, true}, {true, false}};
    for (std::size_t k = 0; k < 3; ++k) {
        const CaptureLog::Entry& e = log->entries[k];
        EXPECT_EQ(e.kind, kDamageLogKind_TrackSection);
        EXPECT_EQ(e.object, section);
        ASSERT_EQ(e.bytes.size(), kTrackDamageItemSize);
        TrackDamageSection* named = nullptr;
        bool inserted = false, at_rest = false;
        TrackDamage_ReadItem(e.bytes.data(), &named, &inserted, &at_rest);
        EXPECT_EQ(named, section);
        EXPECT_EQ(inserted, expected[k].inserted) << k;
        EXPECT_EQ(at_rest, expected[k].atRest) << k;
    }
    // The log's undo of the last entry takes the thrown section out again.
    TrackDamage_UndoLogEntry(log->entries.back().bytes.data());
    EXPECT_EQ(section->inserted, 0);
    // Undone from the vehicle's log, a section counts as a change of the car: its damage update follows.
    VehicleDamageLogEntry entry(kDamageLogKind_TrackSection, section);
    // Entry 1 is the removal, so its undo is a throw. The section was taken out just above, which
    // lets the inserted flag show that the undo did something.
    VehicleDamageLogEntry_SetPayload(&entry, log->entries[1].bytes.data(), kTrackDamageItemSize);
    EXPECT_TRUE(VehicleDamageLogEntry_Undo(entry, nullptr));
    EXPECT_EQ(section->inserted, 1) << "undoing the removal threw the section again";
}

// Forward play applies an item as written and backward play applies its opposite. The track's
// broken flag follows the resulting state: 1 after a throw, 0 after a removal.
TEST_F(TrackDamageTest, TheReplayHandlersThrowWithVelocitiesAndKeepTheBrokenFlag) {
    TrackDamageSection* section = OneSection(3);
    std::uint8_t item[kTrackDamageItemSize];
    TrackDamage_WriteItem(item, section, true, true);
    // The two flags passed to WriteItem land in bytes 8 and 9, and byte 10 is zero.
    EXPECT_EQ(item[8], 1);
    EXPECT_EQ(item[9], 1);
    EXPECT_EQ(item[10], 0);
    TrackDamage_ReplayForward(item, track.get());
    EXPECT_EQ(section->inserted, 1);
    EXPECT_EQ(section->atRest, 0) << "played forward a throw flies whatever its rest byte";
    EXPECT_EQ(track->broken, 1);
    TrackDamage_ReplayBackward(item, track.get());
    EXPECT_EQ(section->inserted, 0);
    EXPECT_EQ(track->broken, 0);
    // This item records a removal, so playing it backward is a throw. Here the rest byte counts,
    // while the forward throw above ignored it.
    TrackDamage_WriteItem(item, section, false, true);
    TrackDamage_ReplayBackward(item, track.get());
    EXPECT_EQ(section->inserted, 1);
    EXPECT_EQ(section->atRest, 1) << "undoing a removal throws with the recorded rest byte";
    EXPECT_EQ(track->broken, 1);
    // A track-level item names no section: only the flag changes.
    TrackDamage_WriteItem(item, nullptr, false, false);
    TrackDamage_ReplayForward(item, track.get());
    EXPECT_EQ(track->broken, 0);
    EXPECT_EQ(section->inserted, 1);
}

TEST_F(TrackDamageTest, TheWobbleIsDeterministicWithoutSpreadAndStillAtStandstill) {
    EXPECT_EQ(TrackDamage_WobbleFactor(0.0f), 1.0f);
    // The factor may vary from call to call, so repeated draws are held to the range 1 - 0.25 to 1
    // + 0.25. Without spread it is exactly 1.
    for (int k = 0; k < 20; ++k) {
        const float r = TrackDamage_WobbleFactor(0.25f);
        EXPECT_GE(r, 0.75f);
        EXPECT_LE(r, 1.25f);
    }
    TrackDamageSection a;
    a.referenceSpeed = 10.0f;
    a.rate = 1.0f;
    a.amplitude = 2.0f;
    TrackDamageSection b;
    b.referenceSpeed = 10.0f;
    b.rate = 1.0f;
    b.amplitude = 2.0f;
    for (int k = 0; k < 5; ++k) {
        // Each step advances the section's own phase, so equal settings and equal inputs must give
        // equal results at every step.
        EXPECT_EQ(TrackDamageSection_WobbleStep(&a, 20.0f, 0.1f, 1.0f), TrackDamageSection_WobbleStep(&b, 20.0f, 0.1f, 1.0f));
    }
    // Speed 20 counts as 10, the full rate of one turn a second. Each 0.1 s step adds 36 degrees,
    // and five steps add 180.
    EXPECT_NEAR(a.phase, 180.0f, 1e-3f) << "the speed capped at the reference: a half turn in half a second";
    TrackDamageSection still;
    still.referenceSpeed = 10.0f;
    still.rate = 1.0f;
    still.amplitude = 2.0f;
    // At 90 degrees the sine is at its peak, so a zero result can come from the speed alone and
    // not from the phase.
    still.phase = 90.0f;
    EXPECT_EQ(TrackDamageSection_WobbleStep(&still, 0.0f, 0.1f, 1.0f), 0.0f) << "at standstill";
    a.phase = 0.0f;
    // Half the reference speed for 0.5 s turns the phase by 360 x 0.5 x 0.5 = 90 degrees. The
    // result is then sin(90) x 0.5 x 2 = 1.
    EXPECT_NEAR(TrackDamageSection_WobbleStep(&a, 5.0f, 0.5f, 1.0f), std::sin(90.0f * 0.017453292f) * 0.5f * 2.0f, 1e-5f);
}

}  // namespace

namespace {

TEST(TrackDamageDistortion, TheSingleSectionStretchesByTheShapesProportions) {
    const qvBox bounds{{0, 0, 0}, {2, 0.5f, 4}};
    const qvM34 m = TrackDamage_DistortionMatrix(bounds, 0.2f);
    EXPECT_FLOAT_EQ(m.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(m.m[1][1], 1.0f + 0.5f * 0.2f / 2.0f);
    EXPECT_FLOAT_EQ(m.m[2][2], 0.8f);
    EXPECT_FLOAT_EQ(TrackDamage_DistortionMatrix(bounds, 0.0f).m[1][1], 1.0f) << "no wobble, no stretch";
    EXPECT_FLOAT_EQ(TrackDamage_DistortionMatrix({{1, 0, 0}, {1, 1, 1}}, 0.2f).m[1][1], 1.0f) << "no width";
}

}  // namespace
