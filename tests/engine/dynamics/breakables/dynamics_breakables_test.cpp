// Breakables, and breaking one object into others.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/body/qv_DynBodySetup.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/descriptions/qv_DynToolObjects.h"
#include "engine/dynamics/dynamics_TestSupport.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/step/qv_PhysicsStep.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "support/child_process.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

// Breaking into a replacement, end to end through dynamics start-up (in a child process): a breakable named
// in a description loads its replacement accessory, and breaking the body puts the numbered pieces in its
// place, alive and blown apart, with the body's jointed child moved to the piece beside its anchor.
namespace {

qvM34 BreakAt(float x) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = x;
    return m;
}

// The replacement: a root "bits" with the pieces "left" at x -1 and "right" at x +1, unit boxes of mass 1;
// the right piece's section ends with the given entries.
void WriteBreakReplacement(const std::string& folder, const char* right_entries = "") {
    std::filesystem::create_directories(folder);
    QV::Lump bits("bits");
    auto* left = new QV::Lump("left");
    auto* right = new QV::Lump("right");
    left->SetMatrix(BreakAt(-1.0f));
    right->SetMatrix(BreakAt(1.0f));
    bits.AppendChild(left);
    bits.AppendChild(right);
    ASSERT_EQ(bits.SaveFile((folder + "/accessory").c_str(), 0, 0), 0);
    std::ofstream text(folder + "/accessory.txt", std::ios::binary);
    for (const char* name : {"left", "right"}) {
        text << "[DYNAMICS]\r\n<lump_name>\r\n" << name << "\r\n<mass>\r\n1\r\n<shape>\r\nDefault\r\n1\r\n"
             << "AlignedCuboid\r\n-0.5,-0.5,-0.5\r\n0.5,0.5,0.5\r\n" << (name[0] == 'r' ? right_entries : "");
    }
}

QV::Lump* BreakBoxBody(const char* name, float x) {
    auto* lump = new QV::Lump(name);
    lump->SetMatrix(BreakAt(x));
    qvShape* shape = qv_Shape_CreateFromForm(qv_Form_CreateBoxFromBounds({{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}));
    qv_Lump_MakeDynamic(lump, shape, 1.0f, 0, 0.5f, nullptr);
    shape->Release();
    lump->physicsObject->worldMatrix = BreakAt(x);
    return lump;
}

// The fragments' effects, as the effects' hook hears of them: each fragment with the velocity it flies at.
std::vector<std::pair<QV::Lump*, const qvV3*>> g_fragmentEffects;
void RecordFragmentEffects(QV::Lump* fragment, const qvV3* direction) { g_fragmentEffects.emplace_back(fragment, direction); }

// What a body's game object hears of its body breaking free.
class BreakFreeSpy : public qvIDynCollisionDelegate {
public:
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) override {
        ++calls;
        heardBody = body;
        heardOther = other;
    }
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    int calls = 0;
    qvPhysicsObject* heardBody = nullptr;
    qvPhysicsObject* heardOther = nullptr;
};

void HearBreaks(QV::Lump* lump, BreakFreeSpy* spy) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(lump->physicsObject);
    ASSERT_NE(simple, nullptr);
    simple->extra = spy;
    simple->ownership |= kQvPhysBorrowedCollisionDelegate;
}

