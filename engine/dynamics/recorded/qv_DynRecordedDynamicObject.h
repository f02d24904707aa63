// Recorded dynamic objects: the states a body had at the last 60 mechanics times, for network
// re-simulation, for sending to other machines and for comparing machines by hash.
//
// A record is the packed bytes of each sub-state riding on the body (in the order they were added),
// one mode byte (bit 6: a single-body record follows) and the body's hierarchy buffer:
//
//   | sub-state 0 | sub-state 1 | ... | mode | hierarchy records (36 bytes each) |
//
// The ring has one slot per mechanics step: slot capacity x 60 bytes in one block. Recording a time more
// than 59 steps after the window's start moves the window forward; more than 119 steps restarts it. The
// slots grow (for all 60 at once) when a record does not fit, up to kQvRecordLimit bytes.
//
// Beside each record it made itself the object keeps, in this process only, what the body and each
// sub-state carry from step to step beyond the record (qvBodyStepState, IDynSubState::WriteLocalState):
// restoring that record for a rewind puts it back too, so a rewind here re-runs its steps as they first
// ran. A record read from another machine has none, and restores only what it holds.
//
// QV::IDynRecordedDynamicObject is also the physics layer's view of a body's recorded object
// (qvIDynRecordedObject), so that a body can hold it without the physics knowing the dynamics: Store
// and Forward record, Attach sets the body, Release detaches.
//
// Threads: the simulation thread.
#pragma once

#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>
#include <string>
#include <vector>

struct qvBitStream;

namespace QV {

class IDynSubState;

// A record above this does not fit any network message: it is refused instead of growing the ring.
inline constexpr int kQvRecordLimit = 64 * 1024;
inline constexpr int kQvRecordSlots = 60;
// ReadRecord's work area: the largest record a stream may carry.
inline constexpr int kQvRecordReadLimit = 512;

class IDynRecordedDynamicObject : public qvIDynRecordedObject {
public:
    // True when stored.
    virtual bool Record(std::int32_t time) = 0;
    // True when the record of exactly that time was applied.
    bool Restore(std::int32_t time) override = 0;
    virtual bool HasRecord(std::int32_t time) = 0;
    // -1 when there is none.
    virtual std::int32_t GetNewestTime() = 0;
    virtual void SetBody(qvPhysicsObject* body) = 0;
    virtual void Clear() = 0;
    // Forgets the records at and after the time.
    virtual void InvalidateFrom(std::int32_t time) = 0;
    // False when there is no record of the time; the stream's overflow flag tells a lack of room.
    virtual bool WriteRecord(std::int32_t time, qvBitStream* stream) = 0;
    // Reads a record from the rest of the stream and stores it for the time; false (and the overflow
    // flag) when it does not fit or the stream runs out.
    virtual bool ReadRecord(std::int32_t time, qvBitStream* stream) = 0;
    // FNV-1 of the record's bytes, 1 for a hash of 0; 0 when there is no record.
    virtual std::uint32_t GetRecordHash(std::int32_t time) = 0;
    virtual void AddSubState(IDynSubState* sub_state) = 0;
    // Removes a sub-state, keeping the order of the others.
    virtual void RemoveSubState(IDynSubState* sub_state) = 0;
    // The body lets go of the object.
    virtual void Detach() = 0;
    // The hash of each sub-state's bytes and of the rest, each "%d "; empty when there is no record.
    virtual std::string DescribeRecord(std::int32_t time) = 0;
    // The record's bytes (valid until the next record is placed), or null with *size 0.
    virtual const std::uint8_t* GetRecord(std::int32_t time, int* size) = 0;
    virtual void SetRecordValue(std::int32_t value, std::int32_t time) = 0;
    // -1 when none.
    virtual std::int32_t GetRecordValue(std::int32_t time) = 0;

