// The vehicle's hit handling: angular reports and bodies without mass make nothing; soft level hits make
// the substance's impact effect and light or heavy sound; hard ones at most every 500 ms the hit effect
// (the default world collision effect when the substance gives no force), the mark, the scrape and the
// rumble, and the local human's crash incident whatever the interval; hits between vehicles take the
// smaller root mass; the incident's payload.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/model/qv_Material.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "game/vehicles/vehicle/object/VehicleHitEffects.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "structure_TestSupport.h"
#include "support/system/log_capture.h"
#include "tests/game/pooled_effects_scene.h"

namespace {

using qv_structure_test::StructureTest;
using qv_vehicle_test::TestOwner;

constexpr int kConcrete = 14;  // SMOOTH_CONCRETE's slot
constexpr std::uint32_t kBodyOwnerType = kLumpOwner_Vehicle | (kLumpSubKind_VehicleBody << 8);

class PadOwner : public TestOwner {
public:
    PadOwner() : TestOwner(kVehiclePlayer_LocalHuman) {}
    int GetRumbleSlot() const override { return 2; }
};

class HitEffectsTest : public StructureTest {
protected:
    void SetUp() override {
        StructureTest::SetUp();
        qv_Time_SetMechanicsMs(100000);
        record.speedScale = 10.0f;
        record.impactEffect = "puff";
        record.lightImpactSound = "tap";
        record.heavyImpactSound = "thud";
        record.hitEffect = "dust";
        record.hitForce = 2.0f;
        record.impactMark = "crack";
        record.impactMarkSize = 0.5f;
        record.impactMarkThreshold = 5000.0f;
        qv_Substance_SetUserData(kConcrete, &record);
        std::memset(&item, 0, sizeof item);
        item.points = 1;
        const std::int32_t substance = kConcrete;
        std::memcpy(item.worldData[0] + 12, &substance, sizeof substance);
        car = Car("Hitter", &human, 1000.0f);
    }
    void TearDown() override {
        qv_Substance_SetUserData(kConcrete, nullptr);
        Vehicles_SetDefaultConfig(nullptr);
        defaults.reset();
        StructureTest::TearDown();
    }
    CVehicle* Car(const char* name, IVehicleOwner* owner, float mass) {
        CVehicle* v = NewVehicle(name, owner);
        v->GetRig().SetUp(ModelLump({{-1, -0.5f, -2}, {1, 0.5f, 2}}), nullptr);
        QV::Lump* lump = v->GetVehicleLump();
        lump->ownerType = kBodyOwnerType;
        lump->owner = v;
        qvDynSimpleObject* body = v->GetBody();
        body->mass = mass;
        body->inverseMass = 1.0f / mass;
        body->velocity = body->velocityBefore = body->frameStartVelocity = body->omega = {};
        return v;
    }
    // A report of the car's body against the level (or the other car) along +y with the impulse; the body's
    // velocity changed by `change` along the normal over the step (from the velocity it started the step
    // with), and its velocity before integration is what the step's last advance left: the velocity now.
    qvDynCollisionReport Report(float impulse, float change, CVehicle* other = nullptr) {
        qvDynSimpleObject* body = car->GetBody();
        body->frameStartVelocity = {0.0f, -change, 0.0f};
        body->velocity = body->velocityBefore = {};
        qvDynCollisionReport report{};
        report.object = body;
        report.otherObject = other ? other->GetBody() : nullptr;
        report.magnitude = impulse;
        report.vector = {0.0f, 1.0f, 0.0f};
        report.shared = &item;
        return report;
    }
    // A hard report of the impulse on the car's body turned a quarter about y (its x axis along world -z)
    // and standing at (10, 0, 0): along its x axis, at (2, 0, 0) of it (the contact at (10, 0, -2) in the
    // world, facing -z), the body stopped along that normal by the step. Its centre of mass is off its
    // origin, which moves nothing: the report's point is about the origin.
    qvDynCollisionReport TurnedHardReport(float impulse) {
        qvDynSimpleObject* body = car->GetBody();
        body->worldMatrix = *qv_M34_Identity();
        body->worldMatrix.m[0][0] = 0.0f, body->worldMatrix.m[0][2] = -1.0f;
        body->worldMatrix.m[2][0] = 1.0f, body->worldMatrix.m[2][2] = 0.0f;
        body->worldMatrix.m[3][0] = 10.0f;
        body->centreOfMass = {0.0f, 0.5f, 0.3f};
        qvDynCollisionReport report = Report(impulse, 20.0f);
        report.vector = {1.0f, 0.0f, 0.0f};
        report.point = {2.0f, 0.0f, 0.0f};
        body->frameStartVelocity = {0.0f, 0.0f, 20.0f};
        return report;
    }
    // The game's defaults with one default world collision effect of the force.
    void Defaults(float force) {
        std::filesystem::create_directories(Folder() + "vehicles");
        WriteFile("vehicles/default_config.lua", "simple_config{default_world_collision_effect = 'sparks', world_collision_force = " +
                                                     std::to_string(force) + "}");
        defaults = std::make_unique<VehicleDefaultConfig>();
        ASSERT_TRUE(defaults->Load(lua.get()));
        Vehicles_SetDefaultConfig(defaults.get());
    }

