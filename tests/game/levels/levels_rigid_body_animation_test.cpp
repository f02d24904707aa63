// Rigid-body animations: the type's keys, trigger kinds and timing of placements, the rule for animations
// too large to be held, the start of a one-shot run and its undo record, the clocks of the three stages,
// the element behaviour that counts, holds and breaks, the undo records of a break, and the report of an
// animation colliding with itself.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryBody.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/CBreakableStopforLargeForce.h"
#include "game/levels/accessories/CRigidBodyAnimation.h"
#include "game/levels/accessories/CRigidBodyAnimationInstance.h"
#include "game/levels/accessories/CRigidBodyAnimationInstanceData.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/vehicle/shared/VehiclesStartup.h"
#include "levels_TestSupport.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"
#include <unistd.h>

namespace rba_test {

// The low byte goes first whatever the host's byte order, so the refused version 0x0200 is written
// as the bytes 00 02.
void PutU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
// Shifts pick the bytes, lowest first, so the result does not depend on how the host stores an
// integer: 2 becomes 02 00 00 00.
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The bits are taken with memcpy because reading a float through an integer pointer is undefined
// in C++. 1.0f has the bits 0x3F800000 and is written as 00 00 80 3F.
void PutFloat(std::string& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

// An animation of one lump ("door") rising from y 0 to y 1 over the length.
std::string AnimationFile(float length, std::uint16_t version = kQvHierarchyAnimVersion) {
    // The fields are packed one after another with no padding, in the order the loader reads them.
    // A write that is moved, or given another width, shifts everything after it, and door.anim
    // would no longer load for the tests.
    std::string out;
    PutU16(out, version);
    PutU16(out, 0);
    PutFloat(out, length);
    PutU32(out, 1);
    PutU16(out, kQvTrackPosition);
    PutU16(out, 2);
    PutU16(out, 2);
    // The loop variable serves twice: as the height of the key and as the fraction of the length
    // at which it falls. With a length of 2 the keys are height 0 at time 0 and height 1 at time
    // 2.
    for (const float y : {0.0f, 1.0f}) {
        PutFloat(out, y * length);
        for (const float v : {0.0f, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) PutFloat(out, v);
    }
    PutU16(out, 0);
    PutU32(out, 1);
    // The name field has a fixed width, so the string starts as zeros over the whole width. The
    // four letters are copied without a terminator, and the zeros behind them end the name.
    std::string name(kQvHierarchyAnimNameBytes, '\0');
    std::memcpy(name.data(), "door", 4);
    out += name;
    return out;
}

// Links lump and body both ways, as a lent body would be. The body starts exactly on the lump's
// local matrix, so a test has to move it to create a distance from the pose. The entry number
// marks the lump as one with a body of its own; a lump that never comes through here shares one.
// The body is a plain new and stays alive until TakeBodies deletes it.
qvDynSimpleObject* GiveBody(QV::Lump* lump, std::uint16_t entry) {
    auto* body = new qvDynSimpleObject();
    body->lump = lump;
    body->delegate = qv_Physics_DefaultDelegate();
    body->worldMatrix = lump->localMatrix;
    lump->physicsObject = body;
    lump->poolIndex = entry;
    return body;
}

// Deletes the bodies of a whole subtree. The breakable pointer is cleared first because that
// object belongs to the type and is shared by its template bodies. A lump without a body passes
// through unchanged, so a second call on the same tree does nothing.
void TakeBodies(QV::Lump* root) {
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if (at->physicsObject) at->physicsObject->breakable = nullptr;
        delete at->physicsObject;
        at->physicsObject = nullptr;
    }
}

// A type over a template "door" holding a box of the size, whose folder holds "door.anim" (2 s) and
// "old.anim" (a version the loader refuses).
class RigidBodyAnimationTest : public ::testing::Test {
protected:
    // The type's name is the path of the temporary folder because the animation's file name is
    // looked up below it. The step of 0.04 s is the 40 ms that the expected times in the tests are
    // built on, and the clock starts each test at 0.
    void SetUp() override {
        qv_File_Init();
        std::ofstream(dir / "door.anim", std::ios::binary) << AnimationFile(2.0f);
        std::ofstream(dir / "old.anim", std::ios::binary) << AnimationFile(2.0f, 0x0200);
        type.typeName = dir.Path();
        qv_Time_SetMechanicsStep(0.04f);
        qv_Time_SetMechanicsMs(0);
    }
    // The order matters: the placed lumps go before the type they were bound by, and the undo
    // records are dropped so that no later test can rewind into objects of this one. By now a
    // test's PlacedRelease has already run and the placed lumps have neither bodies nor elements.
    void TearDown() override {
        placed.reset();
        accessory.reset();
        qv_DynHistory_Clear();
        if (type.templateLump) TakeBodies(type.templateLump);
        delete type.templateLump;
        type.templateLump = nullptr;
        qv_Time_ResetMechanicsState();
    }
    // Builds the type afresh, so one test can call it several times with other keys. The earlier
    // placement goes first, then the earlier accessory, then the template. The returned reference,
    // and anything taken from Place, is dead after the next call. The template gets no bodies
    // here, so a breakable made by these keys has nothing to attach to. The size matters for the
    // rule on large animations.
    CRigidBodyAnimation& Make(const std::string& text, const qvV3& size = {1, 1, 1}) {
        placed.reset();
        accessory.reset();
        if (type.templateLump) TakeBodies(type.templateLump);
        delete type.templateLump;
        type.templateLump = QV::Lump::CreateBox("door", {{0, 0, 0}, size}, 0, nullptr);
        accessory = std::make_unique<CRigidBodyAnimation>();
        qvDynCreationParameters parameters{text.c_str(), nullptr};
        EXPECT_EQ(accessory->Initialise(&parameters), 0);
        EXPECT_EQ(accessory->Initialise(&type, text.c_str()), 0);
        return *accessory;
    }
    // A placed copy of the template: the door lump (pool entry 1) with a body, a bodyless handle sharing
    // it and a hinge (entry 2, a body of its own) below it; bound as the caretaker binds it.
    CRigidBodyAnimationInstance* Place(const qvM34* at = nullptr, CRigidBodyAnimationInstanceData* data = nullptr) {
        // Replacing the old root ends the earlier placement, and handle, hinge and both body
        // pointers are overwritten with it. A test must therefore not place a second time while a
        // PlacedRelease still refers to the first root.
        placed = std::make_unique<QV::Lump>("door");
        if (at) placed->localMatrix = *at;
        handle = new QV::Lump("handle");
        hinge = new QV::Lump("hinge");
        placed->AppendChild(handle);
        placed->AppendChild(hinge);
        // Both bodies and their pool entries have to be in place before the binding call, which
        // decides from them which lumps get an element of their own. The handle is left without a
        // body on purpose.
        doorBody = GiveBody(placed.get(), 1);
        hingeBody = GiveBody(hinge, 2);
        accessory->OnInstanceCreated(placed.get(), &type, data);
        // The result is null when the accessory has no animation: the lump then carries a standard
        // instance, which is not an element.
        CRigidBodyAnimationElement* element = Rba_ElementOf(placed.get());
        return element ? element->GetInstance() : nullptr;
    }
    void ReleasePlaced() {
        if (!placed) return;
        for (QV::Lump* at = placed.get(); at; at = at->NextInSubtree(placed.get())) {
            if (auto* instance = static_cast<qvIDynInstance*>(at->dynamicsInstance)) {
                at->dynamicsInstance = nullptr;
                if (Rba_ElementOf(at) == nullptr) instance->DeleteSelf();
            }
        }
    }

    qv_test::TempFolder dir;
    // Holds the template lump as a raw pointer that the fixture creates and deletes; Make and
    // TearDown are the places that do so.
    qvDynAccessoryType type;
    std::unique_ptr<CRigidBodyAnimation> accessory;
    std::unique_ptr<QV::Lump> placed;
    // The four pointers below look into the tree and bodies of the current placement and own
    // nothing. They dangle once that placement is released.
    QV::Lump* handle = nullptr;
    QV::Lump* hinge = nullptr;
    qvDynSimpleObject* doorBody = nullptr;
    qvDynSimpleObject* hingeBody = nullptr;
};

// The placed lumps let go of their elements (the lump listener of the dynamics is not running here).
struct PlacedRelease {
    // Declare it right after Place: it then runs at the end of the test's scope, before TearDown
    // destroys the root it walks.
    explicit PlacedRelease(QV::Lump* root) : root(root) {}
    ~PlacedRelease() {
        // The first pass takes the bodies of the whole subtree, and the later ones find none left.
        // An element is released once for each lump that points at it, so the door's element is
        // released twice, for the door and for the handle. The lump's pointer is cleared before
        // the release, so that no lump refers to an element that may just have gone.
        for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
            TakeBodies(at);
            if (CRigidBodyAnimationElement* element = Rba_ElementOf(at)) {
                at->dynamicsInstance = nullptr;
                element->Release();
            } else {
                at->dynamicsInstance = nullptr;
            }
        }
    }
    // Not owned; the fixture's placed root has to be alive when this guard ends.
    QV::Lump* root;
};

TEST(RigidBodyAnimationPieces, TimingOfAPlacement) {
    // Both outputs start at -1, a value no case expects, so a result that was never written shows
    // up.
    float offset = -1.0f, speed = -1.0f;
    // The placement's scale gives the speed, 2 x 0.5 = 1. The offset is still divided by the
    // type's own speed of 2 and not by the scaled one, which would give 2 instead of 1.
    Rba_PlacementTiming(2.0f, 1.0f, true, 0.5f, 0.25f, 4.0f, &offset, &speed);
    EXPECT_FLOAT_EQ(offset, 1.0f) << "(0.25 x 4 + 1) / 2";
    EXPECT_FLOAT_EQ(speed, 1.0f);
    // With the flag off, the placement's scale and phase are ignored although they are passed: the
    // offset is 1 / 2 and the speed stays 2.
    Rba_PlacementTiming(2.0f, 1.0f, false, 0.5f, 0.25f, 4.0f, &offset, &speed);
    EXPECT_FLOAT_EQ(offset, 0.5f);
    EXPECT_FLOAT_EQ(speed, 2.0f);
    Rba_PlacementTiming(0.0f, 1.0f, true, 0.5f, 0.25f, 4.0f, &offset, &speed);
    EXPECT_FLOAT_EQ(offset, 0.0f) << "a speed of 0 divides nothing";

    // The result is a 32-bit count of milliseconds. 1e10 s would be 1e13 ms, far beyond its range,
    // and converting such a float or a NaN directly is undefined in C++, so both need an answer of
    // their own.
    EXPECT_EQ(Rba_SecondsToMs(2.0f), 2000);
    EXPECT_EQ(Rba_SecondsToMs(1e10f), 2147483647) << "saturates";
    EXPECT_EQ(Rba_SecondsToMs(std::nanf("")), 0);
}

TEST(RigidBodyAnimationPieces, LargeAnimationsCannotBeHeld) {
    struct Case {
        qvV3 size;
        bool breakable;
    };
    // The measure is the volume, scaled by 10 / height for the two boxes 20 high and left unscaled
    // for those of 8 and 5. The last row lands exactly on the limit of 15000 and may still be
    // held, so the comparison has to be strict.
    const Case cases[] = {
        {{40, 8, 50}, false},  // 16000
        {{40, 20, 50}, false},  // 10 / 20 x 40000 = 20000
        {{20, 5, 20}, true},  // 2000
        {{30, 20, 50}, true},  // 10 / 20 x 30000 = 15000: not above
    };
    for (const Case& c : cases) {
        const qvBox box{{0, 0, 0}, c.size};
        EXPECT_EQ(Rba_IsBreakableBox(box), c.breakable) << c.size.x << " " << c.size.y << " " << c.size.z;
    }
}

TEST_F(RigidBodyAnimationTest, TheKeysTheTriggerKindsAndTheSharedBreakable) {
    struct Case {
        const char* text;
        std::int32_t trigger;
        qvV3 size;
        bool breakable, wakeOnStart;
    };
    // The rows also fix which key wins: looping beats hit_to_trigger, and message_triggered beats
    // looping. The waking flag needs looping and hit_to_trigger together; each of them alone
    // leaves it off. The fourth row uses the 16000 box, so it is the one that cannot be held.
    const Case cases[] = {
        {"anim door.anim", kRbaTriggerNone, {1, 1, 1}, true, false},
        {"anim door.anim\nhit_to_trigger", kRbaTriggerHit, {1, 1, 1}, true, false},
        {"anim door.anim\nlooping\nhit_to_trigger", kRbaTriggerLooping, {20, 5, 20}, true, true},
        {"anim door.anim\nlooping", kRbaTriggerLooping, {40, 8, 50}, false, false},
        {"anim door.anim\nlooping\nmessage_triggered open_door", kRbaTriggerMessage, {1, 1, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Each pass replaces the type, so this reference is good for one pass only.
        CRigidBodyAnimation& a = Make(c.text, c.size);
        ASSERT_NE(a.GetAnimation(), nullptr);
        EXPECT_EQ(a.GetLengthMs(), 2000);
        EXPECT_EQ(a.GetTriggerKind(), c.trigger);
        EXPECT_EQ(a.IsBreakable(), c.breakable);
        EXPECT_EQ(a.GetWakeOnStart(), c.wakeOnStart);
        EXPECT_TRUE(a.GetDontTarget());
        EXPECT_TRUE(a.GetIgnoreAccessoryHits());
        EXPECT_FALSE(a.AllowsJointing(type.templateLump));
    }
    // The accessory of the last row is still alive here, and that row is the one with a message.
    EXPECT_EQ(accessory->GetMessageName(), "open_door");

    // Each key gets a value of its own, so two keys stored in each other's place would be noticed.
    CRigidBodyAnimation& limits = Make("anim door.anim\nspeed 2\ntime_offset 0.5\nmax_acceleration 3\n"
                                       "max_angular_acceleration 4\nbreak_factor 5\nstop_factor 6");
    EXPECT_FLOAT_EQ(limits.GetSpeed(), 2.0f);
    EXPECT_FLOAT_EQ(limits.GetTimeOffset(), 0.5f);
    EXPECT_FLOAT_EQ(limits.GetMaxAcceleration(), 3.0f);
    EXPECT_FLOAT_EQ(limits.GetMaxAngularAcceleration(), 4.0f);
    EXPECT_FLOAT_EQ(limits.GetBreakFactor(), 5.0f);
    EXPECT_FLOAT_EQ(limits.GetStopFactor(), 6.0f);
    // Without a max_force key of either kind the type makes no breakable, and its bodies have none
    // to share.
    EXPECT_EQ(limits.GetBreakable(), nullptr);

    // Every template body shares the one breakable of the type.
    accessory.reset();
    // The template is rebuilt by hand because Make gives it no bodies, and the type hands its
    // breakable to the bodies that are there when it is initialised. The box can be deleted
    // directly, as it carries none yet.
    delete type.templateLump;
    type.templateLump = QV::Lump::CreateBox("door", {{0, 0, 0}, {1, 1, 1}}, 0, nullptr);
    {
        QV::Lump* templ = type.templateLump;
        auto* child = new QV::Lump("hinge");
        templ->AppendChild(child);
        GiveBody(templ, 1);
        GiveBody(child, 2);
        auto rba = std::make_unique<CRigidBodyAnimation>();
        // With both limits given, the plain one decides both the class and the value: 50 and not
        // 7.
        rba->Initialise(&type, "anim door.anim\nmax_force 50\nmax_force_linear 7");
        ASSERT_NE(dynamic_cast<CBreakableStopforLargeForce*>(rba->GetBreakable()), nullptr) << "max_force wins";
        EXPECT_FLOAT_EQ(rba->GetBreakable()->GetMaxForce(), 50.0f);
        EXPECT_EQ(templ->physicsObject->breakable, rba->GetBreakable());
        EXPECT_EQ(child->physicsObject->breakable, rba->GetBreakable());
        // The new object is built before the assignment destroys the old one, but it has no
        // breakable until it is initialised. The null checked next is therefore the work of the
        // old type's destructor.
        rba = std::make_unique<CRigidBodyAnimation>();
        EXPECT_EQ(templ->physicsObject->breakable, nullptr) << "the type takes its breakable back when it goes";
        rba->Initialise(&type, "anim door.anim\nmax_force_linear 7");
        EXPECT_NE(dynamic_cast<CBreakableStopforLargeForceLinear*>(rba->GetBreakable()), nullptr);
        // The type goes while the bodies still exist, because its destructor reaches into them to
        // take the breakable back. Bodies and template follow, and the null pointer tells TearDown
        // that there is nothing left to delete.
        rba.reset();
        TakeBodies(templ);
        delete templ;
        type.templateLump = nullptr;
    }
}

TEST_F(RigidBodyAnimationTest, AMissingOrRefusedAnimationLeavesAStandardAccessory) {
    qv_test::LogCapture log;
    // The text has valid keys but no anim key, so the defaults checked below show that reading
    // ended at the missing animation.
    CRigidBodyAnimation& a = Make("speed 5\nlooping");
    EXPECT_EQ(a.GetAnimation(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("No rigid body anim specified for " + type.typeName), 1);
    EXPECT_FLOAT_EQ(a.GetSpeed(), 1.0f) << "no other key is read";
    EXPECT_EQ(a.GetTriggerKind(), kRbaTriggerNone);

    EXPECT_EQ(Make("anim old.anim").GetAnimation(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("Could not load rigid body animation " + type.typeName + "\\old.anim"), 1);
    // The name climbs out of the type's folder and is refused for that reason, with a message
    // different from the one for a file that fails to load.
    EXPECT_EQ(Make("anim ..\\..\\secret.anim").GetAnimation(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("'..\\..\\secret.anim' refused"), 1) << "a name that leaves its folder opens nothing";

    // Its placements get the standard binding only.
    EXPECT_EQ(Place(), nullptr);
    // A null result from Place does not mean nothing was bound, so the guard is needed here too.
    PlacedRelease release(placed.get());
    EXPECT_NE(placed->dynamicsInstance, nullptr);
    EXPECT_EQ(Rba_ElementOf(placed.get()), nullptr);
}

TEST_F(RigidBodyAnimationTest, BindingGivesEveryBodyAnElementThatItsBodylessLumpsShare) {
    Make("anim door.anim\nspeed 2\ntime_offset 1");
    CRigidBodyAnimationInstanceData data;
    data.speedScale = 0.5f;
    data.phase = 0.25f;
    CRigidBodyAnimationInstance* instance = Place(nullptr, &data);
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    EXPECT_FLOAT_EQ(instance->GetSpeed(), 1.0f);
    // Two differs from one here: dividing by the placement's speed of 1 would give 1.5 instead of
    // 0.75.
    EXPECT_FLOAT_EQ(instance->GetTimeOffset(), 0.75f) << "(0.25 x 2 + 1) / 2";
    EXPECT_EQ(Rba_ElementOf(handle), Rba_ElementOf(placed.get())) << "the handle shares the door's body";
    ASSERT_NE(Rba_ElementOf(hinge), nullptr);
    EXPECT_NE(Rba_ElementOf(hinge), Rba_ElementOf(placed.get()));
    // Three lumps but two elements, since the handle adds none of its own.
    EXPECT_EQ(instance->GetElements().size(), 2u);
    EXPECT_EQ(accessory->GetInstances(), std::vector<CRigidBodyAnimationInstance*>{instance});
    EXPECT_FALSE(instance->HasStage(CRigidBodyAnimationInstance::kShowStage)) << "a one-shot animation waits";
    // Resetting empties the type's list, while the lumps keep their elements until the guard at
    // the end of the test releases them.
    accessory->Reset();
    EXPECT_TRUE(accessory->GetInstances().empty());
}

TEST_F(RigidBodyAnimationTest, AHitWithinTheRunIsIgnoredAndALaterOneRestartsIt) {
    Make("anim door.anim\nhit_to_trigger");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    qv_Time_SetMechanicsMs(1000);
    const std::size_t before = qv_DynHistory_Count();
    // The start time is read from the mechanics clock, which is why each start in this test is
    // preceded by setting it.
    instance->Start(nullptr);
    EXPECT_EQ(instance->GetStartTime(), 1000);
    EXPECT_EQ(qv_DynHistory_Count(), before + 1) << "the start-time record";
    EXPECT_TRUE(instance->HasStage(CRigidBodyAnimationInstance::kShowStage));
    qv_Time_SetMechanicsMs(3040);  // the length plus one step
    // The run began at 1000 and lasts 2000 ms; with one step of 40 ms added, 3040 still belongs to
    // it. The limit itself counts as inside, and the start at 3100 is the first that lies beyond.
    instance->Start(nullptr);
    EXPECT_EQ(instance->GetStartTime(), 1000);
    qv_Time_SetMechanicsMs(3100);
    instance->Start(nullptr);
    EXPECT_EQ(instance->GetStartTime(), 3100);
    // Two records for three calls: the start that was ignored left none.
    EXPECT_EQ(qv_DynHistory_Count(), before + 2);
    // A rewind to before the restart puts the earlier start back.
    qv_DynHistory_UndoTo(2000);
    // Of the records at 1000 and 3100 only the later one lies after 2000, so one start is undone
    // and the first run stays as it was.
    EXPECT_EQ(instance->GetStartTime(), 1000);
}

TEST_F(RigidBodyAnimationTest, AMessageStartsItsInstancesUntilTheyGo) {
    Make("anim door.anim\nmessage_triggered open");
    // Declared outside the inner block so that it outlives the instance; the last check needs a
    // binding that is still there after its subscriber has gone.
    CTriggerMessageBinding binding;
    {
        CRigidBodyAnimationInstance* instance = Place();
        PlacedRelease release(placed.get());
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(instance->GetTriggerKind(), kRbaTriggerMessage);
        instance->ListenTo(binding);
        qv_Time_SetMechanicsMs(700);
        binding.CallSubscribers();
        EXPECT_EQ(instance->GetStartTime(), 700);
        EXPECT_EQ(instance->GetElements().front()->OnContactMode(doorBody, nullptr), 10);
        qv_Time_SetMechanicsMs(5000);
        // The time is chosen to mean something: the run from 700 ends at 2700, so at 5000 a start
        // would be accepted. That the start time stays at 700 is due to the trigger kind and not
        // to a run in progress.
        instance->GetElements().front()->OnContactMode(doorBody, nullptr);
        EXPECT_EQ(instance->GetStartTime(), 700) << "a hit does not start a message-triggered animation";
        accessory->Reset();
        EXPECT_EQ(binding.GetSubscriberCount(), 0u) << "the type's reset lets go of its subscribers";
        // Listening again after a reset is allowed, and it gives the end of the block a subscriber
        // to remove.
        instance->ListenTo(binding);
        EXPECT_EQ(binding.GetSubscriberCount(), 1u);
    }
    EXPECT_EQ(binding.GetSubscriberCount(), 0u) << "an instance that goes takes its subscriber with it";
}

// The three stage calls answer true when the instance has nothing more to do in that stage and
// false when it wants to be called again.
TEST_F(RigidBodyAnimationTest, TheStagesClocks) {
    Make("anim door.anim");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    instance->SetStartTime(1000);
    // Inactive, past its length: stage 3 shows the end pose and is done.
    EXPECT_FALSE(instance->Show(2000));
    EXPECT_FLOAT_EQ(instance->GetAnimation()->time, 1.0f);
    // 2500 ms have passed in an animation of 2000, so the pose is clamped to the end and not
    // wrapped. A one-shot run is shown at the given time itself; the loop further down is shown
    // one step ahead.
    EXPECT_TRUE(instance->Show(3500));
    EXPECT_FLOAT_EQ(instance->GetAnimation()->time, 2.0f);
    // Active, past its length: stage 1 poses it at 0, its start pose, and it no longer runs.
    instance->Activate();
    EXPECT_FALSE(instance->Show(2000)) << "stage 3 does nothing while active";
    // The same 2.5 s end differently in this stage: the pose returns to 0 instead of staying at
    // the end. The start time is left alone, so the earlier time 2500 gives 1.5 s and a running
    // animation again.
    EXPECT_FALSE(instance->Advance(3500));
    EXPECT_FLOAT_EQ(instance->GetAnimation()->time, 0.0f);
    EXPECT_FALSE(instance->IsRunning());
    EXPECT_FALSE(instance->Advance(2500));
    EXPECT_FLOAT_EQ(instance->GetAnimation()->time, 1.5f);
    EXPECT_TRUE(instance->IsRunning());
    // Neither active nor any behaviour: stages 1 and 2 are done.
    instance->SetActive(false);
    EXPECT_TRUE(instance->Advance(2500));
    EXPECT_TRUE(instance->Settle());
}

TEST_F(RigidBodyAnimationTest, ALoopingAnimationResumesWhereItStopped) {
    Make("anim door.anim\nlooping\ntime_offset 0.5");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    // A loop is shown from its placement on, whereas a one-shot animation waits for its start.
    EXPECT_TRUE(instance->HasStage(CRigidBodyAnimationInstance::kShowStage));
    instance->Activate();
    // The first advance sets the start: 10000 less the offset of 500 ms is 9500, which puts the
    // pose at 0.5 s.
    EXPECT_FALSE(instance->Advance(10000));
    EXPECT_EQ(instance->GetStartTime(), 9500) << "started half a second in";
    // Set by hand because no element behaves in this test; in play the elements' behaviour notes
    // this time. The gap between it and the next advance is what tells the loop that its bodies
    // slept.
    instance->SetLastBehaviourTime(10000);
    const float before = instance->GetAnimation()->time;
    // Its bodies slept for 3 s: the loop carries on from where it was, not 3 s later.
    EXPECT_FALSE(instance->Advance(13000));
    // The gap of 3000 ms less one normal step of 40 is added to the start, giving 12460. At 13000
    // the pose is then at 0.54 s, one step after the 0.5 s where it stopped.
    EXPECT_EQ(instance->GetStartTime(), 9500 + 3000 - 40);
    EXPECT_NEAR(instance->GetAnimation()->time, std::fmod(before + 0.04f, 2.0f), 1e-4f);

    accessory->RestartLooping(20000);
    EXPECT_EQ(instance->GetStartTime(), 19500);
}

TEST_F(RigidBodyAnimationTest, AFailingStepCountsTheNextBreaksAndARewindTakesItBack) {
    Make("anim door.anim\nmax_acceleration 1\nbreak_factor 2");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    CRigidBodyAnimationElement* hingeElement = Rba_ElementOf(hinge);
    // Set by hand so that the break has a bit to clear and the rewind one to restore.
    placed->flags |= QV::Lump::WORLD_ABSOLUTE;
    // Both bodies follow the animation, as attached bodies do.
    doorBody->stateFlags |= kQvStateHeldByCache;
    hingeBody->stateFlags |= kQvStateHeldByCache;
    // The pose is 10 units from the body: far more than one unit a step of change.
    auto blocked = [&] {
        // Called before each failing step, because the behaviour may have moved the body or given
        // it speed. The offset goes into row 3 of the matrix, which holds the position.
        doorBody->worldMatrix = placed->localMatrix;
        doorBody->worldMatrix.m[3][0] += 10.0f;
        doorBody->velocity = {0, 0, 0};
    };
    qv_Time_SetMechanicsMs(1000);
    blocked();
    const std::size_t before = qv_DynHistory_Count();
    door->Behave(1000);
    EXPECT_FALSE(door->WithinLimits());
    EXPECT_EQ(door->GetFailCount(), 1) << "one failing step only counts";
    // A change of the fail count has its own undo record, and so has the reset further down, which
    // is what lets the rewinds at the end step back through the counts.
    EXPECT_EQ(qv_DynHistory_Count(), before + 1);
    // A step within the limits resets the count.
    doorBody->worldMatrix = placed->localMatrix;
    doorBody->velocity = {0, 0, 0};
    door->Behave(1040);
    EXPECT_TRUE(door->WithinLimits());
    EXPECT_EQ(door->GetFailCount(), 0);
    EXPECT_EQ(qv_DynHistory_Count(), before + 2);
    blocked();
    // The count starts again from 0 here: 1 at 1080, then 2 at 1120, which reaches the break
    // factor. Without the good step at 1040 the break would have come one step earlier.
    door->Behave(1080);
    blocked();
    door->Behave(1120);
    EXPECT_TRUE(Rba_IsBroken(placed.get())) << "the second failing step in a row breaks";
    EXPECT_TRUE(Rba_IsBroken(hinge)) << "and the elements below it";
    EXPECT_FALSE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
    EXPECT_FALSE(doorBody->stateFlags & kQvStateHeldByCache) << "a broken body is no longer animation-driven";
    EXPECT_FALSE(hingeBody->stateFlags & kQvStateHeldByCache);
    (void)hingeElement;

    // Takes back the step at 1120 alone. The mechanics clock has stood at 1000 since the start of
    // the test, so the records must carry the time given to the behaviour, or this rewind could
    // not tell 1080 from 1120.
    qv_DynHistory_UndoTo(1100);
    EXPECT_FALSE(Rba_IsBroken(placed.get()));
    EXPECT_FALSE(Rba_IsBroken(hinge));
    EXPECT_TRUE(placed->flags & QV::Lump::WORLD_ABSOLUTE) << "the earlier world-absolute bit";
    EXPECT_TRUE(doorBody->stateFlags & kQvStateHeldByCache) << "animation-driven again";
    EXPECT_TRUE(hingeBody->stateFlags & kQvStateHeldByCache);
    // Undoes the failure counted at 1080, back to the 0 that the good step left.
    qv_DynHistory_UndoTo(1060);
    EXPECT_EQ(door->GetFailCount(), 0);
    // Undoes that reset of 1040 as well, so the count of 1 from the step at 1000 returns.
    qv_DynHistory_UndoTo(1020);
    EXPECT_EQ(door->GetFailCount(), 1);
}

TEST_F(RigidBodyAnimationTest, HoldingMovesTheStartOnAStepForEachBlockedStep) {
    Make("anim door.anim\nmax_angular_acceleration 2\nstop_factor 4");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    instance->SetStartTime(1000);
    for (int step = 1; step <= 3; ++step) {
        // Turned 0.4 rad off its pose: a change of spin of 10 against a limit of 2, r = 0.2, and 4 x 0.2 is
        // below 1.
        const float c = std::cos(0.4f), s = std::sin(0.4f);
        // The turn is about the y axis with no shift, so the angular limit is the one being
        // tested. 0.4 rad in a step of 0.04 s is the change of spin of 10, and 4 x 0.2 = 0.8 means
        // the step is held.
        doorBody->worldMatrix = {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}, {0, 0, 0}}};
        doorBody->velocity = {0, 0, 0};
        doorBody->omega = {0, 0, 0};
        door->Behave(1000 + 40 * step);
        // The start moves as far as the clock does, so the time elapsed in the animation stays 0
        // and the pose waits for the body.
        EXPECT_EQ(instance->GetStartTime(), 1000 + 40 * step) << step;
    }
    EXPECT_FALSE(Rba_IsBroken(placed.get()));
    // Held steps must not add up, or an animation blocked for long would end up broken.
    EXPECT_EQ(door->GetFailCount(), 0) << "holding is no failure";
}

// Before a step the animation marks the awake bodies it moves; after it, the bodies its behaviour did not
// have to wake are frozen again, and a woken one simulates on.
TEST_F(RigidBodyAnimationTest, BodiesThatFollowTheAnimationUnwokenSleepAgainAfterTheStep) {
    Make("anim door.anim\nmax_acceleration 1");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    instance->Activate();
    instance->SetStartTime(1000);
    // Frozen before the advance, because that is the call that decides which bodies are marked as
    // moved.
    hingeBody->frozen = 1;
    EXPECT_FALSE(instance->Advance(1040));
    EXPECT_TRUE(qv_DynBody_IsMovedByAnimation(doorBody));
    EXPECT_FALSE(qv_DynBody_IsMovedByAnimation(hingeBody)) << "a frozen body is not moved";

    hingeBody->frozen = 0;
    EXPECT_FALSE(instance->Advance(1080));
    ASSERT_TRUE(qv_DynBody_IsMovedByAnimation(hingeBody));
    // The door is 10 units from its pose, far beyond one unit a step of change: its behaviour wakes it.
    doorBody->worldMatrix = placed->localMatrix;
    doorBody->worldMatrix.m[3][0] += 10.0f;
    // The behaviour has to run between the two stages: the advance marks both bodies, this call
    // takes the mark off the one it wakes, and the settling freezes those still marked.
    door->Behave(1080);
    EXPECT_FALSE(qv_DynBody_IsMovedByAnimation(doorBody)) << "woken by its behaviour";
    EXPECT_FALSE(instance->Settle());
    EXPECT_FALSE(doorBody->frozen) << "a woken body simulates on";
    EXPECT_TRUE(hingeBody->frozen) << "the hinge followed the animation unwoken";

    // A broken body is left to the physics.
    hingeBody->frozen = 0;
    EXPECT_FALSE(instance->Advance(1120));
    // The joint is marked broken after the advance and before the settling, so the settling has to
    // look at the break itself and cannot rely on what was true when the step began.
    hinge->poolFlags |= kQvLumpFreeJointBroken;
    EXPECT_FALSE(instance->Settle());
    EXPECT_FALSE(hingeBody->frozen);
}

TEST_F(RigidBodyAnimationTest, AQuietAnimationParksItsBodiesAndTheNextContactWakesThem) {
    Make("anim door.anim");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    placed->flags |= QV::Lump::WORLD_ABSOLUTE;
    instance->SetLastHitTime(1000);
    // 3000 - 1000 is exactly the length of 2000 ms, and parking needs more than that; one
    // millisecond later it happens.
    door->Behave(3000);
    EXPECT_FALSE(instance->IsParked()) << "quiet for exactly its length";
    EXPECT_FALSE(qv_DynBody_IsParked(doorBody));
    door->Behave(3001);
    EXPECT_TRUE(instance->IsParked());
    EXPECT_TRUE(qv_DynBody_IsParked(doorBody)) << "the pool may take a parked body back as resting";
    EXPECT_EQ(doorBody->freezeTime, 3001) << "the park time";
    EXPECT_FALSE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
    // The contact is noted on the body and taken up by the next behaviour, so the last hit gets
    // that call's time, 3041. Waking also restores the world-absolute bit that parking cleared.
    doorBody->contactBits = kQvContactBody;
    door->Behave(3041);
    EXPECT_FALSE(instance->IsParked());
    EXPECT_FALSE(qv_DynBody_IsParked(doorBody));
    EXPECT_EQ(instance->GetLastHitTime(), 3041);
    EXPECT_TRUE(placed->flags & QV::Lump::WORLD_ABSOLUTE);
}

TEST_F(RigidBodyAnimationTest, ALoopingAnimationIsShownAStepAheadWhileItsBodiesRest) {
    Make("anim door.anim\nlooping\nspeed 0.5");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    instance->SetStartTime(1000);
    EXPECT_FALSE(instance->Show(3960)) << "a loop never finishes";
    // The step ahead is added to the clock before the speed applies: 3000 ms x 0.5 gives 1.5 s.
    EXPECT_NEAR(instance->GetAnimation()->time, (3960 + 40 - 1000) * 0.001f * 0.5f, 1e-4f);
    EXPECT_FALSE(instance->Show(5960));
    // 5960 + 40 - 1000 is 5000 ms, at half speed 2.5 s, and less one length of 2 s that leaves
    // 0.5.
    EXPECT_NEAR(instance->GetAnimation()->time, 0.5f, 1e-4f) << "wrapped";
}

TEST_F(RigidBodyAnimationTest, TwoBodiesOfOneAnimationTouchingAreReportedOncePerElement) {
    Make("anim door.anim");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    qv_test::LogCapture log;
    hingeBody->atRest = 1;
    qv_Time_SetMechanicsMs(500);
    EXPECT_EQ(door->OnContactMode(doorBody, hingeBody), 10);
    // The second contact gets the same answer but adds no message, since the element remembers
    // that it has reported.
    EXPECT_EQ(door->OnContactMode(doorBody, hingeBody), 10);
    EXPECT_EQ(qv_test::LogCapture::Count("Rba colliding with itself door (door,hinge) pos="), 1);
    EXPECT_TRUE(door->ReportedSelfCollision());
    // The type was made without any trigger key, and a contact still starts it.
    EXPECT_EQ(instance->GetStartTime(), 500) << "a contact starts a hit-triggered animation";
}

TEST_F(RigidBodyAnimationTest, AnAttachedBodyActivatesTheInstanceAndDetachingStopsIt) {
    Make("anim door.anim");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    EXPECT_FALSE(door->OnBodyAttached(placed.get(), nullptr));
    // GiveBody had set the default delegate; attaching puts the element in its place, so that the
    // body's events reach the animation.
    EXPECT_EQ(doorBody->delegate, static_cast<qvIDynSimpleObjectDelegate*>(door));
    EXPECT_TRUE(doorBody->stateFlags & kQvStateHeldByCache) << "the animation drives the attached body";
    EXPECT_TRUE(instance->IsActive());
    EXPECT_TRUE(instance->HasStage(CRigidBodyAnimationInstance::kAdvanceStage));
    EXPECT_TRUE(instance->HasStage(CRigidBodyAnimationInstance::kSettleStage));
    EXPECT_TRUE(door->HasBehaviour());
    EXPECT_EQ(instance->GetBehaviourCount(), 1);
    // A repeated attach must not count twice: a single deactivation has to bring the count back to
    // 0 for the instance to stop.
    door->OnBodyAttached(placed.get(), nullptr);
    EXPECT_EQ(instance->GetBehaviourCount(), 1) << "registered once";
    door->OnDeactivate(placed.get());
    EXPECT_FALSE(door->HasBehaviour());
    EXPECT_EQ(instance->GetBehaviourCount(), 0);
    EXPECT_FALSE(instance->IsActive());
    // The freeze arrives after the behaviour has already gone, and it must not bring the instance
    // back to life.
    door->OnFrozen(doorBody);
    EXPECT_FALSE(instance->IsActive());
}

// A car whose touch brings the door's body to life is noted as having touched the level (a networked race
// keeps the times); a body lent without a toucher notes nobody.
TEST_F(RigidBodyAnimationTest, ACarThatBringsTheBodyToLifeIsNoted) {
    Make("anim door.anim");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    CRigidBodyAnimationElement* door = Rba_ElementOf(placed.get());
    // The vehicle module has to be up before a car is made. The inner block ends the car, its lump
    // and the race before the module is shut down.
    Vehicles_Startup();
    {
        levels_test::SessionRace race(true, true);
        VehicleCreateInfo info;
        info.name = "car";
        CVehicle car(info);
        QV::Lump carLump("car");
        // The lump names its owner by a type and an untyped pointer. Both must be set for the
        // touching lump to be traced to the car.
        carLump.ownerType = static_cast<std::uint32_t>(kLumpOwner_Vehicle);
        carLump.owner = &car;
        qv_Time_SetMechanicsMs(700);
        door->OnBodyAttached(placed.get(), nullptr);
        EXPECT_TRUE(car.GetRecentInteractions().empty());
        // Detached first because a second attach to a behaving element registers nothing new; the
        // next attach must count as bringing the body to life.
        door->OnDeactivate(placed.get());
        door->OnBodyAttached(placed.get(), &carLump);
        EXPECT_FALSE(car.GetRecentInteractions().empty()) << "the car that woke the door";
        door->OnDeactivate(placed.get());
    }
    Vehicles_Shutdown();
}

// The type as the track loads it from its description, placed, lent a body by the pool and stepped by the
// dynamics' stage lists.
TEST(RigidBodyAnimationPlaced, ADescribedDoorPlaysThroughThePoolAndTheStages) {
    // Created outside the child's block, so the folder outlives the process that works in it.
    qv_test::TempFolder dir;
    // The block changes the working directory and starts the dynamics, the pool and the class
    // registry, which belong to the whole process, so it runs in a child of its own. The classes
    // are registered before the type is loaded, because its description names them. A contact at
    // 1000 and stage 1 at 1500 put the pose at 0.5 s. The second placement starts with no bodies,
    // and its start lends both yet leaves a single record. At the end the instances go before the
    // types, and the types before the pool's root and the dynamics.
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        qvClassFactory::Register<CStandardAccessory>("StandardAccessory");
        qvClassFactory::Register<CRigidBodyAnimation>(CRigidBodyAnimation::kClassName);
        const std::string body =
            "[DYNAMICS]\r\n<mass>\r\n5\r\n<shape>\r\nDefault\r\n1\r\nAlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n";
        const std::string hingeBody = "[DYNAMICS]\r\n<lump_name>\r\nhinge\r\n<mass>\r\n2\r\n<shape>\r\nDefault\r\n1\r\n"
                                      "AlignedCuboid\r\n-0.2,-0.2,-0.2\r\n0.2,0.2,0.2\r\n";
        levels_test::WriteType("door", body + hingeBody + levels_test::Class("RigidBodyAnimation", "anim door.anim\r\nhit_to_trigger\r\n"),
                               "hinge");
        std::ofstream("[ACCESSORIES]/door/door.anim", std::ios::binary) << AnimationFile(2.0f);
        qv_Time_SetMechanicsStep(0.04f);
        {
            CGameTrackAccessoryTypes types;
            CGameTrackAccessoryType* door = types.Load("door", false);
            QV_CHILD_CHECK(door != nullptr);
            auto* rba = dynamic_cast<CRigidBodyAnimation*>(door->customType);
            QV_CHILD_CHECK(rba != nullptr);
            QV_CHILD_CHECK(rba->GetAnimation() != nullptr) << "the animation beside the description";
            EXPECT_EQ(rba->GetTriggerKind(), kRbaTriggerHit);
            const qvM34 placement{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}}};
            QV::Lump* placed = door->CreateActiveInstance(&placement, nullptr);
            QV_CHILD_CHECK(placed != nullptr && placed->physicsObject != nullptr);
            CRigidBodyAnimationElement* element = Rba_ElementOf(placed);
            QV_CHILD_CHECK(element != nullptr) << "the pooled root has its element";
            CRigidBodyAnimationInstance* instance = element->GetInstance();
            EXPECT_EQ(rba->GetInstances(), std::vector<CRigidBodyAnimationInstance*>{instance});
            EXPECT_TRUE(instance->IsActive()) << "the body the pool lent brings the instance to life";
            EXPECT_EQ(placed->physicsObject->delegate, static_cast<qvIDynSimpleObjectDelegate*>(element));
            EXPECT_TRUE(element->HasBehaviour());

            qv_Time_SetMechanicsMs(1000);
            EXPECT_EQ(element->OnContactMode(placed->physicsObject, nullptr), 10);
            EXPECT_EQ(instance->GetStartTime(), 1000) << "a contact starts it";
            qv_Time_SetMechanicsMs(1500);
            qv_DynCallbackList_ProcessStage(1);
            EXPECT_NEAR(instance->GetAnimation()->time, 0.5f, 1e-4f);
            EXPECT_TRUE(instance->IsRunning());
            EXPECT_EQ(instance->GetLastBehaviourTime(), 1500) << "the element's behaviour ran in the stage";

            // A start brings every pooled lump to life; their activations are that start, not new ones.
            QV::Lump* gate = door->CreateInstanceAt(&placement, nullptr);
            QV_CHILD_CHECK(gate != nullptr && Rba_ElementOf(gate) != nullptr);
            QV::Lump* hinge = QV::Lump::FindByName(gate, "hinge");
            QV_CHILD_CHECK(hinge != nullptr && Rba_ElementOf(hinge) != nullptr);
            EXPECT_EQ(gate->physicsObject, nullptr);
            CRigidBodyAnimationInstance* second = Rba_ElementOf(gate)->GetInstance();
            qv_Time_SetMechanicsMs(2000);
            const std::size_t before = qv_DynHistory_Count();
            second->Start(nullptr);
            EXPECT_NE(gate->physicsObject, nullptr);
            EXPECT_NE(hinge->physicsObject, nullptr);
            EXPECT_EQ(second->GetStartTime(), 2000);
            EXPECT_EQ(qv_DynHistory_Count(), before + 1) << "one start, one record";

            qv_DynPool_ClearInstances();
            EXPECT_TRUE(rba->GetInstances().empty()) << "the instances went with their lumps";
            types.ReleaseAll();
        }
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// An instance's stage slots and element list: a stage other than 1 to 3 or an element listed twice stops
// a checking build (a second entry would be stepped after its element is gone).
TEST_F(RigidBodyAnimationTest, AStageOutOfRangeOrAnElementListedTwiceStopsACheckingBuild) {
    // In a build without checks the bad calls below would simply run on, so the test is skipped
    // there.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    Make("anim door.anim\nspeed 2\ntime_offset 1");
    CRigidBodyAnimationInstance* instance = Place();
    PlacedRelease release(placed.get());
    ASSERT_NE(instance, nullptr);
    // The last case takes the front element, which needs a list that is not empty.
    ASSERT_FALSE(instance->GetElements().empty());
    // The ends of the allowed range are tried first, so that a check that is too narrow fails
    // here.
    for (int stage : {CRigidBodyAnimationInstance::kAdvanceStage, CRigidBodyAnimationInstance::kShowStage})
        (void)instance->HasStage(stage);  // the first and the last slot: allowed
    // Each entry gives a label, a call that must stop the program, and a part of the message
    // expected from it. The lambdas capture by reference, so the instance has to stay alive until
    // all of them have been tried.
    qv_test::ExpectEachFatalError({
        {"stage 0", [&] { (void)instance->HasStage(0); }, "a stage is 1, 2 or 3"},
        {"stage 4", [&] { (void)instance->HasStage(4); }, "a stage is 1, 2 or 3"},
        {"no element", [&] { instance->AddElement(nullptr); }, "element != nullptr"},
        {"an element listed twice", [&] { instance->AddElement(instance->GetElements().front()); },
         "an element joins its instance once"},
    });
}

}  // namespace rba_test
