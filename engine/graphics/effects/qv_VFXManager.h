// QV::VFXManager: the one object that runs every visual effect of the engine.
//
// It holds the registries of the definitions that the effects' script modules create (effects, component
// behaviours, attractors, modifier channel sets, tendril scripts, shrubbery definitions: qv_VFXModules.h
// for names and keys), the pools of ready-made effects that game code fires by name, the pending start and
// stop lists through which every instance is started and stopped, the lists of instances and tendrils
// advanced every frame, one runtime per component behaviour, and the task group of the render-data jobs.
// QV::VFXManagerServer owns it.
//
// The frame (Frame, main thread): tendrils first (every frame), then, on a live frame only, the pending
// stops, the pending starts and the instances, then every runtime's update job. Starts and stops are
// deferred to that one point so that emitter slots are bound and released in one place, on the main
// thread, under one lock. A frame is not live while the action replay plays back, or while it is halted
// (see IsLive): queued requests then wait for the next live frame.
//
// Locks (recursive: a thread may take again a lock it holds):
//   frame lock        the frame, the frame's end and a reset, which may come from a clean-up job; the
//                     first the manager takes
//   VFX lock          the pending lists, the light-removal list and the attached-lump list; held while
//                     the stops and starts are processed, so work that queues further requests takes it
//                     again on the same thread
//   instances lock    the active-instance list
//   tendrils lock     the active-tendril list
//   root-attach lock  attaching pooled lumps under the pool roots (the pools take it)
//   registry lock     a reader-writer lock over the six registries: shared for look-ups (the render-data
//                     jobs look definitions up while a load on the game-update job may insert), exclusive
//                     only around an insert or the unload; never held across a script's require.
// Lock order: the VFX lock before the instances lock (the starts add to the active list, and the instance
// pass queues timed stops, each holding both). A module's load holds the graphics lock, then the shared
// context's Lua lock, then (to insert) the registry lock; a script that loads an effect holds the Lua lock
// before it wants the graphics lock, so a load never waits for the Lua lock while it holds the graphics
// lock (it lets the graphics lock go and tries again; qv_VFXManagerLoading.cpp).
// The pending lists and active lists may be changed from any thread; everything else runs on the main
// thread. The active lists are walked by index: an instance or tendril that removes itself (or another)
// from its list during the pass leaves a hole that the pass closes afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/graphics/effects/qv_VFXBehaviourRuntime.h"
#include "engine/graphics/effects/qv_VFXDefinitions.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXEffectPools.h"
#include "engine/graphics/effects/qv_VFXParticleRuntime.h"
#include "engine/system/locks/qv_Mutex.h"

struct qvForwardLightSet;

namespace QV {

namespace Graphics {
struct DrawList;
struct RenderContext;
struct RenderPassData;
struct TechniqueKey;
}  // namespace Graphics

class CLua;
class CLuaStack;
class Lump;
class TaskGroup;
class VFXEmitterTable;
class VFXInstance;
class VFXPooledEffects;
class VFXTendrilObject;

class VFXManager {
public:
    // Makes the task group (512 slots on worker queue 0).
    VFXManager();
    VFXManager(const VFXManager&) = delete;
    VFXManager& operator=(const VFXManager&) = delete;
    // Unloads, deletes the pools, then the task group (which waits for its jobs), then the rest; the
    // module-kind globals are taken back from the Lua context while it is there.
    ~VFXManager();

    // Once: the Lua global table "effects", the Lua class registrations of the effects' types, the six
    // module-kind globals, in the active-data service's Lua context.
    void Initialise();
    bool IsInitialised() const { return m_initialised; }