    qvSubstanceHitEffects record;
    qvContactItem item;
    PadOwner human;
    CVehicle* car = nullptr;
    std::unique_ptr<VehicleDefaultConfig> defaults;
};

TEST_F(HitEffectsTest, AnAngularReportAndABodyWithoutMassMakeNothing) {
    item.kinds[0] = kQvContactAngularBit;
    VehicleHitPlan plan = car->HandleHit(Report(50000.0f, 100.0f));
    EXPECT_TRUE(plan.hitEffect.empty());
    EXPECT_EQ(plan.incidentKind, 0);
    EXPECT_EQ(car->GetLastHitEffectTime(), 0);
    item.kinds[0] = 0;
    car->GetBody()->mass = 0.0f;
    qv_test::LogCapture log;
    for (int i = 0; i < 3; ++i) {
        plan = car->HandleHit(Report(50000.0f, 100.0f));
        EXPECT_EQ(plan.incidentKind, 0);
        EXPECT_TRUE(plan.hitEffect.empty());
    }
    EXPECT_EQ(log.Count("Hitter: a hit was reported for a body without mass"), 1) << "once for the vehicle";
}

TEST_F(HitEffectsTest, ASoftLevelHitShowsTheImpactEffectAndPlaysTheLightOrHeavySound) {
    qvDynCollisionReport report = Report(3000.0f, 0.0f);
    // Sliding at 5 along z, its velocity the same as a step ago: soft.
    car->GetBody()->velocity = car->GetBody()->frameStartVelocity = {0.0f, 0.0f, 5.0f};
    VehicleHitPlan plan = car->HandleHit(report);
    EXPECT_EQ(plan.impactEffect, "puff");
    EXPECT_FLOAT_EQ(plan.impactStrength, 0.5f) << "speed 5 over the scale 10";
    EXPECT_EQ(plan.impactSound, "tap") << "mass 1000: the light sound";
    EXPECT_TRUE(plan.hitEffect.empty());
    car->GetBody()->mass = 1500.0f;
    EXPECT_EQ(car->HandleHit(report).impactSound, "thud");
    car->GetBody()->velocity = car->GetBody()->frameStartVelocity = {0.0f, 0.0f, 2.5f};
    EXPECT_TRUE(car->HandleHit(report).impactSound.empty()) << "not above a quarter of the scale";
}

TEST_F(HitEffectsTest, AHardLevelHitWithinHalfASecondMakesNoEffectButStillItsIncident) {
    VehicleHitPlan plan = car->HandleHit(Report(20000.0f, 20.0f));
    EXPECT_EQ(plan.hitEffect, "dust");
    EXPECT_FLOAT_EQ(plan.hitIntensity, 9.0f) << "20000 / (1000 x 2) - 1";
    EXPECT_EQ(plan.impactMark, "crack");
    EXPECT_TRUE(plan.rumble);
    EXPECT_EQ(car->GetLastHitEffectTime(), 100000);
    EXPECT_FLOAT_EQ(car->GetHitIntensity(), 9.0f);
    EXPECT_EQ(plan.incidentKind, kVehicleIncident_Crash);
    EXPECT_FLOAT_EQ(plan.incidentValue, 0.2f) << "20000 x 0.1 / (10 x 1000)";
    EXPECT_TRUE(plan.incidentHasPoint);

    qv_Time_SetMechanicsMs(100400);
    plan = car->HandleHit(Report(30000.0f, 30.0f));
    EXPECT_TRUE(plan.hitEffect.empty());
    EXPECT_TRUE(plan.impactMark.empty());
    EXPECT_FALSE(plan.rumble);
    EXPECT_EQ(car->GetLastHitEffectTime(), 100000);
    EXPECT_EQ(plan.incidentKind, kVehicleIncident_Crash) << "the incident needs no interval";
    EXPECT_FLOAT_EQ(plan.incidentValue, 0.3f);

    qv_Time_SetMechanicsMs(100501);
    EXPECT_EQ(car->HandleHit(Report(20000.0f, 20.0f)).hitEffect, "dust");
    qv_Time_SetMechanicsMs(101100);
    EXPECT_EQ(car->HandleHit(Report(9000.0f, 20.0f)).incidentKind, 0) << "not above 10 x the root mass";

    // The next race session starts its clock again: the last session's effect time holds nothing back.
    car->CleanupEverytime();
    EXPECT_EQ(car->GetLastHitEffectTime(), 0);
    EXPECT_FLOAT_EQ(car->GetHitIntensity(), 0.0f);
    qv_Time_SetMechanicsMs(600);
    EXPECT_EQ(car->HandleHit(Report(20000.0f, 20.0f)).hitEffect, "dust");
}

TEST_F(HitEffectsTest, ASubstanceWithoutForceTakesTheDefaultWorldEffectAndTheForceMustBeExceeded) {
    Defaults(4.0f);
    record.hitForce = 0.0f;
    VehicleHitPlan plan = car->HandleHit(Report(12000.0f, 20.0f));
    EXPECT_EQ(plan.hitEffect, "sparks");
    EXPECT_FLOAT_EQ(plan.hitIntensity, 2.0f) << "12000 / (1000 x 4) - 1";
    qv_Time_SetMechanicsMs(200000);
    plan = car->HandleHit(Report(4000.0f, 20.0f));
    EXPECT_TRUE(plan.hitEffect.empty()) << "exactly mass x force spawns nothing";
    qv_Time_SetMechanicsMs(300000);
    Vehicles_SetDefaultConfig(nullptr);
    EXPECT_TRUE(car->HandleHit(Report(12000.0f, 20.0f)).hitEffect.empty()) << "no defaults: no effect";
}

// The hit effect starts in the world at the contact, facing along the normal turned by the body, and
// reads its amount from the vehicle's hit intensity; a level hit within the interval starts none, and a
// hit between cars starts the default world collision effect.
TEST_F(HitEffectsTest, AHardHitStartsItsEffectInTheWorldAtTheContactWithTheIntensityAsItsAmount) {
    qv_test::PooledEffectsScene scene({"dust", "sparks"});
    Defaults(4.0f);
    const qvDynCollisionReport report = TurnedHardReport(20000.0f);
    qv_test::LogCapture log;
    EXPECT_EQ(car->HandleHit(report).hitEffect, "dust");
    std::vector<std::int32_t> started = scene.Started();
    ASSERT_EQ(started.size(), 1u) << log.Lines();
    EXPECT_EQ(scene.NameAt(started[0]), "effects.dust");
    QV::Lump* lump = scene.LumpAt(started[0]);
    EXPECT_EQ(lump->parent, &scene.root) << "in the world, on no lump of the car";
    const qvM34& m = lump->localMatrix;
    qv_structure_test::ExpectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, {10.0f, 0.0f, -2.0f});
    qv_structure_test::ExpectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, {0.0f, 0.0f, -1.0f});
    EXPECT_FLOAT_EQ(scene.ChannelAt(started[0], "amount"), 9.0f) << "20000 / (1000 x 2) - 1";
    EXPECT_EQ(scene.InstanceAt(started[0])->state.load(), QV::VFXInstance::kStartPending);
    EXPECT_EQ(scene.InstanceAt(started[0])->lifetime, 0.0f) << "its strength is no lifetime: it runs its own course";

    qv_Time_SetMechanicsMs(100400);
    car->HandleHit(report);
    EXPECT_EQ(scene.Started().size(), 1u) << "within half a second of the last one";

    TestOwner computer(kVehiclePlayer_Computer);
    CVehicle* other = Car("Other", &computer, 1000.0f);
    car->HandleHit(Report(12000.0f, 20.0f, other));
    started = scene.Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(scene.NameAt(started[1]), "effects.sparks");
    EXPECT_FLOAT_EQ(scene.ChannelAt(started[0], "amount"), 2.0f) << "both read the car's latest intensity";
}

