// Rocking accessories: the type's keys and its breakable box, the base frame a free body gives, the free
// steering and stillness, one-shot starts and restarts, the stage that poses only roots under a special
// face, and the 50-byte state block with its bit-stream forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryBody.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/animation/qv_HierarchyAnim.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/graphics/WaterSplash.h"
#include "game/levels/accessories/CRockingAccessory.h"
#include "support/system/log_capture.h"
#include "support/temp_folder.h"

namespace {

// A quarter turn about Y (the X row becomes -Z) placed at (x, y, z).
qvM34 QuarterTurnY(float x, float y, float z) { return {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {x, y, z}}}; }

// The shifts put the low byte first whatever the host's own byte order, so 0x0102 becomes 02 01.
// PutU32 does the same over four bytes.
void PutU16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}
void PutU32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The bits are copied with memcpy, since reading a float through an integer pointer is undefined
// in C++. 2.0f has the bits 0x40000000 and is written as 00 00 00 40.
void PutFloat(std::string& out, float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    PutU32(out, bits);
}

// An animation of one lump ("crate") moving from y 0 to y 1 over the length.
std::string AnimationFile(float length) {
    // The file has no padding or field names, so the order and the width of the calls below are
    // the format. A field added, dropped or widened shifts everything after it for the loader.
    std::string out;
    PutU16(out, kQvHierarchyAnimVersion);
    PutU16(out, 0);
    PutFloat(out, length);
    PutU32(out, 1);
    PutU16(out, kQvTrackPosition);
    PutU16(out, 2);
    PutU16(out, 2);
    for (const float y : {0.0f, 1.0f}) {
        // Each key is its time followed by nine floats, with y in the second. For a length of 2
        // the keys are at 0 and 2 seconds, so the last key falls exactly on the end of the run and
        // y rises by 0.5 a second.
        PutFloat(out, y * length);
        for (const float v : {0.0f, y, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}) PutFloat(out, v);
    }
    PutU16(out, 0);
    PutU32(out, 1);
    // The name field has a fixed width. The string starts as all zeros and only the five letters
    // are copied over it, so the rest of the field stays zero and also ends the name.
    std::string name(kQvHierarchyAnimNameBytes, '\0');
    std::memcpy(name.data(), "crate", 5);
    out += name;
    return out;
}

// A type over a template "crate" holding a box of the size, whose folder holds "rock.anim".
class RockingTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        // The stream is a temporary, destroyed at the end of this statement, so the file is
        // flushed and closed before an accessory opens it. The type's name is the folder's path,
        // which is how a bare "rock.anim" in the keys finds it.
        std::ofstream(dir / "rock.anim", std::ios::binary) << AnimationFile(2.0f);
        type.typeName = dir.Path();
        qv_Time_SetMechanicsMs(0);
    }
    void TearDown() override {
        // The accessory goes first, while the type and the template it was initialised from still
        // exist. The pointer is then cleared so that the type does not keep the address of a
        // deleted lump.
        accessory.reset();
        delete type.templateLump;
        type.templateLump = nullptr;
        qv_Time_ResetMechanicsState();
    }
    void Template(const qvV3& size) {
        // The fixture owns the template through a raw pointer. Deleting a null pointer does
        // nothing, so the first call needs no special case, and later calls replace the box.
        delete type.templateLump;
        type.templateLump = QV::Lump::CreateBox("crate", {{0, 0, 0}, size}, 0, nullptr);
    }
    // Each call replaces the accessory, so a reference from an earlier call is dead once this one
    // returns. The template has to be in place before Initialise, because the breakable flag
    // depends on its box.
    CRockingAccessory& Make(const std::string& text, const qvV3& size = {1, 1, 1}) {
        Template(size);
        accessory = std::make_unique<CRockingAccessory>();
        // A null type also returns 0 and leaves the object usable: the real call that follows is
        // made on the same accessory.
        EXPECT_EQ(accessory->Initialise(nullptr), 0);
        EXPECT_EQ(accessory->Initialise(&type, text.c_str()), 0);
        return *accessory;
    }

    // Members are destroyed in reverse order, so the folder outlives the type and the accessory
    // that refer to it.
    qv_test::TempFolder dir;
    qvDynAccessoryType type;
    std::unique_ptr<CRockingAccessory> accessory;
};

