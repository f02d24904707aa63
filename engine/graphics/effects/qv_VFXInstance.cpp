/*
 * Runs one placed effect: it queues starts and stops with the VFX manager, binds one emitter slot
 * per component, and places, lights and submits those emitters. Requests pass through the
 * manager's queue and return in ProcessRequest, which leads to StartFromIdle, PrepareEmitters and
 * StartEmitters. Each component has a record whose transform, bounds and attractors the bound
 * emitter reads through pointers, so emitters must be stopped before records go. The emitters map
 * is shared with the particle jobs and has its own lock, as have the data channels and the chosen
 * lights. While a replay plays back, the calls that would change the play state return early.
 */
#include "engine/graphics/effects/qv_VFXInstance.h"

#include "engine/graphics/effects/qv_VFXReplayHandlers.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/model/qv_Model.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXBehaviour.h"
#include "engine/graphics/effects/qv_VFXEffect.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/geometry/qv_Frustum.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Quat.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/text/qv_StringCText.h"

#include <atomic>
#include <cfloat>
#include <cmath>
#include <string>

namespace QV {

namespace {

constexpr const char* kAdapterLumpName = "vfx_adapter";
// Stop modes as the manager's ApplyStop takes them; a timed stop with a positive time is handled
// in Stop itself and never reaches the queue.
constexpr int kStopAtOnce = 1;
constexpr int kStopTimed = 2;
// Start passes its mode on as the queue's argument, so a start of mode 1 comes back to
// ProcessRequest as a restart and one of mode 2 as a revival.
constexpr std::uint32_t kRequestRestart = 1;
constexpr std::uint32_t kRequestRevive = 2;
// The modifier value types of the subscription kinds.
constexpr std::int32_t kSubscriptionKindVectorA = 2;
constexpr std::int32_t kSubscriptionKindVectorB = 5;
constexpr std::uint32_t kSubscriptionValueScalar = 1;
constexpr std::uint32_t kSubscriptionValueVector = 3;

// Shared by all instances, hence atomic; only the uniqueness of the ids matters, so relaxed order
// is enough.
std::atomic<std::uint32_t> g_subscriptionIds{0};

// Small bounds are tested as their sphere, larger ones as a box with a distance cull.
constexpr float kSphereTestDiagonalSquared = 100.0f;
constexpr float kBoxTestMargin = 180.0f;
// The only light kind the instance's light filter takes (directional lights).
constexpr int kDirectionalLight = 0;

// The manager of the VFX manager server, used inside the server's use bracket (null without a server).
class ManagerUse {
public:
    // The guard keeps the server in use for the lifetime of this object, so a manager pointer
    // taken through it must not be kept past the scope. Test the object before using the arrow.
    ManagerUse() : m_use(VFXManagerServer::Instance()) {}
    VFXManager* operator->() const { return &m_use->GetManager(); }
    explicit operator bool() const { return static_cast<bool>(m_use); }

private:
    qvServiceUseGuard<VFXManagerServer> m_use;
};

// The inverted box is the neutral start for Grow: the first real box merged into it comes out
// unchanged.
void EmptyBox(qvV3& minimum, qvV3& maximum) {
    minimum = {FLT_MAX, FLT_MAX, FLT_MAX};
    maximum = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}

// The comparison is strict, so a box shrunk to a single point, with minimum equal to maximum,
// counts as filled.
bool IsEmpty(const qvV3& minimum, const qvV3& maximum) {
    return minimum.x > maximum.x || minimum.y > maximum.y || minimum.z > maximum.z;
}

// Merging an empty box changes nothing, since the smaller of x and FLT_MAX is x; callers need not
// test for emptiness first.
void Grow(qvBox& box, const qvV3& minimum, const qvV3& maximum) {
    box.min = {std::min(box.min.x, minimum.x), std::min(box.min.y, minimum.y), std::min(box.min.z, minimum.z)};
    box.max = {std::max(box.max.x, maximum.x), std::max(box.max.y, maximum.y), std::max(box.max.z, maximum.z)};
}

qvV3 Cross(const qvV3& a, const qvV3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A point through the rotation rows and translation of m (row vectors).
qvV3 TransformPoint(const qvM34& m, const qvV3& p) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// Leaves out the translation row, which must not act on directions such as a spin velocity.
qvV3 RotateDirection(const qvM34& m, const qvV3& d) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0], d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// The velocity of the instance lump's point on the first ancestor that carries a physics body: the
// body's velocity plus its spin about its centre of mass; zero without such an ancestor.
qvV3 InheritedVelocity(const Lump* lump) {
    if (!lump) return {0.0f, 0.0f, 0.0f};
    qvM34 toBody;
    qv_M34_SetIdentity(&toBody);
    // toBody gathers the local matrices between the lump's parent and the body. With the body on
    // the direct parent it is still the identity, because the lump's own translation is already in
    // the parent's space. A lump at (1, 0, 0) in a parent that sits unrotated at (0, 2, 0) in the
    // body gives the point (1, 2, 0).
    for (const Lump* ancestor = lump->parent; ancestor; ancestor = ancestor->parent) {
        if (const qvPhysicsObject* body = ancestor->physicsObject) {
            const qvV3 point = TransformPoint(toBody, {lump->localMatrix.m[3][0], lump->localMatrix.m[3][1],
                                                       lump->localMatrix.m[3][2]});
            const qvV3 offset{point.x - body->centreOfMass.x, point.y - body->centreOfMass.y,
                              point.z - body->centreOfMass.z};
            qvM34 world;
            ancestor->GetWorldMatrix(&world);
            // The cross product is taken in the body's space and then turned into world space,
            // where it is added to the velocity. A spin of (0, 0, 2) with an offset of (1, 0, 0)
            // gives (0, 2, 0) before the turn.
            const qvV3 spin = RotateDirection(world, Cross(body->omega, offset));
            return {body->velocity.x + spin.x, body->velocity.y + spin.y, body->velocity.z + spin.z};
        }
        // Reached only when this ancestor has no body: its local matrix carries the point one
        // level further up.
        qv_M34_PostMul(&toBody, ancestor->localMatrix);
    }
    return {0.0f, 0.0f, 0.0f};
}

}  // namespace

// ---- The adapter ---------------------------------------------------------------------------------------

VFXObjectAdaper::VFXObjectAdaper(VFXInstance* instance) : LumpObjectAdapter(nullptr) {
    // No reference: the instance owns the record that owns this adapter's lump.
    adaptee = instance;
}

VFXObjectAdaper::~VFXObjectAdaper() {
    // The base would release the adaptee, on which this adapter holds no reference.
    adaptee = nullptr;
}

// With no adaptee nothing is written. This and the forwarding methods below test the adaptee
// because a copy of the adapter lump can still be walked after the instance has gone.
void VFXObjectAdaper::Serialise(Lump* lump, LumpWriter& out) {
    if (adaptee) LumpObjectAdapter::Serialise(lump, out);
}
Model* VFXObjectAdaper::GetModel() { return adaptee ? LumpObjectAdapter::GetModel() : nullptr; }
int VFXObjectAdaper::CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) {
    return adaptee ? LumpObjectAdapter::CollectDrawItems(lump, passMask, list) : 0;
}
void VFXObjectAdaper::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) {
    if (adaptee) LumpObjectAdapter::Draw(context, item, parameters);
}
void VFXObjectAdaper::DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item,
                                Graphics::RenderParameters* parameters) {
    if (adaptee) LumpObjectAdapter::DrawDepth(context, item, parameters);
}
void VFXObjectAdaper::DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item,
                                Graphics::RenderParameters* parameters) {
    if (adaptee) LumpObjectAdapter::DrawDebug(context, item, parameters);
}
void VFXObjectAdaper::UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) {
    if (adaptee) LumpObjectAdapter::UpdateTransform(zero, lump, box);
}
void VFXObjectAdaper::PreRender(Graphics::RenderParameters* parameters) {
    if (adaptee) LumpObjectAdapter::PreRender(parameters);
}
void VFXObjectAdaper::Notify(Lump* lump) {
    if (adaptee) LumpObjectAdapter::Notify(lump);
}
// Without an instance the answer is 0, the same value VFXInstance::TestVisibility gives for a box
// outside the planes, so an orphaned adapter lump is culled.
int VFXObjectAdaper::TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) {
    return adaptee ? LumpObjectAdapter::TestVisibility(planes, lump, spare) : 0;
}
int VFXObjectAdaper::TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t spare) {
    return adaptee ? LumpObjectAdapter::TestSweptVisibility(offset, planes, lump, spare) : 0;
}
VFXInstance* VFXObjectAdaper::AsVFXInstance() { return adaptee ? adaptee->AsVFXInstance() : nullptr; }

