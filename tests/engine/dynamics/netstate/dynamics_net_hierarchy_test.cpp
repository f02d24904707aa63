// The packed body hierarchy: velocity quantisation, the frozen mark, single-body and hierarchy forms,
// and buffers that are cut short or were made for another body tree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/dynamics/netstate/qv_DynNetHierarchy.h"
#include "engine/dynamics/netstate/qv_DynNetQuantise.h"
#include "engine/dynamics/netstate/qv_DynNetVelocity.h"
#include "engine/dynamics/recorded/dynamics_NetStateTestSupport.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/system/platform/qv_LittleEndian.h"

namespace {

using qv_netstate_test::NetStateTest;
namespace LE = QV::LittleEndian;

// Packs physics bodies into byte records and reads them back, checking exact codes, sizes and
// refusals. Each body takes 36 bytes. The packer reports a mode alongside the bytes, and the size
// query, the reader and the forward-velocity query all need that same mode to interpret them. Most
// tests pack a body, change its live state, then read the buffer back, so a restored value can
// only have come from the record. The body tree must still match the one that was packed, since
// attaching or detaching a child between the two calls changes what the reader accepts. The last
// tests cover matrix quantisation and the clearing of rest state.
class NetHierarchyTest : public NetStateTest {};

// The linear range of -350 to 350 is spread over codes 0 to 0xFFFE, so one step is 700 / 65534,
// about 0.0107, and rounding costs at most half of that, hence the 0.0054 tolerance. Code 0xFFFF
// is never produced by clamping, which leaves it free as the frozen mark.
TEST(NetVelocity, LinearAndAngularQuantisationHitTheirCodes) {
    EXPECT_EQ(qv_DynNetStates_PackLinear(0.0f), 0x7FFF);
    EXPECT_NEAR(qv_DynNetStates_UnpackLinear(0x7FFF), 0.0f, 0.0054f);
    EXPECT_EQ(qv_DynNetStates_PackLinear(350.0f), 0xFFFE);
    EXPECT_EQ(qv_DynNetStates_PackLinear(1000.0f), 0xFFFE) << "clamped";
    EXPECT_EQ(qv_DynNetStates_PackLinear(-1000.0f), 0);
    EXPECT_NEAR(qv_DynNetStates_UnpackLinear(qv_DynNetStates_PackLinear(-123.4f)), -123.4f, 0.0054f);

    // The angular range depends on the step length: a quarter turn per step, so pi / 4 / 0.04 =
    // 19.635. Packing and unpacking must use the same reach, or the code scales back to a
    // different speed.
    const float reach = qv_DynNetStates_AngularReach(0.04f);
    EXPECT_NEAR(reach, 19.634954f, 1e-5f);
    EXPECT_EQ(qv_DynNetStates_PackAngular(reach * 2.0f, reach), 0xFFFE);
    EXPECT_NEAR(qv_DynNetStates_UnpackAngular(qv_DynNetStates_PackAngular(1.5f, reach), reach), 1.5f, 0.0004f);
}

TEST_F(NetHierarchyTest, ALoneBodyIsASingleBodyRecordThatReadsBack) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    body->velocity = {1.0f, 2.0f, -3.0f};
    body->omega = {0.5f, 0.0f, -0.25f};
    body->worldMatrix.m[3][1] = 4.5f;
    body->stateValue = 0.5f;
    body->stateMarker = 3;
    body->contactMode = 2;
    body->stateFlags2 |= kQvState2NeverRestsThisStep;

