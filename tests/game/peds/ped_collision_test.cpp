// A ped body meeting other bodies: the wake question (push, rag-doll or blowing apart), the collision reports
// (the kill force, the floating and exploding conditions, the damage, the shared reaction gate and the splat
// interval), the hit reports, and a dead body at rest laying its pool once.
#include <gtest/gtest.h>
#include <lua.h>

#include <filesystem>
#include <fstream>

#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/state/qv_LuaState.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/body/IPedDynamicsPed.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/powerups/weapons/CWeaponAttachment.h"
#include "game/powerups/weapons/CWeaponManager.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/PropertyClassRegistry.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"
#include "tests/game/core/current_race_double.h"
#include "game/graphics/WaterSplash.h"
#include "tests/game/peds/ped_world.h"
#include "tests/game/pooled_effects_scene.h"
#include "tests/support/temp_folder.h"
#include "tests/support/system/log_capture.h"

namespace ped_collision_test {

// A figure that writes down what the body asks of it.
class RecordingFigure : public IPedDynamicsPed {
public:
    bool IsRagDoll() override { return false; }
    int SetRagDoll(bool) override { return 0; }
    void SetDormant(bool) override {}
    bool IsDormant() override { return false; }
    bool IsDeathSettled() override { return deathSettled; }
    bool IsBeingPushed() override { return pushed; }
    void ReattachToParent() override {}
    void DetachFromParent() override {}
    bool IsAttachedToParent() override { return true; }
    void EnsureAttached() override { calls.push_back("EnsureAttached"); }
    void Update(std::int32_t) override {}
    void AnimateBody(float) override {}
    void AnimateBodyReplay() override {}
    void OnVehicleContact() override { calls.push_back("Vehicle"); }
    void OnAccessoryContact() override { calls.push_back("Accessory"); }
    void OnGroundContact(qvPhysicsObject*) override { calls.push_back("Ground"); }
    void Kill(void*, bool, bool, bool) override { calls.push_back("Kill"); }
    void BlowApart(bool) override { calls.push_back("BlowApart"); }
    void Thud(qvPhysicsObject*) override { calls.push_back("Thud"); }
    bool IsAlive() override { return alive; }
    void Die(bool) override { calls.push_back("Die"); }
    void Splat() override { calls.push_back("Splat"); }
    void Squish() override { calls.push_back("Squish"); }
    void Explode() override {}
    void ResetState() override {}
    CPed* GetPed() override { return nullptr; }

    int Count(const std::string& name) const {
        int n = 0;
        for (const std::string& c : calls) n += c == name;
        return n;
    }
    bool deathSettled = false;
    bool pushed = false;
    bool alive = true;
    std::vector<std::string> calls;
};

// A decal manager that writes down the blood it is asked for.
class RecordingBlood : public IPedBloodManager {
public:
    struct Splat {
        qvV3 point;
        float size;
        QV::Lump* ped;
        int bloodIndex;
    };
    void SplatGround(const qvV3& point, const qvV3&, float size, QV::Lump* ped, int bloodIndex) override {
        splats.push_back({point, size, ped, bloodIndex});
    }
    void SplatAccessory(QV::Lump*, const qvV3&, const qvV3&, float, QV::Lump*, int) override {}
    bool StartPool(const qvV3& point, float size, int bloodIndex) override {
        pools.push_back({point, size, nullptr, bloodIndex});
        return true;
    }
    bool AddSplatter(const qvV3& point, float size, float, float, int bloodIndex, bool animated) override {
        splatters.push_back({{point, size, nullptr, bloodIndex}, animated});
        return true;
    }
    qvDecal* CreateSmear(ISmearOwner*, int) override { return nullptr; }
    QV::Lump* GetBloodRoot() override { return nullptr; }
    // Each blood index has a colour of its own.
    std::uint32_t GetBloodMarkColour(int bloodIndex) const override {
        return 0xFF800000u | static_cast<std::uint32_t>(bloodIndex);
    }
    struct Splatter {
        Splat at;
        bool animated;
    };
    std::vector<Splat> splats;
    std::vector<Splatter> splatters;
    std::vector<Splat> pools;
};

// A dynamic object on a lump, outside any world (the reports are handed to the body by hand).
void Link(qvDynSimpleObject* object, QV::Lump* lump) {
    object->lump = lump;
    lump->physicsObject = object;
    object->worldMatrix = lump->localMatrix;
}
void Unlink(qvDynSimpleObject* object) {
    if (object->lump) object->lump->physicsObject = nullptr;
    object->lump = nullptr;
}

// A body of its own on a lump of the given owner group.
struct Body {
    explicit Body(int group, void* owner = nullptr) {
        lump.ownerType = static_cast<std::uint32_t>(group);
        lump.owner = owner;
        Link(&object, &lump);
    }
    ~Body() { Unlink(&object); }
    Body(const Body&) = delete;
    Body& operator=(const Body&) = delete;
    QV::Lump lump;
    qvDynSimpleObject object;
};

class PedCollisions : public ped_world::PedWorld {
protected:
    IPedBloodManager* BloodManager() override { return &blood; }
    RecordingBlood blood;
    void SetUp() override {
        PedWorld::SetUp();
        Vehicles_Startup();
        PropertyClassRegistry_Reset();
        lua = std::make_unique<QV::CLua>();
        context = std::make_unique<QV::CXMLScriptContext>(lua.get());
        qv_Lua_SetGameScriptContext(context.get());
        parameters = std::make_unique<CGameParameters>();
        parameters->Damage_ImpactDetailsPoolSize = 16;
        ImpactDetails_InitPool();
        CPed::ResetSharedStamps();
        CPedTypeDefinition& d = *type->GetDefinition();
        d.KillForce = 100.0f;
        d.SplatForce = 40.0f;
        d.SetTimeBetweenSplats(0.01f);
    }
    void TearDown() override {
        for (CPed* ped : figureHolders) ped->GetDynamics()->SetPed(ped);
        for (const std::unique_ptr<qvDynSimpleObject>& object : pedObjects) Unlink(object.get());
        pedObjects.clear();
        manager.reset();
        bodies.clear();
        vehicles.clear();
        carLumps.clear();
        ImpactDetails_ClearPool();
        parameters.reset();
        qv_Lua_SetGameScriptContext(nullptr);
        context.reset();
        lua.reset();
        Vehicles_Shutdown();
        PedWorld::TearDown();
    }