TEST_F(RockingTest, TheKeysTheLengthAndTheBreakableBox) {
    struct Case {
        const char* text;
        qvV3 size;
        std::int32_t trigger;
        float angular;
        bool breakable;
    };
    // The sizes sit on both sides of the volume limit: 10 * 5 * 9.9 is 495 and keeps the flag,
    // while a depth of 11 gives 550 and loses it. The first two rows name no angular limit and so
    // show the default of 0.3.
    const Case cases[] = {
        {"anim rock.anim", {10, 5, 11}, kRockingTriggerNone, 0.3f, false},
        {"anim rock.anim\nlooping\nhit_to_trigger", {10, 5, 9.9f}, kRockingTriggerLooping, 0.3f, true},
        {"anim rock.anim\nhit_to_trigger\nmax_angular_acceleration 2\nmax_acceleration 4\nbreak_factor 5", {1, 1, 1},
         kRockingTriggerHit, 2.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CRockingAccessory& a = Make(c.text, c.size);
        ASSERT_NE(a.GetAnimation(), nullptr);
        // The file gives its length as 2.0 seconds and the accessory keeps it in whole
        // milliseconds.
        EXPECT_EQ(a.GetLengthMs(), 2000);
        EXPECT_EQ(a.GetTriggerKind(), c.trigger);
        EXPECT_FLOAT_EQ(a.GetMaxAngularAcceleration(), c.angular);
        EXPECT_EQ(a.IsBreakable(), c.breakable);
        EXPECT_TRUE(a.GetWakeOnStart()) << "always set";
    }
    // After the loop the fixture still holds the accessory of the last row, the only one that sets
    // these two keys.
    EXPECT_FLOAT_EQ(accessory->GetMaxAcceleration(), 4.0f);
    EXPECT_FLOAT_EQ(accessory->GetBreakFactor(), 5.0f);

    qv_test::LogCapture log;
    // Make expects Initialise to return 0 here too, so an accessory without an animation is a
    // valid result and callers have to check GetAnimation for null.
    EXPECT_EQ(Make("").GetAnimation(), nullptr);
    EXPECT_EQ(Make("anim missing.anim").GetAnimation(), nullptr);
    // The count covers both calls above: the empty text adds nothing and the missing file adds
    // one.
    EXPECT_EQ(qv_test::LogCapture::Count("Could not load rigid body animation"), 1) << "a missing key is silent";
    EXPECT_EQ(Make("anim ..\\..\\secret.anim").GetAnimation(), nullptr);
    EXPECT_EQ(qv_test::LogCapture::Count("refused"), 1) << "a name that leaves its folder opens nothing";
}

TEST(RockingPieces, AFreeBodyGivesAnUprightBaseFrameTurnedToItsHeading) {
    // Tilted 30 degrees about X, then a quarter turn about Y.
    qvM34 body = QuarterTurnY(1, 2, 3);
    const float c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    const qvM34 tilt = {{{1, 0, 0}, {0, c, s}, {0, -s, c}, {0, 0, 0}}};
    qvM34 tilted{};
    // The tilt is applied first and the turn second, so the body's translation stays (1, 2, 3). In
    // the other order the tilt would also turn the translation and the last two checks on it could
    // not both hold.
    qv_M34_Mul(&tilted, tilt, body);
    const qvM34 frame = Rocking_BaseFrameFromBody(tilted);
    const qvV3 z{tilted.m[2][0], tilted.m[2][1], tilted.m[2][2]};
    // The expected X axis is the world's up axis crossed with the body's Z axis, (z.z, 0, -z.x),
    // made one long. Here Z is about (0.866, -0.5, 0), which gives (0, 0, -1): the X row of the
    // quarter turn with the tilt gone.
    const float lengthX = std::sqrt(z.z * z.z + z.x * z.x);
    EXPECT_NEAR(frame.m[0][0], z.z / lengthX, 1e-6f);
    EXPECT_NEAR(frame.m[0][2], -z.x / lengthX, 1e-6f);
    EXPECT_FLOAT_EQ(frame.m[0][1], 0.0f);
    EXPECT_FLOAT_EQ(frame.m[1][1], 1.0f);
    EXPECT_FLOAT_EQ(frame.m[3][0], 1.0f);
    EXPECT_FLOAT_EQ(frame.m[3][2], 3.0f);

    // Lying on its side with Z pointing up: the X axis falls back to (1, 0, 0).
    const qvM34 side = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 0, 0}}};
    // Z is (0, 1, 0), so both of its horizontal parts are 0 and there is no heading to normalise.
    // Without the fallback the division would be by a zero length.
    const qvM34 fallback = Rocking_BaseFrameFromBody(side);
    EXPECT_FLOAT_EQ(fallback.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(fallback.m[0][2], 0.0f);

    // Upside down: half a turn about X keeps its side up.
    const qvM34 down = {{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 0}}};
    const qvM34 turned = Rocking_BaseFrameFromBody(down);
    EXPECT_NEAR(turned.m[1][1], -1.0f, 1e-5f);
    EXPECT_NEAR(turned.m[2][2], -1.0f, 1e-5f);
    EXPECT_NEAR(turned.m[0][0], -1.0f, 1e-5f) << "X from the flipped Z axis";
}

