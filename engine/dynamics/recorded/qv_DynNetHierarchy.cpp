/*
 * Packs the state of a physics body, alone or with its tree of children, into fixed 36-byte
 * records and puts such records back onto a body tree of the same shape. Both directions go
 * through QvBodyFacts for the flags and through shared motion and placement helpers, so a layout
 * change must be made on the writing and the reading side together. The writer reports in the mode
 * byte whether it chose the single-body form, and the reader follows that byte, not the body.
 * Hierarchies are walked recursively, a parent before its children. Nothing is kept here between
 * calls.
 */
#include "engine/dynamics/recorded/qv_DynNetHierarchy.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/debugging/qv_DebugDiagnostics.h"
#include "engine/dynamics/recorded/qv_DynNetVelocity.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_TimerMechanics.h"

#include <algorithm>
#include <bit>

namespace {

namespace LE = QV::LittleEndian;

// Byte 0 of a hierarchy record.
constexpr std::uint8_t kQvNetRigidParent = 0x01;
constexpr std::uint8_t kQvNetReservedKinds = 0x0F;  // values 2-15: the record only refreshes the lump
constexpr std::uint8_t kQvNetSiblingFollows = 0x10;
constexpr std::uint8_t kQvNetChildrenFollow = 0x20;
constexpr std::uint8_t kQvNetOutOfWorld = 0x40;
constexpr std::uint8_t kQvNetMarked = 0x80;
// Byte 3 of a hierarchy record.
constexpr std::uint8_t kQvNetStamped = 0x01;
constexpr std::uint8_t kQvNetWorldContact = 0x08;
constexpr std::uint8_t kQvNetGhost = 0x10;
// Two bits, 5 and 6, lie between the ghost bit and the never-rests bit. A mode of 3 becomes 0x60;
// a larger one would spill into 0x80, which is why the mode is masked to two bits first.
constexpr int kQvNetContactModeShift = 5;
constexpr std::uint8_t kQvNetNeverRests = 0x80;
// The single-body flag word.
constexpr std::uint32_t kQvNetSingleStamped = 1u << 8;
constexpr std::uint32_t kQvNetSingleWorldContact = 1u << 11;
constexpr std::uint32_t kQvNetSingleGhost = 1u << 12;
constexpr std::uint32_t kQvNetSingleOutOfWorld = 1u << 13;
constexpr int kQvNetSingleContactModeShift = 14;
constexpr std::uint32_t kQvNetSingleNeverRests = 1u << 16;
constexpr std::uint32_t kQvNetSingleMarked = 1u << 17;

constexpr int kQvNetAngularAt = 4;
constexpr int kQvNetLinearAt = 10;
constexpr int kQvNetOrientationAt = 16;
constexpr int kQvNetPositionAt = 24;
constexpr float kQvNetValueSteps = 254.0f;

constexpr const char* kQvNetSource = "SOURCE\\COMMON\\DYNAMICS\\qv_DynNetStates";

// The facts that the records carry beside the motion and the placement.
struct QvBodyFacts {
    bool stamped;
    bool worldContact;
    bool ghost;
    std::uint32_t contactMode;  // two bits
    bool neverRests;
    bool outOfWorld;
    bool marked;
    std::uint8_t value;
};

QvBodyFacts qvFactsOf(const qvPhysicsObject* body) {
    // The clamp has to come before the conversion to a byte, since converting an out-of-range
    // float is undefined. Adding 0.5 rounds to the nearest step: 0.3 gives 76.2, is written as 76
    // and reads back as about 0.299.
    const float value = std::clamp(body->stateValue, 0.0f, 1.0f);
    return {body->activationStamp != 0,
            body->worldContact != 0,
            (body->stateFlags & kQvStateGhost) != 0,
            static_cast<std::uint32_t>(body->contactMode) & 0x3u,
            (body->stateFlags2 & kQvState2NeverRestsThisStep) != 0,
            body->lump && (body->lump->poolFlags & kQvLumpOutOfWorld),
            body->stateMarker != 0,
            static_cast<std::uint8_t>(value * kQvNetValueSteps + 0.5f)};
}

void qvSetBit(std::uint32_t* word, std::uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

void qvApplyFacts(qvPhysicsObject* body, const QvBodyFacts& facts) {
    // The stamp's time is the body's own; the record only says whether there is one.
    if (!facts.stamped) body->activationStamp = 0;
    body->worldContact = facts.worldContact ? 1 : 0;
    qvSetBit(&body->stateFlags, kQvStateGhost, facts.ghost);
    // Only the low two bits travel in a record, so the body's higher bits are kept: a contactMode
    // of 6 with a recorded 1 becomes 5.
    body->contactMode = static_cast<std::int32_t>((static_cast<std::uint32_t>(body->contactMode) & ~0x3u) | facts.contactMode);
    qvSetBit(&body->stateFlags2, kQvState2NeverRestsThisStep, facts.neverRests);
    if (body->lump) {
        // The lump's other pool flags belong to the local side and are carried over; only the
        // out-of-world bit is taken from the record.
        const auto pool = static_cast<std::uint16_t>(body->lump->poolFlags & ~kQvLumpOutOfWorld);
        body->lump->poolFlags = static_cast<std::uint16_t>(pool | (facts.outOfWorld ? kQvLumpOutOfWorld : 0));
    }
    body->stateMarker = facts.marked ? 1 : 0;
    body->stateValue = static_cast<float>(facts.value) / kQvNetValueSteps;
}

// Decides on the writing side whether a placement is relative to the parent. The reader does not
// ask this again; it follows bit 0 of the record.
bool qvHasRigidParentJoint(const qvPhysicsObject* body) {
    return body->parentLump && body->joint && body->joint->type == kQvJointRigid;
}

qvPhysicsObject* qvFirstChild(const qvPhysicsObject* body) {
    return body->firstChildLump ? body->firstChildLump->physicsObject : nullptr;
}

// Writer, reader and size count step through children with this and qvFirstChild, so they agree on
// which bodies have records. A lump without a physics object ends the walk.
qvPhysicsObject* qvNextSibling(const qvPhysicsObject* body) {
    return body->nextLump ? body->nextLump->physicsObject : nullptr;
}

// The packing and the unpacking of angular velocity both take a reach worked out from this step,
// so writer and reader need the same mechanics step for the packed numbers to mean the same spin.
float qvStepSeconds() { return static_cast<float>(qv_Time_GetMechanicsStepMs()) * 0.001f; }

// ---- The motion and the placement (bytes 4-35 of both record kinds) ----

void qvWriteMotion(std::uint8_t* record, const qvPhysicsObject* body, bool check_frozen_motion) {
    std::uint16_t angular[3];
    std::uint16_t linear[3];
    qv_DynNetStates_PackAngularV3(angular, body->omega, qv_DynNetStates_AngularReach(qvStepSeconds()));
    qv_DynNetStates_PackLinearV3(linear, body->velocity);
    // Both velocities are packed first and then overwritten for a frozen body. Only hierarchy
    // records ask for the moving-while-frozen check; single-body records are written without it.
    if (body->frozen) {
        if (check_frozen_motion && (body->velocity.x != 0.0f || body->velocity.y != 0.0f || body->velocity.z != 0.0f)) {
            qv_Log("%s: a frozen body moves at (%g, %g, %g); written as frozen\n", kQvNetSource,
                   static_cast<double>(body->velocity.x), static_cast<double>(body->velocity.y),
                   static_cast<double>(body->velocity.z));
            // The diagnostic rings go to their dump files while the moment that led here is still in them.
            qv_Diagnostics_Dump();
        }
        // The mark goes into x alone; y and z keep the packed spin. Two frozen bodies may thus
        // differ in bytes 6-9 and still read the same, because the reader stops at the mark.
        angular[0] = kQvNetFrozenMark;
        // Needed beside the mark, because qv_DynNetStates_RootForwardVelocity unpacks these values
        // without looking at whether the body is frozen.
        linear[0] = linear[1] = linear[2] = kQvNetLinearZero;
    }
    for (int i = 0; i < 3; ++i) {
        LE::WriteU16(record + kQvNetAngularAt + 2 * i, angular[i]);
        LE::WriteU16(record + kQvNetLinearAt + 2 * i, linear[i]);
    }
}

// Writes 20 bytes counted from out: 4 x 2 for the rotation, then 3 x 4 for the position. The
// offsets are local so that the same code serves bytes 16-35 of a full record and the whole of a
// transform-only one.
void qvWritePlacement(std::uint8_t* out, const qvM34& m) {
    const qvPackedPlacement p = qv_M34_Pack20(m);
    for (int i = 0; i < 4; ++i) LE::WriteU16(out + 2 * i, p.rotation.v[i]);
    // The position goes out as the floats' own bits, so it survives exactly; the rotation is
    // reduced to 16-bit parts.
    for (int i = 0; i < 3; ++i) LE::WriteU32(out + 8 + 4 * i, std::bit_cast<std::uint32_t>(p.translation[i]));
}

void qvReadPlacement(qvM34* out, const std::uint8_t* in) {
    qvPackedPlacement p;
    for (int i = 0; i < 4; ++i) p.rotation.v[i] = LE::ReadU16(in + 2 * i);
    for (int i = 0; i < 3; ++i) p.translation[i] = std::bit_cast<float>(LE::ReadU32(in + 8 + 4 * i));
    qv_M34_Unpack(out, p);
}

// The caller has already checked that a full record is there; no length is tested here.
void qvReadMotion(const std::uint8_t* record, qvPhysicsObject* body, std::uint32_t options) {
    std::uint16_t angular[3];
    std::uint16_t linear[3];
    for (int i = 0; i < 3; ++i) {
        angular[i] = LE::ReadU16(record + kQvNetAngularAt + 2 * i);
        linear[i] = LE::ReadU16(record + kQvNetLinearAt + 2 * i);
    }
    // Comes before the options are looked at, so a frozen record stops the body even with
    // kQvNetKeepVelocities. For a moving record that option still clears the frozen flag and
    // leaves the body's present velocities alone.
    if (angular[0] == kQvNetFrozenMark) {
        body->frozen = 1;
        body->velocity = {0.0f, 0.0f, 0.0f};
        body->omega = {0.0f, 0.0f, 0.0f};
        return;
    }
    body->frozen = 0;
    if (options & kQvNetKeepVelocities) return;
    body->omega = qv_DynNetStates_UnpackAngularV3(angular, qv_DynNetStates_AngularReach(qvStepSeconds()));
    body->velocity = qv_DynNetStates_UnpackLinearV3(linear);
}

// The read placement becomes the body's (and with kQvNetReadToLump the lump's) world matrix; a rigidly
// jointed child's record is relative to its parent body.
void qvApplyPlacement(qvPhysicsObject* body, const qvM34& placement, bool relative, std::uint32_t options) {
    if (relative) {
        // Uses the parent's world matrix as it stands now, so the parent's record must be applied
        // first; the depth-first order sees to that. With no rotation, a parent at x = 10 and a
        // recorded offset of 2 put the child at 12. Without a parent body the placement is taken
        // as a world placement.
        const qvPhysicsObject* parent = body->parentLump ? body->parentLump->physicsObject : nullptr;
        body->localToParent = placement;
        if (parent) qv_M34_Mul(&body->worldMatrix, placement, parent->worldMatrix);
        else body->worldMatrix = placement;
    } else {
        body->worldMatrix = placement;
    }
    // The lump is given the finished world matrix, not the record's placement, which for a rigid
    // child is only an offset.
    if ((options & kQvNetReadToLump) && body->lump) body->lump->SetMatrix(body->worldMatrix);
}

void qvRestartCounters(qvPhysicsObject* body) {
    // The rest count and the freeze timer start again from the restored state.
    body->restCount = 0;
    body->freezeTime = 0;
}

// ---- Single-body records ----

void qvWriteSingle(std::uint8_t* record, const qvPhysicsObject* body) {
    const QvBodyFacts f = qvFactsOf(body);
    // The state value fills the low byte and the flags start at bit 8. A body with value 1.0, the
    // ghost flag, contact mode 2 and nothing else gives 0xFE + 0x1000 + 0x8000 = 0x90FE.
    std::uint32_t flags = f.value;
    qvSetBit(&flags, kQvNetSingleStamped, f.stamped);
    qvSetBit(&flags, kQvNetSingleWorldContact, f.worldContact);
    qvSetBit(&flags, kQvNetSingleGhost, f.ghost);
    qvSetBit(&flags, kQvNetSingleOutOfWorld, f.outOfWorld);
    flags |= f.contactMode << kQvNetSingleContactModeShift;
    qvSetBit(&flags, kQvNetSingleNeverRests, f.neverRests);
    qvSetBit(&flags, kQvNetSingleMarked, f.marked);
    LE::WriteU32(record, flags);
    qvWriteMotion(record, body, false);
    qvWritePlacement(record + kQvNetOrientationAt, body->worldMatrix);
}

void qvReadSingle(const std::uint8_t* record, qvPhysicsObject* body, std::uint32_t options) {
    // This form has no form check byte, so nothing here compares the record with the body it is
    // applied to.
    const std::uint32_t flags = LE::ReadU32(record);
    const QvBodyFacts f = {(flags & kQvNetSingleStamped) != 0,
                           (flags & kQvNetSingleWorldContact) != 0,
                           (flags & kQvNetSingleGhost) != 0,
                           (flags >> kQvNetSingleContactModeShift) & 0x3u,
                           (flags & kQvNetSingleNeverRests) != 0,
                           (flags & kQvNetSingleOutOfWorld) != 0,
                           (flags & kQvNetSingleMarked) != 0,
                           static_cast<std::uint8_t>(flags & 0xFF)};
    qvApplyFacts(body, f);
    qvReadMotion(record, body, options);
    qvM34 placement;
    qvReadPlacement(&placement, record + kQvNetOrientationAt);
    qvApplyPlacement(body, placement, false, options);
    qvRestartCounters(body);
}

// ---- Hierarchy records ----

int qvWriteNode(qvPhysicsObject* body, std::uint8_t* buffer, int room, bool sibling_follows) {
    // Tested afresh for each record, so a tree that does not fit fails part way with its earlier
    // records already written. With 72 bytes of room, a body and its first child fit and a second
    // child finds 0 left, which makes the whole call return -1.
    if (room < kQvNetRecordSize) return -1;
    const QvBodyFacts f = qvFactsOf(body);
    // One answer drives both bit 0 and the choice of matrix below; if the two disagreed, the
    // reader would combine a world placement with the parent's.
    const bool relative = qvHasRigidParentJoint(body);
    qvPhysicsObject* child = qvFirstChild(body);
    std::uint8_t* record = buffer;
    record[0] = static_cast<std::uint8_t>((relative ? kQvNetRigidParent : 0) | (sibling_follows ? kQvNetSiblingFollows : 0) |
                                          (child ? kQvNetChildrenFollow : 0) | (f.outOfWorld ? kQvNetOutOfWorld : 0) |
                                          (f.marked ? kQvNetMarked : 0));
    record[1] = body->formCheck;
    record[2] = f.value;
    // A stamped body in contact mode 2 with no other flag gives 0x01 | 0x40 = 0x41.
    record[3] = static_cast<std::uint8_t>((f.stamped ? kQvNetStamped : 0) | (f.worldContact ? kQvNetWorldContact : 0) |
                                          (f.ghost ? kQvNetGhost : 0) | (f.contactMode << kQvNetContactModeShift) |
                                          (f.neverRests ? kQvNetNeverRests : 0));
    qvWriteMotion(record, body, true);
    qvWritePlacement(record + kQvNetOrientationAt, relative ? body->localToParent : body->worldMatrix);
    int written = kQvNetRecordSize;
    for (; child; child = qvNextSibling(child)) {
        // A record is written before its next sibling is reached, so the look-ahead must tell it
        // whether one follows. The child gets only the room that is left.
        const int n = qvWriteNode(child, buffer + written, room - written, qvNextSibling(child) != nullptr);
        if (n < 0) return -1;
        written += n;
    }
    return written;
}

// Reads one record and its subtree into body; the bytes read or -1.
int qvReadNode(const std::uint8_t* buffer, int length, qvPhysicsObject* body, std::uint32_t options) {
    if (length < kQvNetRecordSize) return -1;
    const std::uint8_t* record = buffer;
    // Checked before this body is touched. Bodies earlier in the walk have already been changed by
    // then.
    if (record[1] != body->formCheck) {
        qv_Log("%s: BufferToHierarchy: form check %d does not match the body's %d\n", kQvNetSource, record[1],
               body->formCheck);
        // The lump tree differs from the one recorded: the diagnostic rings say how it came to differ.
        qv_Diagnostics_Dump();
        return -1;
    }
    const std::uint8_t kind = record[0] & kQvNetReservedKinds;
    qvM34 placement;
    qvReadPlacement(&placement, record + kQvNetOrientationAt);
    // The body's own state stays as it was, but the walk goes on below, so children of such a
    // record are still read and applied.
    if (kind > kQvNetRigidParent) {
        // A reserved kind only refreshes the lump.
        if (body->lump) body->lump->SetMatrix(body->worldMatrix);
    } else {
        const QvBodyFacts f = {(record[3] & kQvNetStamped) != 0,
                               (record[3] & kQvNetWorldContact) != 0,
                               (record[3] & kQvNetGhost) != 0,
                               static_cast<std::uint32_t>(record[3] >> kQvNetContactModeShift) & 0x3u,
                               (record[3] & kQvNetNeverRests) != 0,
                               (record[0] & kQvNetOutOfWorld) != 0,
                               (record[0] & kQvNetMarked) != 0,
                               record[2]};
        qvApplyFacts(body, f);
        qvReadMotion(record, body, options);
        qvApplyPlacement(body, placement, (record[0] & kQvNetRigidParent) != 0, options);
        qvRestartCounters(body);
    }
    int read = kQvNetRecordSize;
    // Children that the body has beyond those in the record are left untouched and are not an
    // error; the opposite case, more records than children, is.
    if (!(record[0] & kQvNetChildrenFollow)) return read;
    qvPhysicsObject* child = qvFirstChild(body);
    for (;;) {
        if (!child) {
            qv_Log("%s: BufferToHierarchy: the record has more children than the body\n", kQvNetSource);
            return -1;
        }
        // Must precede the look at the next record's first byte, which would otherwise lie past
        // the end.
        if (length - read < kQvNetRecordSize) return -1;
        // Taken from the child's own record but acted on only after its subtree, since the
        // sibling's record starts where that subtree ends.
        const bool sibling_follows = (buffer[read] & kQvNetSiblingFollows) != 0;
        const int n = qvReadNode(buffer + read, length - read, child, options);
        if (n < 0) return -1;
        read += n;
        if (!sibling_follows) return read;
        child = qvNextSibling(child);
    }
}

// The size of one record's subtree, or -1 when it runs past length.
int qvNodeSize(const std::uint8_t* buffer, int length) {
    // Follows the reader's walk using byte 0 alone, so a valid size does not promise that the form
    // checks will match. Take a root with children A and B, where A has one child: the root counts
    // 36, A's subtree returns 72 and makes 108, its sibling bit leads on to B, and 144 is
    // returned. Each level uses up at least 36 bytes, so length bounds the recursion.
    if (length < kQvNetRecordSize) return -1;
    int size = kQvNetRecordSize;
    if (!(buffer[0] & kQvNetChildrenFollow)) return size;
    for (;;) {
        if (length - size < kQvNetRecordSize) return -1;
        const bool sibling_follows = (buffer[size] & kQvNetSiblingFollows) != 0;
        const int n = qvNodeSize(buffer + size, length - size);
        if (n < 0) return -1;
        size += n;
        if (!sibling_follows) return size;
    }
}

// The low three bits are compared as one number, so 0x43 is transform-only and 0x47 is not.
bool qvTransformOnly(std::uint8_t mode) { return (mode & kQvNetModeMask) == kQvNetTransformOnly; }

}  // namespace

bool qv_DynNetStates_IsSingleBody(const qvPhysicsObject* body) {
    // A body without parent or children but with a stored joint of non-zero type fails this test
    // and becomes a hierarchy of one record: still 36 bytes, but in the other layout.
    return !body->parentLump && !body->firstChildLump && !(body->storedJoint && body->storedJoint->type != 0);
}

int qv_DynNetStates_HierarchySize(const qvPhysicsObject* body) {
    // Counts full records only; a caller writing the transform-only form needs 20 bytes, not this
    // figure.
    if (qv_DynNetStates_IsSingleBody(body)) return kQvNetRecordSize;
    int size = kQvNetRecordSize;
    for (const qvPhysicsObject* child = qvFirstChild(body); child; child = qvNextSibling(child))
        size += qv_DynNetStates_HierarchySize(child);
    return size;
}

int qv_DynNetStates_GetBufferSize(const std::uint8_t* buffer, int length, std::uint8_t mode) {
    if (mode & kQvNetSingleBody) {
        const int size = qvTransformOnly(mode) ? kQvNetTransformRecordSize : kQvNetRecordSize;
        // Returns the record's size, not the bytes available, so a caller can step to whatever
        // follows it in a longer buffer.
        return length >= size ? size : -1;
    }
    if (qvTransformOnly(mode)) {
        qv_Log("%s: GetBufferSize: to do\n", kQvNetSource);
        return -1;
    }
    return qvNodeSize(buffer, length);
}

int qv_DynNetStates_HierarchyToBuffer(qvPhysicsObject* body, std::uint8_t* buffer, int room, std::uint8_t mode,
                                      std::uint8_t* mode_byte) {
    QV_ASSERT(body && buffer && mode_byte);
    // Bit 6 is set here but never cleared, so the caller must pass *mode_byte with it clear or a
    // hierarchy would be read as a single body. The low bits of mode are not copied into
    // *mode_byte either; the caller has to carry them to the reader.
    if (qv_DynNetStates_IsSingleBody(body)) {
        *mode_byte = static_cast<std::uint8_t>(*mode_byte | kQvNetSingleBody);
        if (qvTransformOnly(mode)) {
            if (room < kQvNetTransformRecordSize) return -1;
            qvWritePlacement(buffer, body->worldMatrix);
            return kQvNetTransformRecordSize;
        }
        if (room < kQvNetRecordSize) return -1;
        qvWriteSingle(buffer, body);
        return kQvNetRecordSize;
    }
    if (qvTransformOnly(mode)) {
        qv_Log("%s: HierarchyToBuffer: to do\n", kQvNetSource);
        return -1;
    }
    // The root is written as having no sibling: its own neighbours in the lump list are not part
    // of the record.
    return qvWriteNode(body, buffer, room, false);
}

int qv_DynNetStates_BufferToHierarchy(const std::uint8_t* buffer, int length, qvPhysicsObject* body,
                                      std::uint32_t options, std::uint8_t mode) {
    QV_ASSERT(body);
    // A missing buffer is an ordinary failure, while a missing body is a caller's error and
    // asserts.
    if (!buffer || length < 0) return -1;
    if (mode & kQvNetSingleBody) {
        if (qvTransformOnly(mode)) {
            if (length < kQvNetTransformRecordSize) return -1;
            qvM34 placement;
            qvReadPlacement(&placement, buffer);
            // Only the placement changes in this form; velocities, flags, the frozen state and the
            // rest counters stay as they are.
            qvApplyPlacement(body, placement, false, options);
            return kQvNetTransformRecordSize;
        }
        if (length < kQvNetRecordSize) return -1;
        qvReadSingle(buffer, body, options);
        return kQvNetRecordSize;
    }
    if (qvTransformOnly(mode)) {
        // A hierarchy has no 20-byte form: reading on would take the next records for this one.
        qv_Log("%s: BufferToHierarchy: to do\n", kQvNetSource);
        return -1;
    }
    return qvReadNode(buffer, length, body, options);
}

float qv_DynNetStates_RootForwardVelocity(const std::uint8_t* buffer, int length, std::uint8_t mode) {
    if (qvTransformOnly(mode)) return 0.0f;
    if (!(mode & kQvNetSingleBody)) {
        qv_Log("%s: BufferGetRootZVel: Not done yet\n", kQvNetSource);
        return 0.0f;
    }
    if (length < kQvNetRecordSize) return 0.0f;
    std::uint16_t linear[3];
    for (int i = 0; i < 3; ++i) linear[i] = LE::ReadU16(buffer + kQvNetLinearAt + 2 * i);
    const qvV3 v = qv_DynNetStates_UnpackLinearV3(linear);
    qvM34 placement;
    qvReadPlacement(&placement, buffer + kQvNetOrientationAt);
    // The dot product of the velocity with the matrix's third row. With no rotation that row is
    // (0, 0, 1), so a velocity of (3, 0, 20) gives 20; moving backwards gives a negative result.
    return v.x * placement.m[2][0] + v.y * placement.m[2][1] + v.z * placement.m[2][2];
}

int qv_DynNetStates_ObjectToBuffer(qvPhysicsObject* body, std::uint8_t* buffer, int room, std::uint8_t* mode_byte) {
    // Mode 0 asks for full records, so the transform-only form is never produced through here.
    return qv_DynNetStates_HierarchyToBuffer(body, buffer, room, 0, mode_byte);
}

int qv_DynNetStates_BufferToObject(const std::uint8_t* buffer, int length, qvPhysicsObject* body, std::uint8_t mode) {
    // mode has to be the byte filled in by the writing call, since its bit 6 selects the record
    // layout. Velocities are read as well, as the option to keep them is not passed.
    return qv_DynNetStates_BufferToHierarchy(buffer, length, body, kQvNetReadToLump, mode);
}