// ---- Emitter records -----------------------------------------------------------------------------------

VFXEmitterRecord::VFXEmitterRecord() { Reset(); }

VFXEmitterRecord::~VFXEmitterRecord() {
    // The lump is made by GetRecord on demand, so a record that never went through it has nothing
    // to give up.
    if (!adapterLump) return;
    // Copies of the adapter lump share the adapter and may outlive the instance.
    if (auto* adapter = dynamic_cast<VFXObjectAdaper*>(adapterLump->GetObject())) adapter->ForgetInstance();
    delete adapterLump;
}

// Clears only the placement, velocity and bounds. The adapter lump, attractors, modifier set and
// lights stay, so the component can be bound again with the same lump.
void VFXEmitterRecord::Reset() {
    world = VFXTransform{};
    inverseRotation = {0.0f, 0.0f, 0.0f, 1.0f};
    inheritedVelocity = {0.0f, 0.0f, 0.0f};
    EmptyBox(bounds.minimum, bounds.maximum);
    bounds.worldSpace = 0;
}

// ---- The instance --------------------------------------------------------------------------------------

VFXInstance::VFXInstance() : LumpObject(kObjectClass) {
    // Paired with the call in the destructor, which withdraws the instance again.
    qv_VFXReplay_NoteInstance(this, true);
    qv_M34_SetIdentity(&localTransform);
    ResetBounds();
}

VFXInstance::~VFXInstance() {
    qv_VFXReplay_NoteInstance(this, false);
    // Comes first because the bound emitters hold pointers into the records, which are cleared
    // further down. The manager forgets the instance before that clearing too, so that it cannot
    // reach a half-emptied one.
    StopAllEmitters(kStopAtOnce);
    alive = 0;
    if (ManagerUse manager; manager) manager->ForgetInstance(this);
    m_records.clear();
    m_inheritedShape.reset();
    m_componentKeys.clear();
    lump = nullptr;
    worldMatrix = nullptr;
}

// Takes the read lock itself, so it is called outside any section that holds the write lock.
std::size_t VFXInstance::CountEmitters() {
    qvRWSpinLockReadGuard read(emitters_lock);
    return emitters.size();
}

// A snapshot lets callers loop while the manager releases or revives emitters, which can edit the
// map and needs its lock.
std::map<std::int32_t, std::int32_t> VFXInstance::CopyEmitters() {
    qvRWSpinLockReadGuard read(emitters_lock);
    return emitters;
}

// Kind 0 adds the component's emitter and any other kind removes it. The result is false when the
// map already agrees, in which case neither the state nor the attached list is touched.
bool VFXInstance::OnEmitterCreated(std::int32_t component, std::int32_t slot, int kind) {
    std::size_t left = 0;
    {
        qvRWSpinLockWriteGuard write(emitters_lock);
        const bool present = emitters.count(component) != 0;
        if (kind == 0) {
            if (present) return false;
            emitters[component] = slot;
        } else {
            if (!present) return false;
            emitters.erase(component);
        }
        // Counted under the lock and used after it, so that the decisions below rest on the map as
        // this call left it.
        left = emitters.size();
    }
    state = left > 0 ? kPlaying : kIdle;
    // After the write lock: the list's own lock is taken by the server's frame before instances' locks.
    if (kind == 0 && left == 1) NoteAttached(true);
    // Only the edges reach the server: of three emitters added, the first attaches the lump, and
    // of three removed, the last detaches it.
    if (kind != 0 && left == 0) NoteAttached(false);
    return true;
}

// Does nothing without a lump or a server; the server is held in use for the length of the call.
void VFXInstance::NoteAttached(bool attached) {
    if (!lump) return;
    qvServiceUseGuard<VFXManagerServer> server(VFXManagerServer::Instance());
    if (!server) return;
    if (attached) qv_VFXServer_AddAttached(server.Get(), lump);
    else qv_VFXServer_RemoveAttached(server.Get(), lump);
}

bool VFXInstance::RemoveEmitter(std::int32_t slot, std::int32_t component) {
    std::size_t left = 0;
    {
        // The particle jobs end emitters while the draw places the instance's records: the record's
        // reset goes under the lock the placing holds.
        qvRWSpinLockWriteGuard write(emitters_lock);
        const auto found = emitters.find(component);
        // Component and slot must both match. If component 3 has been bound again to slot 12, a
        // late removal naming slot 9 returns false and leaves the new emitter and its record
        // alone.
        if (found == emitters.end() || found->second != slot) return false;
        emitters.erase(found);
        left = emitters.size();
        if (auto record = m_records.find(component); record != m_records.end()) record->second.Reset();
    }
    state = left > 0 ? kPlaying : kIdle;
    return true;
}