    std::uint8_t buffer[64] = {};
    std::uint8_t mode = 0;
    // The mode starts at 0 and the packer changes it to the single-body form because nothing is
    // attached.
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, sizeof buffer, 0, &mode), 36);
    EXPECT_EQ(mode, kQvNetSingleBody);
    EXPECT_EQ(qv_DynNetStates_HierarchySize(body), 36);
    const std::uint32_t flags = LE::ReadU32(buffer);
    EXPECT_EQ(flags & 0xFF, 127u) << "0.5 x 254";
    // Above the value byte, contactMode 2 sits at bit 14, and the marker and the never-rests flag
    // take one bit each.
    EXPECT_EQ(flags & ~0xFFu, (2u << 14) | (1u << 16) | (1u << 17));
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 36, mode), 36);

    body->velocity = {};
    body->omega = {};
    body->stateValue = 0.0f;
    body->stateMarker = 0;
    body->worldMatrix.m[3][1] = 0.0f;
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 36, body, kQvNetReadToLump, mode), 36);
    EXPECT_NEAR(body->velocity.z, -3.0f, 0.006f);
    EXPECT_NEAR(body->omega.x, 0.5f, 0.001f);
    EXPECT_EQ(body->worldMatrix.m[3][1], 4.5f);
    EXPECT_NEAR(body->stateValue, 0.5f, 0.004f);
    // The marker went in as 3 but has only one bit in the record, so any non-zero value returns as
    // 1.
    EXPECT_EQ(body->stateMarker, 1);
    EXPECT_NEAR(qv_DynNetStates_RootForwardVelocity(buffer, 36, mode), -3.0f, 0.006f) << "Z of the identity";

    EXPECT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 35, 0, &mode), -1) << "no room";
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 35, body, 0, mode), -1) << "cut short";
}

TEST_F(NetHierarchyTest, AFrozenBodyIsMarkedAndReadingTheMarkFreezesAndStops) {
    QV::Lump* lump = BodyLump(1);
    ASSERT_EQ(qv_Physics_AddToWorld(world, lump, nullptr, nullptr, 0), 0);
    qvPhysicsObject* body = Body(lump);
    body->frozen = 1;
    body->omega = {0.0f, 1.0f, 0.0f};
    std::uint8_t buffer[36] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 36, 0, &mode), 36);
    // The linear velocity starts at byte 4 and the angular at byte 10. The mark replaces the first
    // linear code, and the spin of 1 is written as the zero code 0x7FFF.
    EXPECT_EQ(LE::ReadU16(buffer + 4), 0xFFFF);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LE::ReadU16(buffer + 10 + 2 * i), 0x7FFF);

    // Unfrozen and moving again, so the frozen state and the zero velocities below must come from
    // the mark.
    body->frozen = 0;
    body->velocity = {5.0f, 5.0f, 5.0f};
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 36, body, 0, mode), 36);
    EXPECT_EQ(body->frozen, 1);
    EXPECT_EQ(body->velocity.x, 0.0f);
    EXPECT_EQ(body->omega.y, 0.0f);
}

TEST_F(NetHierarchyTest, AJointedChildSwitchesToHierarchyRecordsThatMustMatchTheTree) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    QV::Lump* second = BodyLump(3);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    std::uint8_t buffer[200] = {};
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 36);
    EXPECT_EQ(mode, kQvNetSingleBody);

    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, second, nullptr, nullptr, 0, -1), 0);
    Body(child)->velocity = {7.0f, 0.0f, 0.0f};
    // The earlier call left the single-body mode here. Starting from 0 keeps that value from being
    // mistaken for the answer of the hierarchy call.
    mode = 0;
    // Three bodies at 36 bytes each: the root at 0, the first child at 36, the second at 72.
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 108);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(qv_DynNetStates_HierarchySize(Body(root)), 108);
    EXPECT_EQ(buffer[0] & 0x30, 0x20) << "children follow the root";
    EXPECT_EQ(buffer[36] & 0x10, 0x10) << "the first child has a sibling";
    EXPECT_EQ(buffer[72] & 0x10, 0) << "the last has none";
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 108, mode), 108);
    // 100 bytes hold two whole records and 28 bytes of the third, which is refused rather than
    // read in part.
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 100, mode), -1);
    EXPECT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, 100, 0, &mode), -1);
    // Packed afresh, because nothing here establishes what the refused call left in the buffer.
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(Body(root), buffer, sizeof buffer, 0, &mode), 108);

    Body(child)->velocity = {};
    ASSERT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, mode), 108);
    EXPECT_NEAR(Body(child)->velocity.x, 7.0f, 0.006f);

    // Another form, a record cut short, a hierarchy in the transform-only mode: refused.
    std::vector<std::uint8_t> other(buffer, buffer + 108);
    // Byte 37 is the second byte of the first child's record, so the root's record still matches
    // and the refusal has to come from further down the tree.
    other[37] ^= 0x5A;
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(other.data(), 108, Body(root), 0, mode), -1);
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 80, Body(root), 0, mode), -1);
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, kQvNetTransformOnly), -1);
    EXPECT_EQ(qv_DynNetStates_GetBufferSize(buffer, 108, kQvNetTransformOnly), -1);
    EXPECT_EQ(qv_DynNetStates_RootForwardVelocity(buffer, 108, mode), 0.0f);
    // A record claiming more children than the body has.
    qv_Physics_DetachChild(second);
    // The first child's record still announces a sibling, but only two bodies remain.
    EXPECT_EQ(qv_DynNetStates_BufferToHierarchy(buffer, 108, Body(root), 0, mode), -1);
}

}  // namespace