    // A ped standing at (x, 0, z) whose body lump has a dynamic object of its own.
    CPed* Create(float x = 5.0f, float z = 5.0f) {
        CPed* ped = manager->CreatePed("walker", ped_world::At(x, 0.0f, z), manager->GetPedRoot(), map.get(), nullptr,
                                       &manager->GetCounter(), 0, nullptr);
        if (!ped) return nullptr;
        pedObjects.push_back(std::make_unique<qvDynSimpleObject>());
        Link(pedObjects.back().get(), ped->GetLump());
        ped->GetDynamics()->OnObjectCreated(ped->GetLump());
        return ped;
    }
    // The same ped's body, answering to a recording figure instead of the ped (given back at tear-down).
    CPedDynamicsInstance* WithFigure(CPed* ped, RecordingFigure& figure) {
        figureHolders.push_back(ped);
        ped->GetDynamics()->SetPed(&figure);
        return ped->GetDynamics();
    }
    Body& NewBody(int group, void* owner = nullptr) {
        bodies.push_back(std::make_unique<Body>(group, owner));
        return *bodies.back();
    }
    // A car whose rig has a body on a vehicle lump; its body is the other side of the contacts.
    CVehicle* NewVehicle() {
        VehicleCreateInfo info;
        info.name = "car";
        vehicles.push_back(std::make_unique<CVehicle>(info));
        CVehicle* car = vehicles.back().get();
        carLumps.push_back(std::make_unique<QV::Lump>("car"));
        car->GetRig().SetUp(carLumps.back().get(), nullptr);
        carLumps.back()->ownerType = static_cast<std::uint32_t>(kLumpOwner_Vehicle);
        carLumps.back()->owner = car;
        return car;
    }
    static qvDynSimpleObject* BodyOf(CVehicle* car) { return car->GetRig().GetBody(); }
    // A report on the ped's body with one contact point, from another body or from the level (null).
    static qvDynCollisionReport Report(CPed* ped, float impulse, qvDynSimpleObject* other, const qvV3& normal = {0, 1, 0}) {
        static qvContactItem item{};
        item = qvContactItem{};
        item.lumpA = ped->GetLump();
        item.points = 1;
        item.pointsA[0] = {0.0f, 0.5f, 0.0f};
        qvDynCollisionReport report{};
        report.object = static_cast<qvDynSimpleObject*>(ped->GetLump()->physicsObject);
        report.otherObject = other;
        report.magnitude = impulse;
        report.vector = normal;
        report.shared = &item;
        return report;
    }
    static void SetNow(std::int32_t ms) { qv_Time_SetMechanicsMs(ms); }

    std::unique_ptr<QV::CLua> lua;
    std::unique_ptr<QV::CXMLScriptContext> context;
    std::unique_ptr<CGameParameters> parameters;
    std::vector<std::unique_ptr<Body>> bodies;
    std::vector<std::unique_ptr<CVehicle>> vehicles;
    std::vector<std::unique_ptr<QV::Lump>> carLumps;  // outlive their vehicles
    std::vector<CPed*> figureHolders;
    std::vector<std::unique_ptr<qvDynSimpleObject>> pedObjects;  // the peds' bodies, unlinked before the peds go
};

TEST_F(PedCollisions, TheBodyLendsItselfAsItsObjectsCollisionDelegateAndTakesItselfBack) {
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    auto* object = static_cast<qvDynSimpleObject*>(ped->GetLump()->physicsObject);
    EXPECT_EQ(object->extra, static_cast<qvIDynCollisionDelegate*>(ped->GetDynamics()));
    EXPECT_NE(object->ownership & kQvPhysBorrowedCollisionDelegate, 0u) << "the object never deletes it";
    ped->GetDynamics()->OnObjectReleased(ped->GetLump());
    EXPECT_EQ(object->extra, nullptr);
    EXPECT_EQ(object->ownership & kQvPhysBorrowedCollisionDelegate, 0u);
}

// A figure without a pedestrian of its own (a driver in its seat) that is not down keeps its body in the
// animation's hands through the step: nothing of the rag-doll's step (dynamic motion, rest freezing) reaches it.
TEST_F(PedCollisions, ASeatedFiguresBodyStaysAnimatedThroughTheStep) {
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    RecordingFigure figure;
    CPedDynamicsInstance* dynamics = WithFigure(ped, figure);
    qvPhysicsObject* body = ped->GetLump()->physicsObject;
    ASSERT_NE(body, nullptr);
    body->motionMode = kQvMotionAnimated;
    for (int i = 0; i < 45; ++i) dynamics->ProcessDynamics();
    EXPECT_EQ(body->motionMode, kQvMotionAnimated);
    EXPECT_FALSE(body->frozen) << "the rest detector is a rag-doll's";
}

// A ped's body in water borrows a splash from the pool through the water pass's call, and gives it back when
// the body goes back to its pool.
TEST_F(PedCollisions, ABodyInWaterBorrowsASplashAndGivesItBackWithTheBody) {
    QV::Lump root("track");
    WaterSplash_CreatePool(&root);
    CPed* ped = Create();
    ASSERT_NE(ped, nullptr);
    qvPhysicsObject* body = ped->GetLump()->physicsObject;
    ASSERT_NE(body, nullptr);
    // The pool's lending makes the instance the body's delegate (the fixture links the body itself).
    body->delegate = static_cast<qvIDynSimpleObjectDelegate*>(ped->GetDynamics());
    body->delegate->OnImpact(body, 0.0f, 0);
    EXPECT_EQ(WaterSplash_InUseCount(), 0) << "dry";
    body->inWater = 1;
    body->delegate->OnImpact(body, 0.6f, 0);
    EXPECT_EQ(WaterSplash_InUseCount(), 1);
    ped->GetDynamics()->OnObjectReleased(ped->GetLump());
    EXPECT_EQ(WaterSplash_InUseCount(), 0);
    WaterSplash_DestroyPool();
}

TEST_F(PedCollisions, AnImpulseAboveTheKillForceKillsSilentlyAndAddsToTheDamage) {
    CPed* ped = Create();
    Body& wall = NewBody(kLumpOwner_Accessory);
    SetNow(2000);
    ped->GetDynamics()->OnCollision(Report(ped, 60.0f, &wall.object));
    EXPECT_TRUE(ped->IsAliveState()) << "below the kill force";
    EXPECT_EQ(manager->GetCounter().Marked(), 0);

    // A ped knocked down by this very hit takes the impulse into its damage: (0.25 x 100 + 50) / 100.
    ped->SetLowLevelState(kPedLowLevelKnockedDown, 2000);
    ped->GetAppData()->SetDamage(0.25f);
    ped->GetDynamics()->OnCollision(Report(ped, 50.0f, &wall.object));
    EXPECT_FLOAT_EQ(ped->GetAppData()->targetDamage, 0.75f);
    EXPECT_EQ(ped->GetAppData()->appDataType, PedAppData::kTypeBleeding);

    ped->GetDynamics()->OnCollision(Report(ped, 150.0f, &wall.object));
    EXPECT_EQ(ped->GetLowLevelState(), kPedLowLevelDead);
    EXPECT_EQ(manager->GetCounter().Marked(), 1);
    auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(true));
    ASSERT_NE(record, nullptr) << "the hitter was registered";
    EXPECT_EQ(ImpactDetails_GetKind(record), kImpactKind_Object);
}