// Returns the component's record, made with its adapter lump on first use. Emitter bindings keep
// pointers into the record, so it must stay at its address while an emitter is bound. No lock is
// taken here; UpdateTransform calls it with the emitters' write lock held.
VFXEmitterRecord& VFXInstance::GetRecord(std::int32_t component) {
    VFXEmitterRecord& record = m_records.try_emplace(component).first->second;
    if (!record.adapterLump) {
        auto* adapter = new VFXObjectAdaper(this);
        record.adapterLump = new Lump(kAdapterLumpName);
        record.adapterLump->SetObject(adapter);
        record.adapterLump->flags |= Lump::WORLD_ABSOLUTE;
        adapter->Release();  // the lump holds the adapter now
    }
    return record;
}

// Maps a drawn lump back to its component by comparing pointers; -1 says that the lump is no
// adapter of this instance, which the callers use to tell the two kinds of lump apart.
std::int32_t VFXInstance::FindComponentOfAdapter(const Lump* adapterLump) const {
    for (const auto& [component, record] : m_records)
        if (record.adapterLump == adapterLump) return component;
    return -1;
}

void VFXInstance::ResetBounds() {
    EmptyBox(m_bounds.min, m_bounds.max);
}

// ---- Effect and play state -----------------------------------------------------------------------------

bool VFXInstance::SetEffect(const char* name) {
    if (qv_AR_IsPlayingBack()) return false;
    const VFXEffect* found = nullptr;
    {
        // The inner scope ends this use of the manager before the old emitters are stopped, which
        // opens a use of its own.
        ManagerUse manager;
        if (manager && name) found = manager->LoadEffectAndParts(name, 0, manager->GetRoot() != nullptr);
    }
    const VFXEffect* previous = effect;
    // The emitters stop while effect still names the previous one, as the member is replaced only
    // below. Setting the same effect again stops nothing and records no change for the replay.
    if (previous && found != previous) {
        StopAllEmitters(kStopAtOnce);
        // The replay puts either effect back into this member when it plays the change.
        qv_VfxRec_RecordEffectChange(reinterpret_cast<void**>(const_cast<VFXEffect**>(&effect)),
                                     const_cast<VFXEffect*>(previous),
                                     const_cast<VFXEffect*>(found));
    }
    // Stored even when nothing was found, so a failed load leaves the instance with no effect
    // rather than with the previous one.
    effect = found;
    if (!found) {
        qv_Log("Attempt to load invalid effect: %s", name ? name : "");
        return false;
    }
    // Makes the records and their adapter lumps ahead of the first start; PrepareEmitters fills in
    // the rest.
    for (std::uint32_t i = 0; i < GetComponentCount(); ++i) GetRecord(static_cast<std::int32_t>(i));
    QueueStartIfPrime();
    return true;
}

void VFXInstance::QueueStartIfPrime() {
    if (effect && effect->is_prime) QueueStart();
}

void VFXInstance::QueueStart() {
    // A start already queued is not queued twice, and an instance whose components all have
    // emitters needs none.
    if (qv_AR_IsPlayingBack() || state == kStartPending || IsPlaying()) return;
    ManagerUse manager;
    if (!manager) return;
    // Argument 0 is neither restart nor revival, so ProcessRequest takes it to StartFromIdle.
    manager->QueueStart(this, 0);
    state = kStartPending;
}

void VFXInstance::Start(int mode) {
    if (!effect || qv_AR_IsPlayingBack() || state == kStartPending) return;
    // A fully playing instance accepts only a restart (1) or a revival (2); other modes would have
    // nothing to start.
    if (IsPlaying() && mode != 1 && mode != 2) return;
    ManagerUse manager;
    if (!manager) return;
    manager->QueueStart(this, static_cast<std::uint32_t>(mode));
    state = kStartPending;
}

void VFXInstance::Stop(float time, int mode) {
    if (qv_AR_IsPlayingBack()) return;
    // A timed stop queues nothing: it restarts the clock that Update advances. With a time of 2.0
    // and steps of 0.5 the clock equals the limit after four updates, and the fifth, at 2.5, stops
    // the instance.
    if (mode == kStopTimed && time > 0.0f) {
        elapsed = 0.0f;
        lifetime = time;
        return;
    }
    // A pending start counts as something to stop, although no emitter exists yet; otherwise the
    // queued start would still go ahead.
    if (state != kPlaying && CountEmitters() == 0 && state != kStartPending) return;
    if (ManagerUse manager; manager) manager->QueueStop(this, static_cast<std::uint32_t>(mode));
}

// Stricter than the state: every component needs an emitter. With three components and one emitter
// ended the state may still be kPlaying, yet the answer is false, which lets a revival fill the
// gap.
bool VFXInstance::IsPlaying() {
    if (state != kPlaying) return false;
    const std::uint32_t count = GetComponentCount();
    qvRWSpinLockReadGuard read(emitters_lock);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!emitters.count(static_cast<std::int32_t>(i))) return false;
    return true;
}

const char* VFXInstance::GetEffectName() const { return effect ? effect->GetName().c_str() : nullptr; }

std::uint32_t VFXInstance::GetComponentCount() const {
    const std::uint32_t count = effect ? effect->GetComponentCount() : 0;
    // A count at or above the limit becomes 0 and is not clamped, so such an effect runs no
    // emitters instead of a part of them.
    return count >= kMaxComponents ? 0 : count;
}

// Ignores case; a null text or a missing effect gives false.
bool VFXInstance::EffectNameContains(const char* text) const {
    return effect && text && qv_StrStrNoCase(effect->GetName().c_str(), text) != nullptr;
}

// Looks at the effect's description only, so it can be true even when the manager finds none of
// the named attractor modules.
bool VFXInstance::HasAttractors() const {
    if (!effect) return false;
    for (const VFXComponentEntry& entry : effect->GetComponents())
        if (entry.attractors.count() > 0) return true;
    return false;
}

