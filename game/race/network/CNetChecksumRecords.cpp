/*
 * Boils the state a simulation step left behind down to one 32-bit value per record and keeps it
 * until it is asked for by time. The derived Record methods hash their part and hand the result to
 * Store; GetCheckValue finds it again through the same RingIndex, so the step length must not
 * change in between. The accessory and vehicle records read the bodies' recorders, so
 * RecordVehicleStates has to run for that time first, while the powerup record reads the live
 * instances.
 */
#include "game/race/network/CNetChecksumRecords.h"

#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/recorded/qv_DynRecordedDynamicObject.h"
#include "engine/network/bits/qv_BitStream.h"
#include "engine/network/qv_NetOptions.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/levels/accessories/CRigidBodyAnimation.h"
#include "game/powerups/instances/CCurrentPowerupInstances.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// The owner codes whose world matrices go into the world value.
constexpr std::uint32_t kCodeAccessory = 0x11;
constexpr std::uint32_t kCodeAccessoryMoving = 0x13;
constexpr std::uint32_t kCodePed = 0x30;
constexpr std::uint32_t kCodePedPart = 0x31;
constexpr std::uint32_t kCodeVehicle = 0x20;
// Bound for one body's written record: AddRecordedState leaves out a record that does not fit
// instead of hashing a part of it.
constexpr std::size_t kRecordBytes = 1100;

// An accessory that a rigid-body animation drives and that touched nothing in the step: its path is the
// animation's, which every machine plays alike, so it tells nothing about the machines drifting apart.
bool IsIdleAnimatedAccessory(const qvPhysicsObject* object, std::uint32_t code) {
    // The mask drops bits 1 to 3, so 0x13 & 0xF1 = 0x11 passes like 0x11 itself, while 0x20 and
    // 0x31 do not.
    if ((code & 0xF1u) != kCodeAccessory) return false;
    if ((object->contactBits & (kQvContactLevel | kQvContactBody)) != 0) return false;
    const qvDynAccessoryType* type = qv_DynAccessoryType_OfLump(object->lump);
    return type && dynamic_cast<const CRigidBodyAnimation*>(type->customType) != nullptr;
}

std::int32_t StepMs() {
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    return step > 0 ? step : 40;
}

// Hashes the raw bytes of the matrix: there is no tolerance, so a difference in the last bit of
// one float changes the value.
void AddMatrix(qv_XXHashStream& hash, const QV::Lump* lump) {
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    hash.Add(&world, sizeof world);
}

QV::IDynRecordedDynamicObject* RecorderOf(CVehicle* vehicle) {
    qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    return body ? qv_Physics_GetRecordedDynamicObject(body) : nullptr;
}

// The vehicle body's recorded state at the time, as it travels.
void AddRecordedState(qv_XXHashStream& hash, CVehicle* vehicle, std::int32_t time) {
    QV::IDynRecordedDynamicObject* recorder = RecorderOf(vehicle);
    if (!recorder || !recorder->HasRecord(time)) return;
    std::array<std::uint8_t, kRecordBytes> bytes{};
    qvBitStream stream;
    qv_BitStream_Init(&stream, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    if (!recorder->WriteRecord(time, &stream) || stream.overflow) return;
    hash.Add(bytes.data(), qv_BitStream_BytesUsed(&stream));
}

}  // namespace

CNetChecksumRecord::CNetChecksumRecord() { qv_RecordedObjects_Register(this); }

CNetChecksumRecord::~CNetChecksumRecord() { qv_RecordedObjects_Unregister(this); }

// The ring spans 125 steps, 5000 ms at a 40 ms step. Time 5040 is step 126 and lands in slot 1;
// time -40 is step -1, which becomes 4294967295 and lands in slot 45.
int CNetChecksumRecord::RingIndex(std::int32_t time, std::int32_t stepMs) {
    // Unsigned: the index of a negative time stays in the ring.
    const auto steps = static_cast<std::uint32_t>(time / (stepMs > 0 ? stepMs : 40));
    return static_cast<int>(steps % static_cast<std::uint32_t>(kRingSize));
}

// The last time is replaced even by an earlier one: when a step is stored again after a rewind,
// the later times read 0 until they are stored anew.
void CNetChecksumRecord::Store(std::int32_t time, std::uint32_t value) {
    m_ring[static_cast<std::size_t>(RingIndex(time, StepMs()))] = value;
    m_lastTime = time;
    m_recorded = true;
}

// Slots do not remember their time, so a caller has to ask within the last 125 steps; an older
// time yields the value of the newer step that took its slot.
std::uint32_t CNetChecksumRecord::GetCheckValue(std::int32_t time) {
    if (!m_recorded || time - m_lastTime > 0) return 0;
    return m_ring[static_cast<std::size_t>(RingIndex(time, StepMs()))];
}