TEST_F(PedCollisions, OnlyTheFirstOfTwoPedsHitWithinHalfASecondReactsButBothBleed) {
    RecordingFigure first, second, third;
    CPedDynamicsInstance* a = WithFigure(Create(2.0f, 2.0f), first);
    CPed* pedB = Create(4.0f, 4.0f);
    CPedDynamicsInstance* b = WithFigure(pedB, second);
    CPed* pedC = Create(6.0f, 6.0f);
    CPedDynamicsInstance* c = WithFigure(pedC, third);
    CPed* pedA = figureHolders[0];
    SetNow(5000);
    a->OnCollision(Report(pedA, 50.0f, nullptr));
    SetNow(5400);
    b->OnCollision(Report(pedB, 50.0f, nullptr));
    EXPECT_EQ(first.Count("Splat"), 1);
    EXPECT_EQ(second.Count("Splat"), 0) << "400 ms after the first";
    EXPECT_EQ(b->GetLastSplatMs(), 5400) << "it still bleeds";
    SetNow(5501);
    c->OnCollision(Report(pedC, 50.0f, nullptr));
    EXPECT_EQ(third.Count("Splat"), 1) << "more than 500 ms after the first";
    // A touched body squishes instead.
    b->OnTouched(pedB->GetLump()->physicsObject);
    SetNow(6100);
    b->OnCollision(Report(pedB, 50.0f, nullptr));
    EXPECT_EQ(second.Count("Squish"), 1);
}

// A hard hit starts the first effect of the body's blood-impact tree at its lump, spraying along the
// contact object's velocity, and starts no second one while the first still plays.
TEST_F(PedCollisions, AHardHitStartsTheBloodImpactOnceAtATimeSprayingAlongTheBodysVelocity) {
    qv_test::PooledEffectsScene effects({"blood"});
    CPed* ped = Create();
    CPedDynamicsInstance* body = ped->GetDynamics();
    auto* tree = new QV::Lump("impact");
    auto* anchored = new QV::Lump("spray");
    tree->AppendChild(anchored);
    auto* effect = new QV::VFXInstance();
    ASSERT_TRUE(effect->SetEffect("effects.blood"));
    anchored->SetObject(effect);
    effect->Release();  // the lump holds it
    body->GetBloodEffectSet().AdoptImpactLump(tree);
    auto* object = static_cast<qvDynSimpleObject*>(ped->GetLump()->physicsObject);
    object->velocity = {1.0f, -2.0f, 3.0f};
    SetNow(5000);
    body->OnCollision(Report(ped, 30.0f, nullptr));
    EXPECT_EQ(body->GetImpactVfx(), 0u) << "below the splat force";
    body->OnCollision(Report(ped, 50.0f, nullptr));
    std::vector<std::int32_t> started = effects.Started();
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(effects.NameAt(started[0]), "effects.blood");
    EXPECT_EQ(effects.LumpAt(started[0])->parent, anchored) << "at the lump that carries it";
    EXPECT_EQ(body->GetImpactVfx(), effects.Pool().Handles().HandleOf(started[0]));
    EXPECT_FLOAT_EQ(effects.ChannelAt(started[0], "emit_direction"), 1.0f) << "the velocity's x";
    SetNow(6000);
    body->OnCollision(Report(ped, 50.0f, nullptr));
    EXPECT_EQ(effects.Started().size(), 1u) << "the first still plays";
    effects.server->GetManager().GetPools()->ReleaseInstance(effects.InstanceAt(started[0]));
    SetNow(7000);
    body->OnCollision(Report(ped, 50.0f, nullptr));
    started = effects.Started();
    ASSERT_EQ(started.size(), 1u) << "a new one once the first is over";
    EXPECT_EQ(body->GetImpactVfx(), effects.Pool().Handles().HandleOf(started[0]));
    body->GetBloodEffectSet().AdoptImpactLump(nullptr);  // before the effects go
}