// The name's key identifies a subscription. The source pointer is kept and read again at each
// Update, so the memory must stay valid until the source is replaced, held by HoldSubscribedValues
// or cleared.
void VFXInstance::SubscribeModifierChannel(const char* name, const float* source, std::int32_t kind) {
    if (qv_AR_IsPlayingBack()) return;
    const std::uint32_t key = qv_String_Crc32OrZero(name);
    for (VFXModifierSubscription& subscription : m_subscriptions) {
        if (subscription.key == key) {
            // A known name only has its source replaced, in the subscription and in its channel;
            // the kind and value type of the first call remain.
            subscription.source = source;
            qvRWSpinLockWriteGuard hold(m_dataChannelsLock);
            for (const std::unique_ptr<VFXDataChannel>& record : m_dataChannels)
                if (record->GetNameKey() == key) record->SetValues(source);
            return;
        }
    }
    VFXModifierSubscription subscription;
    // fetch_add returns the count before the addition, so the first subscription gets id 1.
    subscription.id = g_subscriptionIds.fetch_add(1, std::memory_order_relaxed) + 1;
    subscription.source = source;
    // Kinds 2 and 5 read three floats from the source and other kinds one, so the source must be
    // at least that long.
    subscription.valueType = kind == kSubscriptionKindVectorA || kind == kSubscriptionKindVectorB
                                 ? kSubscriptionValueVector
                                 : kSubscriptionValueScalar;
    subscription.kind = kind;
    subscription.key = key;
    m_subscriptions.push_back(subscription);
    // A kind within the parameter range also names the parameter the channel drives by default.
    // Outside it the channel has none of its own and acts only where a modifier binding refers to
    // it.
    const std::int32_t parameter = kind >= 0 && kind < kVFXModifierParameters ? kind : VFXDataChannel::kNoParameter;
    auto record = std::make_unique<VFXDataChannel>(key, source, parameter, subscription.valueType);
    qvRWSpinLockWriteGuard hold(m_dataChannelsLock);
    // The view holds the plain pointer and the list owns the channel. Moving the unique_ptr does
    // not move the channel, so the pointer stays good; both are extended under one lock to keep
    // them matched.
    m_dataChannelView.push_back(record.get());
    m_dataChannels.push_back(std::move(record));
}

// Keeps the address of the value, not the value, so what it points to must outlive the binding.
void VFXInstance::BindParameter(const char* name, const void* value, std::int32_t type) {
    if (qv_AR_IsPlayingBack()) return;
    const std::uint32_t key = qv_String_Crc32OrZero(name);
    VFXParameterBinding* binding = nullptr;
    for (VFXParameterBinding& entry : m_parameters) {
        if (entry.key != key) continue;
        binding = &entry;
        break;
    }
    if (binding) {
        // Only the address changes for a known name. The type given first stays, and it is that
        // stored type, not the argument, that decides below whether a channel is subscribed.
        binding->value = value;
    } else {
        m_parameters.push_back({key, value, type});
        binding = &m_parameters.back();
    }
    // A float parameter also becomes a data channel, so that modifiers can read it by name.
    if (binding->type == kVFXParameterFloat) {
        SubscribeModifierChannel(name, static_cast<const float*>(value), VFXDataChannel::kNoParameter);
    }
}

void VFXInstance::ClearSubscriptions() {
    m_subscriptions.clear();
    m_parameters.clear();
    qvRWSpinLockWriteGuard hold(m_dataChannelsLock);
    // The view goes before the channels it points to, under the same lock, so no reader sees a
    // dangling pointer.
    m_dataChannelView.clear();
    m_dataChannels.clear();
}

// Cuts the tie to the callers' memory: each channel holds its values, and the subscriptions with
// its key then read from the channel. Needed before the memory behind a source goes away while
// emitters still run.
void VFXInstance::HoldSubscribedValues(bool keepLast) {
    qvRWSpinLockWriteGuard hold(m_dataChannelsLock);
    for (const std::unique_ptr<VFXDataChannel>& record : m_dataChannels) {
        record->HoldValues(keepLast);
        for (VFXModifierSubscription& subscription : m_subscriptions)
            if (subscription.key == record->GetNameKey()) subscription.source = record->GetValues();
    }
}

// Copies the list but not the channels: the pointers are good only until ClearSubscriptions, which
// deletes what they point to.
std::vector<VFXDataChannel*> VFXInstance::CopyDataChannels() {
    qvRWSpinLockReadGuard hold(m_dataChannelsLock);
    return m_dataChannelView;
}

void VFXInstance::ApplyEmitterModifiers(std::int32_t component, float* slots, const std::uint32_t* replayFrame) {
    const auto found = m_records.find(component);
    if (found == m_records.end() || !found->second.modifierSet) return;
    const VFXEmitterRecord& record = found->second;
    qvRWSpinLockReadGuard hold(m_dataChannelsLock);
    // With no channels and no emulation there is nothing to apply, and the slots keep the values
    // the caller put in.
    if (m_dataChannelView.empty() && !record.modifierSet->enable_emulation) return;
    // Slot 0 is worked out first because it decides on the rest: when it comes out as 0 the other
    // slots are left as they are, unless a replay frame is given, which applies them regardless.
    slots[0] = record.modifierSet->ApplyOne(record.bindings, m_dataChannelView, 0, replayFrame, slots[0]);
    if (slots[0] != 0.0f || replayFrame)
        record.modifierSet->ApplyAll(record.bindings, m_dataChannelView, slots, replayFrame);
}

float VFXInstance::ApplyAttractorModifier(std::int32_t component, float scale) {
    constexpr std::int32_t kAttractorScaleParameter = 17;
    const auto found = m_records.find(component);
    // Returns the given scale unchanged when the component has no record or no modifier set.
    if (found == m_records.end() || !found->second.modifierSet) return scale;
    const VFXEmitterRecord& record = found->second;
    qvRWSpinLockReadGuard hold(m_dataChannelsLock);
    if (m_dataChannelView.empty() && !record.modifierSet->enable_emulation) return scale;
    return record.modifierSet->ApplyOne(record.bindings, m_dataChannelView, kAttractorScaleParameter, nullptr, scale);
}

// ---- Driven by the manager -----------------------------------------------------------------------------

void VFXInstance::ProcessRequest(std::uint32_t argument) {
    if (argument == kRequestRestart) {
        // The emitters must be gone first, because StartFromIdle refuses to run while any is left.
        if (IsPlaying() || CountEmitters() > 0) StopAllEmitters(kStopAtOnce);
        StartFromIdle();
    } else if (argument == kRequestRevive) {
        // A revival of an instance with all its emitters has nothing to do.
        if (IsPlaying()) return;
        if (state == kPlaying || CountEmitters() > 0) {
            ManagerUse manager;
            // Existing emitters are revived in their slots; StartEmitters afterwards binds only
            // the components that have none.
            if (manager)
                for (const auto& [component, slot] : CopyEmitters())
                    manager->ReviveEmitter(effect ? effect->GetComponentKey(static_cast<std::uint32_t>(component)) : 0,
                                           slot);
            StartEmitters();
        } else {
            StartFromIdle();
        }
    } else {
        StartFromIdle();
    }
}

