// The vehicle's lamps: the simple flare attachment, and the custom lights the car structure declares (kinds,
// sides, dynamic-light flags, broken lamps, the shadow setting, the pursuit pattern and the siren).
#include <gtest/gtest.h>

#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "game/vehicles/attachments/VehicleLights.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/loading/StructureSetUp.h"
#include "recovery_TestSupport.h"
#include "support/system/log_capture.h"

namespace {

using qv_recovery_test::RecoveryTest;
using LightEntry = CVehicleLightsCustom::LightEntry;

// Fixture whose tests hang box lamps on a car's body lump, register them as lights, set rig
// controls and run a render pass, then read each lamp's state back. Side, flags and light lookups
// depend on where a lamp hangs and how it was made, so Lamp builds them all the same way.
class VehicleLightsTest : public RecoveryTest {
protected:
    // A vehicle whose body lump is owned by it (as a loaded vehicle's is).
    CVehicle* OwnedCar(const char* name) {
        CVehicle* car = Car(name, nullptr);
        QV::Lump* body = Body(car);
        // Both calls walk the body's tree as it stands here, before the tests append their lamps
        // with Lamp.
        QV::Lump::SetOwnerRecursive(body, car);
        QV::Lump::SetOwnerTypeRecursive(body, kVehicleLumpOwnerType);
        return car;
    }
    static QV::Lump* Body(CVehicle* car) { return car->GetBody()->lump; }
    // A lamp lump (with a box model) at x under the parent, optionally with a dynamic light below it.
    static QV::Lump* Lamp(QV::Lump* parent, const char* name, float x, bool with_light) {
        auto* lamp = new QV::Lump(name);
        QV::Model* model = qv_Model_CreateBox(name, qvBox{{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}}, 0, nullptr);
        lamp->SetObject(model);
        // The lump holds its own reference after SetObject, so the creator's one is dropped here.
        // The tests still read the model through lamp->object afterwards. The light below is
        // handed over the same way.
        model->Release();
        // Row 3 of the matrix is the translation, and its x is what the side tests rest on:
        // negative is left of the body, positive is right.
        lamp->localMatrix.m[3][0] = x;
        parent->AppendChild(lamp);
        if (with_light) {
            auto* light_lump = new QV::Lump((std::string(name) + "_light").c_str());
            auto* light = new QV::Light("lamp light");
            light_lump->SetObject(light);
            light->Release();
            // A new lamp has no children, so the light lump becomes its first child. LightBelow
            // and the tests' head->firstChild depend on that.
            lamp->AppendChild(light_lump);
        }
        return lamp;
    }
    // Only valid for a lamp made with with_light set; nothing here checks for a lamp without
    // children.
    static QV::Light* LightBelow(QV::Lump* lamp) { return lamp->firstChild->object->AsLight(); }
    CVehiclePart* NewPart(CVehicle* car, const char* name, QV::Lump* lump) {
        // The vector holds pointers, so the part handed back keeps its address when later parts
        // make the vector grow.
        parts.push_back(std::make_unique<CVehiclePart>(name, nullptr, &car->structure));
        parts.back()->lump = lump;
        return parts.back().get();
    }
    void TearDown() override {
        // Each part was built with a pointer into its car's structure, so the parts go before the
        // base fixture tears down.
        parts.clear();
        RecoveryTest::TearDown();
    }
    std::vector<std::unique_ptr<CVehiclePart>> parts;
};

TEST_F(VehicleLightsTest, TheSimpleAttachmentLightsTheBrakeFlaresFromTheThrottleInReverse) {
    CVehicle* car = OwnedCar("car");
    QV::Lump* body = Body(car);
    QV::Lump* brake = Lamp(body, "FLARE_BRAKE", 0.0f, false);
    QV::Lump* reverse = Lamp(brake, "flare_reverse", 0.0f, false);  // found at any depth
    // The lamps must already hang on the body, because the flare lists are checked straight after
    // creation without a pass in between. One name is upper case and the other lower case, and
    // both are found.
    auto* lights =
        static_cast<VehicleLightsAttachment*>(car->GetRig().CreateAttachment("VehicleLightsAttachment", nullptr));
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(lights->GetBrakeFlares().size(), 1u);
    ASSERT_EQ(lights->GetReverseFlares().size(), 1u);
    qvDynRig& rig = car->GetRig();
    rig.GetControl("GEAR")->SetInt(-1);
    rig.GetControl("THROTTLE")->SetFloat(1.0f);
    rig.GetControl("BRAKE")->SetFloat(0.0f);
    lights->Prerender();
    EXPECT_FALSE(brake->flags & kVehicleLumpHiddenFlag) << "reverse: the throttle lights the brake flares";
    EXPECT_FALSE(reverse->flags & kVehicleLumpHiddenFlag);
    // The throttle is still at 1 and the brake at 0, so dark brake flares here show that the
    // throttle counts for nothing in a forward gear.
    rig.GetControl("GEAR")->SetInt(2);
    lights->Prerender();
    EXPECT_TRUE(brake->flags & kVehicleLumpHiddenFlag) << "forward: the brake decides";
    EXPECT_TRUE(reverse->flags & kVehicleLumpHiddenFlag);
    rig.GetControl("BRAKE")->SetFloat(0.5f);
    lights->Prerender();
    EXPECT_FALSE(brake->flags & kVehicleLumpHiddenFlag);
}

TEST_F(VehicleLightsTest, LightsAreSortedByKindWithTheirSidesFlagsAndTheUnknownKindLogged) {
    qv_test::LogCapture log;
    CVehicle* car = OwnedCar("car");
    QV::Lump* body = Body(car);
    CVehiclePart* part = NewPart(car, "body", body);
    QV::Lump* head = Lamp(body, "head", -0.7f, true);
    QV::Lump* tail = Lamp(body, "tail", 0.7f, true);
    QV::Lump* fog = Lamp(body, "fog", 0.7f, true);
    QV::Lump* brake = Lamp(body, "brake", 0.7f, false);
    // The kinds are given in lower, upper and mixed case on purpose: "headlamp", "TAIL_LIGHT" and
    // "Brake_Light" must all be recognised.
    car->AddCustomLight("headlamp", part, head);
    car->AddCustomLight("TAIL_LIGHT", part, tail);
    car->AddCustomLight("Brake_Light", part, brake);
    car->AddCustomLight("REVERSE_LIGHT", part, Lamp(body, "reverse", 0.0f, false));
    car->AddCustomLight("SIREN_LIGHT", part, Lamp(body, "siren_r", 0.5f, false));
    car->AddCustomLight("SIREN_LIGHT", part, Lamp(body, "siren_l", -0.5f, false));
    car->AddCustomLight("STROBE1_LIGHT", part, Lamp(body, "strobe", 0.5f, false));
    car->AddCustomLight("fog_light", part, fog);
    CVehicleLightsCustom* lights = car->GetCustomLights();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(car->GetRig().GetAttachments().back(), lights) << "made once, on the rig";
    // Headlamps and tail lights share one list, in the order they were added, and the headlamp
    // flag tells them apart. The lamp at x -0.7 gets side 1 and the one at 0.7 gets side 0.
    ASSERT_EQ(lights->GetHeadLights().size(), 2u);
    EXPECT_TRUE(lights->GetHeadLights()[0].headlamp);
    EXPECT_EQ(lights->GetHeadLights()[0].side, 1) << "left of the body";
    EXPECT_FALSE(lights->GetHeadLights()[1].headlamp);
    EXPECT_EQ(lights->GetHeadLights()[1].side, 0);
    EXPECT_EQ(lights->GetBrakeLights().size(), 1u);
    EXPECT_EQ(lights->GetReverseLights().size(), 1u);
    ASSERT_EQ(lights->GetSirenLights().size(), 2u);
    // The side numbers of siren lights run opposite to those of headlights: x 0.5 gives 1 here,
    // while x 0.7 gave 0 for the tail light.
    EXPECT_EQ(lights->GetSirenLights()[0].side, 1) << "a siren light is side 1 on the right";
    EXPECT_EQ(lights->GetSirenLights()[1].side, 0);
    EXPECT_EQ(lights->GetStrobe1Lights().size(), 1u);
    // The mask picks out two bits. A headlamp's light has both set, while the tail and fog lights
    // have 0x100 without 0x001.
    EXPECT_EQ(LightBelow(head)->GetFlags() & 0x101u, 0x101u);
    EXPECT_EQ(LightBelow(tail)->GetFlags() & 0x101u, 0x100u);
    EXPECT_EQ(LightBelow(fog)->GetFlags() & 0x101u, 0x100u) << "an unknown kind still gets its light flags";
    EXPECT_EQ(head->object->AsModel()->lampMarker, 1);
    EXPECT_EQ(brake->object->AsModel()->lampMarker, 1);
    EXPECT_EQ(tail->object->AsModel()->lampMarker, 0);
    EXPECT_EQ(qv_test::LogCapture::Count("Vehicle car has unknown light type fog_light"), 1);
}

TEST_F(VehicleLightsTest, WithoutShadowsAHeadlampGlowsWithoutItsDynamicLightAndReverseLightsTheBrakeLamps) {
    CVehicle* car = OwnedCar("car");
    QV::Lump* body = Body(car);
    CVehiclePart* part = NewPart(car, "body", body);
    QV::Lump* head = Lamp(body, "head", -0.7f, true);
    QV::Lump* side = Lamp(body, "side", 0.7f, true);
    QV::Lump* brake = Lamp(body, "brake", 0.7f, false);
    QV::Lump* reverse = Lamp(body, "reverse", 0.0f, false);
    car->AddCustomLight("HEAD_LIGHT", part, head);
    car->AddCustomLight("SIDE_LIGHT", part, side);
    car->AddCustomLight("BRAKE_LIGHT", part, brake);
    car->AddCustomLight("REVERSE_LIGHT", part, reverse);
    CVehicleLightsCustom* lights = car->GetCustomLights();
    qvDynRig& rig = car->GetRig();
    rig.GetControl("SHADOWS_ENABLED")->SetInt(0);
    rig.GetControl("GEAR")->SetInt(-1);
    rig.GetControl("THROTTLE")->SetFloat(1.0f);
    rig.GetControl("BRAKE")->SetFloat(0.0f);
    // With the gear at -1 and full throttle, the brake lamp must light although BRAKE is 0. The
    // headlamp itself stays on and only the light lump below it goes dark.
    lights->PrerenderNonPeer();
    EXPECT_TRUE(VehicleLamp_IsOn(head));
    EXPECT_FALSE(VehicleLamp_IsOn(head->firstChild)) << "the headlamp's dynamic light goes dark";
    EXPECT_TRUE(VehicleLamp_IsOn(side));
    EXPECT_TRUE(VehicleLamp_IsOn(side->firstChild)) << "a side light keeps its light";
    EXPECT_TRUE(VehicleLamp_IsOn(brake));
    EXPECT_TRUE(VehicleLamp_IsOn(reverse));
    // Shadows come back and the gear goes forward in one step, with the throttle still at 1. The
    // pass must therefore relight the headlamp's child and also clear the brake and reverse lamps
    // it lit before.
    rig.GetControl("SHADOWS_ENABLED")->SetInt(1);
    rig.GetControl("GEAR")->SetInt(1);
    lights->PrerenderNonPeer();
    EXPECT_TRUE(VehicleLamp_IsOn(head->firstChild));
    EXPECT_FALSE(VehicleLamp_IsOn(brake)) << "forward with the brake released";
    EXPECT_FALSE(VehicleLamp_IsOn(reverse));
    // Deactivated lights are all dark.
    rig.GetControl("LIGHTS_DEACTIVATED")->SetInt(1);
    lights->PrerenderNonPeer();
    EXPECT_FALSE(VehicleLamp_IsOn(head));
    EXPECT_FALSE(VehicleLamp_IsOn(side));
}

TEST_F(VehicleLightsTest, ALampOnADetachedPartNeverLightsNotEvenInPursuit) {
    CVehicle* car = OwnedCar("car");
    QV::Lump* body = Body(car);
    CVehiclePart* bumper = NewPart(car, "bumper", body);
    QV::Lump* head = Lamp(body, "head", -0.7f, false);
    QV::Lump* loose = Lamp(body, "no_part", 0.7f, false);
    car->AddCustomLight("HEADLAMP", bumper, head);
    car->AddCustomLight("HEADLAMP", nullptr, loose);
    CVehicleLightsCustom* lights = car->GetCustomLights();
    // This pass runs while the bumper is still attached, so the headlamp is seen lit first and its
    // later darkness can only come from the detachment.
    lights->PrerenderNonPeer();
    EXPECT_TRUE(VehicleLamp_IsOn(head));
    EXPECT_FALSE(VehicleLamp_IsOn(loose)) << "a light without a part is broken";
    EXPECT_TRUE(loose->flags & kVehicleLampBrokenFlag);
    bumper->detached = 1;
    car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(1);
    // Normal switching runs first and the pattern then writes over it, so both get a chance to
    // light the lamp. At 700 the pattern lights a sound side 1 headlight, as the pursuit pattern
    // test shows, and this lamp at x -0.7 is one.
    for (std::int32_t t : {0, 100, 700, 1200}) {
        lights->ApplyNormalSwitching();
        lights->ApplyPursuitPattern(t);
        EXPECT_FALSE(VehicleLamp_IsOn(head)) << t;
    }
    EXPECT_TRUE(head->flags & kVehicleLampBrokenFlag);
}

TEST_F(VehicleLightsTest, ThePursuitPatternAlternatesSidesAndBlinksTheStrobes) {
    CVehicle* car = OwnedCar("car");
    QV::Lump* body = Body(car);
    CVehiclePart* part = NewPart(car, "body", body);
    QV::Lump* left = Lamp(body, "left", -0.7f, false);       // side 1
    QV::Lump* right = Lamp(body, "right", 0.7f, false);      // side 0
    QV::Lump* siren_r = Lamp(body, "siren_r", 0.5f, false);  // side 1
    QV::Lump* siren_l = Lamp(body, "siren_l", -0.5f, false);
    QV::Lump* strobe = Lamp(body, "strobe", 0.0f, false);
    car->AddCustomLight("HEADLAMP", part, left);
    car->AddCustomLight("HEADLAMP", part, right);
    car->AddCustomLight("SIREN_LIGHT", part, siren_r);
    car->AddCustomLight("SIREN_LIGHT", part, siren_l);
    car->AddCustomLight("STROBE2_LIGHT", part, strobe);
    CVehicleLightsCustom* lights = car->GetCustomLights();
    // One moment of the pattern and the lamps expected lit then. The headlight and siren sides
    // follow different cycles: at 90 and 2080 the same siren side is due, but the headlights are
    // on opposite sides.
    struct Case {
        std::int32_t t;
        bool left, right, sirenR, sirenL, strobe;
    };
    // The siren columns give the 996 ms half only; the strobe blink gates them too.
    const Case cases[] = {
        {650, false, false, true, false, true},  // both headlights dark
        {700, true, false, true, false, false},  // 700 % 166 = 36: the strobes are dark
        {600, false, true, true, false, true},  {90, false, true, false, true, true},
        {83, false, true, false, true, false},  {2080, true, false, false, true, true},
    };
    for (const Case& c : cases) {
        // No normal switching runs between the cases, so the pattern must clear lamps as well as
        // light them: the left headlight lit at 700 has to be dark again at 600.
        lights->ApplyPursuitPattern(c.t);
        const bool strobe_on = c.strobe;
        EXPECT_EQ(VehicleLamp_IsOn(strobe), strobe_on) << c.t;
        EXPECT_EQ(VehicleLamp_IsOn(left), c.left) << c.t;
        EXPECT_EQ(VehicleLamp_IsOn(right), c.right) << c.t;
        // The column alone is not the expected state. At 700 the right siren's half is due, but
        // the strobes are dark, so the lamp must be off.
        EXPECT_EQ(VehicleLamp_IsOn(siren_r), c.sirenR && strobe_on) << c.t;
        EXPECT_EQ(VehicleLamp_IsOn(siren_l), c.sirenL && strobe_on) << c.t;
    }
}

TEST_F(VehicleLightsTest, PursuitChasesWithThePoliceSirenAndThePartsDeclaredLightsReachTheVehicle) {
    qv_test::LogCapture log;
    CVehicle* car = OwnedCar("APC");
    QV::Lump* body = Body(car);
    CVehiclePart* part = NewPart(car, "body", body);
    Lamp(body, "siren", 0.5f, false);
    // Each entry pairs a light kind with the name of the lump to find. The second one names a lump
    // that does not exist, to follow the failing lookup through.
    part->parameters.FunctionalLight.push_back({"SIREN_LIGHT", "siren"});
    part->parameters.FunctionalLight.push_back({"HEADLAMP", "missing"});
    VehiclePart_BindLights(part);
    CVehicleLightsCustom* lights = car->GetCustomLights();
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(lights->GetSirenLights().size(), 1u);
    ASSERT_EQ(lights->GetHeadLights().size(), 1u);
    EXPECT_EQ(lights->GetHeadLights()[0].lamp, nullptr) << "a missing lamp lump is still registered";
    EXPECT_EQ(qv_test::LogCapture::Count("Can't find light lump called missing in body"), 1);
    EXPECT_EQ(lights->GetSiren().GetKind(), 1);
    car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(1);
    // The headlight with the null lamp is in the list during this pass, so switching has to cope
    // with an entry that has no lump.
    lights->PrerenderNonPeer();
    EXPECT_EQ(lights->GetSiren().GetState(), CAPCSiren::State::Chasing);
    car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(0);
    lights->PrerenderNonPeer();
    EXPECT_EQ(lights->GetSiren().GetState(), CAPCSiren::State::Idle);
    car->GetRig().GetControl("LIGHTS_PURSUIT")->SetInt(1);
    lights->PrerenderNonPeer();
    // The siren was set chasing again just before, so the Idle state that follows comes from the
    // reset and not from an ordinary pass.
    car->GetRig().ResetAttachments();
    EXPECT_EQ(lights->GetSiren().GetState(), CAPCSiren::State::Idle);
}

}  // namespace