TEST_F(PedCollisions, HalfTheSplatForceFromAnotherBodyReactsButNotFromTheLevel) {
    struct Case {
        const char* name;
        bool fromBody;
        float impulse;
        bool reacts;
    };
    const Case cases[] = {{"another body, 0.6 x", true, 24.0f, true},
                          {"the level, 0.6 x", false, 24.0f, false},
                          {"another body, 0.4 x", true, 16.0f, false},
                          {"the level, above it", false, 41.0f, true}};
    std::int32_t now = 10000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFigure figure;
        CPed* ped = Create();
        CPedDynamicsInstance* body = WithFigure(ped, figure);
        Body& other = NewBody(kLumpOwner_Accessory);
        now += 1000;
        SetNow(now);
        body->OnCollision(Report(ped, c.impulse, c.fromBody ? &other.object : nullptr));
        EXPECT_EQ(figure.Count("Splat"), c.reacts ? 1 : 0);
        EXPECT_EQ(figure.Count(c.fromBody ? "Accessory" : "Ground"), 1);
    }
}

TEST_F(PedCollisions, EvenAShortSplatTimeWaitsFortyMilliseconds) {
    ASSERT_EQ(type->GetDefinition()->SplatIntervalMs, 40);
    RecordingFigure figure;
    CPed* ped = Create();
    CPedDynamicsInstance* body = WithFigure(ped, figure);
    const std::int32_t hits[] = {3000, 3030, 3040, 3041};
    const std::int32_t splatAfter[] = {3000, 3000, 3000, 3041};
    for (int i = 0; i < 4; ++i) {
        SetNow(hits[i]);
        body->OnCollision(Report(ped, 50.0f, nullptr));
        EXPECT_EQ(body->GetLastSplatMs(), splatAfter[i]) << "hit at " << hits[i];
    }
    ASSERT_EQ(blood.splats.size(), 2u) << "a splat on the ground at each";
    EXPECT_EQ(blood.splats[0].ped, ped->GetLump());
    EXPECT_FLOAT_EQ(blood.splats[0].size, type->GetDefinition()->SplatSize);
    EXPECT_FLOAT_EQ(blood.splats[0].point.x, 5.0f) << "the contact in the world";
    EXPECT_FLOAT_EQ(blood.splats[0].point.y, 0.5f);
}

TEST_F(PedCollisions, ConditionsAndStatesDecideBeforeTheKill) {
    struct Case {
        const char* name;
        const char* condition;  // null: none
        bool pushed;
        bool settled;
        bool onLowerHalf;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"exploding", "EXPLODING", false, false, false, {"EnsureAttached", "Accessory", "BlowApart"}},
        {"settled death", nullptr, false, true, false, {}},
        {"pushed", nullptr, true, false, false, {"EnsureAttached"}},  // going rag-doll: nothing else
        {"plain", nullptr, false, false, false, {"EnsureAttached", "Accessory", "Kill"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingFigure figure;
        figure.pushed = c.pushed;
        figure.deathSettled = c.settled;
        CPed* ped = Create();
        CPedDynamicsInstance* body = WithFigure(ped, figure);
        Body& other = NewBody(kLumpOwner_Accessory);
        manager->RemoveAllConditions();
        if (c.condition) manager->AddConditionByName(c.condition);
        SetNow(20000);
        body->OnCollision(Report(ped, 150.0f, &other.object));
        std::vector<std::string> calls;
        for (const std::string& call : figure.calls)
            if (call != "Splat") calls.push_back(call);
        EXPECT_EQ(calls, c.calls);
    }
    manager->RemoveAllConditions();
}

TEST_F(PedCollisions, TheHighlightedPedSomeoneWentForIsBlownApart) {
    CVehicle* car = NewVehicle();
    for (const bool highlighted : {true, false}) {
        SCOPED_TRACE(highlighted ? "highlighted" : "not highlighted");
        RecordingFigure figure;
        CPed* ped = Create();
        CPedDynamicsInstance* body = WithFigure(ped, figure);
        SetNow(30000 + (highlighted ? 0 : 1000));
        ImpactDetails_Acquire(body->GetImpactSlot(), true);
        ImpactDetails_SetLastHitter(*body->GetImpactSlot(), car, 5000);
        manager->SetHighlightTarget(highlighted, ped->GetLump());
        Body& other = NewBody(kLumpOwner_Accessory);
        body->OnCollision(Report(ped, 150.0f, &other.object));
        EXPECT_EQ(figure.Count("BlowApart"), highlighted ? 1 : 0);
        EXPECT_EQ(figure.Count("Kill"), highlighted ? 0 : 1);
    }
    manager->SetHighlightTarget(false, nullptr);
}

TEST_F(PedCollisions, AFloatingPedHitByACarFliesUpAndIsNotKilled) {
    CPed* ped = Create();
    CVehicle* car = NewVehicle();
    manager->AddConditionByName("HELIUM");
    SetNow(30000);
    ped->GetDynamics()->OnCollision(Report(ped, 500.0f, BodyOf(car), {0.6f, 0.0f, 0.8f}));
    const qvV3 v = ped->GetLump()->physicsObject->velocity;
    EXPECT_FLOAT_EQ(v.x, 3.6f);
    EXPECT_FLOAT_EQ(v.y, 4.0f);
    EXPECT_FLOAT_EQ(v.z, 4.8f);
    EXPECT_TRUE(ped->IsAliveState());
    auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(true));
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->attackerVehicle, car) << "the car is the last hitter";
    manager->RemoveAllConditions();
}