void VFXInstance::StartFromIdle() {
    // Starts only from a clean slate: a playing state or one leftover emitter makes the call do
    // nothing.
    if (qv_AR_IsPlayingBack() || state == kPlaying || CountEmitters() != 0) return;
    // Comes before StartEmitters, which copies the shape's pointer into each record and from there
    // into the bindings.
    ResolveInheritedShape();
    StartEmitters();
    // alive is set only if the manager took the instance into its active list.
    if (ManagerUse manager; manager && manager->AddActiveInstance(this)) alive = 1;
    // Places the new emitters at once, so that they do not begin at the identity transform of a
    // reset record.
    UpdateTransform(0, lump, nullptr);
}

void VFXInstance::ResolveInheritedShape() {
    const Lump* parent = lump ? lump->parent : nullptr;
    // The parent's address serves as the cache key: the shape is worked out again only when the
    // lump hangs under another parent.
    if (parent == m_parentLump) return;
    m_inheritedShape.reset();
    m_parentLump = parent;
    Model* model = parent && parent->GetObject() ? parent->GetObject()->AsModel() : nullptr;
    if (!model) return;
    ManagerUse manager;
    // The mesh shape is made only for an effect that has a component inheriting it, which spares
    // the others the reference on the model.
    if (!manager || !manager->HasInheritParentShapeComponent(effect)) return;
    m_inheritedShape = std::make_unique<VFXEmitterShape>();
    m_inheritedShape->kind = kVFXShapeMesh;
    model->AddRef();  // the shape holds its mesh
    m_inheritedShape->SetMesh(model);
}

// Fills each component's record with what a binding needs: parent shape, modifier set and
// attractors. It runs at every StartEmitters, also with emitters already bound, so it must not
// disturb what those still point to.
void VFXInstance::PrepareEmitters() {
    const std::uint32_t count = GetComponentCount();
    // Keeps the keys already stored and sets new entries to 0 until their emitter is bound.
    m_componentKeys.resize(count, 0);
    ManagerUse manager;
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto component = static_cast<std::int32_t>(i);
        VFXEmitterRecord& record = GetRecord(component);
        record.inheritedVelocity = {0.0f, 0.0f, 0.0f};
        record.parentShape = m_inheritedShape.get();
        // A component module the manager does not know yet is loaded here, before an emitter asks
        // for it.
        if (manager && !manager->FindComponent(effect->GetComponentKey(i)))
            manager->LoadComponent(effect->GetComponentModuleName(i).c_str());
        const VFXComponentEntry& described = effect->GetComponents()[i];
        // A component that names no modifier takes the engine's default channels (read here rather than
        // kept from construction: an instance a lump keeps may outlive a shut-down and a new start-up).
        if (described.modifier.empty()) {
            record.modifierSet = qv_VFX_GetDefaultModifierChannels();
        } else {
            record.modifierSet = manager ? manager->FindModifierChannels(qv_VFX_ModuleKey(
                                               described.modifier.c_str(), kQvVFXModuleModifiers))
                                         : nullptr;
        }
        record.bindings = described.bindings;
        // Kept to detect a change below. With an equal count no entry was appended, so the array
        // addresses in a live binding are still good.
        const std::int32_t before = record.attractorCount;
        std::size_t found = 0;
        for (const VFXAttractorEntry& entry : effect->GetComponents()[i].attractors) {
            const VFXAttractor* attractor =
                manager ? manager->FindAttractor(
                              qv_VFX_ModuleKey(qv_VFX_AttractorName(entry).c_str(), kQvVFXModuleAttractor))
                        : nullptr;
            // Missing attractors leave no gap. If the first of two entries is not found, the
            // second takes index 0, and that is the index SetAttractorPosition expects.
            if (!attractor) continue;
            if (found >= record.attractors.size()) {
                record.attractors.push_back(attractor);
                record.attractorPositions.push_back(qv_VFX_AttractorPosition(entry));
                record.attractorOverridden.push_back(0);
            } else {
                record.attractors[found] = attractor;
                // A position set through SetAttractorPosition outlasts a new preparation; the
                // effect's own position is taken only where none was set.
                if (!record.attractorOverridden[found]) record.attractorPositions[found] = qv_VFX_AttractorPosition(entry);
            }
            ++found;
        }
        // Cuts all three arrays to the same length, since one index serves them all; a dropped
        // entry loses its override as well.
        record.attractors.resize(found);
        record.attractorPositions.resize(found);
        record.attractorOverridden.resize(found);
        record.attractorCount = static_cast<std::int32_t>(found);
        // An emitter bound with other attractors than these is bound again.
        if (state == kPlaying && before != record.attractorCount && manager) {
            std::int32_t slot = -1;
            {
                qvRWSpinLockReadGuard read(emitters_lock);
                if (const auto bound = emitters.find(component); bound != emitters.end()) slot = bound->second;
            }
            // Called with the lock released, because ending an emitter removes it from the map
            // under the write lock. StartEmitters then finds the component free and binds it
            // again.
            if (slot >= 0) manager->ReleaseEmitter(effect->GetComponentKey(i), slot);
        }
    }
}

// Moves every attractor of every component to the one point; with rotate, the point is turned by
// each component's own rotation.
void VFXInstance::SetAttractorPositions(const qvV3& point, bool rotate) {
    for (auto& [component, record] : m_records)
        for (std::size_t i = 0; i < record.attractorPositions.size(); ++i)
            SetAttractorPosition(component, static_cast<std::int32_t>(i), point, rotate);
}

void VFXInstance::SetAttractorPosition(std::int32_t component, std::int32_t attractor, const qvV3& point, bool rotate) {
    const auto found = m_records.find(component);
    // An unknown component or an index out of range is ignored without a word.
    if (found == m_records.end() || attractor < 0) return;
    VFXEmitterRecord& record = found->second;
    const auto index = static_cast<std::size_t>(attractor);
    if (index >= record.attractorPositions.size()) return;
    qvV3 position = point;
    // Turns the point by the inverse of the component's world rotation, into the component's own
    // axes. The inverse is the one from the last UpdateTransform.
    if (rotate) qv_Quat_Rotate(&position, point, record.inverseRotation);
    record.attractorPositions[index] = position;
    // Marks the entry so that PrepareEmitters does not write the effect's position over it.
    record.attractorOverridden[index] = 1;
}