TEST(BreakInto, ThePiecesTakeTheBodysPlaceAndItsJointedChild) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        WriteBreakReplacement(dir / "kit/bits");

        // The breakable as a description names it: the replacement is a name within its folder.
        qvIDynBreakableObject* made = nullptr;
        qvDynCreationParameters parameters{"break_impulse 1\nreplace kit\\bits\nexplode_force 10", nullptr};
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableReplace", &parameters, &made, nullptr));
        auto* breakable = static_cast<qvDynBreakableReplace*>(made);
        QV_CHILD_CHECK(breakable->replacementType != nullptr) << "the replacement was not loaded";

        // The crate, with a sign jointed to it whose anchor lies inside where the right piece will be.
        QV::Lump* crate = BreakBoxBody("crate", 0.0f);
        crate->uid = 0x10001;
        QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
        QV::Lump* sign = BreakBoxBody("sign", 1.4f);
        crate->AppendChild(sign);
        const qvV3 crate_anchor{1.4f, 0.0f, 0.0f};
        const qvV3 sign_anchor{0.0f, 0.0f, 0.0f};
        QV_CHILD_CHECK(qv_Physics_AttachChild(crate, sign, &crate_anchor, &sign_anchor, 0, kQvJointTypeBall) == 0);
        crate->physicsObject->breakable = breakable;
        // Its free joint had broken, and it floats: the water surface is 0.2 above its centre.
        crate->poolFlags |= kQvLumpFreeJointBroken;
        crate->physicsObject->submerged = 0.5f;
        crate->physicsObject->waterPlane = {0.0f, 1.0f, 0.0f, 0.2f};
        const std::size_t records = qv_DynHistory_Count();
        qv_Lump_GetHooks().vfxStartEffectsAlong = &RecordFragmentEffects;
        crate->physicsObject->worldAnchor.y = 2.5f;
        // The crate's game object listens; a solve pass is breaking the crate under a car's push.
        BreakFreeSpy heard;
        HearBreaks(crate, &heard);
        QV::Lump* car = BreakBoxBody("car", -3.0f);
        qvImpulseLimits& limits = qv_Physics_State().session.islandSolve.limits;
        limits.breaking = crate->physicsObject;
        limits.breakPartner = car->physicsObject;

        breakable->BreakInto(crate, false);
        qv_Lump_GetHooks().vfxStartEffectsAlong = nullptr;
        limits.breaking = limits.breakPartner = nullptr;
        // Told once that its body broke free into pieces, by the car.
        QV_CHILD_CHECK(heard.calls == 1) << heard.calls;
        QV_CHILD_CHECK(heard.heardBody == crate->physicsObject && heard.heardOther == car->physicsObject);

        QV::Lump* instance = qv_DynPool_GetRoot()->firstChild;
        QV_CHILD_CHECK(instance != nullptr) << "no instance under the pool root";
        QV::Lump* left = QV::Lump::FindByName(instance, "left");
        QV::Lump* right = QV::Lump::FindByName(instance, "right");
        QV_CHILD_CHECK(left && right);
        // Numbered after the crate in walk order, step 0x400000.
        QV_CHILD_CHECK(left->uid == 0x410001u) << std::hex << left->uid;
        QV_CHILD_CHECK(right->uid == 0x810001u) << std::hex << right->uid;
        // Alive and blown apart from the crate's centre; the instance carries the crate's broken free joint.
        QV_CHILD_CHECK(left->physicsObject && right->physicsObject) << "the pieces did not come to life";
        QV_CHILD_CHECK(instance->poolFlags & kQvLumpFreeJointBroken);
        // Both pieces float in the crate's water, and are ghosts for their first step.
        for (const QV::Lump* piece : {left, right}) {
            QV_CHILD_CHECK(piece->physicsObject->submerged == 1.0f) << piece->name;
            QV_CHILD_CHECK(piece->physicsObject->waterPlane.w == 0.2f) << piece->name;
            QV_CHILD_CHECK(piece->physicsObject->stateFlags & kQvStateGhost) << piece->name;
        }
        QV_CHILD_CHECK(left->physicsObject->velocity.x < -5.0f && right->physicsObject->velocity.x > 5.0f);
        // Each fragment's effects are started along its own velocity (after the explosion gave it).
        QV_CHILD_CHECK(g_fragmentEffects.size() == 2) << g_fragmentEffects.size();
        for (const auto& [fragment, along] : g_fragmentEffects)
            QV_CHILD_CHECK((fragment == left || fragment == right) && along == &fragment->physicsObject->velocity) << fragment->name;
        // The sign hangs from the right piece now, by the same kind of joint.
        qvPhysicsObject* held = sign->physicsObject;
        QV_CHILD_CHECK(held->parentLump == right) << "the sign was not moved to the piece beside it";
        QV_CHILD_CHECK(held->joint && held->joint->type == kQvJointBall);
        QV_CHILD_CHECK(sign->parent == right);
        QV_CHILD_CHECK(right->poolFlags & kQvPoolWithChildren);
        // The replacement and the joint change are in the undo history.
        QV_CHILD_CHECK(qv_DynHistory_Count() >= records + 2) << qv_DynHistory_Count() - records;
        // Rolled back past the break, the crate gets back the anchor height it had when it broke, and the
        // pieces wait as a pending instance.
        crate->physicsObject->worldAnchor.y = 9.0f;
        qv_DynHistory_UndoTo(qv_Time_GetMechanicsMs() - 1);
        QV_CHILD_CHECK(crate->physicsObject->worldAnchor.y == 2.5f) << crate->physicsObject->worldAnchor.y;
        QV_CHILD_CHECK(qv_DynHistory_TakePendingInstance(crate) == instance);
        delete instance;

        // Broken outside a solve pass (by the game's own code), the crate's object hears no breaking body.
        QV::Lump* again = BreakBoxBody("again", 6.0f);
        QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), again, nullptr, nullptr, 0) == 0);
        BreakFreeSpy heard_again;
        HearBreaks(again, &heard_again);
        heard_again.heardOther = car->physicsObject;
        breakable->BreakInto(again, false);
        QV_CHILD_CHECK(heard_again.calls == 1 && heard_again.heardBody == again->physicsObject);
        QV_CHILD_CHECK(heard_again.heardOther == nullptr);
        // A breakable without a replacement type puts nothing in the body's place and tells nobody.
        auto* plain = new qvDynBreakableReplace();
        QV::Lump* lone = BreakBoxBody("lone", 9.0f);
        BreakFreeSpy heard_lone;
        HearBreaks(lone, &heard_lone);
        plain->BreakInto(lone, true);
        QV_CHILD_CHECK(heard_lone.calls == 0);
        delete plain;

        crate->physicsObject->breakable = nullptr;
        breakable->Release();
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