// The car's hit is registered with the zone of the car that the mean contact point falls in. The report's
// points are about the ped body's origin: where the body's centre of mass lies changes nothing.
TEST_F(PedCollisions, ACarsHitIsPlacedByTheContactPointsWhateverTheBodysCentreOfMass) {
    CVehicle* car = NewVehicle();
    BodyOf(car)->collisionBox = {{-1.0f, -1.0f, -2.0f}, {1.0f, 1.0f, 2.0f}};
    struct Case {
        const char* name;
        qvV3 centreOfMass;
        qvV3 point;
    };
    const Case cases[] = {
        {"centre of mass at the origin", {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}},
        {"centre of mass far forward", {0.0f, 0.0f, 3.0f}, {0.0f, 0.5f, 0.0f}},
        {"the contact at the car's front", {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.9f}},
    };
    std::uint32_t motions[3] = {};
    SetNow(50000);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(cases[i].name);
        CPed* ped = Create();
        CPedDynamicsInstance* body = ped->GetDynamics();
        ped->GetLump()->physicsObject->centreOfMass = cases[i].centreOfMass;
        ImpactDetails_Acquire(body->GetImpactSlot(), true);
        qvDynCollisionReport report = Report(ped, 10.0f, BodyOf(car));
        const_cast<qvContactItem*>(static_cast<const qvContactItem*>(report.shared))->pointsA[0] = cases[i].point;
        body->OnCollision(report);
        auto* record = static_cast<CImpactDetails*>(body->GetImpactDetails(false));
        ASSERT_NE(record, nullptr);
        ASSERT_EQ(record->attackerVehicle, car);
        motions[i] = record->attackerMotion;
    }
    EXPECT_EQ(motions[1], motions[0]) << "the centre of mass moves no contact point";
    EXPECT_NE(motions[2], motions[0]) << "the contact point decides the car's zone";
}

TEST_F(PedCollisions, TheWakeQuestionPushesForASlowCarAndBlowsApartWithoutRoomForPieces) {
    CVehicle* car = NewVehicle();
    qvDynSimpleObject* carBody = BodyOf(car);
    ASSERT_NE(carBody, nullptr);
    type->GetDefinition()->Modes.Modes[kPedStateGetUp];
    struct Case {
        const char* name;
        float mph;
        int brainState;
        int answer;
        bool pushed;
        int finalState;
    };
    const Case cases[] = {{"10 mph", 10.0f, kPedStateWalk, CPedDynamicsInstance::kWakeHandled, true, kPedLowLevelNormal},
                          {"getting up", 10.0f, kPedStateGetUp, CPedDynamicsInstance::kWakeLeave, false, kPedLowLevelDead},
                          {"30 mph", 30.0f, kPedStateWalk, CPedDynamicsInstance::kWakeLeave, false, kPedLowLevelDead}};
    std::int32_t now = 40000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPed* ped = Create();
        ped->GetBrain()->SetState(c.brainState);
        ASSERT_EQ(ped->GetBrain()->GetState(), c.brainState);
        carBody->velocity = {c.mph * 0.44704f, 0.0f, 0.0f};
        SetNow(now += 1000);
        qvPhysicsObject* body = ped->GetLump()->physicsObject;
        body->motionMode = kQvMotionAnimated;
        EXPECT_EQ(ped->GetDynamics()->OnContactMode(body, carBody), c.answer);
        EXPECT_EQ(ped->IsBeingPushed(), c.pushed);
        if (c.pushed) {
            EXPECT_EQ(body->motionMode, kQvMotionDynamic) << "the push hands the body to the physics";
        }
        EXPECT_EQ(ped->GetLowLevelState(), c.finalState) << "no ped-pieces pool here: no rag-doll";
        auto* record = static_cast<CImpactDetails*>(ped->GetDynamics()->GetImpactDetails(true));
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->attackerVehicle, car);
    }
    // A ped already pushed lets the engine wake its body.
    CPed* pushed = Create();
    pushed->SetPushed(true);
    EXPECT_EQ(pushed->GetDynamics()->OnContactMode(pushed->GetLump()->physicsObject, carBody),
              CPedDynamicsInstance::kWakeLetWake);
}

TEST_F(PedCollisions, AHitReportOnTheBodyBlowsItUpAndOnAPieceKills) {
    RecordingFigure figure;
    CPed* ped = Create();
    CPedDynamicsInstance* body = WithFigure(ped, figure);
    Body& striker = NewBody(kLumpOwner_Accessory);
    striker.object.worldMatrix = ped_world::At(5.0f, 0.0f, 5.0f);  // at the body: the normal falls back to x
    body->OnStepContact(ped->GetLump()->physicsObject, &striker.object, 0);
    EXPECT_EQ(figure.calls, (std::vector<std::string>{"Die"}));
    auto* record = static_cast<CImpactDetails*>(body->GetImpactDetails(true));
    ASSERT_NE(record, nullptr) << "the striker was registered";
    EXPECT_EQ(ImpactDetails_GetKind(record), kImpactKind_Object);
    Body& piece = NewBody(CPedBodyForm::kLimbGroup);
    body->OnStepContact(&piece.object, nullptr, 0);
    EXPECT_EQ(figure.calls, (std::vector<std::string>{"Die", "Kill"}));
}

