// QV::VFXInstance: one running copy of an effect on a lump, as the VFX manager drives it.
//
// Game code, scripts and object files make instances, give them an effect by name (SetEffect) and start
// and stop them; the manager owns the emitters themselves. The instance keeps the bookkeeping between the
// two: which component has which emitter slot, each emitter's world transform, the combined bounds, the
// lifetime timer and the play state (0 idle, 1 playing, 2 start requested).
//
// The manager starts and stops instances only at one point of the frame: requests are queued
// (QV::VFXManagerServer::QueueStart/QueueStop) and processed by the next live frame, on the main thread,
// under the manager's VFX lock (ProcessRequest, Update).
//
// Each component has an emitter record with a lump of its own ("vfx_adapter", world-absolute, no parent)
// whose object is a VFXObjectAdaper forwarding the scene's calls to the instance, so the scene culls,
// sorts and draws every emitter on its own. The adapter holds the instance by a plain pointer: the
// instance owns the record, the record the lump, the lump the adapter. A copy of an adapter lump shares
// the adapter and may outlive the instance, so the instance clears the adapter's pointer when it goes and
// an adapter without an instance forwards nothing.
//
// Object-file chunk "VFXI": the tag, a u32 byte length of the effect name (0 without an effect), then the
// name bytes without terminator. Names longer than 259 bytes are refused on reading.
//
// Threads: state is atomic (queued stops read it from any thread); the emitter map is read under the
// instance's reader-writer spin lock and changed under it exclusively; the rest is the main thread's and
// the manager's per-frame calls, which the manager serialises.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXDataChannel.h"
#include "engine/graphics/effects/qv_VFXModifierChannels.h"
#include "engine/graphics/effects/qv_VFXParticleStorage.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

namespace QV {

class ByteCursor;
class Lump;
class LumpContext;
class VFXAttractor;
class VFXEffect;
class VFXInstance;
class VFXManager;

// One effect parameter bound to a variable of the game's: the name's key (CRC-32, 0 for an empty name),
// where the value lives and its type code (kVFXParameterFloat: one float).
struct VFXParameterBinding {
    std::uint32_t key = 0;
    const void* value = nullptr;
    std::int32_t type = 0;
};
inline constexpr std::int32_t kVFXParameterFloat = 18;

// The lump object of an emitter record's lump: forwards the scene's calls to the instance.
class VFXObjectAdaper : public LumpObjectAdapter {
public:
    // Adapts the instance without holding a reference on it.
    explicit VFXObjectAdaper(VFXInstance* instance);
    ~VFXObjectAdaper() override;

    // The instance is going: the adapter forwards nothing from now on.
    void ForgetInstance() { adaptee = nullptr; }

    void Serialise(Lump* lump, LumpWriter& out) override;
    Model* GetModel() override;
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    // The instance keeps its own lump: attaching the adapter changes nothing of it.
    void SetLump(Lump*) override {}
    void OnAttach(Lump*) override {}
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;
    void PreRender(Graphics::RenderParameters* parameters) override;
    void Notify(Lump* lump) override;
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    int TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    VFXInstance* AsVFXInstance() override;
};

// A game value an instance's effect reads through a modifier channel: the channel's key (CRC-32 of its
// name), where the value lives, and whether it is non-zero this frame.
struct VFXModifierSubscription {
    std::uint32_t id = 0;            // unique in the process
    const float* source = nullptr;   // owned by the subscriber, who keeps it alive while subscribed
    std::uint32_t valueType = 1;     // 3 for the kinds 2 and 5, else 1
    std::int32_t kind = 0;
    std::uint32_t key = 0;
    bool active = false;
};

// What the instance keeps per component.
struct VFXEmitterRecord {
    VFXEmitterRecord();
    VFXEmitterRecord(const VFXEmitterRecord&) = delete;
    VFXEmitterRecord& operator=(const VFXEmitterRecord&) = delete;
    // Deletes the adapter lump (its adapter told first that the instance is going).
    ~VFXEmitterRecord();
    // Rotations to identity, position and inherited velocity to 0, bounds empty.
    void Reset();

