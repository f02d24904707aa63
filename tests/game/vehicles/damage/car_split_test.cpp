// Car splitting: the car item's bytes, the edge test that finds a cutting plane, the impact test's force
// gate, the split's refusals, vertex hiding of a pair's crushable parts, the meld's start and end with the
// repair charge and its log entries, and the un-split's refusals.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/IVehicleDamageLog.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamageLog.h"
#include "game/vehicles/damage/VehicleSplit.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/loading/CarStructureReader.h"
#include "crumple_TestSupport.h"
#include "structure_TestSupport.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;
using qv_vehicle_test::TestRace;

// FNV-1a of the technique names, offset basis 0x050C5D1F.
constexpr std::uint32_t kDeferredHash = 0x4235CE38u;
constexpr std::uint32_t kLightingHash = 0xCF54D667u;
// The hiding techniques replace the two above while a part's hidden vertices must not be drawn. A
// material is expected to carry both hashes of one pair, never one from each.
constexpr std::uint32_t kHideDeferredHash = 0x7F8ACD62u;
constexpr std::uint32_t kHideLightingHash = 0x7D8ACA3Cu;

TEST(SplitCarItem, IsTheKindThreePaddingBytesAndThePlaneLittleEndian) {
    std::uint8_t bytes[kSplitCarItemSize];
    // The buffer is filled with 0xEE so that padding bytes the writer left alone would differ from
    // the zeros expected at offsets 1 to 3.
    std::memset(bytes, 0xEE, sizeof bytes);
    SplitCarItem_Write({kSplitCarItem_Split, {1.0f, -2.0f, 0.5f, 3.0f}}, bytes);
    // One byte of kind and three of padding are followed by four floats, 4 + 4 x 4 = 20 bytes. The
    // float 1.0 is 0x3F800000 and so is stored as 00 00 80 3F, and -2.0 is 0xC0000000, stored as
    // 00 00 00 C0.
    const std::uint8_t expected[kSplitCarItemSize] = {1, 0, 0, 0, 0x00, 0x00, 0x80, 0x3F, 0x00, 0x00,
                                                      0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x40, 0x40};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof bytes), 0);
    const SplitCarItem back = SplitCarItem_Read(bytes);
    EXPECT_EQ(back.kind, kSplitCarItem_Split);
    EXPECT_EQ(back.plane.y, -2.0f);
    EXPECT_EQ(back.plane.w, 3.0f);
}

// A player whose repairs cost and who may be refused them.
// The cut's effect stands on the plane facing along its normal: a right-handed frame whose X comes from
// world X, or from world Y for a normal close to X.
TEST(SplitEffect, ThePlacementLiesOnTheCutAlongItsNormal) {
    struct Case {
        qvV4 plane;
        qvV3 centre;
    };
    // 0.6 and 0.8 make a unit normal, since 0.36 + 0.64 = 1. The length checks below depend on the
    // planes having unit normals.
    const float s = 0.6f, c = 0.8f;
    // A plane holds the points p with normal . p = w. In the first case the centre (1, 1, 5) is 3
    // beyond the plane z = 2, so the origin has to be (1, 1, 2). The second normal is X itself,
    // where world X cannot serve to build the frame's X axis.
    for (const Case& k : {Case{{0.0f, 0.0f, 1.0f, 2.0f}, {1.0f, 1.0f, 5.0f}}, Case{{1.0f, 0.0f, 0.0f, -1.0f}, {3.0f, 0.5f, 0.0f}},
                          Case{{s, c, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}}, Case{{c, 0.0f, s, 1.0f}, {0.0f, 0.0f, 0.0f}}}) {
        const qvM34 m = VehicleSplit_SplitEffectPlacement(k.plane, k.centre);
        // The matrix keeps its axes in rows 0 to 2 and its position in row 3.
        const qvV3 x{m.m[0][0], m.m[0][1], m.m[0][2]}, y{m.m[1][0], m.m[1][1], m.m[1][2]}, z{m.m[2][0], m.m[2][1], m.m[2][2]};
        const qvV3 o{m.m[3][0], m.m[3][1], m.m[3][2]};
        const auto dot = [](const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; };
        EXPECT_NEAR(z.x, k.plane.x, 1e-6f);
        EXPECT_NEAR(z.y, k.plane.y, 1e-6f);
        EXPECT_NEAR(z.z, k.plane.z, 1e-6f);
        EXPECT_NEAR(dot(x, x), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(y, y), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(x, z), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(y, z), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(x, y), 0.0f, 1e-5f);
        // With unit axes at right angles, (x cross y) . z is either 1 or -1, and -1 would mean a
        // mirrored frame that the length and angle checks cannot tell apart.
        const qvV3 cross{x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x};
        EXPECT_NEAR(dot(cross, z), 1.0f, 1e-5f) << "right-handed";
        EXPECT_NEAR(dot(z, o) - k.plane.w, 0.0f, 1e-5f) << "the origin lies on the plane";
        // The origin is the centre moved along the normal only.
        const qvV3 moved{k.centre.x - o.x, k.centre.y - o.y, k.centre.z - o.z};
        // The way from the origin to the centre has no part along X or Y. Without this an origin
        // anywhere on the plane would pass the check above.
        EXPECT_NEAR(dot(moved, x), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(moved, y), 0.0f, 1e-5f);
    }
}

// Repairs are never free for this owner, so a meld has to go through ChargeForRepair. Each price
// is noted before the answer is given, which lets a test tell a refused charge from one that was
// never asked for.
class PayingOwner : public TestOwner {
public:
    PayingOwner() : TestOwner(kVehiclePlayer_LocalHuman) {}
    bool HasFreeRepairs() const override { return false; }
    bool ChargeForRepair(int price, int reason) override {
        (void)reason;
        charged.push_back(price);
        return pays;
    }
    bool pays = false;
    std::vector<int> charged;
};

// A race that prices repairs.
class PricedRace : public TestRace {
public:
    // The price is a float here but reaches ChargeForRepair as an int, so the tests expect 250 in
    // the charged list.
    float GetRepairPrice() const override { return 250.0f; }
};