TEST(RockingPieces, OnlyABoxAbove500HoldsItsAnimation) {
    // The limit is on the volume between the two corners, and the comparison is strict: 550 fails
    // and 500 passes. The last box has negative corners and measures 2 * 2 * 2 = 8, so the sides
    // are differences and not the upper corner alone.
    EXPECT_FALSE(Rocking_IsBreakableBox({{0, 0, 0}, {10, 5, 11}}));
    EXPECT_TRUE(Rocking_IsBreakableBox({{0, 0, 0}, {10, 5, 10}})) << "500 exactly keeps the flag";
    EXPECT_TRUE(Rocking_IsBreakableBox({{-1, -1, -1}, {1, 1, 1}}));
}

TEST(RockingPieces, FreeSteeringIsLimitedAndKeepsTheSpinAboutTheRockingAxis) {
    const qvV3 up{0, 1, 0};
    // Taking out the part along the axis before limiting leaves only x, which is cut to 0.3,
    // giving (0.3, 5, 0). Limiting first would spend part of the 0.3 on y and leave x smaller.
    qvV3 omega = Rocking_SteerOmega({0, 5, 0}, {4, -3, 0}, up, 0.3f);
    EXPECT_NEAR(omega.x, 0.3f, 1e-6f) << "at most 0.3 a step";
    EXPECT_FLOAT_EQ(omega.y, 5.0f) << "the change along the axis is taken out first";
    // This change is about 0.141 long, under the limit of 0.3, so it is not scaled.
    omega = Rocking_SteerOmega({0, 0, 0}, {0.1f, 0, 0.1f}, up, 0.3f);
    EXPECT_FLOAT_EQ(omega.x, 0.1f) << "a small change is made whole";
    EXPECT_FLOAT_EQ(omega.z, 0.1f);

    // The first vector is judged by its whole length, up to and including 0.1: (0.1, 0.001, 0) is
    // about 0.100005 long and fails, though each part alone would pass. Of the second only the
    // size of y counts, so 5 about x and z is ignored while -0.11 about y is not still.
    EXPECT_TRUE(Rocking_IsStill({0.1f, 0, 0}, {5, 0.1f, 5}));
    EXPECT_FALSE(Rocking_IsStill({0.1f, 0.001f, 0}, {0, 0, 0}));
    EXPECT_FALSE(Rocking_IsStill({0, 0, 0}, {0, -0.11f, 0}));
}

TEST_F(RockingTest, AOneShotRunRestartsOnlyAfterItsLengthAndCarriesOnInTheRestartsMillisecond) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    // The instance is made with new and let go with Release. The lump it points to is a local
    // declared before it and outlives it.
    auto* instance = new CRockingAccessoryInstance(a, &root);
    instance->Start(1000);
    EXPECT_EQ(instance->GetStartTime(), 1000);
    EXPECT_TRUE(instance->HasStageCallback());
    instance->Start(1001);
    EXPECT_EQ(instance->GetStartTime(), 1000) << "a hit 1 ms later does not restart";
    EXPECT_EQ(instance->ElapsedMs(1500, 40, false), 500);
    EXPECT_EQ(instance->ElapsedMs(2900, 40, false), 1900);

    // The run began at 1000 and lasts 2000 ms. At 3001 it is 2001 ms old, longer than its length,
    // so this start is taken and the old one moves to the previous start.
    instance->Start(3001);
    EXPECT_EQ(instance->GetStartTime(), 3001);
    EXPECT_EQ(instance->GetPreviousStartTime(), 1000);
    // ElapsedMs changes the instance. Asked in the very millisecond of the restart, it puts the
    // previous start back and clears the previous one, then measures from there: 3001 - 1000 =
    // 2001, cut to 2000. The start has to be read before this call to see 3001.
    EXPECT_EQ(instance->ElapsedMs(3001, 40, false), 2000) << "the run before, limited to the length";
    EXPECT_EQ(instance->GetStartTime(), 1000);
    EXPECT_EQ(instance->GetPreviousStartTime(), 0);

    // Looping: the missed steps move the start later unless the race holds.
    instance->SetTriggerKind(kRockingTriggerLooping);
    instance->SetLastBehaviourTime(5000);
    // A looping run counts one step of 40 ms ahead and is not cut to the length: 40 + 5200 - 1000
    // = 4240. The call with true comes first because it leaves the start at 1000 for the next one.
    EXPECT_EQ(instance->ElapsedMs(5200, 40, true), 40 + 5200 - 1000);
    // The last behaviour was 200 ms ago, of which one step of 40 is expected. The other 160 were
    // missed and move the start from 1000 to 1160, so the pose does not jump ahead by them.
    EXPECT_EQ(instance->ElapsedMs(5200, 40, false), 40 + 5200 - 1160);
    instance->Release();
}