    // ---- The frame (main thread) ----
    void Frame(float step);
    // Whether this frame is live: the replay state is 2, or the record-arena capacity is 0, or the state
    // is 4 and no recording plays back.
    bool IsLive() const;
    // The frame's list sweeps: each tendril advanced and, when finished (not while a replay plays back),
    // stopped and unlinked; each instance updated and unlinked once it is no longer alive.
    void SweepTendrils(float step);
    void SweepInstances(float step);
    void ProcessStops();
    // Ends an instance's emitters: mode 1 releases them at once, any other lets them die out; a start
    // still pending hands the instance back to the pools. Nothing but the timer while a replay plays back.
    // Elapsed time and lifetime go to 0; the state follows the emitters left.
    void ApplyStop(VFXInstance& instance, std::uint32_t mode, bool playingBack);
    void ProcessStarts();
    // The end-of-frame flush: the light-removal list, every runtime's update job, the task group.
    void FlushPending();
    // Session clean-up and level unload.
    void Reset();
    void Unload();

    // ---- Pending lists (any thread) ----
    int QueueStart(VFXInstance* instance, std::uint32_t argument);
    // A start-pending instance loses its pending starts first.
    int QueueStop(VFXInstance* instance, std::uint32_t mode);
    // Removes the instance from the active-instance list and both pending lists (an instance that goes).
    void ForgetInstance(VFXInstance* instance);
    // A lump of a released emitter slot whose lights must leave the default world at the flush.
    void QueueLightRemoval(Lump* lump);

    // ---- Active lists (any thread) ----
    bool AddActiveInstance(VFXInstance* instance);
    bool RemoveActiveInstance(VFXInstance* instance);
    bool AddActiveTendril(VFXTendrilObject* tendril);
    bool RemoveActiveTendril(VFXTendrilObject* tendril);
    // The frozen-refresh list: lumps of instances that hold emitters, whose matrices are marked dirty on
    // frames that are not live (no duplicates; grows by capacity / 4 + 4).
    void AddFrozenRefresh(Lump* lump);
    void RemoveFrozenRefresh(Lump* lump);

    // ---- Roots and lumps (main thread) ----
    void SetRoot(Lump* lump);
    Lump* GetRoot() const { return m_root.load(std::memory_order_acquire); }
    void AddReplayRoot(Lump* lump);
    void OnLumpDestroyed(Lump* lump);

    // ---- Definitions ----
    VFXEffect* LoadEffect(const char* name);
    VFXBehaviour* LoadComponent(const char* name);
    VFXAttractor* LoadAttractor(const char* name);
    VFXModifierChannels* LoadModifierChannels(const char* name);
    VFXLightningScript* LoadTendrilScript(const char* name);
    VFXShrimp* LoadShrubbery(const char* name);
    // The shrubbery definition of a name (LoadShrubbery: the registered one, else its module required).
    VFXShrimp* GetShrubberyModule(const char* name) { return LoadShrubbery(name); }
    // An effect with everything it refers to (modifier channels, attractors, components, secondary
    // effects); while VFX is active a registered effect is returned without loading.
    VFXEffect* LoadEffectAndParts(const char* name, std::uint32_t hint, bool vfxActive);
    bool IsEffectRegistered(std::uint32_t key) const;
    VFXEffect* FindEffect(std::uint32_t key) const;
    VFXBehaviour* FindComponent(std::uint32_t key) const;
    VFXAttractor* FindAttractor(std::uint32_t key) const;
    VFXModifierChannels* FindModifierChannels(std::uint32_t key) const;
    // (FindTendrilType)
    VFXLightningScript* FindTendrilScript(std::uint32_t key) const;
    VFXShrimp* FindShrubbery(std::uint32_t key) const;
    // The module names of the effects (kind effect) or components (kind component) held, in the registry's
    // order; empty for other kinds.
    std::vector<std::string> GetLoadedModuleNames(int kind) const;
    // Whether the kind's registry holds an object for the name's module key (no loading). The module's full
    // name and key (ModuleFullName, ModuleKey) are qv_VFX_ModuleName and qv_VFX_ModuleKey (qv_VFXModules.h).
    bool IsModuleLoaded(int kind, const char* name) const;
    // The body of the six module-kind functions: the module table's "_NAME" gives the key; the object of
    // the kind is created (or found) under it. Lua arguments: the table; results: none.
    int DefineModule(int kind, CLuaStack& stack);