void CNetChecksumRecord::ReportMismatch(int peer, std::int32_t time) {
    (void)peer;
    // Called for each mismatch, ahead of the limit below, with the present clock and not the
    // mismatched time.
    if (m_sink) m_sink(qv_Time_GetMechanicsMs());
    // Signed 32-bit difference, so that the limit holds across a wrap of the clock.
    if (m_lastReported == 0 || static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(m_lastReported)) >
                                   kDiagnosticsGapMs) {
        ++m_diagnostics;
        // Every machine captures its diagnostics under one random code (nothing goes out without a session).
        qv_DataDist_StartSyncDiagnostics();
        // Moves only when a capture was asked for, so a lasting disagreement asks again: after
        // 30000, a mismatch at 50000 is still held back and one at 50040 asks.
        m_lastReported = time;
    }
}

void CNetChecksumRecord::RecordVehicleStates(std::int32_t time, const std::vector<CVehicle*>& vehicles) {
    for (CVehicle* vehicle : vehicles)
        if (QV::IDynRecordedDynamicObject* recorder = RecorderOf(vehicle)) recorder->Record(time);
}

void CNetAccessoryChecksum::Record(std::int32_t time, std::uint32_t inputA, std::uint32_t inputB,
                                  const std::vector<CVehicle*>& vehicles) {
    qv_XXHashStream a(0);
    qv_XXHashStream b(0);
    qvPhysicsWorld* world = qv_Physics_GetDefaultWorld();
    const auto bodyOf = [](const QV::Lump* lump) { return lump ? lump->physicsObject : nullptr; };
    // XXH32 depends on the order of its input, so machines agree only if their body lists run in
    // the same order. The walk ends at the first lump without a physics object.
    for (const qvPhysicsObject* object = bodyOf(world ? world->bodies : nullptr); object; object = bodyOf(object->nextLump)) {
        // A frozen body is left out whole, so one frozen on a single machine makes the values
        // differ even where the matrices agree.
        if (object->frozen) continue;
        const QV::Lump* lump = object->lump;
        if (!lump) continue;
        const std::uint32_t code = lump->ownerType & 0xFFu;
        if (IsIdleAnimatedAccessory(object, code)) continue;
        if (code == kCodeAccessory || code == kCodeAccessoryMoving || code == kCodePed || code == kCodePedPart ||
            code == kCodeVehicle) {
            AddMatrix(a, lump);
        }
    }
    for (CVehicle* vehicle : vehicles) AddRecordedState(b, vehicle, time);
    const std::uint32_t digestA = a.Finish();
    const std::uint32_t words[5] = {digestA, digestA, b.Finish(), inputA, inputB};
    qv_XXHashStream value(0);
    value.Add(words, sizeof words);
    Store(time, value.Finish());
}

void CNetVehicleChecksum::Record(std::int32_t time, const std::vector<CVehicle*>& vehicles) {
    qv_XXHashStream hash(0);
    for (CVehicle* vehicle : vehicles) AddRecordedState(hash, vehicle, time);
    // Stored even when no vehicle had a record: the digest of empty input still marks the step as
    // recorded.
    Store(time, hash.Finish());
}

namespace {

void AddHolder(std::vector<std::uint8_t>* bytes, IPowerupHolder* holder) {
    const auto* instances = dynamic_cast<CCurrentPowerupInstances*>(holder);
    if (!instances) return;
    std::vector<CPowerupTypeInstance*> list;
    instances->GetInstances(&list);
    for (const CPowerupTypeInstance* instance : list)
        if (instance) instance->WriteChecksum(bytes);
}

}  // namespace

std::uint32_t CNetPowerupChecksum::Compute(const std::vector<CVehicle*>& vehicles) {
    std::vector<std::uint8_t> bytes;
    for (CVehicle* vehicle : vehicles) {
        if (!vehicle) continue;
        AddHolder(&bytes, vehicle->GetPowerupHolder());
        AddHolder(&bytes, vehicle->GetPermanentPowerupHolder());
    }
    qv_XXHashStream hash(0);
    // An empty vector may give a null data(), so the digest of no input is taken without an Add.
    if (!bytes.empty()) hash.Add(bytes.data(), bytes.size());
    return hash.Finish();
}

// The time only picks the slot: Compute sees the powerups as they are now, so the call belongs at
// the end of the step it is stored under.
void CNetPowerupChecksum::Record(std::int32_t time, const std::vector<CVehicle*>& vehicles) { Store(time, Compute(vehicles)); }
