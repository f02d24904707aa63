// The standard accessory: the keys of its description, the preparation of its type's template (groups,
// body flags, delegates, the rotator of simple rotation), the binding of instances and the collision audio
// and substance effects it runs for contacts with static geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/step/qv_StageHandlers.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CStandardAccessory.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "levels_TestSupport.h"
#include "support/system/log_capture.h"
#include "tests/game/pooled_effects_scene.h"

namespace {

using levels_test::FrameClock;
using levels_test::RecordingAudio;

// A body on the lump as a pooled template body has it (the pool entry number made up: no pool is asked).
qvDynSimpleObject* GiveBody(QV::Lump* lump, std::uint16_t entry) {
    // The link runs both ways, lump to body and body to lump, and both ends are set by hand. The
    // body is a plain heap object, so a test that calls this has to hand the tree to TakeBodies or
    // delete the body itself before the lump goes.
    auto* body = new qvDynSimpleObject();
    body->lump = lump;
    lump->physicsObject = body;
    lump->poolIndex = entry;
    return body;
}

// Deletes the bodies found on the subtree and leaves the lumps standing. Clearing the pointer
// after the delete makes a second call on the same tree harmless, which the switched-off rotation
// test relies on: it calls this in its body and TearDown calls it again. Lumps without a body pass
// through, since deleting null does nothing, and a null root ends the loop at once.
void TakeBodies(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        delete at->physicsObject;
        at->physicsObject = nullptr;
        at->poolIndex = 0;
    }
}

// A type over a template made here: "crate" with a child "lid"; bodies where asked.
class StandardAccessoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The audio's entries are kept outside the accessory, so they are cleared on both sides of
        // a test. Otherwise a scrape or an entry left by one test would change what the next one
        // counts.
        AccessoryAudio_Reset();
        type.templateLump = new QV::Lump("crate");
        type.typeName = "[ACCESSORIES]\\crate";
        lid = new QV::Lump("lid");
        type.templateLump->AppendChild(lid);
    }
    void TearDown() override {
        // The accessory goes before the bodies that hold it as their collision delegate. This
        // order works because preparation marks the delegate as borrowed, so deleting a body
        // afterwards does not delete the accessory a second time.
        accessory.reset();
        TakeBodies(type.templateLump);
        AccessoryAudio_Reset();
    }
    // Builds the accessory in two steps from the same text: first from the creation parameters,
    // then against the type, where the template is prepared. The fixture owns the result, so a
    // reference from an earlier call dangles once this runs again. The template is not rebuilt
    // between calls and carries over whatever the previous accessory did to it.
    CStandardAccessory& Make(const std::string& text) {
        accessory = std::make_unique<CStandardAccessory>();
        // The parameters borrow the characters of text, which for a literal argument live only
        // until the end of the caller's statement.
        qvDynCreationParameters parameters{text.c_str(), nullptr};
        EXPECT_EQ(accessory->Initialise(&parameters), 0);
        EXPECT_EQ(accessory->Initialise(&type, text.c_str()), 0);
        return *accessory;
    }

    qvDynAccessoryType type;
    // Borrowed from the template's tree. It starts as the template's direct child, and simple
    // rotation moves it under the rotator.
    QV::Lump* lid = nullptr;
    std::unique_ptr<CStandardAccessory> accessory;
};