// Binds an emitter for each component that has none, so it serves a first start, a revival and a
// changed effect alike.
void VFXInstance::StartEmitters() {
    if (!effect) return;
    PrepareEmitters();
    // Remembered so that Update can tell when the effect has changed since this binding.
    revision = effect->GetRevision();
    ManagerUse manager;
    if (!manager) return;
    // The replay's emitter items name this instance as their owner (the slot's instance at each binding).
    const std::uint32_t count = GetComponentCount();
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto component = static_cast<std::int32_t>(i);
        {
            qvRWSpinLockReadGuard read(emitters_lock);
            if (emitters.count(component)) continue;
        }
        VFXEmitterRecord& record = GetRecord(component);
        VFXEmitterBinding binding;
        // The binding carries addresses into the record, so later writes by UpdateTransform and
        // Update reach the emitter without a new binding.
        binding.transform = &record.world;
        binding.inverseRotation = &record.inverseRotation;
        binding.velocity = &record.inheritedVelocity;
        binding.bounds = &record.bounds;
        binding.attractors = record.attractors.data();
        binding.attractorPositions = record.attractorPositions.data();
        binding.attractorCount = record.attractorCount;
        binding.parentShape = record.parentShape;
        const std::int32_t slot = manager->AllocateEmitter(this, component, binding);
        // All or nothing: if the third of three components gets no slot, the two already bound are
        // stopped as well.
        if (slot < 0) {
            StopAllEmitters(kStopAtOnce);
            return;
        }
        {
            qvRWSpinLockWriteGuard write(emitters_lock);
            emitters[component] = slot;
        }
        m_componentKeys[i] = effect->GetComponentKey(i);
    }
    const std::size_t bound = CountEmitters();
    // An effect that yields no emitters ends up idle and is not attached to the server.
    state = bound > 0 ? kPlaying : kIdle;
    if (bound > 0) NoteAttached(true);
}

// Returns true when no emitter is left; modes other than an immediate stop may leave some running
// for a while.
bool VFXInstance::StopAllEmitters(int mode) {
    if (ManagerUse manager; manager) {
        manager->ApplyStop(*this, static_cast<std::uint32_t>(mode), qv_AR_IsPlayingBack());
    } else {
        // Without a manager no emitter can be ended, so only the clock is cleared and the state is
        // set to agree with the map.
        elapsed = 0.0f;
        lifetime = 0.0f;
        state = CountEmitters() > 0 ? kPlaying : kIdle;
    }
    const bool none = CountEmitters() == 0;
    if (none) NoteAttached(false);
    return none;
}

void VFXInstance::ResetEmitterRecords() {
    for (auto& [component, record] : m_records) record.Reset();
}

void VFXInstance::Update(float step) {
    // Read before the rebinding below, so that an instance live at the start of the step is not
    // treated as finished within it.
    const bool live = state == kPlaying || CountEmitters() > 0;
    if (live && effect && effect->GetRevision() != revision) {
        // The components that changed lose their emitters (under the keys they had) and bind again.
        if (ManagerUse manager; manager) {
            // A copy, because ReleaseEmitter can remove entries from the map during the loop.
            const std::map<std::int32_t, std::int32_t> bound = CopyEmitters();
            for (std::size_t i = 0; i < effect->changedIndices.size(); ++i) {
                const auto found = bound.find(static_cast<std::int32_t>(effect->changedIndices[i]));
                if (found == bound.end()) continue;
                // changedKeys runs parallel to changedIndices and gives the key the emitter was
                // bound under; an index beyond its end takes key 0.
                const std::uint32_t key = i < effect->changedKeys.size() ? effect->changedKeys[i] : 0;
                manager->ReleaseEmitter(key, found->second);
                // A slot whose behaviour is gone cannot tell the instance: forget it here, and take the
                // emitter off the manager's count, which no release did.
                if (RemoveEmitter(found->second, found->first))
                    manager->OnEmitterReleased(key, found->second, found->first);
            }
        }
        // Binds the released components again and stores the new revision, so this branch runs
        // once per change.
        StartEmitters();
    }
    if (!live) {
        // A loopy effect starts over as soon as its last emitter has ended; any other instance is
        // marked not alive and offered back to the pools.
        if (effect && effect->is_loopy) {
            StartFromIdle();
        } else {
            alive = 0;
            if (ManagerUse manager; manager && manager->GetPools()) manager->GetPools()->ReleaseInstance(this);
        }
    }
    if (state != kPlaying || !lump) return;
    // A lifetime of 0 means no limit.
    if (lifetime > 0.0f) {
        elapsed += step;
        if (lifetime < elapsed) {
            // A time of 0 makes Stop take the queued path instead of setting the clock again.
            Stop(0.0f, 0);
            return;
        }
    }
    // Computed once and shared, as all components ride on the same lump.
    const qvV3 velocity = InheritedVelocity(lump);
    for (auto& [component, record] : m_records) record.inheritedVelocity = velocity;
    if (!qv_AR_IsPlayingBack()) {
        // Under the lock: a stop by handle may re-point the sources from another thread.
        qvRWSpinLockReadGuard hold(m_dataChannelsLock);
        for (VFXModifierSubscription& subscription : m_subscriptions)
            subscription.active = subscription.source && *subscription.source != 0.0f;
        // The live values' activity, which the modifiers consume (and the replay ring records).
        for (const std::unique_ptr<VFXDataChannel>& record : m_dataChannels) record->MarkChanged();
    }
    // Marks the matrix even if the lump has not moved, since the particles change the bounds that
    // UpdateTransform merges.
    lump->MarkMatrixDirty();
}

// ---- Lump object ---------------------------------------------------------------------------------------

void VFXInstance::Serialise(Lump*, LumpWriter& out) {
    // Writes the tag, the name's length in little-endian order and the name without a terminator:
    // a name of five letters takes 8 + 5 = 13 bytes. Play state, subscriptions and attractor
    // overrides are not saved.
    const std::string name = effect ? effect->GetName() : std::string();
    std::uint8_t header[8] = {'V', 'F', 'X', 'I'};
    LittleEndian::WriteU32(header + 4, static_cast<std::uint32_t>(name.size()));
    out.Write(header, sizeof header);
    if (!name.empty()) out.Write(name.data(), name.size());
}

// The copy shares the effect and takes the local transform, but starts without subscriptions,
// overrides or emitters; its records are made when it starts.
LumpObject* VFXInstance::Instantiate() {
    auto* copy = new VFXInstance();
    copy->effect = effect;
    copy->localTransform = localTransform;
    copy->QueueStartIfPrime();
    return copy;
}

void VFXInstance::OnAttach(Lump* newLump) {
    // Points into the lump, so it must be cleared on detaching; UpdateTransform does nothing while
    // it is null.
    worldMatrix = newLump ? &newLump->worldMatrix : nullptr;
    SetLump(newLump);
}