TEST_F(RockingTest, OnlyARootUnderASpecialFaceIsPosedAndAOneShotRunEnds) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    // The animation's own x is 0 throughout, so an x of 5 in a posed matrix can only come from the
    // base frame.
    root.SetPosition({5, 0, 0});
    auto* instance = new CRockingAccessoryInstance(a, &root);
    const qvM34 placed = root.localMatrix;
    instance->Start(1000);
    EXPECT_FALSE(instance->Step(2000));
    instance->Pose(2000, false);
    // The bytes are compared exactly, so even a pose that writes back nearly the same matrix would
    // show.
    EXPECT_EQ(0, std::memcmp(&root.localMatrix, &placed, sizeof placed)) << "no special face: never posed";

    root.flags |= kQvLumpUnderSpecialFace;
    EXPECT_FALSE(instance->Step(2000));
    // 1000 of the 2000 ms have passed, so the animation gives y = 0.5, added to a base frame at y
    // = 0.
    EXPECT_NEAR(root.localMatrix.m[3][1], 0.5f, 1e-5f) << "half way up, on the base frame";
    EXPECT_FLOAT_EQ(root.localMatrix.m[3][0], 5.0f);
    // 2500 ms is past the end. The step reports the run as done but still poses the lump, holding
    // it at the last key, y = 1.
    EXPECT_TRUE(instance->Step(3500)) << "past its length the run is done";
    EXPECT_NEAR(root.localMatrix.m[3][1], 1.0f, 1e-5f);
    instance->SetActive(true);
    EXPECT_FALSE(instance->Step(2000)) << "an active instance is left to its bodies";
    // A pose at 2000 would bring y back to 0.5. It stays at 1, which shows that the step left the
    // matrix alone.
    EXPECT_NEAR(root.localMatrix.m[3][1], 1.0f, 1e-5f);
    instance->Release();
}