// The crate's sign is let go or destroyed, as the breakable's parameters say.
TEST(BreakInto, ChildrenAreLetGoOrDestroyedWhenTheParametersSaySo) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        WriteBreakReplacement(dir / "kit/bits");
        for (const char* setting : {"detach_children", "destroy_children"}) {
            const std::string text = std::string("break_impulse 1\nreplace kit\\bits\n") + setting;
            qvIDynBreakableObject* made = nullptr;
            qvDynCreationParameters parameters{text.c_str(), nullptr};
            QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableReplace", &parameters, &made, nullptr));
            auto* breakable = static_cast<qvDynBreakableReplace*>(made);
            QV::Lump* crate = BreakBoxBody("crate", 0.0f);
            QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);
            QV::Lump* sign = BreakBoxBody("sign", 1.4f);
            crate->AppendChild(sign);
            const qvV3 crate_anchor{1.4f, 0.0f, 0.0f};
            QV_CHILD_CHECK(qv_Physics_AttachChild(crate, sign, &crate_anchor, nullptr, 0, kQvJointTypeBall) == 0);
            const std::uint32_t sign_flags = sign->physicsObject->flags;
            // The sign is a pool lump that came to life through the crate; its game object listens.
            const int entry = qv_DynPool_CreateEntry(nullptr, 0, 0);
            QV_CHILD_CHECK(entry != 0);
            qv_DynPool_BindLump(sign, entry);
            sign->poolFlags |= kQvPoolJointed;
            BreakFreeSpy sign_heard;
            HearBreaks(sign, &sign_heard);

            breakable->BreakInto(crate, false);

            // A crate on dry land, whose free joint held: dry pieces without the broken-free mark.
            QV::Lump* instance = qv_DynPool_GetRoot()->firstChild;
            while (instance && instance->nextSibling) instance = instance->nextSibling;
            QV_CHILD_CHECK(instance && !(instance->poolFlags & kQvLumpFreeJointBroken)) << setting;
            for (QV::Lump* piece = instance->firstChild; piece; piece = piece->nextSibling) {
                QV_CHILD_CHECK(piece->physicsObject && piece->physicsObject->submerged == 0.0f) << setting;
            }
            qvPhysicsObject* held = sign->physicsObject;
            QV_CHILD_CHECK(held->parentLump == nullptr) << setting;
            if (std::string(setting) == "destroy_children") {
                QV_CHILD_CHECK(held->worldMatrix.m[3][1] < -99999.0f && held->frozen) << "not parked";
                QV_CHILD_CHECK(sign->poolFlags & kQvLumpOutOfWorld);
                // Parked in the pool's way: nothing of its dynamics flag word changes.
                QV_CHILD_CHECK(held->flags == sign_flags) << std::hex << held->flags;
                QV_CHILD_CHECK(sign_heard.calls == 0) << "a destroyed child is parked, not let go";
            } else {
                QV_CHILD_CHECK(held->worldMatrix.m[3][1] > -1.0f) << "let go, not parked";
                // Let go, it has broken its free joint (once), and its object hears it broke free of the crate.
                QV_CHILD_CHECK(!(sign->poolFlags & kQvPoolJointed) && (sign->poolFlags & kQvLumpFreeJointBroken));
                QV_CHILD_CHECK(sign_heard.calls == 1 && sign_heard.heardBody == held &&
                               sign_heard.heardOther == crate->physicsObject);
            }
            qv_DynPool_BindLump(sign, 0);
            qv_DynPool_RemoveEntry(entry);
            breakable->Release();
            qv_Lump_DestroyPhysics(sign, true);
            qv_Lump_DestroyPhysics(crate, true);
            delete crate;
        }
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

