// qv_VFXServerLists: the list-keeping steps of the VFX server's per-frame update.
//
// The server keeps a list of tendril objects and a list of running effect instances, queues of start
// and stop requests that any thread may add to, the set of lumps whose removal waits for the end of the
// frame, and the list of lumps whose instances hold attachments. Each frame the update sweeps the
// tendrils with the frame's time step; in the frames in which it applies its queues it then applies the
// starts, the stops and sweeps the instances, in that order, and empties the attached-lump list; in the
// other frames it marks every listed lump's matrix as changed. While the action replay plays back,
// tendrils and instances are left running and only the bookkeeping below is done.
//
// Locks: each server holds three, beside what they guard: one for the tendril list, one for the
// instance list, and one for the two queues and the attached-lump list. Each routine holds its one lock
// for its whole run (also when an exception passes). The queues' lock is recursive: instances add themselves to the attached-lump list while a start that
// holds C is being applied. An instance's attachment map is read under the instance's own
// reader-writer spin lock.
//
// left out(effects): the tendril objects, instances, their update, stop and emitter start belong to the
// effects runtime; this file holds only what these steps read and write of them, as interfaces the runtime
// implements.
#pragma once

#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace QV {

class Lump;

// A tendril's running data: its state word is 0 once the tendril has finished.
struct VFXTendrilData {
    std::int32_t state = 1;
};

class VFXTendrilObject {
public:
    virtual ~VFXTendrilObject() = default;
    // Stops the tendril (the tendril's own stop).
    virtual void Stop() = 0;

    std::atomic<std::uint8_t> alive{1};
    VFXTendrilData* data = nullptr;
    float time_step = 0.0f;
};

// The flag byte of an effect definition that the stop queue tests.
struct VFXEffectDefinitionFlags {
    std::uint8_t deferred_stop = 0;
};

class VFXInstance {
public:
    virtual ~VFXInstance() = default;
    // The per-frame update; clears the alive flag once the instance has finished.
    virtual void Update(float time_step) = 0;
    // Stops the instance with a stop mode.
    virtual void Stop(int mode) = 0;

    // Attachments (slot -> emitter index) held now, counted under the instance's read lock.
    std::size_t CountAttachments();

    std::atomic<std::uint8_t> alive{1};
    int state = 0;  // 1: holds attachments after a start, 0: none, 2: waits for the deferred handler
    qvRWSpinLock attachments_lock;
    std::map<std::int32_t, std::int32_t> attachments;  // attachments_lock
    std::map<std::int32_t, std::uint32_t> slot_keys;   // the emitter group key serving each slot
    std::int32_t counters[2] = {};
    Lump* lump = nullptr;
    const VFXEffectDefinitionFlags* definition = nullptr;
};

// The server's own services these steps call.
class VFXServerServices {
public:
    virtual ~VFXServerServices() = default;
    // Starts (argument 1) or re-arms (any other argument) the emitter of a group key and index.
    virtual void StartEmitter(std::uint32_t group_key, std::int32_t emitter_index, int argument) = 0;
};
class VFXDeferredHandler {
public:
    virtual ~VFXDeferredHandler() = default;
    virtual void TakeOver(VFXInstance* instance) = 0;
};
class VFXTendrilRegistry {
public:
    virtual ~VFXTendrilRegistry() = default;
    virtual void Drop(VFXTendrilObject* tendril) = 0;
};

struct VFXServerLists {
    VFXServerLists() = default;
    VFXServerLists(const VFXServerLists&) = delete;
    VFXServerLists& operator=(const VFXServerLists&) = delete;
    ~VFXServerLists();

    qvMutex tendrils_lock;
    qvMutex instances_lock;
    qvRecursiveMutex queues_lock;

    std::list<VFXTendrilObject*> tendrils QV_GUARDED_BY(tendrils_lock);
    std::list<VFXInstance*> instances QV_GUARDED_BY(instances_lock);
    std::vector<std::pair<VFXInstance*, int>> pending_starts QV_GUARDED_BY(queues_lock);  // (instance, argument)
    std::vector<std::pair<VFXInstance*, int>> pending_stops QV_GUARDED_BY(queues_lock);   // (instance, stop mode)
    std::set<const Lump*> deferred_removal;
    // Engine-heap array without duplicates; grows to capacity + capacity / 4 + 4.
    Lump** attached QV_GUARDED_BY(queues_lock) = nullptr;
    std::uint32_t attached_count QV_GUARDED_BY(queues_lock) = 0;
    std::uint32_t attached_capacity QV_GUARDED_BY(queues_lock) = 0;

    VFXServerServices* services = nullptr;
    VFXDeferredHandler* deferred_handler = nullptr;
    VFXTendrilRegistry* tendril_registry = nullptr;
};

}  // namespace QV

void qv_VFXServer_SweepTendrils(QV::VFXServerLists& server, float time_step);
void qv_VFXServer_SweepInstances(QV::VFXServerLists& server, float time_step);
void qv_VFXServer_ApplyStarts(QV::VFXServerLists& server);
void qv_VFXServer_ApplyStops(QV::VFXServerLists& server);
// Queue a start or stop request (any thread).
void qv_VFXServer_QueueStart(QV::VFXServerLists& server, QV::VFXInstance* instance, int argument);
void qv_VFXServer_QueueStop(QV::VFXServerLists& server, QV::VFXInstance* instance, int mode);
// The attached-lump list (under the queues' lock): add unless listed; remove, moving later entries down (an unlisted
// lump changes nothing); empty; mark every listed lump's matrix changed.
void qv_VFXServer_AddAttached(QV::VFXServerLists& server, QV::Lump* lump);
void qv_VFXServer_RemoveAttached(QV::VFXServerLists& server, QV::Lump* lump);
void qv_VFXServer_ClearAttached(QV::VFXServerLists& server);
void qv_VFXServer_MarkAttachedDirty(QV::VFXServerLists& server);