    // ---- Emitter slots ----
    // The behaviour's runtime, made on first use (8 slots, sets of its full-detail maximum); null when the
    // behaviour has a runtime of another kind (a test's double).
    VFXParticleRuntime* GetRuntime(VFXBehaviour* behaviour);
    // The registry's behaviour under the key (made when missing), with this manager as its dependency
    // listener.
    VFXBehaviour* GetOrCreateBehaviour(const char* name, std::uint32_t key);
    // While loading: grows the runtime by (hint < 5 ? 4 : hint) slots unless it has the level's
    // per-behaviour limit already. On the thread that runs the frames (the one that made the manager) the
    // runtime grows at once; a load on another thread (the game-update job) only makes the runtime and
    // queues the growth, which the next frame applies before it binds slots or schedules jobs: a runtime's
    // tables are resized only between its jobs, on the thread that schedules them.
    void ReserveEmitters(VFXBehaviour* behaviour, std::uint32_t hint);
    // The reservations queued by other threads, in their order (for the callers' checks).
    std::size_t GetQueuedReservationCount();
    // Binds the instance's emitter of a component to a slot of its behaviour: the slot, or -1 (an invalid
    // component, logged; the total or the per-behaviour limit of the detail level, silent).
    std::int32_t AllocateEmitter(VFXInstance* instance, std::int32_t component, const VFXEmitterBinding& binding);
    // The slot's end: at once (its particles go, the slot is released), stopping (its particles finish),
    // or run again (a stopping or running slot; false for a free or released one). Negative slots and keys
    // without a behaviour or runtime do nothing.
    void ReleaseEmitter(std::uint32_t key, std::int32_t slot);
    void MarkEmitterStopping(std::uint32_t key, std::int32_t slot);
    bool ReviveEmitter(std::uint32_t key, std::int32_t slot);
    // The slot's secondary-effect pool as the instance's emitter binds it: a behaviour without a secondary
    // effect has none (its pools go when it lost it); a slot's pool is stopped and re-hung under the
    // instance's lump; otherwise a pool of the behaviour's secondary effect and limit is made there (null
    // when the effect does not load).
    void BindSecondaryPool(std::int32_t slot, VFXBehaviour* behaviour, VFXInstance* instance);
    // The behaviour's secondary effect or limit changed: every pool of it reconfigured, or all deleted
    // when it has none any more.
    void RebindSecondaryPools(VFXBehaviour* behaviour);
    // A bound slot was released (any thread): the emitter count goes down by one.
    void OnEmitterReleased(std::uint32_t key, std::int32_t slot, std::int32_t record);
    // True when the table is one of this manager's behaviours' (replay items name tables).
    bool HasEmitterTable(const VFXEmitterTable* table) const;
    // Whether a behaviour of one of the effect's components inherits its parent's shape (the scan ends at
    // a component without a behaviour).
    bool HasInheritParentShapeComponent(const VFXEffect* effect) const;
    // A behaviour's queued change: 1 the secondary effect, 2 the particle capacity (grown, never shrunk),
    // 0 the lump list.
    void OnBehaviourDependency(VFXBehaviour* behaviour, BehaviourDependencyProperty* property);

    // ---- Rendering one slot (the render submission thread and the manager's jobs) ----
    // Builds the slot's render data: inline for at most 2 live particles, else as the job
    // "VFXBehaviour::RenderDataOp" of the manager's task group (FlushPending waits for it), with the view's
    // camera matrix (copied for the job; null: the render record stays empty), into the view's own render
    // record of the slot (view: the identity of the capture's pass; several views of a frame each build and
    // draw their own, null takes the slot's first record). Nothing for a component outside the effect, an
    // invisible one or a negative slot.
    void SubmitRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                          const Graphics::RenderPassData* pass, const qvM34* camera = nullptr,
                          const void* view = nullptr);
    // Waits for the behaviour's update and resets the slot's render record; with the view's camera
    // matrix, evaluates the frame's particle attributes and writes the vertices of at most 1024 live
    // particles with the behaviour's render kernel into a transient block, which becomes the slot's
    // render record; the number written (0 without a camera or for particles that draw as lumps).
    // The record is the slot's record of that view index (VFXEmitterTable::RenderRecordIndex).
    std::uint32_t BuildRenderData(const VFXEffect* effect, std::int32_t component, std::int32_t slot,
                                  const Graphics::RenderPassData* pass, const qvM34* camera,
                                  std::uint32_t viewIndex = 0);