TEST_F(HitEffectsTest, ACarThatGoesStopsTheEffectsThatReadItAtOnce) {
    qv_test::PooledEffectsScene scene({"dust", "puff"});
    car->GetBody()->worldMatrix = *qv_M34_Identity();
    // A hard hit's effect reads the car's intensity, a soft one's the scrape's factor.
    ASSERT_EQ(car->HandleHit(Report(20000.0f, 20.0f)).hitEffect, "dust");
    const qvDynCollisionReport soft = Report(3000.0f, 0.0f);
    car->GetBody()->velocity = car->GetBody()->frameStartVelocity = {0.0f, 0.0f, 5.0f};
    ASSERT_EQ(car->HandleHit(soft).impactEffect, "puff");
    const std::vector<std::int32_t> started = scene.Started();
    ASSERT_EQ(started.size(), 2u);
    const char* const channels[] = {"amount", "scrape_factor"};
    const auto* first = reinterpret_cast<const char*>(car);
    const char* last = first + sizeof(CVehicle);
    std::erase_if(vehicles, [this](const std::unique_ptr<CVehicle>& v) { return v.get() == car; });
    QV::VFXManager& manager = scene.server->GetManager();
    const auto stops = manager.GetPendingStops();
    for (std::size_t i = 0; i < started.size(); ++i) {
        SCOPED_TRACE(channels[i]);
        QV::VFXInstance* instance = scene.InstanceAt(started[i]);
        EXPECT_NE(std::find(stops.begin(), stops.end(), std::make_pair(instance, 1u)), stops.end()) << "stopped at once";
        for (const QV::VFXModifierSubscription& s : instance->GetSubscriptions()) {
            const auto* at = reinterpret_cast<const char*>(s.source);
            EXPECT_FALSE(at >= first && at < last) << "still reads the deleted car";
        }
    }
    EXPECT_FLOAT_EQ(scene.ChannelAt(started[0], "amount"), 9.0f) << "the intensity it last read";
    manager.Frame(0.0f);
    manager.Frame(0.1f);
}