TEST_F(StandardAccessoryTest, TheKeysSetTheTuningAndTheWeaponGroup) {
    struct Case {
        const char* text;
        qvV3 directional;
        float magnifier, speedMagnifier;
        bool weapon, dontTarget, forceTarget, vfx;
        std::uint32_t special;
    };
    // The first row gives the defaults: no directional magnifier, both scalar magnifiers at 1 and
    // the flags off. The later rows therefore show what their keys change and that the other
    // settings stay put. The flag keys work by their presence and take no value.
    const Case cases[] = {
        {"", {0, 0, 0}, 1.0f, 1.0f, false, false, false, false, 0},
        {"damage_magnifier_X 2\ndamage_magnifier_Z 3", {0, 0, 3}, 1.0f, 1.0f, false, false, false, false, 0},
        {"damage_magnifier_Y 4", {0, 4, 0}, 1.0f, 1.0f, false, false, false, false, 0},
        {"weapon\ndamage_magnifier 2.5\nspeed_sensitive_damage_magnifier 0.5", {0, 0, 0}, 2.5f, 0.5f, true, false, false, false, 0},
        {"dont_target\nforce_target\nvehicle_vfx\nspecial_flags 12", {0, 0, 0}, 1.0f, 1.0f, false, true, true, true, 12},
    };
    // The same template goes through all the rows, so the order matters: the row after "weapon"
    // also shows that preparing again takes the lumps back from the weapon group to the plain one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CStandardAccessory& a = Make(c.text);
        EXPECT_EQ(a.GetDirectionalDamageMagnifier().x, c.directional.x);
        EXPECT_EQ(a.GetDirectionalDamageMagnifier().y, c.directional.y);
        EXPECT_EQ(a.GetDirectionalDamageMagnifier().z, c.directional.z);
        EXPECT_EQ(a.GetDamageMagnifier(), c.magnifier);
        EXPECT_EQ(a.GetSpeedSensitiveDamageMagnifier(), c.speedMagnifier);
        EXPECT_EQ(a.GetDontTarget(), c.dontTarget);
        EXPECT_EQ(a.GetForceTarget(), c.forceTarget);
        EXPECT_EQ(a.GetVehicleVfx(), c.vfx);
        EXPECT_EQ(a.GetSpecialFlags(), c.special);
        // No row names these two settings, so they must stay at their defaults: a radius of 0 and
        // no audio settings block at all.
        EXPECT_EQ(a.GetRecoveryExclusionRadius(), 0.0f);
        EXPECT_EQ(a.GetAudioSettings(), nullptr);
        // The group has to reach the child as well as the root. A weapon accessory still answers
        // yes to Lump_IsAccessory; what sets it apart is Lump_IsWeaponAccessory.
        for (const QV::Lump* at : {type.templateLump, lid}) {
            EXPECT_EQ(Lump_GetGroup(at), c.weapon ? kQvGroupWeaponAccessory : kQvGroupAccessory);
            EXPECT_TRUE(Lump_IsAccessory(at));
            EXPECT_EQ(Lump_IsWeaponAccessory(at), c.weapon);
        }
    }
}

TEST_F(StandardAccessoryTest, TheTemplatesBodiesArePreparedForTheType) {
    qvDynSimpleObject* root = GiveBody(type.templateLump, 4);
    qvDynSimpleObject* lidBody = GiveBody(lid, 5);
    // The flag has to be on the body before Make, because preparation reads it to decide which
    // lumps get the prepared-body mark. The lid is left without that mark but still receives the
    // rest-count flag and the delegate, as the loop below checks.
    lidBody->stateFlags2 |= kQvState2PartOfWorld;
    CStandardAccessory& a = Make("disable_pinball\nCollisionAudioEvent hit");
    // Naming a collision event is enough to create the settings block, which is null for a
    // description without audio keys.
    EXPECT_NE(a.GetAudioSettings(), nullptr);
    EXPECT_TRUE(type.templateLump->ownerType & kQvGroupPreparedBody);
    EXPECT_FALSE(lid->ownerType & kQvGroupPreparedBody) << "a body that stays with its template";
    for (qvDynSimpleObject* body : {root, lidBody}) {
        EXPECT_TRUE(body->stateFlags2 & kQvState2RestCountWithoutLevel);
        EXPECT_EQ(body->extra, &a) << "the type's object is its collision delegate";
        EXPECT_TRUE(body->ownership & kQvPhysBorrowedCollisionDelegate) << "and the body does not delete it";
    }
    EXPECT_TRUE(type.templateLump->poolFlags & 0x20) << "an unjointed body is a free body";
    EXPECT_TRUE(type.templateLump->poolFlags & 0x2000) << "pinball disabled";
}