    // Hands a slot's draw to the pass's render lists: its particle lumps (templates loaded, signature not 0)
    // or its quads as one render item (QV::VFXParticleRuntime::QueueParticleLumps / QueueRenderItem).
    // Nothing for a component outside the effect or invisible, without runtime, or an empty slot. The
    // render item carries the index of the list's render record of the slot in its value.
    void QueueEmitterDraw(const VFXEffect* effect, std::int32_t component, std::int32_t slot, Lump* drawLump,
                          Graphics::DrawList* list);
    // Draws a slot's prepared vertices in the pass (the instance's draw of its adapter lump's item): one
    // triangle list of the slot's render record (vertex count / 3 triangles) with the behaviour's material
    // and the lights, then the slot's block is forgotten, so a second draw of the same record draws
    // nothing. Waits for the render-data jobs first and hands their late blocks to the GPU. Nothing for a
    // component outside the effect or invisible, without runtime, for particles that draw as lumps, or an
    // empty record. viewIndex: the record of the view the item was gathered for (the item's value).
    void DrawAttachedEmitter(const Graphics::RenderContext& pass, const VFXEffect* effect, const qvForwardLightSet* lights,
                     std::int32_t component, std::int32_t slot, std::uint32_t viewIndex = 0);
    // The technique key of a particle draw: the permutation bytes {additive blend, soft particles, flip
    // book, flip book with a z value} over the vertex format, with the lit form ("Lighting") and a fifth
    // byte counting the lights flagged for the key when the behaviour's particles are lit, the unlit form
    // ("Unlit") otherwise.
    static void MakeDrawKey(Graphics::TechniqueKey* out, const VFXBehaviour& behaviour, std::uint32_t format,
                            const qvForwardLightSet* lights);

    // ---- Runtimes, pools, settings ----
    // Takes a behaviour's runtime (one per behaviour; a second replaces the first).
    void AddRuntime(VFXBehaviour* behaviour, std::unique_ptr<VFXBehaviourRuntime> runtime);
    VFXBehaviourRuntime* FindRuntime(const VFXBehaviour* behaviour) const;
    void SetPools(std::unique_ptr<VFXEffectPools> pools);
    VFXEffectPools* GetPools() const { return m_pools.get(); }
    // The pools Initialise makes (null before, or when another kind of pools was set).
    VFXPooledEffects* GetPooledEffects() const;
    // The slot counts of the pools Initialise makes (each at least 2).
    void SetPoolSizes(std::int32_t instances, std::int32_t tendrils);
    // The record arena's capacity: 0 makes every frame live. Only the capacity counts; the arena's
    // block is never allocated (nothing is stored in it).
    void SetRecordCapacity(std::uint32_t capacity) { m_recordCapacity = capacity; }
    std::uint32_t GetRecordCapacity() const { return m_recordCapacity; }
    bool HasRecordArena() const { return m_recordArena; }
    void SetFrameTag(std::uint32_t tag) { m_frameTag = tag; }
    TaskGroup* GetTaskGroup() const { return m_tasks.get(); }
    qvRecursiveMutex& GetRootAttachLock() { return m_rootAttachLock; }
    std::atomic<std::int32_t>& EmitterCount() { return m_emitterCount; }

