// Breakables: the break rules of the disappearing and replacing behaviours, their parameters, refused
// replacement names, the numbering of replacement pieces, the random source, a jointed body vanishing,
// and the tool stand-ins that keep their text.
#include "engine/dynamics/dynamics_TestSupport.h"

#include <memory>
#include <string>

#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/breakables/qv_DynCreation.h"
#include "engine/dynamics/breakables/qv_DynToolObjects.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "support/system/log_capture.h"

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