    VFXTransform world;                       // the emitter's world rotation and position
    qvQuat inverseRotation{0.0f, 0.0f, 0.0f, 1.0f};
    qvV3 inheritedVelocity{0.0f, 0.0f, 0.0f};
    VFXEmitterBounds bounds;                  // local bounds (or world, with worldSpace set)
    std::int32_t attractorCount = 0;
    std::vector<const VFXAttractor*> attractors;  // the definitions the component's entries name
    std::vector<qvV3> attractorPositions;         // the entry's "position", or an override
    std::vector<std::uint8_t> attractorOverridden;
    const VFXEmitterShape* parentShape = nullptr;
    Lump* adapterLump = nullptr;              // owned
    // The component's modifier channel set (null for none) and its bindings, resolved with the emitters.
    const VFXModifierChannels* modifierSet = nullptr;
    VFXModifierSubscriptions bindings;
    // The lights gathered for the emitter's draw at its last render submission (global_lighting effects).
    static constexpr std::size_t kMaxLights = 4;
    std::array<Lump*, kMaxLights> lights{};
    std::uint32_t lightCount = 0;
};

class VFXInstance : public LumpObject {
public:
    // Instance states as the manager reads them.
    static constexpr int kIdle = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kStartPending = 2;
    // Effect instances draw as models do (lump object class 2).
    static constexpr std::int32_t kObjectClass = 2;
    // Effects with this many components or more play none of them.
    static constexpr std::uint32_t kMaxComponents = 32;
    // The longest effect name an object file may store.
    static constexpr std::uint32_t kMaxChunkName = 259;

    // Idle, no effect, identity local transform. The manager is the VFX manager server's, taken inside the
    // server's use bracket at each use (instances on lumps may outlive the server).
    VFXInstance();
    // Stops every emitter at once, leaves the manager's lists, deletes the emitter records and their
    // adapter lumps.
    ~VFXInstance() override;
    VFXInstance* AsVFXInstance() override { return this; }

    // ---- Effect and play state (the owning thread) ----
    // The effect of the name (loaded with what it refers to); a different effect stops every emitter at
    // once. False while a replay plays back, and for an unknown name (logged; the instance then has no
    // effect). An is_prime effect queues the start.
    bool SetEffect(const char* name);
    // Mode 2 with a positive time arms a timed stop; otherwise the stop is queued on the manager (nothing
    // for an instance that neither plays, has emitters nor waits for its start).
    void Stop(float time, int mode);
    virtual void Stop(int mode) { Stop(0.0f, mode); }
    // Queues the start (state 2) unless a replay plays back, the start is queued already or it plays.
    void QueueStart();
    // Queues the start with the mode: nothing without an effect, while a replay plays back or when the
    // start is queued already; a playing instance is queued again only for mode 1 or 2.
    void Start(int mode);
    // State 1 and every component bound.
    bool IsPlaying();
    bool HasEmitters() { return CountEmitters() > 0; }
    const char* GetEffectName() const;
    // The effect's component count, 0 for an effect of kMaxComponents or more.
    std::uint32_t GetComponentCount() const;
    bool EffectNameContains(const char* text) const;
    bool HasAttractors() const;
    // Overrides the position of every attractor of every emitter (rotate: the point is in world axes and
    // is turned into each emitter's frame by its inverse rotation), or of one attractor of one component.
    void SetAttractorPositions(const qvV3& point, bool rotate);
    void SetAttractorPosition(std::int32_t component, std::int32_t attractor, const qvV3& point, bool rotate);
    // Subscribes (or re-points) the channel of the name to the source value; nothing while a replay plays
    // back.
    // Each subscription also carries a data channel record (the kind is its default parameter; kinds 2
    // and 5 have three components), which the emitters' modifier channels read.
    void SubscribeModifierChannel(const char* name, const float* source, std::int32_t kind);
    const std::vector<VFXModifierSubscription>& GetSubscriptions() const { return m_subscriptions; }
    // Binds the effect parameter of the name to the game's variable, which the running effect reads through
    // the pointer, so later changes of the variable reach it: a name bound before is re-pointed and keeps
    // its type code, a new one is appended. A float also feeds the data channel of that name (so the
    // emitters' modifier channels follow it). Nothing while a replay plays back.
    void BindParameter(const char* name, const void* value, std::int32_t type);
    const std::vector<VFXParameterBinding>& GetParameterBindings() const { return m_parameters; }
    // Forgets every subscription and parameter binding (a pooled instance at level unload: their sources
    // belong to the level).
    void ClearSubscriptions();
    // The subscribers' values are read no more: every data channel keeps a copy of its current values
    // (keepLast; else zeros, for values that may have gone already) and the subscriptions point at that
    // copy. A stop by handle does this at once, so an owner may go while the effect still fades out (any
    // thread).
    void HoldSubscribedValues(bool keepLast = true);
    // The data channel records, in subscription order (a copy of the list, under its lock).
    std::vector<VFXDataChannel*> CopyDataChannels();
    // The component's modifier channels applied to the emitter's 17 parameter slots (particle jobs): the
    // first slot alone, then all of them when it is not 0 or a replay frame is given. Nothing without a
    // modifier set, or without data channels unless the set emulates.
    void ApplyEmitterModifiers(std::int32_t component, float* slots, const std::uint32_t* replayFrame);
    // An attractor's scale through the component's "attractor_scale" channel (particle jobs; no replay
    // frame): unchanged without a modifier set, or without data channels unless the set emulates.
    float ApplyAttractorModifier(std::int32_t component, float scale);