TEST(BreakInto, InASessionThePiecesStillFlyApartAndOnlyALockedOneKeepsFromTurning) {
    qv_test::TempFolder dir;
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(chdir(dir.Path().c_str()) == 0);
        qv_File_Init();
        QV_CHILD_CHECK(qv_Dynamics_Startup() == 0);
        QV_CHILD_CHECK(qv_DynPool_CreateRoot() == 0);
        // A session records the pieces' states (their dynamics flag word), which neither stops the push nor
        // the turn; the right piece's rotation is locked ("inf_mi").
        qv_Physics_GetNetworkServices().sessionState = [] { return 3; };
        WriteBreakReplacement(dir / "kit/bits", "<inf_mi>\r\n");
        qvIDynBreakableObject* made = nullptr;
        qvDynCreationParameters parameters{"break_impulse 1\nreplace kit\\bits\nexplode_force 10\nrandom_rotation 5 8",
                                           nullptr};
        QV_CHILD_CHECK(qv_ClassFactory_CreateBreakable("qvDynBreakableReplace", &parameters, &made, nullptr));
        auto* breakable = static_cast<qvDynBreakableReplace*>(made);
        QV_CHILD_CHECK(breakable->replacementType != nullptr) << "the replacement was not loaded";
        QV::Lump* crate = BreakBoxBody("crate", 0.0f);
        QV_CHILD_CHECK(qv_Physics_AddToWorld(qv_Physics_GetDefaultWorld(), crate, nullptr, nullptr, 0) == 0);

        breakable->BreakInto(crate, false);

        QV::Lump* instance = qv_DynPool_GetRoot()->firstChild;
        QV_CHILD_CHECK(instance != nullptr) << "no instance under the pool root";
        const QV::Lump* left = QV::Lump::FindByName(instance, "left");
        const QV::Lump* right = QV::Lump::FindByName(instance, "right");
        QV_CHILD_CHECK(left && left->physicsObject && right && right->physicsObject);
        const qvPhysicsObject* a = left->physicsObject;
        const qvPhysicsObject* b = right->physicsObject;
        QV_CHILD_CHECK((a->flags & kQvPhysRecordState) && (b->flags & kQvPhysRecordState));
        QV_CHILD_CHECK(a->velocity.x < -5.0f && b->velocity.x > 5.0f) << a->velocity.x << " " << b->velocity.x;
        QV_CHILD_CHECK(qv_V3_Dot(a->omega, a->omega) > 0.0f) << "the free piece does not turn";
        QV_CHILD_CHECK(qv_V3_Dot(b->omega, b->omega) == 0.0f) << "the locked piece turns";

        qv_Physics_GetNetworkServices().sessionState = nullptr;
        breakable->Release();
        qv_Lump_DestroyPhysics(crate, true);
        delete crate;
        qv_DynPool_DestroyRoot();
        QV_CHILD_CHECK(qv_Dynamics_Shutdown() == 0);
    });
}

}  // namespace