// A vehicle's player that writes down what the peds its vehicle strikes tell it.
class RecordingKiller : public IVehicleOwner, public IPedKiller {
public:
    int GetPlayerKind() const override { return kVehiclePlayer_LocalHuman; }
    int GetSlotIndex() const override { return 0; }
    IVehicleDriver* GetDriver() const override { return nullptr; }
    void OnPedestrianKilled(CPed&, bool) override {}
    void CheckCrushClamp() override { ++clamps; }
    void CheckPiledriver(CPed&) override {}
    void SetPedHitFlag(std::uint32_t bloodColour) override { flags.push_back(bloodColour); }
    int clamps = 0;
    std::vector<std::uint32_t> flags;
};

// A car that strikes a ped just after another car did has crushed it between them: its player hears of the
// crush clamp. The same car again, or a car after the clamp's gap, crushes nothing.
TEST_F(PedCollisions, ASecondCarStrikingAPedWithinTheGapCrushClampsIt) {
    parameters->Bonus_PedCrushClampGap = 1.0f;
    CPed* ped = Create();
    CVehicle* first = NewVehicle();
    CVehicle* second = NewVehicle();
    RecordingKiller firstPlayer;
    RecordingKiller secondPlayer;
    first->SetOwner(&firstPlayer);
    second->SetOwner(&secondPlayer);
    struct Step {
        const char* what;
        std::int32_t at;
        CVehicle* car;
        int firstClamps;
        int secondClamps;
    };
    const Step steps[] = {
        {"the first car strikes", 70000, first, 0, 0},
        {"the second car strikes half a second later", 70500, second, 0, 1},
        {"the second car again", 70600, second, 0, 1},
        {"the first car two seconds on", 72600, first, 0, 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        SetNow(step.at);
        ped->GetDynamics()->OnCollision(Report(ped, 10.0f, BodyOf(step.car)));
        EXPECT_EQ(firstPlayer.clamps, step.firstClamps);
        EXPECT_EQ(secondPlayer.clamps, step.secondClamps);
    }
    EXPECT_TRUE(firstPlayer.flags.empty() && secondPlayer.flags.empty()) << "collisions raise no ped-hit flag";
    first->SetOwner(nullptr);
    second->SetOwner(nullptr);
}

// A hit report on the body from the race's first player's car raises that player's ped-hit flag with the
// colour of the ped's blood; another car's report, one from a loose part of the first player's car, a report
// on a piece, or no first player raise nothing.
TEST_F(PedCollisions, AHitReportFromTheFirstPlayersCarRaisesItsPedHitFlagWithTheBloodColour) {
    core_test::CurrentRaceDouble race(7, false);
    type->GetDefinition()->BloodIndex = 2;
    struct Case {
        const char* what;
        bool strikerIsFirst;
        bool firstPlayer;  // the race has a first player with a car
        bool onPiece;
        bool byPart;       // the striker is a part of the car, not the car's own body
        std::size_t flags;
    };
    const Case cases[] = {
        {"the first player's car", true, true, false, false, 1},
        {"another car", false, true, false, false, 0},
        {"no first player", true, false, false, false, 0},
        {"the first player's car strikes a piece", true, true, true, false, 0},
        {"a part of the first player's car", true, true, false, true, 0},
    };
    std::int32_t now = 80000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingFigure figure;  // the body's death is the figure's
        CPed* ped = Create();
        CPedDynamicsInstance* body = WithFigure(ped, figure);
        CVehicle* striker = NewVehicle();
        CVehicle* other = NewVehicle();
        RecordingKiller player;
        striker->SetOwner(&player);
        race.firstPlayerVehicle = c.firstPlayer ? (c.strikerIsFirst ? striker : other) : nullptr;
        SetNow(now += 1000);
        Body& piece = NewBody(CPedBodyForm::kLimbGroup);
        Body& part = NewBody(kLumpOwner_Vehicle, striker);
        body->OnStepContact(c.onPiece ? &piece.object : ped->GetLump()->physicsObject,
                            c.byPart ? &part.object : BodyOf(striker), 0);
        ASSERT_EQ(player.flags.size(), c.flags);
        if (c.flags) {
            EXPECT_EQ(player.flags[0], 0xFF800002u) << "blood index 2's colour";
        }
        striker->SetOwner(nullptr);
    }
    race.firstPlayerVehicle = nullptr;
}

TEST_F(PedCollisions, ADeadBodyTouchedTwiceLaysOnePool) {
    RecordingFigure figure;
    CPed* ped = Create();
    CPedDynamicsInstance* body = WithFigure(ped, figure);
    qvPhysicsObject* object = ped->GetLump()->physicsObject;
    body->OnFrozen(object);
    EXPECT_TRUE(body->IsTouched());
    EXPECT_EQ(ped->GetLump()->flags & CPedDynamicsInstance::kPoolLaidFlag, 0u) << "a living body lays none";
    figure.alive = false;
    body->OnFrozen(object);
    EXPECT_NE(ped->GetLump()->flags & CPedDynamicsInstance::kPoolLaidFlag, 0u);
    const qvV3 at{5.0f, 0.0f, 5.0f};
    EXPECT_EQ(body->StartBloodPool(&at), static_cast<int>(ped->GetLump()->flags)) << "laid once";
    ASSERT_EQ(blood.pools.size(), 1u);
    EXPECT_FLOAT_EQ(blood.pools[0].size, 3.0f);
    EXPECT_FLOAT_EQ(blood.pools[0].point.z, 5.0f);
}