TEST_F(StandardAccessoryTest, SimpleRotationTurnsARotatorOncePerPeriod) {
    GiveBody(type.templateLump, 4);
    // A template with its own object and body and no body below it gets a rotator holding the object.
    QV::Lump* holder = QV::Lump::CreateBox("shape", {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr);
    QV::LumpObject* shape = holder->GetObject();
    // The object is reference counted. This extra reference keeps it alive while the box lump that
    // made it is deleted; SetObject then takes the template's own reference, and the Release that
    // follows gives back the one taken here.
    shape->AddRef();
    delete holder;
    type.templateLump->SetObject(shape);
    shape->Release();
    CStandardAccessory& a = Make("simple_rotate 4");
    ASSERT_EQ(a.GetSimpleRotatePeriod(), 4.0f);
    QV::Lump* rotator = type.templateLump->firstChild;
    ASSERT_NE(rotator, nullptr);
    EXPECT_STREQ(rotator->GetName(), CStandardAccessory::kRotatorName);
    EXPECT_EQ(rotator->GetObject(), shape) << "the rotator shows the template's object";
    EXPECT_EQ(type.templateLump->GetObject(), nullptr);
    // The lid must move along with the object, or it would stand still while the template's shape
    // turns around it.
    EXPECT_EQ(lid->parent, rotator) << "the template's children hang under the rotator";

    // An instance (a copy of the template) binds its rotator; at 1000 ms a quarter turn about Y.
    QV::Lump* instance = QV::Lump::CloneConstruct(*type.templateLump);
    a.OnInstanceCreated(instance, &type, nullptr);
    EXPECT_TRUE(a.HasStepCallback());
    ASSERT_EQ(a.GetRotators().size(), 1u);
    // The period is in seconds and the clock in milliseconds: 1000 of 4000 ms is a quarter, an
    // angle of 90 degrees with cosine 0 and sine 1. The first row of the matrix becomes (0, 0, -1)
    // and the third (1, 0, 0), while the translation row stays 0. The comparison allows 1e-5
    // because the cosine of a rounded right angle is not exactly 0.
    a.TurnRotators(1000);
    const qvM34& m = a.GetRotators()[0]->localMatrix;
    const float expected[4][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
    }
    // The argument is a point in time and not a step to add. 5000 ms is one full period plus 1000
    // ms, so the quarter turn comes back; added to the earlier 1000 ms it would make 6000 ms, a
    // half turn, with 0 in this element.
    a.TurnRotators(5000);
    EXPECT_NEAR(a.GetRotators()[0]->localMatrix.m[0][2], -1.0f, 1e-5f) << "one turn per period";
    // The accessory keeps pointers to rotators inside the instance, so it has to drop them before
    // the instance is deleted below.
    a.Reset();
    EXPECT_FALSE(a.HasStepCallback());
    EXPECT_TRUE(a.GetRotators().empty());
    TakeBodies(instance);
    delete instance;
}

TEST_F(StandardAccessoryTest, SimpleRotationThatCannotWorkIsSwitchedOff) {
    struct Case {
        const char* text;
        bool lidBody;
        const char* message;
    };
    // The first row has a good period but a body below the template's own, which rules a rotator
    // out. The other two have a fitting template but a period that is negative or too close to
    // zero to divide by sensibly. In all three the period ends up as 0, which means no rotation.
    const Case cases[] = {
        {"simple_rotate 4", true, "Accessory [ACCESSORIES]\\crate is to complicatd for simple rotate"},
        {"simple_rotate 0.0004", false, "simple rotate period"},
        {"simple_rotate -2", false, "simple rotate period"},
    };
    QV::Lump* holder = QV::Lump::CreateBox("shape", {{-1, -1, -1}, {1, 1, 1}}, 0, nullptr);
    type.templateLump->SetObject(holder->GetObject());
    delete holder;
    GiveBody(type.templateLump, 4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.lidBody) GiveBody(lid, 5);
        // A new capture for each row, since two rows log the same message and each must count
        // exactly one.
        qv_test::LogCapture log;
        CStandardAccessory& a = Make(c.text);
        EXPECT_EQ(a.GetSimpleRotatePeriod(), 0.0f);
        EXPECT_EQ(qv_test::LogCapture::Count(c.message), 1);
        EXPECT_EQ(type.templateLump->firstChild, lid) << "no rotator";
        // Takes the first row's lid body away again; if it stayed, the later rows would fail for
        // the body and not for their period. For rows that gave the lid no body this deletes null.
        delete lid->physicsObject;
        lid->physicsObject = nullptr;
        lid->poolIndex = 0;
    }
    // With neither object nor body left, the template is no longer a dynamic accessory, and a
    // period that was fine above is turned down with a message of its own.
    type.templateLump->SetObject(nullptr);
    TakeBodies(type.templateLump);
    qv_test::LogCapture log;
    Make("simple_rotate 4");
    EXPECT_EQ(qv_test::LogCapture::Count("simple rotate for non dyanamic accessories isn't implemented"), 1);
}