// Keeps what it is given.
class KeptLog : public IVehicleDamageLog {
public:
    // The bytes are copied into the entry, so a test can read them after the call whatever becomes
    // of the caller's buffer.
    void Add(int kind, void* subject, const void* bytes, std::uint32_t size) override {
        const auto* b = static_cast<const std::uint8_t*>(bytes);
        entries.push_back({kind, subject, std::vector<std::uint8_t>(b, b + size)});
    }
    std::int32_t GetTime() const override { return 0; }
    void Rewind(std::int32_t time_ms) override { (void)time_ms; }
    struct Entry {
        std::int32_t kind;
        void* subject;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Entry> entries;
};

// A car with a crushable panel (a strip mesh, a lump material and a smash step material) and a solid
// bracket, paired with its twin.
class CarSplitTest : public StructureTest {
protected:
    // The hooks are installed before their state is saved, and the race and the twin follow once
    // the base fixture has made the car. The derived fixtures build on the pair that stands at the
    // end of this.
    void SetUp() override {
        StructureTest::SetUp();
        qv_Material_InstallLumpHooks();
        qv_Model_InstallLumpHooks();
        // The materials' and models' lump hooks stay installed from their first construction on, for the
        // process: installed before the snapshot, so that restoring it never takes them from later tests.
        savedHooks = qv_Lump_GetHooks();
        savedTime = qv_Time_GetMechanicsMs();
        // The clock is moved 10 seconds on so that a stamp taken during a test can be told from 0,
        // which stands for no meld. TearDown puts the old time back, as the clock is shared by the
        // whole process.
        qv_Time_SetMechanicsMs(savedTime + 10000);
        Vehicles_SetRace(&race);
        twin = NewVehicle("SPLIT_HALF_Racer");
        Pair(vehicle, twin);
    }
    // The order matters: the race is detached while it still exists, the base fixture takes the
    // cars down, and only then are the test's own material references released. The saved hooks
    // return last, so they are still the installed ones during every release.
    void TearDown() override {
        Vehicles_SetRace(nullptr);
        qv_Time_SetMechanicsMs(savedTime);
        StructureTest::TearDown();
        for (QV::Material* material : materials) qv_Material_Release(material);
        qv_Lump_GetHooks() = savedHooks;
    }
    // The link goes both ways because the split functions accept either record and must find the
    // other. Both isHalf and firstOfPair are set on the half only, and this is what marks it as
    // the twin.
    static void Pair(CVehicle* car, CVehicle* half) {
        car->partner = half;
        half->partner = car;
        half->isHalf = 1;
        half->firstOfPair = true;
    }
    // The reference that comes with new belongs to the materials list and is released in TearDown.
    // A holder that releases its material itself, such as a geometry slot, needs a reference of
    // its own.
    QV::Material* Material(const std::string& name) {
        materials.push_back(new QV::Material(name.c_str()));
        return materials.back();
    }
    // Builds the smallest car with both kinds of part: a crushable panel with a crumple model and
    // a solid bracket welded to it. The dented material carries the folder in its name, while the
    // structure text names it without.
    void BuildCar() {
        paint = Material("paint");
        dented = Material(Folder() + "paint_dented");
        const qvBox box{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}};
        QV::Lump* panel = AddLump("panel");
        QV::Model* mesh = qv_crumple_test::MakeModel("panel", qv_crumple_test::Strip(1, 1.0f));
        panel->SetObject(mesh);
        // The lump keeps its own reference to the mesh after SetObject, so the one from MakeModel
        // is given up here.
        mesh->Release();
        panel->SetMaterial(paint);
        AddLump("bracket", panel, &box);
        ASSERT_EQ(Load("<ROOT name='panel'>CDamageParameters:Set_Crushability(1) "
                       "CDamageParameters:Add_CrushDamageMaterial(1, 'paint', 'paint_dented')"
                       "<PART name='bracket'><WELD PARTNER='panel'/></PART></ROOT>"),
                  0);
        // The hiding tests read the panel's crumple model without another check, so a panel that
        // did not become crushable has to be caught here.
        ASSERT_NE(Part("panel")->crumpleModel, nullptr);
        // The bracket gets a material of its own. If it shared the panel's paint, hiding the panel
        // would change it too and nothing could be said about solid parts.
        Lump("bracket")->SetMaterial(Material("steel"));
    }
    static void ExpectTechniques(const QV::Material* material, std::uint32_t deferred, std::uint32_t lighting,
                                 const char* what) {
        // The null check has to end the helper, because the next two lines call through the
        // pointer.
        ASSERT_NE(material, nullptr) << what;
        EXPECT_EQ(material->GetDeferredTechniqueHash(), deferred) << what;
        EXPECT_EQ(material->GetLightingTechniqueHash(), lighting) << what;
    }

    qvLumpHooks savedHooks{};
    std::int32_t savedTime = 0;
    std::vector<QV::Material*> materials;
    QV::Material* paint = nullptr;
    QV::Material* dented = nullptr;
    CVehicle* twin = nullptr;
    PricedRace race;
};