    // The physics' view.
    void Store(std::int32_t time_ms) final { Record(time_ms); }
    void Attach(qvPhysicsObject* body) final { SetBody(body); }
    void Forward(std::int32_t time_ms) final { Record(time_ms); }
    void Release() final { Detach(); }
};

class DynStandardRecordedDynamicObject : public IDynRecordedDynamicObject {
public:
    DynStandardRecordedDynamicObject();
    ~DynStandardRecordedDynamicObject() override = default;
    DynStandardRecordedDynamicObject(const DynStandardRecordedDynamicObject&) = delete;
    DynStandardRecordedDynamicObject& operator=(const DynStandardRecordedDynamicObject&) = delete;

    bool Record(std::int32_t time) override;
    bool Restore(std::int32_t time) override;
    bool HasRecord(std::int32_t time) override;
    std::int32_t GetNewestTime() override { return m_newest; }
    void SetBody(qvPhysicsObject* body) override { m_body = body; }
    void Clear() override;
    void InvalidateFrom(std::int32_t time) override;
    bool WriteRecord(std::int32_t time, qvBitStream* stream) override;
    bool ReadRecord(std::int32_t time, qvBitStream* stream) override;
    std::uint32_t GetRecordHash(std::int32_t time) override;
    void AddSubState(IDynSubState* sub_state) override;
    void RemoveSubState(IDynSubState* sub_state) override;
    void Detach() override {}
    std::string DescribeRecord(std::int32_t time) override;
    const std::uint8_t* GetRecord(std::int32_t time, int* size) override;
    void SetRecordValue(std::int32_t value, std::int32_t time) override;
    std::int32_t GetRecordValue(std::int32_t time) override;

    qvPhysicsObject* GetBody() const { return m_body; }
    int GetSlotCapacity() const { return m_capacity; }

private:
    struct SubStateEntry {
        IDynSubState* state;
        int size;
        int localSize;
    };
    struct Slot {
        int size = 0;
        std::int32_t value = -1;
    };

    // The ring index of a time, or -1 when it lies outside the window or its slot is empty.
    int Find(std::int32_t time) const;
    // Steps from the window's start (may be negative or beyond the window).
    std::int64_t StepsFromBase(std::int32_t time) const;
    // Stores size bytes for the time, moving the window as needed; false above kQvRecordLimit.
    bool Put(std::int32_t time, const std::uint8_t* data, int size);
    bool Grow(int capacity);
    void InvalidateAll();
    int SubStateBytes() const;
    std::uint8_t* SlotData(int index) { return m_storage.data() + static_cast<std::size_t>(index) * m_capacity; }
    // The local state's layout follows the sub-states: a change of them forgets every kept one.
    void ResizeLocal();
    void KeepLocal(int index);
    bool RestoreLocal(int index);

    std::vector<std::uint8_t> m_storage;
    Slot m_slots[kQvRecordSlots];
    int m_start = 0;
    std::int32_t m_baseTime = 0;
    std::int32_t m_newest = -1;
    std::uint64_t m_valid = 0;
    std::int32_t m_step;
    int m_capacity;
    qvPhysicsObject* m_body = nullptr;
    std::vector<SubStateEntry> m_subStates;
    // The local states, m_localSize bytes a slot; a slot's bit is set when its record was made here.
    std::vector<std::uint8_t> m_local;
    int m_localSize = 0;
    std::uint64_t m_localValid = 0;
};

// The kind that bodies make for themselves: it deletes itself when the body lets go of it.
class DynStandardRecordedDynamicObjectDeleteWhenDetached : public DynStandardRecordedDynamicObject {
public:
    void Detach() override { delete this; }
};

}  // namespace QV

// The body's recorded object as the dynamics layer's interface (null when it has none).
QV::IDynRecordedDynamicObject* qv_Physics_GetRecordedDynamicObject(const qvPhysicsObject* body);
// The body's recorded object, a self-deleting one given to it first when it has none (the lump's listener
// hears of it).
QV::IDynRecordedDynamicObject* qv_Physics_EnsureRecordedDynamicObject(qvPhysicsObject* body);
// Records the body's state for the time, giving it a self-deleting recorded object first when it has
// none (the lump's listener hears of it). The result of Record.
bool qv_Physics_RecordState(qvPhysicsObject* body, std::int32_t time);
// Forgets every record of the lump's body.
void qv_Physics_ClearRecords(QV::Lump* lump);