void VFXInstance::OnDetach(Lump*) {
    worldMatrix = nullptr;
    SetLump(nullptr);
}

int VFXInstance::CollectDrawItems(Lump* drawnLump, std::uint32_t, Graphics::DrawList* list) {
    if (!effect || !drawnLump) return 0;
    // An adapter lump met on its own submits just its emitter. Either way the return value is 0,
    // because the items go into the list during submission.
    if (const std::int32_t component = FindComponentOfAdapter(drawnLump); component >= 0) {
        SubmitEmitter(component, drawnLump, list);
        return 0;
    }
    // The scene walk meets the instance's own lump: the adapter lumps have no place in the scene, so every
    // emitter is handed to the pass here, each with its adapter lump. Particles cast no shadows: passes
    // rendered from a light take none.
    if (drawnLump != lump || !list || list->passKind != 0) return 0;
    for (const auto& [component, slot] : CopyEmitters()) {
        const auto found = m_records.find(component);
        if (found != m_records.end() && found->second.adapterLump) SubmitEmitter(component, found->second.adapterLump, list);
    }
    return 0;
}

// Relies on the caller having checked that effect is set. A component whose emitter has ended
// keeps slot -1 and submits no particles.
void VFXInstance::SubmitEmitter(std::int32_t component, Lump* adapterLump, Graphics::DrawList* list) {
    std::int32_t slot = -1;
    {
        qvRWSpinLockReadGuard read(emitters_lock);
        if (const auto found = emitters.find(component); found != emitters.end()) slot = found->second;
    }
    // The lights chosen at the last submission are stale for this pass.
    {
        // The lock keeps the light list apart from Draw and GatherLights, which may run for
        // another pass.
        qvLockGuard<qvMutex> hold(m_lightsLock);
        adapterLump->ResetLightList();
    }
    // The pass's view hands over its camera matrix, which the particles' camera-facing quads need.
    const Graphics::GatherView* view = list ? list->view : nullptr;
    const qvM34* camera = view && view->hasCameraMatrix ? &view->cameraMatrix : nullptr;
    ManagerUse manager;
    if (slot >= 0 && manager) {
        // The render data goes in before the draw that uses it is queued.
        manager->SubmitRenderData(effect, component, slot, nullptr, camera, list);
        manager->QueueEmitterDraw(effect, component, slot, adapterLump, list);
    }
    if (effect->GetGlobalLighting()) {
        // The component's material, null when its module is not found, decides which lights of the
        // list are offered.
        const VFXBehaviour* behaviour = manager ? manager->FindComponent(effect->GetComponentKey(static_cast<std::uint32_t>(component))) : nullptr;
        GatherLights(component, adapterLump, qv_DrawItemGather_LightsFor(list, behaviour ? behaviour->resources.GetMaterial() : nullptr));
    }
}

void VFXInstance::Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters*) {
    if (!context || !item || !effect) return;
    // The item's lump is the adapter lump it was queued with, which gives back the component.
    const std::int32_t component = FindComponentOfAdapter(item->lump);
    if (component < 0) return;
    std::int32_t slot = -1;
    {
        qvRWSpinLockReadGuard read(emitters_lock);
        if (const auto found = emitters.find(component); found != emitters.end()) slot = found->second;
    }
    // Set even when the emitter has ended since the item was queued; UpdateTransform clears it.
    drawn = 1;
    if (slot < 0) return;
    qvForwardLightSet lights;
    {
        // Copies the lights into a local set so that the lock is not held while drawing.
        qvLockGuard<qvMutex> hold(m_lightsLock);
        if (const auto found = m_records.find(component); found != m_records.end()) {
            for (std::uint32_t i = 0; i < found->second.lightCount; ++i) qv_LightSet_AddLight(&lights, found->second.lights[i]);
        }
    }
    // The item's value names the render record of the view it was gathered for.
    {
        qvServiceUseGuard<VFXManagerServer> server(VFXManagerServer::Instance());
        if (server) qv_VFXServer_DrawAttachedEmitter(server.Get(), *context, effect, &lights, component, slot, item->value);
    }
}

void VFXInstance::GatherLights(std::int32_t component, Lump* drawnLump, const std::vector<Lump*>& candidates) {
    const auto found = m_records.find(component);
    if (found == m_records.end()) return;
    VFXEmitterRecord& record = found->second;
    qvLockGuard<qvMutex> hold(m_lightsLock);
    // Starts from none, so lights chosen for an earlier pass cannot linger; the list may hold
    // fewer than the limit.
    record.lights.fill(nullptr);
    record.lightCount = 0;
    for (Lump* candidate : candidates) {
        // The first lights that qualify win, in the order of the candidates; the rest are dropped
        // without ranking.
        if (record.lightCount >= VFXEmitterRecord::kMaxLights) break;
        if (!candidate || !IsLitBy(candidate, drawnLump)) continue;
        drawnLump->AddLight(candidate, 0);
        record.lights[record.lightCount++] = candidate;
    }
}

// False without a light object or without the lightKind hook, so with no hook installed the
// particles get no lights.
bool VFXInstance::IsLitBy(Lump* lightLump, Lump*) {
    LumpObject* object = lightLump ? lightLump->GetObject() : nullptr;
    const Light* light = object ? object->AsLight() : nullptr;
    const qvLumpHooks& hooks = qv_Lump_GetHooks();
    return light && hooks.lightKind && hooks.lightKind(light) == kDirectionalLight;
}

int VFXInstance::TestVisibility(const qvPlane* planes, Lump*, std::uint32_t) {
    if (!planes) return 2;
    // Empty bounds mean that no particle has been placed yet, so there is nothing to show.
    if (IsEmpty(m_bounds.min, m_bounds.max)) return 0;
    const qvV3 size{m_bounds.max.x - m_bounds.min.x, m_bounds.max.y - m_bounds.min.y, m_bounds.max.z - m_bounds.min.z};
    const float diagonalSquared = size.x * size.x + size.y * size.y + size.z * size.z;
    // Below a diagonal of 10 units the sphere is used. A box of 2 by 3 by 6 has 4 + 9 + 36 = 49,
    // so its radius is 3.5; one of 6 by 8 by 1 has 101 and takes the box test.
    if (diagonalSquared < kSphereTestDiagonalSquared) {
        const qvV3 centre{(m_bounds.min.x + m_bounds.max.x) * 0.5f, (m_bounds.min.y + m_bounds.max.y) * 0.5f,
                          (m_bounds.min.z + m_bounds.max.z) * 0.5f};
        const float radius = std::sqrt(diagonalSquared) * 0.5f;
        for (int i = 0; i < 6; ++i) {
            const qvPlane& plane = planes[i];
            const float distance = plane.n.x * centre.x + plane.n.y * centre.y + plane.n.z * centre.z - plane.d;
            // The normals point inwards: the box is culled only when its sphere lies wholly behind
            // one plane, so a sphere that touches it stays visible.
            if (distance < -radius) return 0;
        }
        return 2;
    }
    qvFrustum frustum{};
    for (int i = 0; i < 6; ++i) frustum.planes[i] = planes[i];
    return qv_Frustum_TestBox(frustum, kBoxTestMargin, m_bounds);
}

