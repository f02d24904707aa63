/*
 * Records the height changes of managed instances for the action replay and plays them back.
 * Record picks the session type by instance kind and stores the height as four bytes; on playback
 * the recorder calls ApplyDisappear or ApplyRespawn, which decode it and move the lump through
 * PlaceAt. The two type pointers live in one static table together with the recorder's generation
 * at registration, and they are used only while that generation is still the current one.
 */
#include "game/powerups/managed/ManagedInstanceReplay.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ActionReplay.h"
#include "game/powerups/managed/CAccessoryManagedInstance.h"

namespace {

// Items with an object, undone by applying them backwards, looked for up to 500 s back.
constexpr std::uint32_t kQvManagedReplayFlags = 0x1;
constexpr int kQvManagedReplayReverseByApply = 1;
constexpr std::int32_t kQvManagedReplaySearchWindowMs = 500000;

struct ManagedReplayTypes {
    qvARSessionType* disappear = nullptr;
    qvARSessionType* respawn = nullptr;
    std::uint32_t generation = 0;
};
ManagedReplayTypes& Types() {
    static ManagedReplayTypes types;
    return types;
}

// Built byte by byte, so the stored order does not depend on the machine and the payload needs no
// alignment. 1.0 is 0x3F800000 and is stored as 00 00 80 3F.
float ReadFloat(const void* payload) {
    const auto* b = static_cast<const std::uint8_t*>(payload);
    const std::uint32_t bits = static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
                               (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void WriteFloat(std::uint8_t* out, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

void ApplyDisappear(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    if (payload) ManagedInstanceReplay_PlayDisappear(ReadFloat(payload), static_cast<QV::Lump*>(object), direction);
}

void ApplyRespawn(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float direction) {
    if (payload) ManagedInstanceReplay_PlayRespawn(ReadFloat(payload), static_cast<QV::Lump*>(object), direction);
}

// The lump (and its body) at height y, X and Z where it is now.
void PlaceAt(QV::Lump* lump, float y) {
    // A body's world position takes precedence over the lump's local one for X and Z. Just the
    // translation row is written, so the orientation stays.
    qvPhysicsObject* body = lump->physicsObject;
    const float x = body ? body->worldMatrix.m[3][0] : lump->localMatrix.m[3][0];
    const float z = body ? body->worldMatrix.m[3][2] : lump->localMatrix.m[3][2];
    lump->MarkMatrixDirty();
    lump->localMatrix.m[3][0] = x;
    lump->localMatrix.m[3][1] = y;
    lump->localMatrix.m[3][2] = z;
    if (body) body->worldMatrix.m[3][1] = y;
}

}  // namespace

void ManagedInstanceReplay_RegisterTypes() {
    ManagedReplayTypes& t = Types();
    const std::uint32_t generation = qv_AR_GetSessionTypesGeneration();
    // Repeated calls cost nothing while both pointers belong to the current generation. A null
    // pointer or a new generation leads to a fresh registration.
    if (t.disappear && t.respawn && generation == t.generation) return;
    t.disappear = qv_AR_RegisterSessionType(kQvManagedReplayPayloadBytes, nullptr, nullptr, ApplyDisappear,
                                            kQvManagedReplayFlags, kQvManagedReplayReverseByApply, nullptr,
                                            kQvManagedDisappearReplayName, kQvManagedReplaySearchWindowMs);
    t.respawn = qv_AR_RegisterSessionType(kQvManagedReplayPayloadBytes, nullptr, nullptr, ApplyRespawn,
                                          kQvManagedReplayFlags, kQvManagedReplayReverseByApply, nullptr,
                                          kQvManagedRespawnReplayName, kQvManagedReplaySearchWindowMs);
    t.generation = generation;
}

void ManagedInstanceReplay_UnregisterTypes() {
    ManagedReplayTypes& t = Types();
    // Types the recorder freed on its own are not ours to unregister any more.
    if (t.generation == qv_AR_GetSessionTypesGeneration()) {
        if (t.disappear) qv_AR_UnregisterSessionType(t.disappear);
        if (t.respawn) qv_AR_UnregisterSessionType(t.respawn);
    }
    // Emptying the table makes GetType return null until the types are registered again.
    t = ManagedReplayTypes{};
}

qvARSessionType* ManagedInstanceReplay_GetType(std::int32_t kind) {
    ManagedReplayTypes& t = Types();
    // After a generation change the pointers may name freed types; returning null makes Record do
    // nothing.
    if (t.generation != qv_AR_GetSessionTypesGeneration()) return nullptr;
    if (kind == kManagedInstanceRespawning) return t.respawn;
    if (kind >= kManagedInstanceExploding && kind <= kManagedInstanceWeaponized) return t.disappear;
    return nullptr;
}

void ManagedInstanceReplay_Record(std::int32_t kind, QV::Lump* lump, float y) {
    qvARSessionType* type = ManagedInstanceReplay_GetType(kind);
    if (!type || !lump || !qv_AR_IsRecording()) return;
    std::uint8_t payload[kQvManagedReplayPayloadBytes];
    WriteFloat(payload, y);
    qv_AR_RecordEvent(type, lump, payload);
}

void ManagedInstanceReplay_PlayDisappear(float y, QV::Lump* lump, float direction) {
    if (!lump) return;
    // The recorded height is the parked one. An instance parked from height 12 is stored as
    // -99988: forwards it goes to -99988, backwards to -99988 + 100000 = 12. A direction of 0
    // counts as backwards.
    PlaceAt(lump, direction > 0.0f ? y : y + kQvManagedParkDepth);
}

void ManagedInstanceReplay_PlayRespawn(float y, QV::Lump* lump, float direction) {
    if (!lump) return;
    // Here the recorded height is the lifted one, so undoing subtracts: 12 goes back to -99988.
    PlaceAt(lump, direction > 0.0f ? y : y - kQvManagedParkDepth);
}