    // ---- Views for the callers' checks ----
    std::vector<std::pair<VFXInstance*, std::uint32_t>> GetPendingStarts();
    std::vector<std::pair<VFXInstance*, std::uint32_t>> GetPendingStops();
    std::vector<VFXInstance*> GetActiveInstances();
    std::vector<VFXTendrilObject*> GetActiveTendrils();
    std::vector<Lump*> GetFrozenRefresh();
    std::vector<Lump*> GetLightRemovals();
    bool IsReplayRoot(const Lump* lump);
    std::size_t GetFrozenRefreshCapacity();

private:
    template <class T>
    using Registry = std::unordered_map<std::uint32_t, std::unique_ptr<T>>;

    // The registries are named by member, so that only these (under the registry lock) touch them.
    template <class T>
    T* Find(Registry<T> VFXManager::*registry, std::uint32_t key) const;
    template <class T>
    T* Load(int kind, const char* name, Registry<T> VFXManager::*registry);
    template <class T, class... Args>
    T* CreateOrGet(Registry<T> VFXManager::*registry, std::uint32_t key, Args&&... args);
    VFXEffect* LoadEffectAndParts(const char* name, std::uint32_t hint, bool vfxActive,
                                  std::set<std::uint32_t>& loading);

    bool IsUnderReplayRoot(const Lump* lump) QV_REQUIRES(m_vfxLock);
    // The runtime of an instance's component, or null.
    VFXBehaviourRuntime* RuntimeOfComponent(const VFXInstance& instance, std::int32_t component) const;
    void ReleaseEmitter(VFXBehaviourRuntime& runtime, std::int32_t slot);
    void GrowForReservation(VFXBehaviour* behaviour, std::uint32_t hint);
    // The frame's thread: the queued reservations, in order.
    void ApplyQueuedReservations();
    void MarkEmitterStopping(VFXBehaviourRuntime& runtime, std::int32_t slot);
    void DeleteDefinitions();
    void ForgetLuaGlobals();
    // Deletes every runtime's secondary-effect pools, their lumps with them.
    void DeleteSecondaryPools();

    // Registries.
    mutable qvSharedMutex m_registryLock;
    Registry<VFXModifierChannels> m_modifiers QV_GUARDED_BY(m_registryLock);
    Registry<VFXBehaviour> m_components QV_GUARDED_BY(m_registryLock);
    Registry<VFXAttractor> m_attractors QV_GUARDED_BY(m_registryLock);
    Registry<VFXLightningScript> m_tendrilScripts QV_GUARDED_BY(m_registryLock);
    Registry<VFXEffect> m_effects QV_GUARDED_BY(m_registryLock);
    Registry<VFXShrimp> m_shrubbery QV_GUARDED_BY(m_registryLock);
    // The modules whose script is running (their kind and key): a definition is in its registry from the
    // moment the script binds it, and the script then fills its fields on the loading thread, so the frame
    // leaves the ones still loading alone.
    std::set<std::pair<int, std::uint32_t>> m_modulesLoading QV_GUARDED_BY(m_registryLock);

    // Main thread.
    // A load on the game-update job reserves emitters (making runtimes) while the main thread's frame walks
    // them: the map is changed and read under its lock, and walks take a copy of its entries. Runtimes
    // themselves go only with the unload or a replacement, both on the main thread.
    mutable qvRecursiveMutex m_runtimesLock;
    std::unordered_map<const VFXBehaviour*, std::unique_ptr<VFXBehaviourRuntime>> m_runtimes QV_GUARDED_BY(m_runtimesLock);
    std::vector<std::pair<const VFXBehaviour*, VFXBehaviourRuntime*>> RuntimeEntries() const;
    // The thread that runs the frames and alone resizes the runtimes.
    const std::thread::id m_frameThread = std::this_thread::get_id();
    // Reservations made on other threads, applied by the next frame; the behaviours are the registry's,
    // so the unload drops them with the definitions.
    qvMutex m_reservationsLock;
    std::vector<std::pair<VFXBehaviour*, std::uint32_t>> m_queuedReservations QV_GUARDED_BY(m_reservationsLock);
    std::atomic<Lump*> m_root{nullptr};  // atomic: a lump destroyed on another thread clears it
    std::unique_ptr<VFXEffectPools> m_pools;
    std::atomic<std::int32_t> m_emitterCount{0};
    std::uint32_t m_recordCapacity = 0;
    bool m_recordArena = false;
    std::uint32_t m_recordUsed = 0;
    std::uint32_t m_frameTag = 0;
    bool m_initialised = false;
    std::int32_t m_instancePoolSize = 256;
    std::int32_t m_tendrilPoolSize = 32;
    bool m_globalsRegistered = false;