    // ---- Driven by the manager (main thread) ----
    // The per-frame update (live frames only); clears `alive` once the instance has finished. `alive` is
    // set again when a start joins the manager's active-instance list.
    virtual void Update(float step);
    // Runs a start request: 1 restarts, 2 revives, anything else starts an idle instance.
    virtual void ProcessRequest(std::uint32_t argument);
    // Forgets the per-emitter records (session clean-up).
    virtual void ResetEmitterRecords();
    // Releases (mode 1) or lets die out every emitter; true when none remains.
    bool StopAllEmitters(int mode);

    // The number of emitters bound now, and a copy of the map, each under the read lock.
    std::size_t CountEmitters();
    std::map<std::int32_t, std::int32_t> CopyEmitters();
    // Forgets the emitter of a component when its entry still names that slot (its slot was released),
    // under the write lock; the component's record is reset and the state follows the emitters left.
    // Returns whether it forgot one: a slot that ends after the component was bound again elsewhere
    // leaves the new emitter alone.
    bool RemoveEmitter(std::int32_t slot, std::int32_t component);
    // The replay's owner step: kind 0 takes the component's entry for the slot (false when it has one),
    // kind 1 drops it (false when it has none).
    bool OnEmitterCreated(std::int32_t component, std::int32_t slot, int kind);

    // The record of a component (made on first use), and the one of an adapter lump (null for another).
    VFXEmitterRecord& GetRecord(std::int32_t component);
    std::int32_t FindComponentOfAdapter(const Lump* adapterLump) const;
    const qvBox& GetBounds() const { return m_bounds; }
    // The mesh shape made from the parent lump's model for components that inherit their parent's shape
    // (null when none).
    const VFXEmitterShape* GetInheritedShape() const { return m_inheritedShape.get(); }

