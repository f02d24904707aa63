// Small shared pieces of the structure code: whether a part hangs from a torn-off part, the tasks under
// which part recursions run on the workers, the scripted-table call, and the names the wheel and vehicle
// set-up look lumps and folders up by.
//
// Threads: task identifiers come from one atomic counter (30 bits, never 0); a recursion's callback runs
// on a worker of queue 1 and must only touch its own part and what the part's lock guards.
#pragma once

#include <array>
#include <cstdint>

class CVehiclePart;
class ParameterChunkRunner;
namespace QV {
class TaskGroup;
}

// Walks from the part up: (true, the first torn-off part, the part itself included), or (false, the
// structure's root part) when none is.
bool VehiclePart_FindDetachedAncestor(CVehiclePart* part, CVehiclePart** found);

// Initialises a scripted parameter table made by name: runs the holder's chunk with the global named by
// the first argument (nil without arguments) under the script host's lock; without a chunk nothing runs.
void ScriptedParameters_Run(ParameterChunkRunner& table, const char* const* arguments, int count);

// ---- Part recursion tasks ----
using PartRecursionCallback = void (*)(CVehiclePart* part, void* user);
// Answers whether the recursion goes on into the part's children.
using PartRecursionTest = bool (*)(CVehiclePart* part, void* user);

inline constexpr std::uint32_t kPartRecursionIdMask = 0x3FFFFFFFu;
inline constexpr std::uint32_t kPartRecursionCompletionBit = 0x40000000u;
inline constexpr const char* kPartRecursionJobName = "CBMultithreadedPartRecursion";
inline constexpr const char* kPartRecursionWithTestJobName = "CBPartRecurserWithTest";

struct PartRecursionTask {
    std::uint32_t id = 0;
    std::uint32_t completionId = 0;
    void (*forwarder)(const PartRecursionTask& task, CVehiclePart* part) = nullptr;
    PartRecursionCallback callback = nullptr;
    PartRecursionTest test = nullptr;
    void* user = nullptr;
    const char* name = nullptr;
};

// The next task identifier: 30 bits, wrapping past 0x3FFFFFFF to 1 (0 is never handed out).
std::uint32_t PartRecursion_NextTaskId();
// Sets the counter (tests reach the wrap this way).
void PartRecursion_SetTaskCounter(std::uint32_t value);
// Fills the task for a recursion that calls the callback on every part.
void PartRecursionTask_Init(PartRecursionTask* task, PartRecursionCallback callback, void* user);
// Fills the task for a recursion whose callback decides whether to descend.
void PartRecursionTask_Init(PartRecursionTask* task, PartRecursionTest callback, void* user);
// Queues the task over the part's subtree as one job of the group under the task's job name. The caller
// waits for the group.
void PartRecursion_Submit(QV::TaskGroup* group, const PartRecursionTask& task, CVehiclePart* part);

// ---- Names of the wheel and vehicle set-up, in the order they are made ----
inline constexpr const char* kPartParentNullLumpPrefix = "Part_parent_null_lump for ";
inline constexpr const char* kWheelsName = "WHEELS";
inline constexpr const char* kRimDamagedName = "RIM_DAMAGED";
inline constexpr const char* kTyreName = "TYRE";
inline constexpr const char* kTyrePunctured100Name = "TYRE_PUNCTURED100";
inline constexpr const char* kTyreDerimmedName = "TYRE_DERIMMED";
inline constexpr const char* kTyreDetachedName = "TYRE_DETACHED";
inline constexpr const char* kTyreName2 = "TYRE";
// The wheel folder: "[Vehicles]\" + kWheelsName + "\".
inline constexpr const char* kWheelFolder = "[Vehicles]\\WHEELS\\";
inline constexpr const char* kDetachTrailerName = "DetachTrailer";
inline constexpr const char* kNoneName = "None";
inline constexpr std::array<const char*, 11> kStructureSetupNames = {
    kPartParentNullLumpPrefix, kWheelsName,  kRimDamagedName,    kTyreName, kTyrePunctured100Name,
    kTyreDerimmedName,         kTyreDetachedName, kTyreName2, kWheelFolder, kDetachTrailerName, kNoneName};