TEST_F(CarSplitTest, AnEdgeCutsOnlyWhenItLiesAcrossTheHitSpansTheCentreAndCutsTheCoreWithoutGrazingIt) {
    // Half of the box about the origin gives a core of x -1 to 1 and y and z -0.5 to 0.5. An edge
    // that passes through the box but outside this core does not cut.
    const qvBox box{{-2.0f, -1.0f, -1.0f}, {2.0f, 1.0f, 1.0f}};  // core: half of it about the origin
    const qvV3 down{0.0f, 0.0f, 1.0f};
    struct Case {
        const char* what;
        qvV3 p1, p2;
        bool cuts;
    };
    // The first edge runs along y and the hit along z, so their cross product gives the normal (1,
    // 0, 0) and w is 0. Each later case breaks one condition: the third edge is about 2 degrees
    // off the normal, the fourth starts at y 0.2 and never passes the centre, the fifth gives the
    // plane x = 1.5 beyond the core's 1, and the last ends at y -0.4 and 0.4, inside the core's
    // 0.5.
    const Case cases[] = {
        {"across the middle", {0.0f, -3.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, true},
        {"along the hit's normal", {0.0f, 0.0f, -3.0f}, {0.0f, 0.0f, 3.0f}, false},
        {"within 10 degrees of the normal", {0.0f, -0.1f, -3.0f}, {0.0f, 0.1f, 3.0f}, false},
        {"short of the centre", {0.0f, 0.2f, 0.0f}, {0.0f, 3.0f, 0.0f}, false},
        {"missing the core", {1.5f, -3.0f, 0.0f}, {1.5f, 3.0f, 0.0f}, false},
        {"grazing: both ends reach the core", {0.0f, -0.4f, 1.2f}, {0.0f, 0.4f, 1.2f}, false},
    };
    for (const Case& c : cases) {
        // The value 9 in each component marks the plane as untouched, so a refused edge that wrote
        // part of its result would be noticed.
        qvV4 plane{9.0f, 9.0f, 9.0f, 9.0f};
        EXPECT_EQ(VehicleSplit_PlaneFromEdge(c.p1, c.p2, down, box, &plane), c.cuts) << c.what;
        if (c.cuts) {
            EXPECT_NEAR(plane.x, 1.0f, 1e-6f) << "the plane holds the edge and the normal";
            EXPECT_NEAR(plane.w, 0.0f, 1e-6f) << "through the edge's middle";
        } else {
            EXPECT_EQ(plane.x, 9.0f) << c.what << ": the plane is left alone";
        }
    }
}

TEST_F(CarSplitTest, AHitBelowTheForceThresholdNeverSplitsAndAnswersTrue) {
    VehicleCollisionRecord record;
    record.selfVehicle = vehicle;
    // The force is multiplied by the impact scale before it is compared, here 1999 x 1 against
    // 2000. The answer is true although nothing splits, so a caller that wants to know about a
    // split has to read the split flag and not the result.
    record.crushForce = 1999.0f;  // x the impact scale 1, below 2000
    EXPECT_TRUE(VehicleSplit_TestImpact(vehicle, vehicle, record));
    EXPECT_EQ(vehicle->split, 0);
    EXPECT_EQ(twin->pairActive, 0);

    // The twin and a car without one answer false even with this weak force, so the pair is looked
    // at before the force is.
    EXPECT_FALSE(VehicleSplit_TestImpact(twin, twin, record)) << "the twin is never tested";
    CVehicle* single = NewVehicle("Single");
    EXPECT_FALSE(VehicleSplit_TestImpact(single, single, record)) << "a car without a twin cannot split";
}

TEST_F(CarSplitTest, ASplitIsRefusedWithoutATwinWhenSplitCannotBeSplitBusyOrOnTheTwin) {
    BuildCar();
    const qvV4 plane{1.0f, 0.0f, 0.0f, 0.0f};
    CVehicle* single = NewVehicle("Single");
    EXPECT_FALSE(VehicleSplit_Split(single, plane, false)) << "no twin";
    EXPECT_FALSE(VehicleSplit_Split(twin, plane, false)) << "the twin's record";

    // Each guard is set alone and cleared again before the next, so that a refusal can only come
    // from the guard being tested.
    vehicle->busy = 1;
    EXPECT_FALSE(VehicleSplit_Split(vehicle, plane, false)) << "busy guards re-entry";
    vehicle->busy = 0;

    vehicle->split = 1;
    EXPECT_FALSE(VehicleSplit_Split(vehicle, plane, false)) << "already split";
    vehicle->split = 0;

    ASSERT_NE(Structure().characteristics, nullptr);
    // This one comes last and is not cleared. The checks after it cover all the refusals together:
    // no part state, no pair flag and no plane may have changed on the way.
    Structure().characteristics->CannotBeSplit = true;
    EXPECT_FALSE(VehicleSplit_Split(vehicle, plane, false)) << "CannotBeSplit";
    for (CVehiclePart* part : {Part("panel"), Part("bracket")}) EXPECT_EQ(part->split.state, kPartSplitState_Whole);
    EXPECT_EQ(twin->pairActive, 0);
    EXPECT_EQ(vehicle->plane.x, 0.0f) << "nothing is stored";
}

TEST_F(CarSplitTest, VertexHidingSwitchesTheCrushablePartsOfThePairAndShowingRestoresTheStandardTechniques) {
    BuildCar();
    CCrumpleModel* model = Part("panel")->crumpleModel.get();
    // Two render slots with an empty one between them.
    ASSERT_NE(model->GetModel(), nullptr);
    ASSERT_NE(model->GetModel()->geometry, nullptr);
    QV::Material* first = Material("slot_a");
    QV::Material* third = Material("slot_c");
    auto& slots = model->GetModel()->geometry->parts;
    // The middle slot keeps a null material. A walk that stopped at the first empty slot would
    // leave the third one unhidden, and one that did not test for null would crash.
    slots.resize(3);
    // Each slot gets its own reference, separate from the one the fixture releases in TearDown.
    slots[0].material = qv_Material_AddRef(first);
    slots[2].material = qv_Material_AddRef(third);
    QV::Material* steel = Lump("bracket")->GetMaterial();
    // The custom technique has a hash that neither hiding nor showing sets. Any change to the
    // solid bracket is therefore visible, even one that put the standard technique there.
    steel->SetDeferredTechnique("Custom");
    const std::uint32_t custom = steel->GetDeferredTechniqueHash();

    ASSERT_FALSE(Part("bracket")->IsCrushable());
    // Called with the twin, this has to mark both records and still reach the car's parts, because
    // the marking follows the pair and not the record it was given.
    VehicleSplit_MarkSplit(twin);  // walked from either record
    EXPECT_EQ(vehicle->split, 1);
    EXPECT_EQ(twin->split, 1);
    EXPECT_EQ(vehicle->stamp, qv_Time_GetMechanicsMs());
    ExpectTechniques(first, kHideDeferredHash, kHideLightingHash, "the first slot");
    ExpectTechniques(third, kHideDeferredHash, kHideLightingHash, "the slot after the empty one");
    ExpectTechniques(paint, kHideDeferredHash, kHideLightingHash, "the part lump's own material");
    ExpectTechniques(dented, kHideDeferredHash, kHideLightingHash, "the smash step material");
    EXPECT_EQ(steel->GetDeferredTechniqueHash(), custom) << "a solid part keeps its techniques";

    // A skin applied while split hides too; one applied when whole draws normally.
    QV::Material* skin = Material("skin");
    // The techniques are chosen by the vehicle's split flag at the time of the call, so the same
    // skin gets the hiding pair here and the standard pair once the cars are joined.
    SplitRecord_SetMaterialTechniques(vehicle, skin);
    ExpectTechniques(skin, kHideDeferredHash, kHideLightingHash, "a skin on the split car");
    SplitRecord_SetMaterialTechniques(vehicle, nullptr);  // nothing for no material

    VehicleSplit_MarkJoined(vehicle);
    EXPECT_EQ(vehicle->split, 0);
    EXPECT_EQ(twin->split, 0);
    ExpectTechniques(first, kDeferredHash, kLightingHash, "shown");
    ExpectTechniques(paint, kDeferredHash, kLightingHash, "shown");
    ExpectTechniques(dented, kDeferredHash, kLightingHash, "shown");
    SplitRecord_SetMaterialTechniques(vehicle, skin);
    ExpectTechniques(skin, kDeferredHash, kLightingHash, "a skin on the whole car");
}

TEST_F(CarSplitTest, AMeldIsChargedToAPayingHumanAndARefusedChargeChangesNothing) {
    // The owner refuses to pay until pays is set, so the first meld fails on the charge alone.
    PayingOwner owner;
    // A separate pair is needed because the fixture's car does not belong to a paying owner.
    CVehicle* car = NewVehicle("Paying", &owner);
    CVehicle* half = NewVehicle("SPLIT_HALF_Paying");
    Pair(car, half);
    race.networked = true;
    auto log = std::make_unique<KeptLog>();
    // The log is about to move into the car, so a plain pointer to it is kept for reading the
    // entries. It is valid only until damageLog is reset at the end.
    KeptLog* entries = log.get();
    car->damageLog = std::move(log);

    EXPECT_FALSE(VehicleSplit_BeginMeld(car));
    // The owner was asked for the price exactly once. The charge comes before the stamp and the
    // log entry, which is why a refusal leaves nothing to take back.
    EXPECT_EQ(owner.charged, (std::vector<int>{250}));
    EXPECT_EQ(car->meldStart, 0);
    EXPECT_TRUE(entries->entries.empty()) << "nothing is logged for a refused meld";

    owner.pays = true;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The meld's state lives on the car: starting it through the half stamps the car's meldStart,
    // and asking the half whether it is melding reads the same state.
    EXPECT_TRUE(VehicleSplit_BeginMeld(half)) << "the twin's record starts the car's meld";
    EXPECT_EQ(car->meldStart, now);
    EXPECT_TRUE(VehicleSplit_IsMelding(half));
    ASSERT_EQ(entries->entries.size(), 1u);
    EXPECT_EQ(entries->entries[0].kind, kDamageLogKind_Meld);
    std::int32_t stamps[2] = {};
    // The payload is two 32-bit stamps, the one before and the one after the change. They are
    // copied out because a byte vector is no int32 array to read directly.
    std::memcpy(stamps, entries->entries[0].bytes.data(), sizeof stamps);
    EXPECT_EQ(stamps[0], 0) << "the stamp before the change";
    EXPECT_EQ(stamps[1], now);

    // The clock moves on 40 ms so that a restarted meld would carry now + 40 and could be told
    // from the running one.
    qv_Time_SetMechanicsMs(now + 40);
    EXPECT_TRUE(VehicleSplit_BeginMeld(car)) << "a running meld answers true";
    EXPECT_EQ(car->meldStart, now) << "and changes nothing";
    EXPECT_EQ(owner.charged.size(), 2u) << "nor charges again";
    EXPECT_EQ(entries->entries.size(), 1u);

    // Undoing the start (log kind 12) puts the stamp before it back.
    VehicleSplit_UndoMeldEntry(car, entries->entries[0].bytes.data());
    EXPECT_EQ(car->meldStart, 0);
    EXPECT_FALSE(VehicleSplit_IsMelding(car));
    car->damageLog.reset();
}

TEST_F(CarSplitTest, UnsplitOnTheTwinOrOnAPairThatIsNotSplitChangesNothing) {
    BuildCar();
    // The cut state is only a marker here: an un-split that went through would set the part back
    // to whole.
    Part("panel")->split.state = kPartSplitState_Cut;
    VehicleSplit_Unsplit(vehicle);  // not split
    EXPECT_EQ(Part("panel")->split.state, kPartSplitState_Cut);
    // With both flags set by hand the pair counts as split, so the second refusal can only come
    // from the call being made on the twin.
    vehicle->split = 1;
    twin->split = 1;
    VehicleSplit_Unsplit(twin);
    EXPECT_EQ(Part("panel")->split.state, kPartSplitState_Cut);
    EXPECT_EQ(vehicle->split, 1);
}

TEST_F(CarSplitTest, ResettingAPairShowsBothPartsAndZeroesTheirImpactRecords) {
    BuildCar();
    CVehiclePart* panel = Part("panel");
    CVehiclePart* bracket = Part("bracket");
    // The reset follows split.twin to find the second part, so calling it for the panel alone must
    // change the bracket as well.
    panel->split.twin = bracket;  // a stand-in counterpart of the same car is enough here
    panel->split.state = kPartSplitState_Cut;
    bracket->split.state = kPartSplitState_OtherVehicle;
    panel->impactDetails->time = 1234;
    // Hiding is switched on first, since otherwise the standard techniques checked at the end
    // would prove nothing.
    PartModel_SetVertexHiding(panel->crumpleModel.get(), true);
    PartSplit_ResetPair(panel);
    EXPECT_EQ(panel->split.state, kPartSplitState_Whole);
    EXPECT_EQ(bracket->split.state, kPartSplitState_Whole);
    EXPECT_EQ(panel->impactDetails->time, 0);
    ExpectTechniques(paint, kDeferredHash, kLightingHash, "shown again");
}


// A strip from x0 to x1 (y 0..1) of a few squares.
qv_crumple_test::Mesh StripBetween(float x0, float x1) {
    // Four squares of 0.25 span x from 0 to 1, so each x serves as a fraction of the way from x0
    // to x1. For the middle panel, -0.5 to 0.5, the columns fall at -0.5, -0.25, 0, 0.25 and 0.5,
    // which puts one exactly on the plane x = 0.
    qv_crumple_test::Mesh mesh = qv_crumple_test::Strip(4, 0.25f);
    for (qvV3& p : mesh.positions) p.x = x0 + (x1 - x0) * p.x;
    return mesh;
}

// The car and its twin built alike from one structure text: three crushable panels along x, left of,
// across and right of the plane x = 0.
class CarSplitClassifyTest : public CarSplitTest {
protected:
    // Both lump trees must exist before the structures are loaded onto them, and both structures
    // before the parts can be linked. The two cars use the same names, folder and structure text,
    // so each part has a counterpart on the other car.
    void SetUp() override {
        CarSplitTest::SetUp();
        twinModel = std::make_unique<QV::Lump>("car");
        BuildInto(model.get());
        BuildInto(twinModel.get());
        const std::string xml =
            "<ROOT name='left'>CDamageParameters:Set_Crushability(1)"
            "<PART name='middle'>CDamageParameters:Set_Crushability(1)</PART>"
            "<PART name='right'>CDamageParameters:Set_Crushability(1)</PART></ROOT>";
        ASSERT_EQ(Load(xml), 0);
        ASSERT_EQ(CarStructure_Load(&twin->structure, twin, Folder(), twinModel.get()), 0);
        VehicleSplit_LinkTwinParts(vehicle, twin);
    }
    // The twin's structure was loaded onto these lumps, so they are kept until the base fixture
    // has taken the cars down.
    void TearDown() override {
        CarSplitTest::TearDown();
        twinModel.reset();
    }
    // The car and the twin get meshes of their own from this, so moving a point on one never moves
    // it on the other.
    static void BuildInto(QV::Lump* root) {
        const auto add = [&](const char* name, float x0, float x1) {
            auto* lump = new QV::Lump(name);
            QV::Model* mesh = qv_crumple_test::MakeModel(name, StripBetween(x0, x1));
            lump->SetObject(mesh);
            mesh->Release();
            root->AppendChild(lump);
        };
        add("left", -2.0f, -1.0f);
        add("middle", -0.5f, 0.5f);
        add("right", 1.0f, 2.0f);
    }
    CVehiclePart* TwinPart(const char* name) { return VehiclePart_FindByName(twin->structure.GetRootPart(), name); }

    std::unique_ptr<QV::Lump> twinModel;
};

TEST_F(CarSplitClassifyTest, EachHalfKeepsItsSideCutsWhatTheCrossesAndHidesItsPositiveSide) {
    const qvV4 plane{1.0f, 0.0f, 0.0f, 0.0f};  // the car keeps x < 0
    // The classification works on linked parts, so the link is checked before anything is changed.
    ASSERT_EQ(Part("middle")->split.twin, TwinPart("middle"));
    // The car's right panel was crushed before the split: the twin's copy takes its shape.
    CCrumplePoint* crushed = Part("right")->crumpleModel->points.at(0);
    // The mark is put on the right panel because that is the one the twin keeps. Its own copy was
    // built flat, so 0.3 can only have come from the car.
    crushed->position.z = 0.3f;

    // Each half keeps the negative side of the plane it is given. Negating all four numbers turns
    // x < 0 into -x < 0, which holds for x > 0, so one function serves both halves.
    VehicleSplit_ClassifyParts(twin, {-plane.x, -plane.y, -plane.z, -plane.w});
    VehicleSplit_ClassifyParts(vehicle, plane);

    struct Expected {
        const char* name;
        std::int32_t car;
        std::int32_t twin;
    };
    // The left panel spans -2 to -1 and the right one 1 to 2, so each lies wholly on one side and
    // belongs to one half. The middle one reaches from -0.5 to 0.5 and is cut on both.
    const Expected table[] = {
        {"left", kPartSplitState_KeptCrushable, kPartSplitState_OtherVehicle},
        {"middle", kPartSplitState_Cut, kPartSplitState_Cut},
        {"right", kPartSplitState_OtherVehicle, kPartSplitState_KeptCrushable},
    };
    for (const Expected& e : table) {
        EXPECT_EQ(Part(e.name)->split.state, e.car) << e.name << " on the car";
        EXPECT_EQ(TwinPart(e.name)->split.state, e.twin) << e.name << " on the twin";
    }
    EXPECT_FLOAT_EQ(TwinPart("right")->crumpleModel->points.at(0)->position.z, 0.3f)
        << "the twin's whole part takes the car part's positions";

    // Each half's cut panel lies on the plane where the other half's side was, and hides it there.
    const auto check_cut = [](CVehiclePart* part, float own_sign, const char* what) {
        int hidden = 0;
        for (const CCrumplePoint* p : part->crumpleModel->points) {
            // The sign is -1 for the car, which keeps x < 0. A point left at x 0.25 would give
            // -0.25 and fail, while a point moved onto the plane gives 0 and passes.
            const bool other_side = p->position.x * own_sign < 0.0f;
            EXPECT_FALSE(other_side) << what << ": nothing is left on the other side";
            if (p->refBits & kCrumplePointHidden) {
                ++hidden;
                EXPECT_EQ(p->position.x, 0.0f) << what << ": a hidden point lies on the plane";
            }
        }
        // Without a hidden point the check inside the loop would never have run, so at least one
        // is required.
        EXPECT_GT(hidden, 0) << what;
    };
    check_cut(Part("middle"), -1.0f, "the car");
    check_cut(TwinPart("middle"), 1.0f, "the twin");
}

TEST_F(CarSplitTest, ReplayingASplitBackwardsJoinsThePairAndAnUnsplitBackwardsSplitsItAgain) {
    BuildCar();
    // The stored plane differs from the one in the replayed item, which lets the last part of the
    // test show which of the two is used.
    vehicle->plane = {0.0f, 1.0f, 0.0f, 0.25f};
    VehicleSplit_MarkSplit(vehicle);
    ExpectTechniques(paint, kHideDeferredHash, kHideLightingHash, "split");

    // The item names what happened at the time, and replaying backwards does the opposite: a split
    // item joins the pair, and an un-split item splits it.
    VehicleSplit_ApplyReplayItem(vehicle, {kSplitCarItem_Split, {1.0f, 0.0f, 0.0f, 0.0f}});
    EXPECT_EQ(vehicle->split, 0);
    EXPECT_EQ(twin->split, 0);
    ExpectTechniques(paint, kDeferredHash, kLightingHash, "every part shown again");

    // The item's plane is empty, so the cut has to come from the plane still stored on the car.
    // That is why joining must not clear it.
    VehicleSplit_ApplyReplayItem(vehicle, {kSplitCarItem_Unsplit, {}});
    EXPECT_EQ(vehicle->split, 1);
    EXPECT_EQ(vehicle->plane.w, 0.25f) << "split again along the plane it kept";
    ExpectTechniques(paint, kHideDeferredHash, kHideLightingHash, "hidden again");
}

TEST_F(CarSplitTest, UndoingAPartStateLogEntryPutsTheOldStateBack) {
    BuildCar();
    CVehiclePart* panel = Part("panel");
    panel->split.state = kPartSplitState_Cut;
    // The payload holds the state before the change and then the state after it. Undo writes the
    // first one, so the panel goes from cut back to whole.
    const std::int32_t states[2] = {kPartSplitState_Whole, kPartSplitState_Cut};
    VehicleDamageLogEntry entry(kDamageLogKind_PartSplitState, panel);
    VehicleDamageLogEntry_SetPayload(&entry, states, sizeof states);
    EXPECT_FALSE(VehicleDamageLogEntry_Undo(entry, vehicle)) << "a part state is no change of the body";
    EXPECT_EQ(panel->split.state, kPartSplitState_Whole);
    VehicleDamageLogEntry_Destroy(&entry);

    VehicleDamageLogEntry truncated(kDamageLogKind_PartSplitState, panel);
    // Only 4 of the 8 bytes are given. The old state is complete in them, yet the entry is refused
    // as a whole because its size does not fit.
    VehicleDamageLogEntry_SetPayload(&truncated, states, 4);
    panel->split.state = kPartSplitState_Cut;
    VehicleDamageLogEntry_Undo(truncated, vehicle);
    EXPECT_EQ(panel->split.state, kPartSplitState_Cut) << "a short payload changes nothing";
    VehicleDamageLogEntry_Destroy(&truncated);
}


// A car and its twin whose rigs run bodies (box lumps), with the three panels of the classification test.
class CarSplitBodiesTest : public CarSplitClassifyTest {
protected:
    void SetUp() override {
        CarSplitClassifyTest::SetUp();
        for (CVehicle* v : {vehicle, twin}) {
            // The box is 4 long, 1 high and 2 wide about the origin, which covers the three panels
            // in x.
            v->GetRig().SetUp(ModelLump({{-2, -0.5f, -1}, {2, 0.5f, 1}}), nullptr);
            qvPhysicsObject* body = v->GetBody();
            ASSERT_NE(body, nullptr);
            // With an identity matrix the car's own space and the world are the same, so planes,
            // points and speeds in these tests can be read in either.
            qv_M34_SetIdentity(&body->worldMatrix);
            body->velocity = body->velocityBefore = body->omega = qvV3{};
        }
    }
    static qvV3 Place(const CVehicle* v) {
        const qvM34& m = v->GetBody()->worldMatrix;
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
};

TEST_F(CarSplitBodiesTest, ASplitWithoutWheelsOnItsSideReversesThePlaneAndTheCarKeepsTheOtherSide) {
    race.networked = true;
    // The log hangs on the twin because that is the vehicle on which the split is logged. A log on
    // the car would not receive the item read below.
    auto log = std::make_unique<KeptLog>();
    KeptLog* entries = log.get();
    twin->damageLog = std::move(log);
    // This speed is at right angles to both throws, so what the twin inherits from the car can be
    // told from what the split adds.
    vehicle->GetBody()->velocity = {0.0f, 0.0f, 3.0f};

    // Only the root's centre (x -1.5) of the five reference points lies on the negative side: reversed.
    EXPECT_TRUE(VehicleSplit_Split(vehicle, {1.0f, 0.0f, 0.0f, 0.0f}, false));
    // The reversed plane keeps the points with -x < 0, so the car ends up with the right panel and
    // the twin with the left one, the opposite of the plane that was passed in.
    EXPECT_EQ(vehicle->plane.x, -1.0f) << "the stored plane is the reversed one";
    EXPECT_EQ(vehicle->split, 1);
    EXPECT_EQ(twin->split, 1);
    EXPECT_EQ(vehicle->busy, 0);
    EXPECT_FALSE(VehicleSplit_IsSplitting(twin)) << "the split is over";
    EXPECT_EQ(twin->pairActive, 1);
    ASSERT_FALSE(entries->entries.empty());
    EXPECT_EQ(entries->entries[0].kind, kDamageLogKind_Split) << "the car item comes first, on the twin";
    const SplitCarItem item = SplitCarItem_Read(entries->entries[0].bytes.data());
    EXPECT_EQ(item.kind, kSplitCarItem_Split);
    EXPECT_EQ(item.plane.x, -1.0f) << "and carries the reversed plane";

    EXPECT_EQ(Part("right")->split.state, kPartSplitState_KeptCrushable) << "the car keeps x > 0";
    EXPECT_EQ(Part("left")->split.state, kPartSplitState_OtherVehicle);
    EXPECT_EQ(TwinPart("left")->split.state, kPartSplitState_KeptCrushable);
    // The twin is thrown off along the plane's normal (towards x < 0) and upwards, with the car's speed.
    const qvV3 v = twin->GetBody()->velocity;
    // The stored normal is (-1, 0, 0), so a throw along it comes out negative in x. The upward
    // throw goes to y, and the 3 in z is the car's own speed.
    EXPECT_NEAR(v.x, -game->Splitting_NormalThrow, 1e-4f);
    EXPECT_NEAR(v.y, game->Splitting_UpThrow, 1e-4f);
    EXPECT_NEAR(v.z, 3.0f, 1e-4f);

    EXPECT_FALSE(VehicleSplit_Split(vehicle, {1.0f, 0.0f, 0.0f, 0.0f}, false)) << "already split";
    twin->damageLog.reset();
}

TEST_F(CarSplitBodiesTest, TheVehiclesSplitRequestCutsItThroughThePointAndAZeroNormalDrawsOne) {
    // Through the middle, across x: the root's centre lies on the negative side, so the plane is reversed.
    VehicleSplit_Request(vehicle, {1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(vehicle->split, 1);
    EXPECT_EQ(vehicle->plane.x, -1.0f);
    EXPECT_EQ(vehicle->plane.w, 0.0f) << "through the point";
    // The car has to be joined again, because a second request on a split car would be refused.
    VehicleSplit_Unsplit(vehicle);
    ASSERT_EQ(vehicle->split, 0);
    // A zero normal takes a random unit direction of the car's seed.
    VehicleSplit_Request(vehicle, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(vehicle->split, 1) << "any plane through the middle cuts the core";
    const qvV4& plane = vehicle->plane;
    // The direction is drawn at random, so only its length can be expected: the squares must sum
    // to 1.
    EXPECT_NEAR(plane.x * plane.x + plane.y * plane.y + plane.z * plane.z, 1.0f, 1e-4f);
    VehicleSplit_Unsplit(vehicle);
}

TEST_F(CarSplitBodiesTest, ASplitAskedForDuringTheStepIsTheVehiclesBasicDamageAfterIt) {
    VehicleSharedState& shared = Vehicles_GetShared();
    // The step flag is part of the state all vehicles share and has to be down again before the
    // test ends. While it is up, both ways of asking for a split only add to the queue.
    shared.inStep = true;
    vehicle->SplitInTwo({1.0f, 0.0f, 0.0f}, 0.0f);
    VehicleSplit_QueueDeferred(vehicle, {1.0f, 0.0f, 0.0f}, {});
    EXPECT_EQ(vehicle->split, 0) << "nothing while the world steps";
    EXPECT_EQ(shared.pendingBasicDamage.size(), 2u) << "one queue for both";
    // The flag goes down before the queue is run, as it would at the end of a step.
    shared.inStep = false;
    VehicleSplit_RunDeferred();
    EXPECT_TRUE(shared.pendingBasicDamage.empty());
    EXPECT_EQ(vehicle->split, 1) << "the first request splits the car, the second finds it split";
    EXPECT_EQ(vehicle->plane.x, -1.0f) << "reversed, as a split without wheels on its side is";
    // The second use of the queue checks that clearing drops a request without carrying it out.
    VehicleSplit_QueueDeferred(twin, {1.0f, 0.0f, 0.0f}, {});
    VehicleSplit_ClearQueues();
    EXPECT_TRUE(shared.pendingBasicDamage.empty());
}

TEST_F(CarSplitBodiesTest, AnImpactSplitThatMissesTheCoreStops) {
    Structure().collisionMin = {-2.0f, -0.5f, -1.0f};
    Structure().collisionMax = {2.0f, 0.5f, 1.0f};
    // The core reaches from -1 to 1 in x, and the plane x = 1.9 passes through the box but outside
    // it. The last argument marks the split as one from an impact.
    EXPECT_FALSE(VehicleSplit_Split(vehicle, {1.0f, 0.0f, 0.0f, 1.9f}, true));
    EXPECT_EQ(vehicle->split, 0);
    EXPECT_EQ(twin->pairActive, 0);
    EXPECT_EQ(Part("left")->split.state, kPartSplitState_Whole);
}

TEST_F(CarSplitBodiesTest, APlaneMissingTheCoreOfACarWithATrailerOnlyUnhitchesItOnThePositiveSide) {
    Structure().collisionMin = {-2.0f, -0.5f, -1.0f};
    Structure().collisionMax = {2.0f, 0.5f, 1.0f};
    CVehicle* trailer = NewVehicle("Trailer");
    struct Case {
        const char* what;
        qvV4 plane;
        bool unhitched;
    };
    // The core's centre is at x 0. Against the plane x = -1.9 it lies on the positive side, 0 >
    // -1.9, and the trailer comes off. Against x = 1.9 it lies on the negative side and the
    // trailer stays.
    const Case cases[] = {
        {"the core on the positive side", {1.0f, 0.0f, 0.0f, -1.9f}, true},
        {"the core on the negative side", {1.0f, 0.0f, 0.0f, 1.9f}, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
        EXPECT_FALSE(VehicleSplit_Split(vehicle, c.plane, false)) << c.what;
        EXPECT_EQ(vehicle->GetTowedVehicle() == nullptr, c.unhitched) << c.what;
        EXPECT_EQ(vehicle->split, 0) << c.what << ": never split";
        EXPECT_EQ(Part("left")->split.state, kPartSplitState_Whole) << c.what;
        // The trailer is taken off in both cases, so that the link at the top of the loop starts
        // from an unhitched car.
        vehicle->UnlinkTowedVehicle();
    }
}

// A world triangle in the collision report's 72-byte surface entry: its flag word at byte 8, its three
// vertices (world space) from byte 36.
std::vector<std::uint8_t> SurfaceEntry(std::uint32_t flags, const qvV3 (&v)[3]) {
    std::vector<std::uint8_t> entry(kVehicleCollisionSurfaceEntrySize, 0);
    std::memcpy(entry.data() + 8, &flags, sizeof flags);
    // Three vertices of three floats take 36 bytes, and 36 + 36 = 72 fills the entry to its end. A
    // qvV3 with padding would write past it.
    std::memcpy(entry.data() + 36, v, sizeof v);
    return entry;
}

TEST_F(CarSplitBodiesTest, ASharpWorldEdgeAcrossTheMiddleSplitsTheCarAndAKeptPlaneLetsTheImpactGoOn) {
    Structure().collisionMin = {-2.0f, -0.5f, -1.0f};
    Structure().collisionMax = {2.0f, 0.5f, 1.0f};
    CVehicle* trailer = NewVehicle("Trailer");
    // Only the 1-2 edge is sharp: it runs along z above the car's middle.
    const qvV3 triangle[3] = {{5.0f, 5.0f, 5.0f}, {0.0f, 0.6f, -3.0f}, {0.0f, 0.6f, 3.0f}};
    // The bit 0x4 marks the edge from vertex 1 to vertex 2 as sharp. The record keeps only a
    // pointer to the bytes, so the vector has to live as long as the record is used.
    const std::vector<std::uint8_t> entry = SurfaceEntry(0x4, triangle);
    VehicleCollisionRecord record;
    record.selfVehicle = vehicle;
    record.selfBody = vehicle->GetBody();
    // The force is well above the threshold of 2000, so in these cases the edges and the
    // velocities decide and not the force gate.
    record.crushForce = 5000.0f;
    record.reportNormal = record.contactNormal = {0.0f, 1.0f, 0.0f};
    record.surfaceCount = 1;
    record.surfaceEntries[0] = entry.data();
    struct Case {
        const char* what;
        bool towing;
        qvV3 before;  // the car's velocity before the collision, as the record keeps it
        qvV3 now;     // the body's velocity by the damage frame: the step after the contact
        bool splits;
        bool answer;
    };
    // The answer tells whether the impact ends here, which is not the same as whether the car
    // split: in the second case it splits and the answer is still false. In the last case the car
    // moves along x and not into the edge, so it stays whole.
    const Case cases[] = {
        {"reversed: the impact stops here", false, {0.0f, -2.0f, 0.0f}, {}, true, true},
        {"kept (a car with a trailer keeps its plane): the impact goes on", true, {0.0f, -2.0f, 0.0f}, {}, true, false},
        // Fast enough for the direction test: it is the velocity before the collision that runs into the
        // edge, whatever the car does once it bounced.
        {"driven into the edge, bounced back", false, {0.0f, -20.0f, 0.0f}, {0.0f, 5.0f, 0.0f}, true, true},
        {"sliding along the edge", false, {20.0f, 0.0f, 0.0f}, {20.0f, 0.0f, 0.0f}, false, false},
    };
    for (const Case& c : cases) {
        if (c.towing) {
            ASSERT_TRUE(vehicle->LinkTowedVehicle(trailer));
        }
        record.selfVelocityBefore = c.before;
        // The body gets the velocity after the bounce and the record the one before it. In the
        // third case the two point in opposite directions, so using the wrong one would give
        // another result.
        vehicle->GetBody()->velocity = vehicle->GetBody()->velocityBefore = c.now;
        EXPECT_EQ(VehicleSplit_TestImpact(vehicle, vehicle, record), c.answer) << c.what;
        EXPECT_EQ(vehicle->split, c.splits ? 1 : 0) << c.what;
        if (c.splits) {
            // The speed comes from the record and not from the body: -2 becomes -1.5 and -20
            // becomes -15, although the body was at rest or moving upwards when the test was
            // called.
            EXPECT_NEAR(vehicle->GetBody()->velocity.y, 0.75f * c.before.y, 1e-5f)
                << c.what << ": the car keeps 0.75 of its speed before the collision";
        }
        // The pair is joined and the trailer taken off after each case, because a car that is
        // still split would refuse the next one. In the case that did not split the un-split
        // changes nothing.
        VehicleSplit_Unsplit(vehicle);
        EXPECT_EQ(vehicle->split, 0) << c.what;
        vehicle->UnlinkTowedVehicle();
    }

    // A flag on another edge than the one across the car finds nothing to cut.
    const std::vector<std::uint8_t> blunt = SurfaceEntry(0x2, triangle);
    record.surfaceEntries[0] = blunt.data();
    EXPECT_FALSE(VehicleSplit_TestImpact(vehicle, vehicle, record));
    EXPECT_EQ(vehicle->split, 0);

    // Every polygon tests its own flagged edges, and the last edge tested decides: a later polygon whose
    // only sharp edge (1-2, off the car's side at x = 3) misses the core undoes the earlier polygon's cut,
    // and the same polygon before the cutting one leaves the cut standing.
    const qvV3 aside[3] = {{5.0f, 5.0f, 5.0f}, {3.0f, 0.6f, -3.0f}, {3.0f, 0.6f, 3.0f}};
    const std::vector<std::uint8_t> missing = SurfaceEntry(0x4, aside);
    record.surfaceCount = 2;
    record.selfVelocityBefore = {0.0f, -2.0f, 0.0f};
    vehicle->GetBody()->velocity = vehicle->GetBody()->velocityBefore = {};
    record.surfaceEntries[0] = entry.data();
    record.surfaceEntries[1] = entry.data();
    record.surfaceCount = 2;
    EXPECT_TRUE(VehicleSplit_TestImpact(vehicle, vehicle, record)) << "two cutting polygons cut";
    EXPECT_EQ(vehicle->split, 1);
    VehicleSplit_Unsplit(vehicle);
    // The split before gave the body 0.75 x -2 = -1.5 along y. It is set to rest again so that
    // both orders of the two polygons start alike.
    vehicle->GetBody()->velocity = vehicle->GetBody()->velocityBefore = {};
    record.surfaceEntries[1] = missing.data();
    EXPECT_FALSE(VehicleSplit_TestImpact(vehicle, vehicle, record)) << "the later polygon's miss stands";
    EXPECT_EQ(vehicle->split, 0);
    record.surfaceEntries[0] = missing.data();
    record.surfaceEntries[1] = entry.data();
    EXPECT_TRUE(VehicleSplit_TestImpact(vehicle, vehicle, record)) << "the later polygon's cut stands";
    EXPECT_EQ(vehicle->split, 1);
    VehicleSplit_Unsplit(vehicle);
}

TEST_F(CarSplitBodiesTest, AnAccessorysSharpFormEdgeAcrossTheMiddleSplitsTheCar) {
    Structure().collisionMin = {-2.0f, -0.5f, -1.0f};
    Structure().collisionMax = {2.0f, 0.5f, 1.0f};
    // A beam lying on the car across its middle: its lower edge at x 0 runs along z over the car.
    const qvBox beam{{-0.2f, 0.6f, -3.0f}, {0.0f, 1.6f, 3.0f}};
    QV::Lump beam_lump("beam");
    qvPhysicsObject beam_body;
    beam_body.lump = &beam_lump;
    qv_M34_SetIdentity(&beam_body.worldMatrix);
    qvForm* box = qv_Form_CreateBoxFromBounds(beam);
    // The rounding of 0.01 is small against the beam, and the hull still counts as having square
    // edges. The sphere is the form that offers no edge at all.
    qvForm* rounded = qv_Form_CreateRoundedBox(beam, 0.01f);
    qvForm* sphere = qv_Form_New(QV_FORM_SPHERE);
    ASSERT_TRUE(box && rounded && sphere);
    VehicleCollisionRecord record;
    record.selfVehicle = vehicle;
    record.selfBody = vehicle->GetBody();
    record.otherBody = &beam_body;
    record.crushForce = 5000.0f;
    record.reportNormal = record.contactNormal = {0.0f, 1.0f, 0.0f};
    // The contact lies on the beam's lower edge at x 0, in the middle of its length.
    record.otherContactCentre = {0.0f, 0.6f, 0.0f};
    record.accessoryItemCount = 1;
    struct Case {
        const char* what;
        std::uint32_t ownerKind;
        qvForm* form;
        bool splits;
    };
    const Case cases[] = {
        {"an accessory's box", kLumpOwner_Accessory, box, true},
        {"an accessory's hull, square edges", kLumpOwner_Accessory, rounded, true},
        {"a sphere has no edge", kLumpOwner_Accessory, sphere, false},
        {"a body that is no accessory", 0, box, false},
    };
    for (const Case& c : cases) {
        // The lump's owner type decides whether the other body counts as an accessory. The last
        // case uses the same box as the first and changes only this.
        beam_lump.ownerType = c.ownerKind;
        record.accessoryItems[0] = c.form;
        record.selfVelocityBefore = {0.0f, -2.0f, 0.0f};
        VehicleSplit_TestImpact(vehicle, vehicle, record);
        EXPECT_EQ(vehicle->split, c.splits ? 1 : 0) << c.what;
        VehicleSplit_Unsplit(vehicle);
    }
    // The body is taken off the local lump before the two are destroyed, and the forms made by
    // this test are released after that.
    beam_body.lump = nullptr;
    for (qvForm* form : {box, rounded, sphere}) form->Release();
}

TEST_F(CarSplitBodiesTest, ATowedCarComesOffItsTowerWhenItsHitchLiesOnTheTwinsSide) {
    Structure().collisionMin = {-2.0f, -0.5f, -1.0f};
    Structure().collisionMax = {2.0f, 0.5f, 1.0f};
    CVehicle* truck = NewVehicle("Truck");
    // The hitch stands at the car's origin (defined there, so that the physical set-up of the split's first
    // damage frame makes none up); without wheels each plane is reversed (the car keeps x beyond d).
    vehicle->GetHitch().defined = true;
    struct Case {
        const char* what;
        qvV4 plane;
        bool unhitched;
    };
    // The plane x = 0.5 is stored as (-1, 0, 0, -0.5), so the car keeps x > 0.5 and the hitch at x
    // 0 falls to the twin. With x = -0.5 the car keeps x > -0.5, and the hitch stays with it.
    const Case cases[] = {
        {"the hitch on the twin's side", {1.0f, 0.0f, 0.0f, 0.5f}, true},
        {"the hitch on the car's side", {1.0f, 0.0f, 0.0f, -0.5f}, false},
    };
    for (const Case& c : cases) {
        // Here the split car is the towed one and the truck tows it, the reverse of the trailer
        // tests, so it is the truck's link that must be gone.
        ASSERT_TRUE(truck->LinkTowedVehicle(vehicle));
        EXPECT_TRUE(VehicleSplit_Split(vehicle, c.plane, false)) << c.what;
        EXPECT_EQ(truck->GetTowedVehicle() == nullptr, c.unhitched) << c.what;
        truck->UnlinkTowedVehicle();
        VehicleSplit_Unsplit(vehicle);
        ASSERT_EQ(vehicle->split, 0) << c.what;
    }
}

// The structure's step puts a split car into the meld queue, except a melding one while the mechanics roll
// back.
TEST_F(CarSplitBodiesTest, TheStructuresStepQueuesTheMeldUnlessTheMechanicsRollBack) {
    ASSERT_TRUE(VehicleSplit_Split(vehicle, {1.0f, 0.0f, 0.0f, 0.0f}, false));
    ASSERT_TRUE(VehicleSplit_BeginMeld(vehicle));
    std::vector<CVehicleSplit*>& queue = Vehicles_GetShared().meldQueue;
    // The queue belongs to the state all vehicles share, so it is emptied before the entries are
    // counted.
    queue.clear();
    // The call returns the mode that was set before. It is put back straight after the step, so
    // that only this one step runs as a rollback.
    const int mode = qv_Physics_SetResimulationMode(2);
    vehicle->structure.StepTimedParts();
    qv_Physics_SetResimulationMode(mode);
    EXPECT_TRUE(queue.empty()) << "held while rolling back";
    vehicle->structure.StepTimedParts();
    EXPECT_EQ(queue.size(), 1u);
    // The entry points to this test's car, and the shared queue outlives it, so the entry must not
    // be left behind.
    queue.clear();
}

TEST_F(CarSplitBodiesTest, AMeldPullsTheTwinInAndATwinFlownTooFarRejoinsAtOnce) {
    ASSERT_TRUE(VehicleSplit_Split(vehicle, {1.0f, 0.0f, 0.0f, 0.0f}, false));
    qvDynSimpleObject* body = twin->GetBody();
    // The split has thrown the twin off. Its speed is cleared so that any movement seen below
    // comes from the meld.
    body->velocity = body->velocityBefore = qvV3{};
    // Row 3 of the matrix is the position, so the twin now stands 10 away from the car along x.
    // After one meld step it must lie between there and the car at 0, neither left in place nor
    // pulled past.
    body->worldMatrix.m[3][0] = -10.0f;
    // Both realign speeds are set here, so the distance covered in one step does not depend on the
    // tuning loaded elsewhere.
    game->IdealDetachedRealignSpeed = 10.0f;
    game->MaxDetachedRealignSpeed = 40.0f;
    ASSERT_TRUE(VehicleSplit_BeginMeld(vehicle));
    VehicleSplit_QueueMeld(vehicle);
    VehicleSplit_RunMelds();
    EXPECT_GT(Place(twin).x, -10.0f) << "pulled towards the car";
    EXPECT_LT(Place(twin).x, 0.0f);
    EXPECT_TRUE(VehicleSplit_IsMelding(twin)) << "and still on its way";
    EXPECT_EQ(vehicle->split, 1);

    // At 600 away the twin is too far to be pulled in step by step, and a single update has to
    // finish the meld.
    body->worldMatrix.m[3][0] = -600.0f;
    qv_Time_SetMechanicsMs(qv_Time_GetMechanicsMs() + 40);
    VehicleSplit_UpdateMeld(vehicle);
    EXPECT_FALSE(VehicleSplit_IsMelding(vehicle));
    EXPECT_EQ(vehicle->split, 0) << "rejoined and un-split";
    EXPECT_EQ(twin->split, 0);
    EXPECT_EQ(twin->pairActive, 0);
    // Both cars' parts are checked, because the end of a meld has to reset each part together with
    // its counterpart, whichever car had kept it.
    for (const char* name : {"left", "middle", "right"}) {
        EXPECT_EQ(Part(name)->split.state, kPartSplitState_Whole) << name;
        EXPECT_EQ(TwinPart(name)->split.state, kPartSplitState_Whole) << name;
        EXPECT_EQ(Part(name)->impactDetails->time, 0) << name;
    }
    // The car's cut panel took its hidden points back from the twin.
    for (const CCrumplePoint* p : Part("middle")->crumpleModel->points) {
        EXPECT_EQ(p->refBits & kCrumplePointHidden, 0);
    }
}

// The rejoin gives the car's cut panel its points back from the twin and settles them where they were.
TEST_F(CarSplitClassifyTest, ARejoinPutsTheCutPanelBackWhole) {
    const qvV4 plane{1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<qvV3> before;
    // The positions are copied before the cut, since the classification moves the points of this
    // very panel onto the plane.
    for (const CCrumplePoint* p : Part("middle")->crumpleModel->points) before.push_back(p->position);
    VehicleSplit_ClassifyParts(twin, {-plane.x, -plane.y, -plane.z, -plane.w});
    VehicleSplit_ClassifyParts(vehicle, plane);
    // This test calls the classification directly instead of VehicleSplit_Split, so the pair is
    // marked as split by a call of its own before it is rejoined.
    VehicleSplit_MarkSplit(vehicle);
    VehicleSplit_Rejoin(vehicle);
    const std::vector<CCrumplePoint*>& after = Part("middle")->crumpleModel->points;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Points are compared by index, so the rejoin has to keep their number and order as well.
        // The cut moved them along x, which makes this the coordinate where a point that was not
        // given back would show.
        EXPECT_NEAR(after[i]->position.x, before[i].x, 1e-5f) << i;
        EXPECT_NEAR(after[i]->position.z, before[i].z, 1e-5f) << i;
        EXPECT_EQ(after[i]->refBits & kCrumplePointHidden, 0) << i << ": shown again";
    }
}

}  // namespace