TEST_F(HitEffectsTest, AWreckExplodesOnTheCarInItsColourAndAStolenCarTakesTheStolenExplosion) {
    qv_test::PooledEffectsScene scene({"boom", "stolen_boom"});
    std::filesystem::create_directories(Folder() + "vehicles");
    WriteFile("vehicles/default_config.lua", "simple_config{explosions = 'boom', stolen_explosions = 'stolen_boom'}");
    defaults = std::make_unique<VehicleDefaultConfig>();
    ASSERT_TRUE(defaults->Load(lua.get()));
    Vehicles_SetDefaultConfig(defaults.get());

    car->HandleWasted(nullptr);
    std::vector<std::int32_t> started = scene.Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(scene.NameAt(started[0]), "effects.boom");
    EXPECT_EQ(scene.LumpAt(started[0])->parent, car->GetVehicleLump()) << "on the car";
    for (const char* channel : {"red", "green", "blue"}) EXPECT_EQ(scene.ChannelAt(started[0], channel), 0.0f) << channel;

    car->SpawnWreckExplosion(true);
    started = scene.Started();
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(scene.NameAt(started[1]), "effects.stolen_boom");

    // Without explosions in the defaults a wreck makes none.
    const VehicleDefaultConfig empty;
    Vehicles_SetDefaultConfig(&empty);
    car->SpawnWreckExplosion(true);
    EXPECT_EQ(scene.Started().size(), 2u);
    Vehicles_SetDefaultConfig(defaults.get());

    // The blasts read the car's colour: they stop when the car goes.
    std::erase_if(vehicles, [this](const std::unique_ptr<CVehicle>& v) { return v.get() == car; });
    const auto stops = scene.server->GetManager().GetPendingStops();
    for (const std::int32_t slot : started) {
        EXPECT_NE(std::find(stops.begin(), stops.end(), std::make_pair(scene.InstanceAt(slot), 1u)), stops.end());
    }
    scene.server->GetManager().Frame(0.0f);
}