TEST_F(StandardAccessoryTest, BindingGivesTheDynamicsInstanceTheAudioEntryAndTheRecoveryExclusion) {
    RecordingAudio audio;
    CGameTrack track;
    // Binding is given no track, so the recovery exclusion is filed with the current one. Without
    // this line there would be no track to look in.
    CGameTrack::SetCurrent(&track);
    CStandardAccessory& a = Make("recovery_exclusion_radius 3\nCollisionAudioEvent hit");
    QV::Lump instance("crate");
    a.OnInstanceCreated(&instance, &type, nullptr);
    EXPECT_NE(instance.dynamicsInstance, nullptr);
    EXPECT_EQ(AccessoryAudio_GetEntryCount(), 1);
    ASSERT_EQ(track.GetRecoveryExclusions().size(), 1u);
    EXPECT_EQ(track.GetRecoveryExclusions()[0].lump, &instance);
    EXPECT_EQ(track.GetRecoveryExclusions()[0].radius, 3.0f);
    EXPECT_EQ(a.GetLastInstance(), &instance);
    // The track and the instance are locals and die before TearDown runs, so the current track and
    // the audio entry that refer to them are cleared here while both still stand.
    CGameTrack::SetCurrent(nullptr);
    AccessoryAudio_Reset();
}

// A contact with static geometry: the accessory's body took the impulse `magnitude` along the world's up
// axis, and the step changed its velocity by 2 along it (from falling at 1.5 to rising at 0.5). The body's
// fields are as the step leaves them: the velocity before integration is the velocity, the velocity at the
// start of the step is what it fell at. A turned body (a quarter about z, its x axis pointing up) has the
// normal in its own axes.
struct StaticContact {
    StaticContact(float inverseMass, bool turned) {
        lump.ownerType = kQvGroupAccessory;
        body.lump = &lump;
        lump.physicsObject = &body;
        // The inverse mass and the mass are set apart and are not each other's reciprocal: 0.001
        // would mean a mass of 1000, not 4100. The loudness decision depends on the first and the
        // default scrape on the second, so a test can vary one without the other.
        body.inverseMass = inverseMass;
        body.mass = 4100.0f;
        body.frameStartVelocity = {0.0f, -1.5f, 0.0f};
        body.velocity = {0.0f, 0.5f, 0.0f};
        body.velocityBefore = body.velocity;
        body.worldMatrix = turned ? qvM34{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}}}
                                  : qvM34{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
        report.object = &body;
        report.magnitude = 500.0f;
        report.vector = turned ? qvV3{1.0f, 0.0f, 0.0f} : qvV3{0.0f, 1.0f, 0.0f};
    }
    // The body is a member declared after the lump, so it is destroyed first. Clearing the pointer
    // keeps the lump from being destroyed while it still refers to a dead body.
    ~StaticContact() { lump.physicsObject = nullptr; }
    QV::Lump lump{"barrel"};
    qvDynSimpleObject body;
    qvDynCollisionReport report{};
};