TEST_F(RockingTest, StillStepsHandAFreeInstanceBackAndTheStateBlockTravels) {
    CRockingAccessory& a = Make("anim rock.anim");
    QV::Lump root("crate");
    auto* instance = new CRockingAccessoryInstance(a, &root);
    instance->MakeFree();
    instance->CountStill();
    instance->CountStill();
    // The count stands at 2 here. Without this reset the next still step would be the third and
    // would end the free state too early.
    instance->ClearStill();
    instance->CountStill();
    instance->CountStill();
    EXPECT_TRUE(instance->IsFree()) << "a collision in between started the count again";
    instance->CountStill();
    EXPECT_FALSE(instance->IsFree()) << "three still steps in a row";

    // The two leading bytes should differ from an empty block: free gives 1 in the first, and one
    // still step after the reset gives 1 in the second.
    instance->MakeFree();
    instance->ClearStill();
    instance->CountStill();
    qvM34 frame = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5f, -2.0f, 3.0f}}};
    // This makes the matrix no true rotation. It is only a marker that shows where the second
    // float of the first row lands.
    frame.m[0][1] = 0.25f;
    instance->SetBaseFrame(frame);
    // One byte for the free flag, one for the still count, then twelve floats of four bytes: 1 + 1
    // + 48 = 50.
    ASSERT_EQ(instance->GetStateSize(), 50);
    std::uint8_t block[50] = {};
    instance->WriteState(block);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[1], 1);
    const std::uint8_t quarter[4] = {0x00, 0x00, 0x80, 0x3E};  // 0.25f, least significant byte first
    EXPECT_EQ(0, std::memcmp(block + 2 + 4, quarter, 4));
    const std::uint8_t minusTwo[4] = {0x00, 0x00, 0x00, 0xC0};
    // The frame is stored row by row, three floats to a row. Translation y is float 3 * 3 + 1 =
    // 10, so it starts 40 bytes into the frame, and -2.0f is 0xC0000000.
    EXPECT_EQ(0, std::memcmp(block + 2 + 40, minusTwo, 4)) << "translation y";

    auto* other = new CRockingAccessoryInstance(a, &root);
    other->ReadState(block);
    EXPECT_TRUE(other->IsFree());
    EXPECT_EQ(other->GetStillCount(), 1);
    EXPECT_EQ(0, std::memcmp(&other->GetBaseFrame(), &frame, sizeof frame));
    // Reading has to be able to clear the free flag as well as set it. The changed block is also
    // the one sent through the bit stream below.
    block[0] = 0;
    other->ReadState(block);
    EXPECT_FALSE(other->IsFree());

    // The block on a bit stream, least significant bit first, after 3 bits of something else.
    std::uint8_t buffer[64] = {};
    qvBitStream out;
    qv_BitStream_Init(&out, buffer, sizeof buffer);
    // Three leading bits put every byte of the block across a byte boundary in the buffer. The
    // reader has to take the same three bits first, or the whole block would come out shifted.
    qv_BitStream_WriteBits(&out, 5, 3);
    instance->WriteBytes(block, 50, &out);
    EXPECT_FALSE(out.overflow);
    qvBitStream in;
    qv_BitStream_Init(&in, buffer, sizeof buffer);
    EXPECT_EQ(qv_BitStream_ReadBits(&in, 3), 5u);
    std::uint8_t back[50] = {};
    other->ReadBytes(back, 50, &in, nullptr);
    EXPECT_EQ(0, std::memcmp(back, block, 50));

    // Too little room: overflow, nothing moved; a reading stream goes to its end.
    std::uint8_t small[40] = {};
    qvBitStream tight;
    qv_BitStream_Init(&tight, small, sizeof small);
    // The block needs 400 bits and the stream has 320. The room is checked for the block as a
    // whole, so no part of it is written and all 320 bits are still left.
    instance->WriteBytes(block, 50, &tight);
    EXPECT_TRUE(tight.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&tight), 40u * 8u);
    qvBitStream shortRead;
    qv_BitStream_Init(&shortRead, buffer, 40);
    std::uint8_t untouched[50] = {};
    // A short read differs from a short write: the position jumps to the end, so later reads find
    // no bits left instead of taking pieces of this block for their own data. The target bytes are
    // not touched.
    other->ReadBytes(untouched, 50, &shortRead, nullptr);
    EXPECT_TRUE(shortRead.overflow);
    EXPECT_EQ(qv_BitStream_BitsLeft(&shortRead), 0u);
    EXPECT_EQ(untouched[0], 0);
    other->Release();
    instance->Release();
}

TEST_F(RockingTest, TheBehaviourSteersAFreeBodyAndHandsItBackAfterThreeStillSteps) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    // The pool index is set before the accessory binds the lump, because binding gives elements to
    // pooled lumps.
    root.poolIndex = 3;
    a.OnInstanceCreated(&root, &type, nullptr);
    CRockingAccessoryInstance* instance = Rocking_InstanceOf(&root);
    ASSERT_NE(instance, nullptr);
    // The element is both the lump's dynamics instance and the body's delegate. The cast goes
    // through the interface the lump holds before it goes down to the element.
    auto* element = static_cast<CRockingAccessoryElement*>(static_cast<qvIDynInstance*>(root.dynamicsInstance));
    qvDynSimpleObject body;
    body.lump = &root;
    body.inverseMass = 1.0f;
    body.worldMatrix = root.localMatrix;
    root.physicsObject = &body;
    qv_Time_SetMechanicsMs(1000);
    element->OnBodyAttached(&root, nullptr);
    instance->Start(1000);
    instance->MakeFree();
    // The steps are 1040, 1080 and 1120. The free check comes before each step, so on the third
    // pass the count is 2 and the instance has to be free still.
    for (std::int32_t t = 1040; t <= 1120; t += 40) {
        EXPECT_TRUE(instance->IsFree()) << t;
        body.velocity = {};
        // The spin is cleared before each step so that the check below measures one step's change
        // alone. Left in place, the steering of several steps could add up to more than 0.3.
        body.omega = {};
        element->Behave(t);
        EXPECT_LE(std::sqrt(body.omega.x * body.omega.x + body.omega.z * body.omega.z), 0.3f + 1e-6f) << "limited";
        EXPECT_FLOAT_EQ(body.omega.y, 0.0f) << "no spin about the rocking axis";
    }
    EXPECT_FALSE(instance->IsFree()) << "three still steps";
    EXPECT_EQ(instance->GetLastBehaviourTime(), 1120);

    // A body fixed in place: the frame follows the lump and the still count starts again.
    body.inverseMass = 0.0f;
    root.SetPosition({4, 0, 0});
    element->Behave(1160);
    EXPECT_EQ(instance->GetStillCount(), 0);
    EXPECT_FLOAT_EQ(instance->GetBaseFrame().m[3][0], 4.0f);
    EXPECT_EQ(root.flags & QV::Lump::WORLD_ABSOLUTE, 0u);

    // The element leaves the body before the links between body and lump are cut. The lump's
    // pointer to the element is cleared before DeleteSelf, so the lump does not hold a deleted
    // element when it is destroyed.
    element->OnDeactivate(&root);
    body.lump = nullptr;
    root.physicsObject = nullptr;
    auto* held = static_cast<qvIDynInstance*>(root.dynamicsInstance);
    root.dynamicsInstance = nullptr;
    held->DeleteSelf();
}