TEST_F(HitEffectsTest, BetweenTwoVehiclesTheSmallerRootMassSetsTheIncident) {
    TestOwner computer(kVehiclePlayer_Computer);
    CVehicle* heavy = Car("Heavy", &computer, 2000.0f);
    EXPECT_EQ(car->HandleHit(Report(5000.0f, 20.0f, heavy)).incidentKind, 0) << "not above 5 x 1000";
    VehicleHitPlan plan = car->HandleHit(Report(6000.0f, 20.0f, heavy));
    EXPECT_EQ(plan.incidentKind, kVehicleIncident_VehicleHit);
    EXPECT_EQ(plan.incidentVehicle, heavy);
    EXPECT_FLOAT_EQ(plan.incidentValue, 0.12f) << "6000 x 0.1 / (5 x 1000)";
    EXPECT_FALSE(plan.incidentHasPoint);
    EXPECT_TRUE(plan.rumble);
    EXPECT_EQ(car->HandleHit(Report(6000.0f, 0.0f, heavy)).incidentKind, 0) << "a soft contact makes nothing";
}

// A race with the ring of effect parameter blocks.
class RingRace : public qv_vehicle_test::TestRace {
public:
    RingRace() { ImpactEffectRing_Construct(&ring); }
    CImpactEffectRing* GetImpactEffectRing() override { return &ring; }
    CImpactEffectRing ring;
};

TEST_F(HitEffectsTest, TheScrapeTakesTheCollisionEffectAndItsNumberAsTheThreshold) {
    car->ScriptState().collisionEffect = "scrape_sparks";
    car->ScriptState().collisionEffectNumber = 3.0f;
    VehicleHitPlan plan = car->HandleHit(Report(6000.0f, 20.0f));
    EXPECT_TRUE(plan.scrape);
    EXPECT_FLOAT_EQ(plan.scrapeAmount, 1.0f) << "6000 / (1000 x 3) - 1";
    EXPECT_EQ(plan.scrapeBlock, -1) << "a race without the ring spawns no scrape";
    qv_Time_SetMechanicsMs(200000);
    EXPECT_FALSE(car->HandleHit(Report(3000.0f, 20.0f)).scrape);
}