// Breakables: the break rules of the disappearing and replacing behaviours, their parameters, refused
// replacement names, the numbering of replacement pieces, the random source, a jointed body vanishing,
// and the tool stand-ins that keep their text.
namespace {
using namespace qv_dynamics_test;

template <class T>
std::unique_ptr<T> MadeBreakable(const char* text) {
    auto object = std::make_unique<T>();
    qvDynCreationParameters parameters{text, nullptr};
    EXPECT_EQ(object->Initialise(&parameters), 0);
    return object;
}

TEST(Breakables, AnImpulseEqualToTheBreakImpulseBreaksOnlyAReplaceBreakable) {
    auto disappear = MadeBreakable<qvDynBreakableDisappear>("break_impulse 10");
    auto replace = MadeBreakable<qvDynBreakableReplace>("break_impulse 10");
    float scale = -1.0f;
    EXPECT_FALSE(disappear->ShouldBreak(nullptr, 10.0f, nullptr, 0, &scale));
    EXPECT_TRUE(replace->ShouldBreak(nullptr, 10.0f, nullptr, 0, &scale));
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_TRUE(disappear->ShouldBreak(nullptr, 40.0f, nullptr, 0, &scale));
    EXPECT_FLOAT_EQ(scale, 0.25f);  // the share of the impulse the body takes
    EXPECT_FALSE(replace->ShouldBreak(nullptr, 9.0f, nullptr, 0, &scale));
}

class BreakableBodies : public DynamicsTest {};

TEST_F(BreakableBodies, WorldHitsBreakAReplaceBreakableOnlyWhenItsSettingSaysSo) {
    QV::Lump* lump = BodyLump(1);
    QV::Lump* other = BodyLump(2);
    qvPhysicsContact world_row{};
    world_row.bodyA = lump->physicsObject;
    qvPhysicsContact body_row{};
    body_row.bodyA = other->physicsObject;
    body_row.bodyB = lump->physicsObject;
    qvPhysicsContact* world_only[] = {&world_row};
    qvPhysicsContact* both[] = {&world_row, &body_row};

    auto sturdy = MadeBreakable<qvDynBreakableReplace>("break_impulse 1\ncollision_with_world_will_break_me 0");
    EXPECT_FALSE(sturdy->ShouldBreak(lump, 5.0f, world_only, 1, nullptr));
    EXPECT_TRUE(sturdy->ShouldBreak(lump, 5.0f, both, 2, nullptr));
    auto fragile = MadeBreakable<qvDynBreakableReplace>("break_impulse 1");
    EXPECT_TRUE(fragile->ShouldBreak(lump, 5.0f, world_only, 1, nullptr));
}

TEST(Breakables, ParametersAreReadWithTheirCaps) {
    qv_test::LogCapture log;
    auto replace = MadeBreakable<qvDynBreakableReplace>(
        "break_impulse 12.5\nexplode_force 3\nrandom_rotation 20 30\ndetach_children\nreplace Crate_Bits");
    EXPECT_FLOAT_EQ(replace->breakImpulse, 12.5f);
    EXPECT_FLOAT_EQ(replace->explodeForce, 3.0f);
    EXPECT_FLOAT_EQ(replace->randomRotationMin, 10.0f);
    EXPECT_FLOAT_EQ(replace->randomRotationMax, 10.0f);
    EXPECT_TRUE(replace->detachChildren);
    EXPECT_FALSE(replace->destroyChildren);
    EXPECT_TRUE(replace->collisionWithWorldBreaks);
    // Found by neither attempt: reported, and the breakable only disappears.
    EXPECT_EQ(replace->replacementType, nullptr);
    EXPECT_EQ(log.Count("Could not load replacement accessory Crate_Bits"), 1);
    auto lower = MadeBreakable<qvDynBreakableReplace>("random_rotation 4 2");
    EXPECT_FLOAT_EQ(lower->randomRotationMin, 4.0f);
    EXPECT_FLOAT_EQ(lower->randomRotationMax, 4.0f);  // raised to the minimum
}

TEST(Breakables, ReplacementNamesThatLeaveTheAccessoriesAreRefused) {
    struct Case {
        const char* name;
        bool accepted;
        const char* path;
    };
    const Case cases[] = {
        {"Crate_Bits", true, "[ACCESSORIES]\\Crate_Bits"},
        {"Props\\Crate_Bits", true, "Props\\Crate_Bits"},
        {"..\\..\\secret", false, ""},
        {"Props\\..\\x", false, ""},
        {"C:\\Windows", false, ""},
        {"\\root", false, ""},
        {"/root", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path;
        EXPECT_EQ(qv_DynBreak_ReplacementPath(c.name, &path), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(path, c.path);
        }
    }
    qv_test::LogCapture log;
    auto refused = MadeBreakable<qvDynBreakableReplace>("replace ..\\..\\x");
    EXPECT_TRUE(refused->replacementName.empty());
    EXPECT_EQ(log.Count("Could not load replacement accessory ..\\..\\x"), 1);
}

TEST(Breakables, ReplacementPiecesNumberAboveTheBrokenLumpsUid) {
    using Default = qvDynBreakableReplace::qvDefaultReplacementUidDelegate;
    EXPECT_EQ(Default::StepFor(0x10000), 0x10000u);
    EXPECT_EQ(Default::StepFor(0x10001), 0x400000u);
    EXPECT_EQ(Default::StepFor(0x400001), 0x10000000u);
    EXPECT_EQ(Default::StepFor(0x10000001), 0u);

    QV::Lump broken("broken");
    broken.uid = 0x10001;
    QV::Lump root("pieces");
    auto* a = new QV::Lump("a");
    auto* b = new QV::Lump("b");
    auto* unpooled = new QV::Lump("unpooled");
    root.AppendChild(a);
    a->AppendChild(b);
    root.AppendChild(unpooled);
    root.poolIndex = a->poolIndex = b->poolIndex = 3;
    Default::Instance().AssignUids(&broken, &root);
    EXPECT_EQ(root.uid, 0x410001u);
    EXPECT_EQ(a->uid, 0x810001u);
    EXPECT_EQ(b->uid, 0xC10001u);
    EXPECT_EQ(unpooled->uid, 0u);

    qvDynBreakableReplace replace;
    EXPECT_EQ(replace.GetUidDelegate(), &Default::Instance());
    replace.SetUidDelegate(nullptr);
    EXPECT_EQ(replace.GetUidDelegate(), &Default::Instance());
}

TEST(Breakables, TheRandomSourceIsTheGeneratorItIsGiven) {
    std::uint32_t seed = 1;
    qv_DynBreak_SetRandomSource(&seed);
    const float first = qv_DynBreak_Random();
    EXPECT_EQ(seed, 1u * 214013u + 2531011u);
    EXPECT_FLOAT_EQ(first, static_cast<float>((seed >> 16) & 0x7FFF) / 32767.0f);
    qv_DynBreak_SetRandomSource(nullptr);
    const std::uint32_t before = *qv_DynBreak_GetDefaultRandom();
    qv_DynBreak_Random();
    EXPECT_NE(*qv_DynBreak_GetDefaultRandom(), before);
    EXPECT_EQ(seed, 1u * 214013u + 2531011u);  // no longer drawn from
}

TEST_F(BreakableBodies, AJointedBodyVanishesBelowTheLevelAndLetsGoOfItsParent) {
    QV::Lump* parent = BodyLump(1);
    QV::Lump* lump = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, parent, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(parent, lump, nullptr, nullptr, 0, 3), 0);
    const float y = lump->physicsObject->worldMatrix.m[3][1];
    auto disappear = MadeBreakable<qvDynBreakableDisappear>("break_impulse 1");
    disappear->Break(lump, nullptr);
    EXPECT_EQ(lump->physicsObject->parentLump, nullptr);
    EXPECT_FLOAT_EQ(lump->physicsObject->worldMatrix.m[3][1], y - 100000.0f);
}

TEST(ToolObjects, KeepTheirTextAndWriteItBackWithinTheRoom) {
    std::unique_ptr<ToolBreakable> tool(ToolBreakable::Create("CBreakableSign"));
    EXPECT_STREQ(tool->GetDescription(), "CBreakableSign");
    char buffer[64] = {};
    EXPECT_EQ(tool->WriteDescription(buffer, sizeof buffer), 27);
    EXPECT_STREQ(buffer, "<breakable>\r\nCBreakableSign");
    EXPECT_EQ(tool->WriteDescription(buffer, 16), 0);  // room for the tag line only
    float scale = 0.0f;
    EXPECT_FALSE(tool->ShouldBreak(nullptr, 1e9f, nullptr, 0, &scale));

    qvScript* script = qv_Scripting_FromString("CCrashBarrier\r\n0.5\r\n1,2,3\r\n<mass>\r\n1\r\n");
    ToolCollision collision;
    collision.ReadDescription(script);
    EXPECT_EQ(collision.text, "CCrashBarrier\r\n0.5\r\n1,2,3\r\n");
    EXPECT_EQ(qv_Scripting_ByteAt(script, 0), '<');  // the cursor stays on the next entry
    qv_Scripting_Close(script);
    EXPECT_EQ(collision.WriteDescription(buffer, sizeof buffer), 40);
    EXPECT_STREQ(buffer, "<collision>\r\nCCrashBarrier\r\n0.5\r\n1,2,3\r\n");
}

}  // namespace