// A free body moves as an ordinary body (no animation-driven flag); a run quiet for longer than its length
// parks the body once, at the step that found it quiet, and a free body that moves is un-parked.
TEST_F(RockingTest, AFreeBodyIsNotAnimationDrivenAndAQuietRunParksItsBodyOnce) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    ASSERT_TRUE(a.IsBreakable());
    QV::Lump root("crate");
    root.poolIndex = 3;
    a.OnInstanceCreated(&root, &type, nullptr);
    CRockingAccessoryInstance* instance = Rocking_InstanceOf(&root);
    ASSERT_NE(instance, nullptr);
    auto* element = static_cast<CRockingAccessoryElement*>(static_cast<qvIDynInstance*>(root.dynamicsInstance));
    qvDynSimpleObject body;
    body.lump = &root;
    body.inverseMass = 1.0f;
    body.worldMatrix = root.localMatrix;
    root.physicsObject = &body;
    // The body is captured by reference, so each call reads the flag as it stands at that moment.
    auto driven = [&] { return (body.stateFlags & kQvStateHeldByCache) != 0; };
    qv_Time_SetMechanicsMs(1000);
    element->OnBodyAttached(&root, nullptr);
    EXPECT_TRUE(driven()) << "an attached body follows the animation";
    instance->Start(1000);

    // The quiet time is counted from 1000. At 3000 it is 2000 ms, equal to the length and not over
    // it; at 3040 it is 2040 and the body is parked.
    element->Behave(3000);
    EXPECT_FALSE(qv_DynBody_IsParked(&body)) << "quiet for exactly its length";
    element->Behave(3040);
    EXPECT_TRUE(qv_DynBody_IsParked(&body));
    EXPECT_EQ(body.freezeTime, 3040) << "the park time";
    element->Behave(3080);
    EXPECT_EQ(body.freezeTime, 3040) << "a parked body is not parked again";

    instance->MakeFree();
    EXPECT_FALSE(driven()) << "a free body is moved by the physics";
    // This speed is far over the still limit, so the step at 3120 adds nothing to the still count.
    // The three steps from 3160 to 3240 then make up the whole count.
    body.velocity = {1, 0, 0};
    element->Behave(3120);
    EXPECT_FALSE(qv_DynBody_IsParked(&body)) << "a free body that moves is un-parked";
    for (std::int32_t t = 3160; t <= 3240; t += 40) {
        body.velocity = {};
        body.omega = {};
        element->Behave(t);
    }
    EXPECT_FALSE(instance->IsFree());
    EXPECT_TRUE(driven()) << "three still steps give the animation the body again";

    // A broken body is left as it is: it stays loose when the instance is animation-driven again.
    root.poolFlags |= kQvLumpBrokenFree;
    // Neither change of state touches the flag of a broken body. It is set from before, so making
    // the instance free leaves it set; once cleared by hand, it stays clear when the animation
    // takes over.
    instance->MakeFree();
    EXPECT_TRUE(driven());
    body.stateFlags &= ~kQvStateHeldByCache;
    instance->MakeAnimationDriven();
    EXPECT_FALSE(driven());

    element->OnDeactivate(&root);
    body.lump = nullptr;
    root.physicsObject = nullptr;
    auto* held = static_cast<qvIDynInstance*>(root.dynamicsInstance);
    root.dynamicsInstance = nullptr;
    held->DeleteSelf();
}