// The scrape is spawned through the race's ring: the block takes its amount and the vehicle's colour, and
// the effect sits at the contact with its z axis along the normal and x across it (x itself for an
// upright normal).
TEST_F(HitEffectsTest, TheScrapeTakesABlockOfTheRaceAndLiesAlongTheContactNormal) {
    RingRace race;
    Vehicles_SetRace(&race);
    car->ScriptState().collisionEffect = "scrape_sparks";
    car->ScriptState().collisionEffectNumber = 3.0f;
    car->GetBody()->centreOfMass = {0.1f, 0.2f, -0.3f};
    struct Case {
        qvV3 normal;
        qvV3 x;
        qvV3 y;
    };
    int block = 0;
    for (const Case& c : {Case{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, Case{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},
                          Case{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}}) {
        qv_Time_SetMechanicsMs(100000 + 1000 * (block + 1));
        qvDynCollisionReport report = Report(9000.0f, 20.0f);
        report.vector = c.normal;
        report.point = {0.5f, -0.25f, 1.0f};
        car->GetBody()->frameStartVelocity = {-20.0f * c.normal.x, -20.0f * c.normal.y, -20.0f * c.normal.z};  // hard
        const VehicleHitPlan plan = car->HandleHit(report);
        EXPECT_TRUE(plan.scrape);
        if (!plan.scrape) break;
        EXPECT_EQ(plan.scrapeBlock, block) << "each spawn takes the next block";
        const ImpactEffectSlot& slot = race.ring.slots[static_cast<std::size_t>(block)];
        EXPECT_FLOAT_EQ(slot.amount, 2.0f) << "9000 / (1000 x 3) - 1";
        EXPECT_EQ(slot.red, 0.0f);
        const qvM34& m = plan.scrapePlacement;
        qv_structure_test::ExpectNear({m.m[0][0], m.m[0][1], m.m[0][2]}, c.x);
        qv_structure_test::ExpectNear({m.m[1][0], m.m[1][1], m.m[1][2]}, c.y);
        qv_structure_test::ExpectNear({m.m[2][0], m.m[2][1], m.m[2][2]}, c.normal);
        // At the report's point on the lump (about the body's origin, wherever its centre of mass).
        qv_structure_test::ExpectNear({m.m[3][0], m.m[3][1], m.m[3][2]}, {0.5f, -0.25f, 1.0f});
        ++block;
    }
    EXPECT_EQ(race.ring.counter.load(), 3u);
    Vehicles_SetRace(nullptr);
}

// A race that keeps the marks it is asked to leave on the level.
class MarkRace : public qv_vehicle_test::TestRace {
public:
    struct Mark {
        QV::Material* material;
        qvV3 position, normal;
        float size;
        qvV2 cell;
    };
    bool AddLevelDecal(QV::Material* material, const qvV3& position, const qvV3& normal, float size,
                       const qvV2& cell) override {
        marks.push_back({material, position, normal, size, cell});
        return true;
    }
    std::vector<Mark> marks;
};

// A hard level hit above the mark's threshold leaves the surface's mark on the level through the race: at
// the contact in the world (the report's point is about the body's origin), facing along the turned normal,
// of the mark's size and from a cell of its texture. Below the threshold, without a material or without a
// race none is left; the mark's name alone still holds the next hit effect back.
TEST_F(HitEffectsTest, AHardLevelHitLeavesTheSurfacesMarkOnTheLevelThroughTheRace) {
    MarkRace race;
    Vehicles_SetRace(&race);
    QV::Material* material = new QV::Material("crack");
    record.impactMarkMaterial = material;  // the record's reference
    record.impactMarkCellWidth = 0.25f;
    record.impactMarkCellHeight = 0.5f;
    const auto hit = [&](float impulse) { return car->HandleHit(TurnedHardReport(impulse)); };
    VehicleHitPlan plan = hit(20000.0f);
    EXPECT_TRUE(plan.impactMarkPlaced);
    ASSERT_EQ(race.marks.size(), 1u);
    const MarkRace::Mark& mark = race.marks[0];
    EXPECT_EQ(mark.material, material);
    qv_structure_test::ExpectNear(mark.position, {10.0f, 0.0f, -2.0f});
    qv_structure_test::ExpectNear(mark.normal, {0.0f, 0.0f, -1.0f});
    EXPECT_FLOAT_EQ(mark.size, 0.5f);
    EXPECT_EQ(std::fmod(mark.cell.x, 0.25f), 0.0f) << mark.cell.x;
    EXPECT_TRUE(mark.cell.x >= 0.0f && mark.cell.x < 1.0f) << mark.cell.x;
    EXPECT_TRUE(mark.cell.y == 0.0f || mark.cell.y == 0.5f) << mark.cell.y;

    qv_Time_SetMechanicsMs(101000);
    plan = hit(4000.0f);
    EXPECT_TRUE(plan.impactMark.empty()) << "not above the mark's threshold of 5000";
    EXPECT_EQ(race.marks.size(), 1u);

    qv_Material_Release(material);
    record.impactMarkMaterial = nullptr;
    qv_Time_SetMechanicsMs(102000);
    plan = hit(20000.0f);
    EXPECT_EQ(plan.impactMark, "crack") << "the record still names its mark";
    EXPECT_FALSE(plan.impactMarkPlaced) << "no material: nothing to leave";
    EXPECT_EQ(car->GetLastHitEffectTime(), 102000);
    EXPECT_EQ(race.marks.size(), 1u);

    Vehicles_SetRace(nullptr);
    record.impactMarkMaterial = new QV::Material("crack");
    qv_Time_SetMechanicsMs(103000);
    EXPECT_FALSE(hit(20000.0f).impactMarkPlaced) << "no race: no level to mark";
    qv_Material_Release(record.impactMarkMaterial);
    record.impactMarkMaterial = nullptr;
}

TEST(VehicleIncident, ThePayloadIsTheValueTheKindAndThePlaceLittleEndian) {
    std::uint8_t bytes[kVehicleIncidentBytes];
    const qvV3 at{1.0f, -2.0f, 0.5f};
    VehicleIncident_Write(bytes, kVehicleIncident_Crash, 0.25f, &at);
    const auto f32 = [&](int offset) {
        const std::uint32_t bits = QV::LittleEndian::ReadU32(bytes + offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    };
    EXPECT_EQ(f32(0), 0.25f);
    EXPECT_EQ(QV::LittleEndian::ReadU32(bytes + 4), 2u);
    EXPECT_EQ(f32(8), 1.0f);
    EXPECT_EQ(f32(12), -2.0f);
    EXPECT_EQ(f32(16), 0.5f);
    VehicleIncident_Write(bytes, kVehicleIncident_VehicleHit, 1000.0f, nullptr);
    EXPECT_EQ(f32(8), 0.0f) << "no place";
    Vehicles_SetIncidentType(nullptr);
    EXPECT_FALSE(VehicleIncident_Record(kVehicleIncident_Crash, 1.0f, nullptr, nullptr)) << "no type: nothing";
}

}  // namespace