void VFXInstance::UpdateTransform(std::uint32_t, Lump*, const float** box) {
    drawn = 0;
    // Leaves the caller's box pointer untouched when there is nothing to place.
    if (!effect || !worldMatrix || CountEmitters() == 0) return;
    // The bounds are rebuilt from nothing each time, so that they can shrink as well as grow.
    ResetBounds();
    const std::uint32_t count = GetComponentCount();
    // The records are made and placed here while the particle jobs may reset one (RemoveEmitter).
    qvRWSpinLockWriteGuard write(emitters_lock);
    for (std::uint32_t i = 0; i < count; ++i) {
        const VFXComponentEntry& entry = effect->GetComponents()[i];
        VFXEmitterRecord& record = GetRecord(static_cast<std::int32_t>(i));
        qvM34 component = localTransform;
        qv_M34_PreRotateX(&component, entry.rotation.x);
        qv_M34_PreRotateY(&component, entry.rotation.y);
        qv_M34_PreRotateZ(&component, entry.rotation.z);
        // The entry's position replaces the translation row, so only the rotation part of
        // localTransform takes effect.
        component.m[3][0] = entry.position.x;
        component.m[3][1] = entry.position.y;
        component.m[3][2] = entry.position.z;
        qvM34 placed;
        // With row vectors the component's matrix stands on the left: it acts first and the lump's
        // world matrix after it.
        qv_M34_Mul(&placed, component, *worldMatrix);
        record.world.translation = {placed.m[3][0], placed.m[3][1], placed.m[3][2]};
        qvQuat rotation;
        qv_Quat_FromMatrix(&rotation, placed);
        qv_Quat_Normalise(&record.world.rotation, rotation);
        // Kept beside the rotation for SetAttractorPosition and for the emitter, which reads it
        // through its binding.
        qv_Quat_Conjugate(&record.inverseRotation, record.world.rotation);

        const VFXEmitterBounds& local = record.bounds;
        // World-space bounds are merged as they are. Empty ones take the same path, because
        // merging them does nothing, whereas transforming their FLT_MAX corners would not leave an
        // empty box.
        if (local.worldSpace || IsEmpty(local.minimum, local.maximum)) {
            Grow(m_bounds, local.minimum, local.maximum);
        } else {
            qvBox moved;
            qv_Box_Transform(&moved, qvBox{local.minimum, local.maximum}, placed);
            Grow(m_bounds, moved.min, moved.max);
        }
    }
    // Hands out a pointer into this instance, whose contents change at the next call.
    if (box) *box = &m_bounds.min.x;
}

}  // namespace QV

// ---- Effects along a moving lump -----------------------------------------------------------------------------

namespace {

// The data channel kind of a direction: three components, the emitter's emission direction by default.
constexpr std::int32_t kDirectionChannel = 2;

}  // namespace

// Subscribes the direction on every effect instance at or below the lump and starts the idle ones.
// Only the pointer is kept, so the vector must outlive those subscriptions, and a later change to
// it is seen by the effects.
void qv_VFX_StartEffectsAlong(QV::Lump* lump, const qvV3* direction) {
    if (!lump || !direction || qv_AR_IsPlayingBack()) return;
    QV::Lump::ForEachPrePost(
        lump,
        [](QV::Lump* at, void* user) {
            QV::LumpObject* object = at->GetObject();
            QV::VFXInstance* instance = object ? object->AsVFXInstance() : nullptr;
            if (!instance) return 0;
            const auto* along = static_cast<const qvV3*>(user);
            // Done before the start is queued, so the channel exists when the emitters are first
            // bound.
            instance->SubscribeModifierChannel("emit_direction", &along->x, kDirectionChannel);
            // Instances playing or waiting to start get the new direction but are not queued
            // again.
            if (instance->effect && instance->state.load() == QV::VFXInstance::kIdle) instance->QueueStart();
            return 0;
        },
        nullptr, const_cast<qvV3*>(direction));
}

// ---- The object-file chunk ---------------------------------------------------------------------------------

QV::LumpObject* qv_VFXInstance_ReadChunk(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t,
                                         const QV::LumpContext&) {
    std::uint32_t length = 0;
    // The length is checked before the string is made, so a damaged chunk cannot ask for a huge
    // buffer. Reading begins after the tag that Serialise writes.
    if (!cursor.ReadU32(&length) || length > QV::VFXInstance::kMaxChunkName) return nullptr;
    std::string name(length, '\0');
    if (!cursor.ReadBytes(name.data(), length)) return nullptr;
    auto* instance = new QV::VFXInstance();
    if (!instance->SetEffect(name.c_str())) {
        // Drops the only reference, which disposes of the instance when its effect cannot be
        // loaded.
        instance->Release();
        return nullptr;
    }
    return instance;
}

void qv_VFXInstance_RegisterReader() { qv_LumpObject_RegisterReader(qv_SaveType("VFXI"), qv_VFXInstance_ReadChunk); }

// ---- Lump factories --------------------------------------------------------------------------------------
// The lump holds the instance's only reference; out, when given, borrows it.

QV::Lump* QV::Lump::CreateVFX(const char* text, VFXInstance** out) {
    auto* instance = new VFXInstance();
    Lump* lump = CreateWithObject(text, instance);
    // Gives up the creator's reference after the lump has taken its own; the pointer handed out
    // below stays good only as long as the lump keeps the instance.
    instance->Release();
    if (out) *out = instance;
    return lump;
}

QV::Lump* QV::Lump::CreateVFXFromEffect(const char* text, const VFXEffect* effect, VFXInstance** out) {
    VFXInstance* instance = nullptr;
    // The lump is returned even when the effect cannot be found again; its instance then has no
    // effect and does not start.
    Lump* lump = CreateVFX(text, &instance);
    // The effect is found again by its name, so that the instance holds what the manager holds (the effect
    // with the parts it refers to, loaded).
    if (effect) instance->SetEffect(effect->GetName().c_str());
    if (out) *out = instance;
    return lump;
}