TEST_F(RockingTest, BindingGivesEveryPooledLumpAnElementThatItsBodylessDescendantsShare) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    root.poolIndex = 7;
    // The lid gets no pool index, so it has no body of its own and serves as the bodyless
    // descendant.
    auto* lid = new QV::Lump("lid");
    root.AppendChild(lid);
    auto* hinge = new QV::Lump("hinge");
    hinge->poolIndex = 9;
    root.AppendChild(hinge);
    qvOctreeItem item{};  // filed in no tree
    item.lump = &root;
    root.octreeItem = &item;
    ASSERT_TRUE(a.IsBreakable());
    a.OnInstanceCreated(&root, &type, nullptr);
    CRockingAccessoryInstance* instance = Rocking_InstanceOf(&root);
    ASSERT_NE(instance, nullptr);
    // The item holds pointers to the accessory's box and the instance's base frame, not copies. A
    // later change of the frame is seen through the item at once, and both objects have to live as
    // long as the item refers to them.
    EXPECT_EQ(item.bounds, &a.GetBox()) << "a breakable rocker is found wherever it rocks";
    EXPECT_EQ(item.placement, &instance->GetBaseFrame());
    // The item is a local that is destroyed before the root, so the root must not keep its
    // address.
    root.octreeItem = nullptr;
    EXPECT_EQ(Rocking_InstanceOf(lid), instance) << "the lid shares the root's body";
    EXPECT_EQ(Rocking_InstanceOf(hinge), instance);
    ASSERT_EQ(instance->GetElements().size(), 2u) << "one element per pooled lump";
    EXPECT_NE(lid->dynamicsInstance, hinge->dynamicsInstance);
    EXPECT_EQ(root.flags & kQvLumpUnderSpecialFace, 0u) << "no level: not under a special face";
    EXPECT_EQ(instance->GetTriggerKind(), kRockingTriggerHit);
    EXPECT_EQ(0, std::memcmp(&instance->GetBaseFrame(), &root.localMatrix, sizeof(qvM34)));

    // A body lent to the root: its element drives it; made physical at once, the contact starts the run and
    // frees the instance.
    qvDynSimpleObject body;
    body.lump = &root;
    root.physicsObject = &body;
    qv_Time_SetMechanicsMs(4000);
    auto* element = static_cast<qvIDynInstance*>(root.dynamicsInstance);
    element->OnBodyAttached(&root, nullptr);
    EXPECT_EQ(body.delegate, dynamic_cast<qvIDynSimpleObjectDelegate*>(element));
    EXPECT_TRUE(instance->IsActive());
    EXPECT_FALSE(instance->IsFree());
    EXPECT_TRUE(static_cast<CRockingAccessoryElement*>(element)->HasBehaviour());
    // The body is put to rest by hand so that the check below can see the contact wake it.
    body.atRest = 1;
    a.OnMadePhysical(&root);
    EXPECT_EQ(instance->GetStartTime(), 4000);
    EXPECT_TRUE(instance->IsFree());
    EXPECT_EQ(body.atRest, 0);
    element->OnDeactivate(&root);
    EXPECT_FALSE(instance->IsActive());
    EXPECT_FALSE(static_cast<CRockingAccessoryElement*>(element)->HasBehaviour());
    body.lump = nullptr;
    root.physicsObject = nullptr;

    // The lumps let their elements go; the last element takes the instance with it.
    for (QV::Lump* lump : {static_cast<QV::Lump*>(&root), lid, hinge}) {
        // The root and the lid hold the same element, and each lets it go with its own call.
        // DeleteSelf therefore gives up one holder's share, and the element stays until its last
        // holder is done.
        auto* held = static_cast<qvIDynInstance*>(lump->dynamicsInstance);
        lump->dynamicsInstance = nullptr;
        held->DeleteSelf();
    }
}

// Two bodies of one rocker touching each other are said once per element; the body passed as both parties
// when the type makes it physical is no such contact.
TEST_F(RockingTest, TwoBodiesOfOneRockerTouchingAreReportedOncePerElement) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    root.poolIndex = 7;
    auto* hinge = new QV::Lump("hinge");
    hinge->poolIndex = 9;
    root.AppendChild(hinge);
    a.OnInstanceCreated(&root, &type, nullptr);
    ASSERT_NE(Rocking_InstanceOf(&root), nullptr);
    auto* element = static_cast<CRockingAccessoryElement*>(static_cast<qvIDynInstance*>(root.dynamicsInstance));
    qvDynSimpleObject rootBody;
    rootBody.lump = &root;
    qvDynSimpleObject hingeBody;
    hingeBody.lump = hinge;
    rootBody.atRest = 1;
    hingeBody.atRest = 1;
    // The capture starts before the first contact, so the count of 1 covers all three calls.
    qv_test::LogCapture log;
    qv_Time_SetMechanicsMs(500);
    // All three calls return the same mode. Only the report tells a body paired with itself from
    // two different bodies of the rocker.
    EXPECT_EQ(element->OnContactMode(&rootBody, &rootBody), 10);
    EXPECT_FALSE(element->ReportedSelfCollision()) << "a body does not touch itself";
    EXPECT_EQ(element->OnContactMode(&rootBody, &hingeBody), 10);
    EXPECT_EQ(element->OnContactMode(&rootBody, &hingeBody), 10);
    EXPECT_EQ(qv_test::LogCapture::Count("Rba colliding with itself crate (crate,hinge) pos="), 1);
    EXPECT_TRUE(element->ReportedSelfCollision());
    for (QV::Lump* lump : {static_cast<QV::Lump*>(&root), hinge}) {
        auto* held = static_cast<qvIDynInstance*>(lump->dynamicsInstance);
        lump->dynamicsInstance = nullptr;
        held->DeleteSelf();
    }
}