    // The frame, the frame's end and a reset exclude each other: a race's clean-up job resets the effects
    // while the main thread's loading-screen frames still end the VFX frame, and both finish the runtimes'
    // updates and rewrite their slots and records. Taken before every other lock of the manager.
    qvRecursiveMutex m_frameLock;
    qvRecursiveMutex m_instancesLock;
    std::vector<VFXInstance*> m_activeInstances QV_GUARDED_BY(m_instancesLock);
    bool m_instancePass QV_GUARDED_BY(m_instancesLock) = false;
    qvRecursiveMutex m_tendrilsLock;
    std::vector<VFXTendrilObject*> m_activeTendrils QV_GUARDED_BY(m_tendrilsLock);
    bool m_tendrilPass QV_GUARDED_BY(m_tendrilsLock) = false;

    qvRecursiveMutex m_vfxLock;
    std::vector<std::pair<VFXInstance*, std::uint32_t>> m_pendingStarts QV_GUARDED_BY(m_vfxLock);
    std::vector<std::pair<VFXInstance*, std::uint32_t>> m_pendingStops QV_GUARDED_BY(m_vfxLock);
    std::vector<Lump*> m_lightRemovals QV_GUARDED_BY(m_vfxLock);
    std::vector<Lump*> m_frozenRefresh QV_GUARDED_BY(m_vfxLock);
    // Lumps may be destroyed on any thread that holds a scene graph, so the set is read and changed under
    // the VFX lock.
    std::set<const Lump*> m_replayRoots QV_GUARDED_BY(m_vfxLock);
    // The cameras the queued render-data jobs read: copies, since a pass's view may go before its jobs
    // run; kept until FlushPending has waited for the jobs (a deque keeps every element where it is).
    std::deque<qvM34> m_renderCameras QV_GUARDED_BY(m_vfxLock);
    // Taking a slot's prepared block: views drawn on several threads must not both draw it.
    qvMutex m_drawLock;

    qvRecursiveMutex m_rootAttachLock;
    std::unique_ptr<TaskGroup> m_tasks;
};

// In the header: the loaders and the component look-up, in sources of their own, make entries through it.
// A new definition is made outside the registry lock: a behaviour makes its material, which takes the
// graphics lock, and the graphics lock is held before the registry lock elsewhere (the flip's render-data
// jobs look definitions up). Of two threads making the same definition, the first to insert wins and the
// other's copy is deleted after the lock.
template <class T, class... Args>
T* VFXManager::CreateOrGet(Registry<T> VFXManager::*registry, std::uint32_t key, Args&&... args) {
    {
        qvSharedLockGuard hold(m_registryLock);
        const Registry<T>& map = this->*registry;
        const auto found = map.find(key);
        if (found != map.end() && found->second) return found->second.get();
    }
    auto made = std::make_unique<T>(std::forward<Args>(args)...);
    qvLockGuard hold(m_registryLock);
    std::unique_ptr<T>& slot = (this->*registry)[key];
    if (!slot) slot = std::move(made);
    return slot.get();
}

}  // namespace QV

// The ordered list of Lua class registrations of the effects' value, timeline and definition types that
// Initialise runs, each under the Lua context's lock. Filled by the effects' Lua bindings as they land.
using qvVFXLuaClassRegistration = void (*)(QV::CLua& context);
void qv_VFX_AddLuaClassRegistration(qvVFXLuaClassRegistration registration);
// Runs every registration of the list in order.
void qv_VFX_RegisterLuaClasses(QV::CLua& context);