    // ---- Lump object ----
    void Serialise(Lump* lump, LumpWriter& out) override;
    // A copy with this one's manager, effect and local transform and no emitters (queued for start when
    // the effect is is_prime).
    LumpObject* Instantiate() override;
    void SetLump(Lump* newLump) override { lump = newLump; }
    void OnAttach(Lump* newLump) override;
    void OnDetach(Lump* oldLump) override;
    // The render submission of one of the instance's adapter lumps: the lump's light list is cleared, the
    // component's emitter builds its render data (QV::VFXManager::SubmitRenderData) with the pass's
    // camera and its draw goes to the pass's lists (QV::VFXManager::QueueEmitterDraw), and with a
    // global_lighting effect the lights of the item's light list that the light filter takes (at most 4)
    // go to the adapter lump and to the emitter record. The instance's own lump, which the scene walk
    // meets, submits every emitter so in a camera pass (kind 0). Nothing for another lump.
    int CollectDrawItems(Lump* drawnLump, std::uint32_t passMask, Graphics::DrawList* list) override;
    // The draw of one of the instance's adapter lumps in a bucket pass: marks the instance drawn and has
    // the manager draw that component's prepared particle vertices (QV::VFXManager::DrawEmitter) with
    // the lights the record gathered at the submission. Nothing for another lump or without an emitter.
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    // left out(graphics/render): the debug draw, the world bounds as a wire box in 0xff696969 through the
    // view's debug line buffer; no pass of the renderer calls a lump object's debug draw yet, so the
    // instance keeps the base's (nothing drawn).
    // The light filter: a light lump whose light is directional (kind 0).
    bool IsLitBy(Lump* lightLump, Lump* litLump) override;
    // The bounds against the view's six planes (normals into the view): bounds of a squared diagonal below
    // 100 as a sphere, 0 outside a plane, else 2; larger ones as a box with a distance margin of 180 (0
    // outside, 1 crossing, 2 inside). Empty bounds are outside; without planes the answer is 2.
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    // Recomputes the emitter transforms and the bounds (an effect set and emitters bound).
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;

    std::atomic<std::uint8_t> alive{1};
    std::atomic<int> state{kIdle};
    qvRWSpinLock emitters_lock;
    std::map<std::int32_t, std::int32_t> emitters;  // component index -> emitter slot (emitters_lock)
    float elapsed = 0.0f;
    float lifetime = 0.0f;
    Lump* lump = nullptr;
    const VFXEffect* effect = nullptr;
    const qvM34* worldMatrix = nullptr;  // the attached lump's world matrix, null while detached
    qvM34 localTransform;
    // Set by the draws of the frame's views (on their threads), cleared by UpdateTransform.
    std::atomic<std::uint8_t> drawn{0};
    std::uint8_t revision = 0;  // the effect's revision when the emitters were started

protected:
    // A start from idle: unless a replay plays back, an instance that is neither playing nor has
    // emitters binds them, joins the active list and places them.
    void StartFromIdle();
    void StartEmitters();
    // Enters the instance's lump in the server's attached-lump list (first emitter bound) or takes it out
    // (last emitter gone); called with no instance lock held.
    void NoteAttached(bool attached);

private:
    // The record's lights: those of the candidates that the light filter takes, at most 4, also added
    // to the adapter lump's light list.
    void GatherLights(std::int32_t component, Lump* drawnLump, const std::vector<Lump*>& candidates);
    // One emitter's submission to the pass with its adapter lump.
    void SubmitEmitter(std::int32_t component, Lump* adapterLump, Graphics::DrawList* list);
    void PrepareEmitters();
    void QueueStartIfPrime();
    void ResetBounds();
    void ResolveInheritedShape();

    std::map<std::int32_t, VFXEmitterRecord> m_records;
    // The views of a frame are captured in parallel: their submissions write the adapter lumps' light
    // lists and the records' lights under this lock.
    qvMutex m_lightsLock;
    std::vector<std::uint32_t> m_componentKeys;
    std::vector<VFXModifierSubscription> m_subscriptions;
    std::vector<VFXParameterBinding> m_parameters;
    // Written by game code on its own thread, read by the particle jobs.
    qvRWSpinLock m_dataChannelsLock;
    std::vector<std::unique_ptr<VFXDataChannel>> m_dataChannels;
    std::vector<VFXDataChannel*> m_dataChannelView;  // the same records, as the modifiers take them
    std::unique_ptr<VFXEmitterShape> m_inheritedShape;
    const Lump* m_parentLump = nullptr;  // the parent the inherited shape was made for
    qvBox m_bounds;
};

}  // namespace QV

// The "VFXI" chunk reader (the object-file reader of effect instances): the instance of the stored
// effect name, or null for a name over 259 bytes, one past the chunk or an effect that does not load.
QV::LumpObject* qv_VFXInstance_ReadChunk(QV::ByteCursor& cursor, const char* folder, QV::Lump* lump,
                                         std::uint16_t fileVersion, const QV::LumpContext& context);
// Registers the chunk reader for "VFXI" (the effects' start-up).
void qv_VFXInstance_RegisterReader();
