// QV::VFXInstance: one running copy of an effect on a lump, as the VFX manager drives it.
//
// The manager starts and stops instances only at one point of the frame: requests are queued
// (QV::VFXManagerServer::QueueStart/QueueStop) and processed by the next live frame, on the main thread,
// under the manager's VFX lock. What the manager reads and writes of an instance is here; the instance's
// own work (binding emitters, its per-frame update, its lump file chunk) is the effects runtime's, which
// implements the virtual operations.
//
// Threads: state is atomic (queued stops read it from any thread); the emitter map is read under the
// instance's reader-writer spin lock; the rest is the main thread's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>

#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {

class Lump;
class VFXEffect;

class VFXInstance : public LumpObject {
public:
    // Instance states as the manager reads them.
    static constexpr int kIdle = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kStartPending = 2;
    // Effect instances draw as models do (lump object class 2).
    static constexpr std::int32_t kObjectClass = 2;

    VFXInstance() : LumpObject(kObjectClass) {}
    VFXInstance* AsVFXInstance() override { return this; }

    // The per-frame update (live frames only); clears `alive` once the instance has finished.
    virtual void Update(float step) = 0;
    // Runs a start request with its argument.
    virtual void ProcessRequest(std::uint32_t argument) = 0;
    // Forgets the per-emitter records (session clean-up).
    virtual void ResetEmitterRecords() = 0;
    // Stops the instance with a stop mode (1 at once; its particles finish with any other).
    virtual void Stop(int mode) = 0;

    // The number of emitters bound now, and a copy of the map, each under the read lock.
    std::size_t CountEmitters();
    std::map<std::int32_t, std::int32_t> CopyEmitters();
    // Forgets the emitter of a component (its slot was released), under the write lock.
    void RemoveEmitter(std::int32_t component);

    std::atomic<std::uint8_t> alive{1};
    std::atomic<int> state{kIdle};
    qvRWSpinLock emitters_lock;
    std::map<std::int32_t, std::int32_t> emitters;  // component index -> emitter slot (emitters_lock)
    float elapsed = 0.0f;
    float lifetime = 0.0f;
    Lump* lump = nullptr;
    const VFXEffect* effect = nullptr;
};

}  // namespace QV
