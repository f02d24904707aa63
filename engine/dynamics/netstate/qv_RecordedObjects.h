// QV::IRecordedObject: an object outside the bodies whose state network play stores and restores with
// the world at every mechanics time (the random generators, the game rules) and compares between
// machines by a check value. Objects register when they are made and unregister before they go; the
// registry keeps registration order, which the sync check relies on.
//
// Threads: the simulation thread.
#pragma once

#include <cstdint>
#include <vector>

namespace QV {

class IRecordedObject {
public:
    virtual ~IRecordedObject() = default;
    virtual void StoreState(std::int32_t time) = 0;
    virtual void RestoreState(std::int32_t time) = 0;
    // The value compared between machines for the time; 0 means none.
    virtual std::uint32_t GetCheckValue(std::int32_t time) = 0;
    // Another machine's check value for the time differed.
    virtual void ReportMismatch(int peer, std::int32_t time) = 0;
    // The width of the check value in bits (1 to 32).
    virtual int GetCheckBits() = 0;
};

}  // namespace QV

void qv_RecordedObjects_Register(QV::IRecordedObject* object);
// Removes the first occurrence, keeping the order of the others.
void qv_RecordedObjects_Unregister(QV::IRecordedObject* object);
const std::vector<QV::IRecordedObject*>& qv_RecordedObjects_List();

// The engine's global record mask: flag n (taken modulo 32) of the recorded objects.
void qv_RecordedObjects_SetRecordFlag(int n);
void qv_RecordedObjects_ClearRecordFlag(int n);
std::uint32_t qv_RecordedObjects_GetRecordMask();