namespace {

namespace LE = QV::LittleEndian;

// Builds a turn about Y from the half-angle quaternion. The skew makes the dot product of the X
// and Y rows 0.01, far above the 1e-4 the test allows, so it would fail if the rows were not
// squared up again.
qvM34 TurnedMatrix(float angle, const qvV3& at) {
    qvM34 m;
    qv_M34_FromQuat(&m, {0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2)}, true);
    // A little skew, which the orthonormalisation takes out.
    m.m[0][1] += 0.01f;
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    return m;
}

TEST_F(NetHierarchyTest, QuantisedMatricesAreOrthonormalOnTheQuaternionGridAndKeepTranslations) {
    QV::Lump* root = BodyLump(1);
    QV::Lump* child = BodyLump(2);
    ASSERT_EQ(qv_Physics_AddToWorld(world, root, nullptr, nullptr, 0), 0);
    ASSERT_EQ(qv_Physics_AttachChild(root, child, nullptr, nullptr, 0, -1), 0);
    // Attaching joins the bodies; this links the lumps as parent and child as well.
    root->AppendChild(child);
    root->SetMatrix(TurnedMatrix(0.3f, {1.0f, 2.0f, 3.0f}));
    child->SetMatrix(TurnedMatrix(0.7f, {4.0f, 5.0f, 6.0f}));

    qv_Lump_QuantiseMatrices(root);
    // A copy, since the second pass writes to the same matrix and is compared with this one.
    const qvM34 once = root->localMatrix;
    EXPECT_EQ(once.m[3][0], 1.0f);
    EXPECT_EQ(once.m[3][2], 3.0f);
    const float row_length = std::sqrt(once.m[0][0] * once.m[0][0] + once.m[0][1] * once.m[0][1] + once.m[0][2] * once.m[0][2]);
    EXPECT_NEAR(row_length, 1.0f, 1e-4f);
    const float xy = once.m[0][0] * once.m[1][0] + once.m[0][1] * once.m[1][1] + once.m[0][2] * once.m[1][2];
    EXPECT_NEAR(xy, 0.0f, 1e-4f) << "the skew is gone: X and Y are square";
    // A second pass must land on the same grid point, otherwise repeated quantising would make the
    // rotation drift.
    qv_Lump_QuantiseMatrices(root);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(root->localMatrix.m[r][c], once.m[r][c], 1e-5f) << "stable on the grid";
    EXPECT_EQ(child->localMatrix.m[3][1], 5.0f);
}

TEST_F(NetHierarchyTest, ClearingTheRestStateClearsWhatTheRecordsCarry) {
    QV::Lump* lump = BodyLump(1);
    qvPhysicsObject* body = Body(lump);
    body->frozen = 1;
    body->stateMarker = 1;
    body->stateValue = 0.5f;
    body->activationStamp = 400;
    body->worldContact = 1;
    body->stateFlags |= kQvStateGhost;
    body->stateFlags2 |= kQvState2NeverRestsThisStep;
    body->contactMode = 2;
    lump->poolFlags |= kQvLumpOutOfWorld;
    qv_Physics_ClearRestState(lump);
    EXPECT_EQ(body->frozen, 0);
    EXPECT_EQ(lump->poolFlags & kQvLumpOutOfWorld, 0);
    // Left uninitialised on purpose of the check: the zero flags read below have to be written by
    // the packer.
    std::uint8_t buffer[36];
    std::uint8_t mode = 0;
    ASSERT_EQ(qv_DynNetStates_HierarchyToBuffer(body, buffer, 36, 0, &mode), 36);
    EXPECT_EQ(LE::ReadU32(buffer), 0u) << "no flag left for the record to carry";
}

}  // namespace