// A rocker's body in water borrows a splash through the water pass's call, as a standard accessory's does,
// and gives it back when the body goes back to its pool.
TEST_F(RockingTest, ABodyInWaterBorrowsASplashAndGivesItBackWithTheBody) {
    QV::Lump track("track");
    // The pool has to exist before a body meets the water, and it is destroyed below while the
    // track lump it was made with is still alive.
    WaterSplash_CreatePool(&track);
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    root.poolIndex = 3;
    a.OnInstanceCreated(&root, &type, nullptr);
    auto* element = static_cast<CRockingAccessoryElement*>(static_cast<qvIDynInstance*>(root.dynamicsInstance));
    qvDynSimpleObject body;
    body.lump = &root;
    root.physicsObject = &body;
    element->OnBodyAttached(&root, nullptr);
    ASSERT_EQ(body.delegate, static_cast<qvIDynSimpleObjectDelegate*>(element));
    body.delegate->OnImpact(&body, 0.0f, 0);
    EXPECT_EQ(WaterSplash_InUseCount(), 0) << "dry";
    // Only this flag separates a dry body from a wet one: the first call, made without it,
    // borrowed nothing.
    body.inWater = 1;
    body.delegate->OnImpact(&body, 0.6f, 0);
    EXPECT_EQ(WaterSplash_InUseCount(), 1);
    // Deactivating the element is what returns the splash, so the count is back at 0 before the
    // pool is destroyed.
    element->OnDeactivate(&root);
    EXPECT_EQ(WaterSplash_InUseCount(), 0);
    WaterSplash_DestroyPool();
    body.lump = nullptr;
    root.physicsObject = nullptr;
    auto* held = static_cast<qvIDynInstance*>(root.dynamicsInstance);
    root.dynamicsInstance = nullptr;
    held->DeleteSelf();
}

// A body brought to life without a toucher counts as hit at that time, so a quiet rocker is not parked at
// once; one touched into life keeps its last hit. A body a replay gives back is driven by the element again.
TEST_F(RockingTest, ABodyBroughtToLifeByNothingCountsAsHitThenAndARecordedBodyComesBackToTheElement) {
    CRockingAccessory& a = Make("anim rock.anim\nhit_to_trigger");
    QV::Lump root("crate");
    root.poolIndex = 3;
    a.OnInstanceCreated(&root, &type, nullptr);
    CRockingAccessoryInstance* instance = Rocking_InstanceOf(&root);
    ASSERT_NE(instance, nullptr);
    auto* element = static_cast<CRockingAccessoryElement*>(static_cast<qvIDynInstance*>(root.dynamicsInstance));
    qvDynSimpleObject body;
    body.lump = &root;
    root.physicsObject = &body;
    QV::Lump toucher("car");
    // The clock is well away from 0, so a hit time set by mistake would show as 9000.
    qv_Time_SetMechanicsMs(9000);
    element->OnBodyAttached(&root, &toucher);
    EXPECT_EQ(instance->GetLastHitTime(), 0) << "touched into life: the toucher's contact sets it";
    element->OnDeactivate(&root);
    qv_Time_SetMechanicsMs(9500);
    element->OnBodyAttached(&root, nullptr);
    EXPECT_EQ(instance->GetLastHitTime(), 9500);
    element->OnDeactivate(&root);
    // A replay gives the lump back its body: the element drives it again.
    body.delegate = nullptr;
    element->OnBodyRebound(&root);
    EXPECT_EQ(body.delegate, static_cast<qvIDynSimpleObjectDelegate*>(element));
    EXPECT_TRUE(instance->IsActive());
    element->OnDeactivate(&root);
    body.lump = nullptr;
    root.physicsObject = nullptr;
    auto* held = static_cast<qvIDynInstance*>(root.dynamicsInstance);
    root.dynamicsInstance = nullptr;
    held->DeleteSelf();
}

}  // namespace