TEST_F(PedCollisions, AHitAndATimedRateBleedTheBodyAndTheFirstBloodMarksItBleeding) {
    CPedTypeDefinition& d = *type->GetDefinition();
    d.BloodLoss.WhenHit = 0.2f;
    d.BloodLoss.TotalBlood = 0.4f;
    CPed* ped = Create();
    CPedDynamicsInstance* body = ped->GetDynamics();
    EXPECT_FALSE(body->AccumulateBloodLoss(1.0f, 2.0f)) << "no rate, nothing lost";
    ped->Thud(nullptr);
    EXPECT_FLOAT_EQ(body->GetBloodLost(), 0.2f) << "one hit's worth";
    EXPECT_EQ(ped->GetAppData()->appDataType, PedAppData::kTypeBleeding);
    ped->Thud(nullptr);
    EXPECT_FLOAT_EQ(body->GetBloodLost(), 0.2f) << "a ped already down is not hit again";
    EXPECT_FALSE(ped->HasLostMostBlood()) << "half of it";
    body->ScaleBloodLoss(50.0f, false);
    EXPECT_FLOAT_EQ(body->GetBloodLoss(), 0.1f) << "half the when-hit rate";
    body->ScaleBloodLoss(200.0f, true);
    EXPECT_FLOAT_EQ(body->GetBloodLoss(), 0.2f) << "twice the current one";
    EXPECT_TRUE(body->AccumulateBloodLoss(0.25f, 2.0f)) << "the timed loss starts";
    EXPECT_FLOAT_EQ(body->GetBloodLost(), 0.3f);
    EXPECT_TRUE(ped->HasLostMostBlood()) << "75 %";
}
TEST_F(PedCollisions, ABloodBombMadeByNameBurstsOnceOnTheLevelAndNeverOnACar) {
    qvIDynCollisionDelegate* bomb = nullptr;
    ASSERT_TRUE(qvClassFactory::Create("BloodBomb1", nullptr, bomb)) << "registered by the ped manager";
    ASSERT_EQ(dynamic_cast<CBloodBombBase*>(bomb)->GetBloodIndex(), 1);
    QV::Lump lump("bomb");
    lump.SetPosition({3.0f, 0.0f, 4.0f});
    qvDynSimpleObject object;
    Link(&object, &lump);
    object.extra = bomb;
    Body& car = NewBody(kLumpOwner_Vehicle);
    qvDynCollisionReport report{};
    report.object = &object;
    report.otherObject = &car.object;
    report.magnitude = 10.0f;
    bomb->OnCollision(report);
    EXPECT_TRUE(blood.splatters.empty()) << "a car gets no blood";
    EXPECT_EQ(object.extra, bomb) << "and the bomb stays";
    report.otherObject = nullptr;
    bomb->OnCollision(report);  // the bomb is gone after this
    EXPECT_EQ(object.extra, nullptr);
    ASSERT_EQ(blood.splatters.size(), 2u);
    EXPECT_FALSE(blood.splatters[0].animated);
    EXPECT_TRUE(blood.splatters[1].animated);
    for (const RecordingBlood::Splatter& s : blood.splatters) {
        EXPECT_FLOAT_EQ(s.at.size, 6.0f);
        EXPECT_EQ(s.at.bloodIndex, 1);
        EXPECT_FLOAT_EQ(s.at.point.x, 3.0f);
        EXPECT_FLOAT_EQ(s.at.point.z, 4.0f);
    }
    EXPECT_NE(lump.flags & CBloodBombBase::kSpentFlag, 0u);
    Unlink(&object);

    // A body lent by a pool borrows its kind's bomb: the burst lets go of it and leaves it to the template,
    // whose next lent body bursts too.
    qvIDynCollisionDelegate* shared = nullptr;
    ASSERT_TRUE(qvClassFactory::Create("BloodBomb", nullptr, shared));
    std::unique_ptr<qvIDynCollisionDelegate> kept(shared);
    for (int lent = 0; lent < 2; ++lent) {
        QV::Lump piece("gib");
        qvDynSimpleObject body;
        Link(&body, &piece);
        body.extra = shared;
        body.ownership |= kQvPhysBorrowedCollisionDelegate;
        report.object = &body;
        shared->OnCollision(report);
        EXPECT_EQ(body.extra, nullptr) << lent;
        EXPECT_NE(piece.flags & CBloodBombBase::kSpentFlag, 0u) << lent;
        Unlink(&body);
    }
    EXPECT_EQ(blood.splatters.size(), 6u);
}
// A car part's pedestrian weapons, set up from its weapon lists, decide a hit on a ped themselves: the
// part nearest the contact, when armed, calls its weapon with the ped, its factor and the contact, and the ped is
// not killed by the impulse. A part whose weapon is unknown is not armed, so the impulse kills. A limb
// still hanging from the body gives the armed part the same say (a limb's hit never kills by itself).
TEST_F(PedCollisions, AnArmedCarPartsWeaponTakesTheHitInsteadOfTheKill) {
    CWeaponManager weapons;
    CWeaponManager::SetCurrent(&weapons);
    qv_test::TempFolder files("qv_ped_part_weapons");
    for (const char* name : {"NEAR", "FAR"}) {
        std::filesystem::create_directories(files.path / name);
        std::ofstream(files.path / name / (std::string(name) + ".xml"))
            << "<WEAPON version='1'><EFFECT>hits = (hits or '') .. '" << name
            << "' .. string.format(' %s %.2f %.1f %.1f;', type(pTarget), pFactor, pImpact_location.x, "
               "pImpact_location.z)</EFFECT></WEAPON>";
        ASSERT_NE(weapons.LoadWeapon(name, (files.path / name).string()), nullptr);
    }
    Weapons_InstallPartSetUpHook();
    const qv_test::LogCapture capture;  // the unknown weapon's complaint
    const CPowerupManager powerups(nullptr);  // the script classes of the weapons' arguments
    const auto global = [this](const char* name) {
        QV::CStack stack(*context->GetLua());
        lua_State* L = stack.getState();
        lua_getglobal(L, name);
        const std::string text = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return text;
    };
    struct Case {
        const char* label;
        const char* nearWeapon;  // the weapon of the part at the contact
        bool onLimb;             // the car struck a limb still hanging from the body, not the body
        bool killed;
        const char* hits;
    };
    const Case cases[] = {
        {"armed near the contact", "NEAR", false, false, "NEAR table 0.25 5.0 5.0;"},
        {"near part's weapon unknown", "MISSING", false, true, ""},
        {"a limb struck, armed near the contact", "NEAR", true, false, "NEAR table 0.25 5.0 5.0;"},
        {"a limb struck, near part's weapon unknown", "MISSING", true, false, ""},
    };
    int unknownWeapons = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        {
            QV::CStack stack(*context->GetLua());
            lua_pushnil(stack.getState());
            lua_setglobal(stack.getState(), "hits");
        }
        CVehicle* car = NewVehicle();
        auto armed = [&car, this](const char* name, const char* weapon, float x) {
            auto part = std::make_unique<CVehiclePart>(name, nullptr, &car->structure);
            carLumps.push_back(std::make_unique<QV::Lump>(name));
            part->lump = carLumps.back().get();
            part->lump->localMatrix.m[3][0] = x;
            part->lump->localMatrix.m[3][2] = x;
            part->parameters.PedWeapon.push_back(WeaponEntry{weapon, "NONE", {1.0f, 0.25f, 2.0f}});
            PartWeapons_SetUp(part.get());
            return part;
        };
        std::unique_ptr<CVehiclePart> root = armed("body", "FAR", 0.0f);
        CVehiclePart* rootPart = root.get();
        root->children.push_back(armed("blade", c.nearWeapon, 5.0f));
        car->structure.SetRootPart(car, std::move(root));
        // Each part's box about its place in the car, which a contact is measured against.
        for (CVehiclePart* part : {rootPart, rootPart->GetChild(0)}) {
            part->carMatrix = part->lump->localMatrix;  // the fixture's parts stand where their lumps do
            part->freeMatrix = part->lump->localMatrix;
            part->carMatrixDirty = 0;
            VehiclePart_SetBounds(part, {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
        }
        EXPECT_NE(rootPart->GetChild(0)->pedWeapons, nullptr) << "a part with weapon lists carries a set";

        CPed* ped = Create();
        SetNow(30000);
        qvDynCollisionReport report = Report(ped, 500.0f, BodyOf(car));
        // The contact at the blade, (5, 0, 5) in the world (the points are in the struck body's frame,
        // about its origin).
        auto* item = static_cast<qvContactItem*>(const_cast<void*>(report.shared));
        const auto atTheBlade = [item](const qvPhysicsObject& struck) {
            item->pointsA[0] = {5.0f - struck.worldMatrix.m[3][0], -struck.worldMatrix.m[3][1], 5.0f - struck.worldMatrix.m[3][2]};
        };
        atTheBlade(*report.object);
        if (c.onLimb) {
            Body& limb = NewBody(CPedBodyForm::kLimbGroup);
            limb.object.parentLump = ped->GetLump();  // jointed to the body
            item->lumpA = &limb.lump;
            report.object = &limb.object;
            atTheBlade(limb.object);
            ped->GetDynamics()->GetLimbDelegate().OnCollision(report);
            EXPECT_EQ(ped->GetDynamics()->GetCollidingLimb(), nullptr) << "only while the weapons run";
            limb.object.parentLump = nullptr;
        } else {
            ped->GetDynamics()->OnCollision(report);
        }
        EXPECT_EQ(global("hits"), c.hits);
        EXPECT_EQ(ped->GetLowLevelState() == kPedLowLevelDead, c.killed);
        // Each unknown weapon is complained of once, at its part's set-up.
        if (std::string(c.nearWeapon) == "MISSING") ++unknownWeapons;
        EXPECT_EQ(qv_test::LogCapture::Count("Unable to find weapon called MISSING"), unknownWeapons);
    }
    PartWeapons_SetSetUpHook(nullptr);
    vehicles.clear();
    CWeaponManager::SetCurrent(nullptr);
}

// A ped thrown into a box: the box blames whoever last hit the ped; a ped nobody hit blames no one.
TEST_F(PedCollisions, ABoxStruckByAThrownPedBlamesThePedsLastHitter) {
    CVehicle* car = NewVehicle();
    SetNow(30000);
    for (const bool hit : {true, false}) {
        SCOPED_TRACE(hit ? "the ped was hit" : "nobody hit the ped");
        CPed* ped = Create();
        if (hit) {
            ImpactDetails_Acquire(ped->GetDynamics()->GetImpactSlot(), true);
            ImpactDetails_SetLastHitter(*ped->GetDynamics()->GetImpactSlot(), car, 5000);
        }
        Body& box = NewBody(kLumpOwner_Accessory);
        CStandardAccessory accessory;
        qvDynCollisionReport report{};
        report.object = &box.object;
        report.otherObject = static_cast<qvDynSimpleObject*>(ped->GetLump()->physicsObject);
        accessory.OnCollision(report);
        const CImpactDetails* record = Accessory_GetImpactDetails(&box.lump);
        EXPECT_EQ(record ? ImpactDetails_GetRecentAttacker(record, nullptr) : nullptr, hit ? car : nullptr);
        // The box then strikes another: it passes the blame on, and a box nobody hit passes none (its
        // missing record is no crash).
        Body& next = NewBody(kLumpOwner_Accessory);
        report.object = &next.object;
        report.otherObject = &box.object;
        accessory.OnCollision(report);
        const CImpactDetails* passed = Accessory_GetImpactDetails(&next.lump);
        EXPECT_EQ(passed ? ImpactDetails_GetRecentAttacker(passed, nullptr) : nullptr, hit ? car : nullptr);
    }
}

}  // namespace ped_collision_test