TEST_F(StandardAccessoryTest, ContactsWithStaticGeometryRunTheCollisionAudio) {
    RecordingAudio audio;
    audio.AddSound("accessory_bang");
    audio.AddSound("default_scrape");
    audio.AddSound("grind");
    FrameClock clock;
    clock.Set(30000);
    // Without audio settings: q = inverse mass x 500 x 1.2 against the step's change of 2 along the normal.
    struct Case {
        const char* name;
        float inverseMass;
        bool turned;
        bool sounds;
        bool resimulating = false;  // past steps re-run: the contact was heard when they ran first
    };
    // A contact sounds when q is below the velocity change of 2. An inverse mass of 0.001 gives
    // 0.001 x 500 x 1.2 = 0.6 and sounds; 0.01 gives 6 and stays silent. The turned rows must
    // agree with the upright ones, which they do only if the normal is taken from the body's axes
    // to the world before the velocities are compared along it.
    const Case cases[] = {
        {"gentle (q = 6): no sound at all", 0.01f, false, false},
        {"hard (q = 0.6): a bang and the default scrape", 0.001f, false, true},
        {"hard, the body turned", 0.001f, true, true},
        {"gentle, the body turned", 0.01f, true, false},
        {"hard, while past steps are re-run: no sound", 0.001f, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStandardAccessory& plain = Make("");
        StaticContact contact(c.inverseMass, c.turned);
        // The call returns the mode it replaces. The mode is global, so it is put back straight
        // after the contact and before any check can leave the test early.
        const int mode = qv_Physics_SetResimulationMode(c.resimulating ? 1 : 0);
        plain.OnCollision(contact.report);
        qv_Physics_SetResimulationMode(mode);
        const auto bangs = audio.ChannelsOf("accessory_bang");
        if (!c.sounds) {
            EXPECT_TRUE(audio.channels.empty());
        } else {
            ASSERT_EQ(bangs.size(), 1u);
            EXPECT_FLOAT_EQ(bangs[0]->volume, 0.3f) << "(500 - 100) x 0.00025 + 0.2";
            EXPECT_EQ(audio.ChannelsOf("default_scrape").size(), 1u) << "and the default scrape with the body's mass";
        }
        // A scrape left running would hold back the next row's impact, so both the accessory audio
        // and the recorded channels start afresh.
        AccessoryAudio_Reset();
        audio.channels.clear();
    }
    CStandardAccessory& loud = Make("CollisionAudioEvent hit\nCollisionAudioEventScrape grind");
    // This is the inverse mass that gave no sound at all above. With audio settings the impact
    // plays anyway, at the same volume of 0.3, so the test on q does not hold back an accessory
    // that names its own event.
    StaticContact contact(0.01f, false);
    loud.OnInstanceCreated(&contact.lump, &type, nullptr);
    // The re-run comes first on purpose: the ordinary contact after it must still count as the
    // first impact, which shows that the re-run left no scrape behind.
    const int mode = qv_Physics_SetResimulationMode(1);
    loud.OnCollision(contact.report);
    qv_Physics_SetResimulationMode(mode);
    EXPECT_TRUE(audio.events.empty() && audio.ChannelsOf("grind").empty()) << "a re-run of past steps starts nothing";
    loud.OnCollision(contact.report);
    ASSERT_EQ(audio.events.size(), 1u);
    EXPECT_EQ(audio.events[0].name, "hit");
    EXPECT_FLOAT_EQ(audio.events[0].volume, 0.3f);
    EXPECT_EQ(audio.ChannelsOf("grind").size(), 1u) << "with settings the scrape is kept going";
    loud.OnCollision(contact.report);
    EXPECT_EQ(audio.events.size(), 1u) << "while the scrape runs no new impact plays";
    contact.lump.dynamicsInstance = nullptr;
}

// A race whose ring of effect parameter blocks hosts the effects started.
class RingRace : public levels_test::SessionRace {
public:
    // The ring has to be set up before a contact asks for it through GetImpactEffectRing. It is a
    // member, so its blocks last as long as the race.
    RingRace() : SessionRace(false, false) { ImpactEffectRing_Construct(&ring); }
    CImpactEffectRing* GetImpactEffectRing() override { return &ring; }
    CImpactEffectRing ring;
};

// With "vehicle_vfx", a body sliding on a level face shows the face substance's impact effect as a car
// does: faster than a quarter of the substance's speed scale at the contact, with the speed over the scale
// (at most 1) as its amount, on the accessory's lump at the contact along the normal.
TEST_F(StandardAccessoryTest, ASlideOnALevelFaceShowsItsSubstancesEffectWithVehicleVfx) {
    constexpr int kConcrete = 14;  // SMOOTH_CONCRETE's slot
    // The substance table is shared by the whole process. The test starts it only when the slot is
    // not in use yet, and at the end shuts it down only if it was the one to start it.
    const bool ownTable = !qv_Substance_IsUsed(kConcrete);
    if (ownTable) {
        ASSERT_EQ(qv_Substance_Init(), 0);
    }
    qvSubstanceHitEffects record;
    record.speedScale = 10.0f;
    record.impactEffect = "dust";
    qv_Substance_SetUserData(kConcrete, &record);
    qvContactItem item;
    std::memset(&item, 0, sizeof item);
    item.points = 1;
    const std::int32_t substance = kConcrete;
    // The contact names the level's substance by its slot, stored as a raw integer inside the
    // world data. Copying the bytes keeps the integer as it is, with no conversion to the type of
    // the array around it.
    std::memcpy(item.worldData[0] + 12, &substance, sizeof substance);
    struct Case {
        const char* name;
        bool vfx;
        qvV3 velocity;
        qvV3 omega;
        float amount;  // 0: no effect
        bool race = true;
        bool resimulating = false;
    };
    // The scale is 10, so an effect needs more than 2.5. A speed of 2 gives none, 5 gives 5 / 10 =
    // 0.5, and 20 would give 2 but is capped at 1. The spinning row tells the two possible centres
    // apart: 4 / 10 = 0.4 about the centre of mass, while a speed of 2 about the origin would fall
    // under the limit and show nothing.
    const Case cases[] = {
        {"without the key", false, {20, 0, 0}, {0, 0, 0}, 0.0f},
        {"slower than a quarter of the scale", true, {2, 0, 0}, {0, 0, 0}, 0.0f},
        {"at half the scale", true, {0, 0, 5}, {0, 0, 0}, 0.5f},
        {"past the scale: full strength", true, {20, 0, 0}, {0, 0, 0}, 1.0f},
        // The contact lies 2 below the centre of mass: a spin of 2 moves it at 4 (1 below the origin, at 2).
        {"spinning about its centre of mass", true, {0, 0, 0}, {0, 0, 2}, 0.4f},
        {"outside a race nothing hosts it", true, {20, 0, 0}, {0, 0, 0}, 0.0f, false},
        {"while past steps are re-run", true, {20, 0, 0}, {0, 0, 0}, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv_test::PooledEffectsScene scene({"dust"});
        // Declared after the scene, so the race and its ring are torn down before the scene whose
        // effects they host.
        std::unique_ptr<RingRace> race = c.race ? std::make_unique<RingRace>() : nullptr;
        CStandardAccessory& accessory = Make(c.vfx ? "vehicle_vfx" : "");
        StaticContact contact(0.001f, false);
        // Both velocities are replaced because StaticContact leaves them rising at 0.5, which
        // would otherwise mix into the sliding speed.
        contact.body.velocity = contact.body.velocityBefore = c.velocity;
        contact.body.omega = c.omega;
        contact.body.centreOfMass = {0.0f, 1.0f, 0.0f};
        contact.report.point = {0.0f, -1.0f, 0.0f};
        contact.report.shared = &item;
        const int mode = qv_Physics_SetResimulationMode(c.resimulating ? 1 : 0);
        accessory.OnCollision(contact.report);
        qv_Physics_SetResimulationMode(mode);
        const std::vector<std::int32_t> started = scene.Started();
        if (c.amount == 0.0f) {
            EXPECT_TRUE(started.empty());
        } else {
            ASSERT_EQ(started.size(), 1u);
            EXPECT_EQ(scene.NameAt(started[0]), "effects.dust");
            EXPECT_FLOAT_EQ(scene.ChannelAt(started[0], "amount"), c.amount);
            QV::Lump* effect = scene.LumpAt(started[0]);
            EXPECT_EQ(effect->parent, &contact.lump) << "on the accessory";
            const qvM34& m = effect->localMatrix;
            EXPECT_FLOAT_EQ(m.m[2][1], 1.0f) << "facing along the contact normal";
            // The contact lies at -1 and the normal points up, so a lift of 0.03 along it gives
            // -0.97. The body's matrix is the identity, which makes the local and the world
            // numbers the same here.
            EXPECT_NEAR(m.m[3][1], -0.97f, 1e-5f) << "at the contact, lifted off the face";
        }
        AccessoryAudio_Reset();
    }
    // The table holds a pointer to the local record, so it is cleared before the record goes, also
    // when the table was already running.
    qv_Substance_SetUserData(kConcrete, nullptr);
    if (ownTable) qv_Substance_Shutdown();
}

}  // namespace
