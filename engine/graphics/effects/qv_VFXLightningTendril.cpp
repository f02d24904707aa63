// The pooled lightning tendrils: binding a script, starting, following and stopping a bolt.
#include "engine/graphics/effects/qv_VFXLightningTendril.h"

#include <cmath>
#include <cstring>

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/graphics/data/draw/qv_DrawItemGather.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/device/qv_BucketItem.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXGlobals.h"
#include "engine/graphics/effects/qv_VFXInstancePool.h"
#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/graphics/effects/qv_VFXLightningScript.h"
#include "engine/graphics/effects/qv_VFXManager.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/render/qv_ForwardLighting.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/services/qv_Service.h"

namespace QV {

namespace {

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A lump's world position; the origin for none.
qvV3 PositionOf(const Lump* lump) {
    if (!lump) return {0.0f, 0.0f, 0.0f};
    qvM34 world{};
    lump->GetWorldMatrix(&world);
    return {world.m[3][0], world.m[3][1], world.m[3][2]};
}

// The server's manager for one call (null without a server).
template <class F>
void WithManager(F&& f) {
    // The guard keeps the service in use while f runs. Without a server f is not called at all, so
    // a caller that wants a result must initialise it first, as SetScriptById does with null.
    qvServiceUseGuard<VFXManagerServer> use(VFXManagerServer::Instance());
    if (use) f(use->GetManager());
}

// The tendril items' payloads (in-memory ring only).
struct TendrilScriptItem {
    // The tendril is stored as a raw address, meaningful only within this process, and Play looks
    // it up in the pools before using it. The other two fields are script name checksums, with 0
    // for no script.
    VFXLightningTendril* tendril;
    std::uint32_t previous;
    std::uint32_t next;
};
// Holds the resolved ends rather than the lumps or points they came from, so a replayed bolt does
// not depend on those still existing.
struct TendrilRunItem {
    VFXLightningTendril* tendril;
    qvV3 direction;
    qvV3 sourceEnd;
    qvV3 targetEnd;
    qvV3 targetCopy;
    float extraTime;
};

// The replay calls carry the event code in a pointer-sized argument. The pointer is not an address
// and must not be dereferenced; CodeOf turns it back into the same 32 bits.
void* Code(std::uint32_t code) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(code)); }
std::uint32_t CodeOf(const void* object) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(object)); }

// Excluding playback matters because Play calls Stop and Start, which record; without this test a
// replay would write new events while it reads old ones.
bool Recording() { return qv_VFX_Globals().tendrilType && qv_AR_IsRecording() && !qv_AR_IsPlayingBack(); }

// T is copied as raw bytes, so it must be trivially copyable, and its size must agree with what
// qv_VFXReplay_TendrilItemSize reports for the same code.
template <class T>
void Record(std::uint32_t code, const T& item) {
    std::uint8_t payload[sizeof(T)];
    std::memcpy(payload, &item, sizeof item);
    qv_AR_RecordEvent(qv_VFX_Globals().tendrilType, Code(code), payload);
}

}  // namespace

VFXLightningTendril::VFXLightningTendril() : LumpObject(0) { data = nullptr; }

VFXLightningTendril::~VFXLightningTendril() {
    // The manager stops its tendrils before its scripts and pools go; a bolt still held here is given back.
    if (m_bolt && m_script) m_script->FreeBolt(m_bolt);
    m_bolt = nullptr;
    data = nullptr;
}

// A null name changes nothing. A name that does not load stops a running bolt but leaves m_script
// as it was.
bool VFXLightningTendril::SetScript(const char* name) {
    if (!name) return false;
    VFXLightningScript* script = qv_VFX_LoadTendrilScript(name);
    // Stop has to run while m_script is still the old script, because the bolt must be freed by
    // the script that made it. It also puts the stop event ahead of the script event, so undoing
    // in reverse restores the old script before the bolt restarts.
    if (m_bolt && script != m_script) Stop();
    if (!script) return false;
    if (script != m_script) qv_VfxRec_RecordTendrilScript(this, m_script ? m_script->GetNameCrc() : 0, script->GetNameCrc());
    m_script = script;
    return true;
}

// Used by replay. Unlike SetScript it records no script change, and a key that finds nothing
// clears m_script.
bool VFXLightningTendril::SetScriptById(std::uint32_t key) {
    VFXLightningScript* script = nullptr;
    WithManager([&](VFXManager& manager) { script = manager.FindTendrilScript(key); });
    if (m_bolt && script != m_script) Stop();
    m_script = script;
    return script != nullptr;
}

// Each end takes its lump if there is one, otherwise its point, otherwise the origin.
void VFXLightningTendril::FollowEnds() {
    const qvV3 source = m_from ? PositionOf(m_from) : m_fromPoint ? *m_fromPoint : qvV3{0.0f, 0.0f, 0.0f};
    const qvV3 target = m_to ? PositionOf(m_to) : m_toPoint ? *m_toPoint : qvV3{0.0f, 0.0f, 0.0f};
    // A target is accepted only when its y lies more than kLowestTarget above the source's;
    // otherwise the last accepted one stays in m_targetCopy and the bolt keeps aiming there. The
    // test uses the raw positions, before the offsets are added.
    if (target.y - source.y > kLowestTarget) m_targetCopy = target;
    m_sourceEnd = Add(source, m_sourceOffset);
    m_targetEnd = Add(m_targetCopy, m_targetOffset);
}

// Does nothing without a script or while a bolt is running; a caller that wants a restart must
// call Stop first.
void VFXLightningTendril::Start(const VFXTendrilStart& start) {
    if (!m_script || m_bolt) return;
    // This must precede the assignments below, since Stop clears the lumps, points and target copy
    // they fill.
    if (m_finished) Stop();  // the last bolt's end effects go first
    m_from = start.from;
    m_to = start.to;
    m_fromPoint = start.fromPoint;
    m_toPoint = start.toPoint;
    m_direction = start.direction;
    m_extraTime = start.extraTime;
    m_sourceOffset = start.fromOffset;
    m_targetOffset = start.toOffset;
    m_pendingStep = 0.0f;
    FollowEnds();
    // The bolt follows the addresses of m_sourceEnd and m_targetEnd, so both have to be current
    // before the call, and the tendril must not move in memory while the bolt lives. With the
    // default fade_time of 1.8 and an extraTime of 0.5, the lifetime passed is 2.3.
    m_bolt = m_script->StartMainBolt(&m_sourceEnd, &m_direction, &m_targetEnd, m_script->fade_time + m_extraTime,
                                     start.startInFade);
    m_state.state = m_bolt ? m_bolt->phase : 0;
    data = m_bolt ? &m_state : nullptr;
    // Listed even without a bolt (a full pool): the next frame finds it finished and frees its slot.
    alive.store(1, std::memory_order_relaxed);
    WithManager([&](VFXManager& manager) { manager.AddActiveTendril(this); });
    if (m_bolt) qv_VfxRec_RecordTendrilStarted(this, m_direction, m_sourceEnd, m_targetEnd, m_targetCopy, m_extraTime);
    // No effects are spawned during playback, so a replayed start brings back the bolt alone.
    if (!m_bolt || qv_AR_IsPlayingBack()) return;
    if (!m_script->begin_effect.empty()) m_beginEffect = qv_VFX_SpawnEffectAt(m_script->begin_effect.c_str(), m_sourceEnd, nullptr);
    if (!m_script->end_effect.empty()) m_endEffect = qv_VFX_SpawnEffectAt(m_script->end_effect.c_str(), m_targetEnd, nullptr);
}

// Steps are applied one call late. With steps 0.016 and then 0.02, the first call after Start only
// stores 0.016; the second advances the bolt by 0.016 and stores 0.02. A stored step of 0 skips
// the update and the following of the ends.
void VFXLightningTendril::Advance(float step) {
    time_step = step;
    // Last frame's step, as that frame's drawing would have run it.
    if (m_bolt && m_script && m_pendingStep != 0.0f) {
        FollowEnds();
        m_script->UpdateBolt(m_pendingStep, m_bolt, &m_targetEnd);
        // UpdateBolt may free the bolt itself, and the phase is how that shows. The pointer must
        // be dropped here, or a later Stop would free a record the pool may have given to another
        // bolt.
        if (m_bolt->phase == kBoltFree) {
            // Freed by the script: the record is the pool's again.
            m_bolt = nullptr;
            // Marks that the end work is still due: the two effects keep running until Stop, or
            // the next Start, clears them.
            m_finished = true;
        }
        if (m_beginEffect) qv_VFX_SetEffectPosition(m_beginEffect, m_sourceEnd);
        if (m_endEffect) qv_VFX_SetEffectPosition(m_endEffect, m_targetEnd);
    }
    m_pendingStep = step;
    m_state.state = m_bolt ? m_bolt->phase : 0;
}

// Acts for a running bolt and for one that has finished by itself. Otherwise it returns, so a
// repeated call records no second stop event. m_script is kept, so Start can be called again.
void VFXLightningTendril::Stop() {
    if (!m_bolt && !m_finished) return;
    if (m_bolt && m_script) m_script->FreeBolt(m_bolt);
    m_bolt = nullptr;
    m_finished = false;
    m_pendingStep = 0.0f;
    data = nullptr;
    m_state.state = 0;
    // Recorded before the target copy is cleared and while the ends and direction still hold their
    // last values, because undoing this event starts a bolt from them.
    qv_VfxRec_RecordTendrilStopped(this, m_direction, m_sourceEnd, m_targetEnd, m_targetCopy, m_extraTime);
    // A replayed start passes its ends as offsets, and FollowEnds adds the target's offset to
    // m_targetCopy. From zero, a recorded end of (4, 2, 0) comes out as (4, 2, 0); a leftover copy
    // would shift it.
    m_targetCopy = {0.0f, 0.0f, 0.0f};
    m_from = nullptr;
    m_to = nullptr;
    m_fromPoint = nullptr;
    m_toPoint = nullptr;
    if (!qv_AR_IsPlayingBack()) {
        if (m_beginEffect) qv_VFX_StopEffect(m_beginEffect, 0);
        if (m_endEffect) qv_VFX_StopEffect(m_endEffect, 0);
    }
    m_beginEffect = 0;
    m_endEffect = 0;
}

// Stop comes first because it needs m_script to free the bolt.
void VFXLightningTendril::Reset() {
    Stop();
    m_script = nullptr;
}

// Tests a sphere around the midpoint against six planes whose unit normals point inwards. The
// radius is the full distance between the ends, not half of it: ends 10 apart give a sphere
// reaching 5 past each, which leaves room for a path that strays from the straight line.
bool VFXLightningTendril::IsVisible(const qvPlane* planes) const {
    if (!m_bolt || !planes) return false;
    const qvV3 centre{(m_sourceEnd.x + m_targetEnd.x) * 0.5f, (m_sourceEnd.y + m_targetEnd.y) * 0.5f,
                      (m_sourceEnd.z + m_targetEnd.z) * 0.5f};
    const qvV3 span{m_targetEnd.x - m_sourceEnd.x, m_targetEnd.y - m_sourceEnd.y, m_targetEnd.z - m_sourceEnd.z};
    const float radius = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    for (int i = 0; i < 6; ++i) {
        const qvPlane& plane = planes[i];
        if (plane.n.x * centre.x + plane.n.y * centre.y + plane.n.z * centre.z - plane.d < -radius) return false;
    }
    return true;
}

void VFXLightningTendril::SetLump(Lump* lump) {
    m_lump = lump;
    if (!lump) return;
    // The bolts' points are world positions.
    lump->flags |= Lump::WORLD_ABSOLUTE;
    // With an identity matrix the world-space points are drawn where they are. The matrix is
    // marked dirty after the write so the change is picked up.
    lump->localMatrix = *qv_M34_Identity();
    lump->MarkMatrixDirty();
}

bool VFXLightningTendril::IsLitBy(Lump* lightLump, Lump*) {
    const QV::Light* light = lightLump && lightLump->object ? lightLump->object->AsLight() : nullptr;
    return light && light->GetKind() == 0;
}

LumpObject* VFXLightningTendril::Instantiate() {
    auto* copy = new VFXLightningTendril();
    copy->m_script = m_script;
    return copy;
}

// The box spans the whole float range, so a box test does not reject a bolt whose ends move
// independently of the lump. The array is static because the caller keeps a pointer to it after
// the return.
void VFXLightningTendril::UpdateTransform(std::uint32_t, Lump*, const float** box) {
    static const float kUnbounded[6] = {-3.4028235e38f, -3.4028235e38f, -3.4028235e38f,
                                        3.4028235e38f,  3.4028235e38f,  3.4028235e38f};
    if (box) *box = kUnbounded;
}

// Results go into the list, and the return value is 0 even when an entry was appended.
int VFXLightningTendril::CollectDrawItems(Lump* lump, std::uint32_t, Graphics::DrawList* list) {
    if (!list || list->passKind != 0 || !m_bolt || !m_script) return 0;
    Material* material = m_script->GetMaterial();
    if (!material) return 0;
    VFXLightningCamera camera;
    // A lit material is lit by the first of the view's lights that the filter takes.
    Lump* light = nullptr;
    if (list->view)
        for (Lump* candidate : list->view->lights)
            if (IsLitBy(candidate, lump)) {
                light = candidate;
                break;
            }
    if (list->view) {
        camera.position = list->view->cameraPosition;
        if (list->view->hasCameraMatrix)
            camera.forward = {list->view->cameraMatrix.m[2][0], list->view->cameraMatrix.m[2][1], list->view->cameraMatrix.m[2][2]};
    }
    {
        // m_items, m_light and m_builtFrame are shared with Draw, which takes the same lock.
        std::lock_guard<std::mutex> hold(m_buildLock);
        m_light = light;
        // Geometry is built once per frame: the first view to get here builds it with its camera
        // and later views reuse it. The stamp is the frame count plus 1, so frame 0 is stamped 1
        // and differs from a zero stamp.
        if (m_builtFrame != qv_System_GetFrameCount() + 1) {
            m_items.clear();
            m_script->BuildGeometry(m_items, *m_bolt, camera);
            for (const VFXLightningBolt* child : m_bolt->children) m_script->BuildGeometryTree(m_items, *child, camera);
            m_builtFrame = qv_System_GetFrameCount() + 1;
        }
        if (m_items.empty()) return 0;
    }
    // Translucent materials sort by the point a unit from the source towards the target.
    const qvV3 span{m_targetEnd.x - m_sourceEnd.x, m_targetEnd.y - m_sourceEnd.y, m_targetEnd.z - m_sourceEnd.z};
    const float length = std::sqrt(span.x * span.x + span.y * span.y + span.z * span.z);
    // Ends that coincide give k = 0, which avoids a division by zero and sorts by the source end
    // itself.
    const float k = length > 0.0f ? 1.0f / length : 0.0f;
    const qvV3 key{m_sourceEnd.x + span.x * k - camera.position.x, m_sourceEnd.y + span.y * k - camera.position.y,
                   m_sourceEnd.z + span.z * k - camera.position.z};
    // The distance stays squared, which orders entries just as well. With the source at the
    // origin, the target at (0, 0, 10) and the camera at (0, 0, -4), the point is (0, 0, 1) and
    // the key is 25.
    const float distance = key.x * key.x + key.y * key.y + key.z * key.z;
    // Either bit of the mask is enough, and this test wins over the 0x400000 one below. The
    // material a script makes for itself has flags 0x40800401, which contain 0x800000, so it is
    // filed here.
    if (material->mFlags & 0xA00000u)
        list->Append(Graphics::kBucketTranslucentSecond, Graphics::RenderBucketEntry{lump, nullptr, material, distance, 0});
    else if (material->mFlags & 0x400000u)
        list->Append(Graphics::kBucketTranslucentThird, Graphics::RenderBucketEntry{lump, nullptr, material, distance, 0});
    else
        list->Append(Graphics::kBucketOpaques, Graphics::RenderBucketEntry{lump, nullptr, material, 0.0f, 0});
    return 0;
}

void VFXLightningTendril::Draw(Graphics::RenderContext* context, Graphics::DrawItem*, Graphics::RenderParameters*) {
    if (!context || !m_script) return;
    std::lock_guard<std::mutex> hold(m_buildLock);
    // Meshes of an earlier frame sit in vertex memory that may have been handed out again.
    if (m_builtFrame != qv_System_GetFrameCount() + 1) return;
    qvForwardLightSet lights;
    // Without a light the set stays empty and a null pointer is passed on instead.
    if (m_light) qv_LightSet_AddLight(&lights, m_light);
    m_script->Draw(*context, m_items, m_light ? &lights : nullptr);
}

}  // namespace QV

QV::VFXTendrilObject* qv_VFX_MakeLightningTendril() { return new QV::VFXLightningTendril(); }

namespace {

// The pools' slot of the tendril, -1 when it is none of theirs.
std::int32_t SlotOf(QV::VFXManager& manager, const QV::VFXLightningTendril* tendril) {
    // The address is only compared, not dereferenced, so a recorded tendril that is no longer in
    // the pools yields -1 without being touched.
    QV::VFXPooledEffects* pools = manager.GetPooledEffects();
    if (!pools || !tendril) return -1;
    QV::VFXTendrilPool& pool = pools->Tendrils();
    for (std::int32_t slot = 0; slot < pool.Count(); ++slot)
        if (pool.Tendril(slot) == tendril) return slot;
    return -1;
}

void Play(const void* payload, std::uint32_t code, bool forward) {
    if (!payload) return;
    qvServiceUseGuard<QV::VFXManagerServer> use(QV::VFXManagerServer::Instance());
    if (!use) return;
    QV::VFXManager& manager = use->GetManager();
    // The code decides which payload layout is read, so it has to be checked before any bytes are
    // copied.
    if (code == kQvVfxTendrilScript) {
        QV::TendrilScriptItem item;
        std::memcpy(&item, payload, sizeof item);
        if (SlotOf(manager, item.tendril) >= 0) item.tendril->SetScriptById(forward ? item.next : item.previous);
        return;
    }
    QV::TendrilRunItem item;
    std::memcpy(&item, payload, sizeof item);
    const std::int32_t slot = SlotOf(manager, item.tendril);
    if (slot < 0) return;
    // A slot of 0 or more means SlotOf found the pools, so the pointer needs no second test.
    QV::VFXTendrilPool& pool = manager.GetPooledEffects()->Tendrils();
    // Redoing a start and undoing a stop both start the bolt; redoing a stop and undoing a start
    // both end it.
    const bool restart = (code == kQvVfxTendrilStarted) == forward;
    if (!restart) {
        pool.SlotLump(slot)->Detach();
        item.tendril->Stop();
        return;
    }
    pool.Attach(slot, nullptr);
    QV::VFXTendrilStart start;
    // The recorded ends go in as offsets with no lump or point to follow, so the bolt stays at
    // these fixed positions.
    start.fromOffset = item.sourceEnd;
    start.toOffset = item.targetEnd;
    start.direction = item.direction;
    start.extraTime = item.extraTime;
    item.tendril->Start(start);
}

}  // namespace

void qv_VfxRec_RecordTendrilScript(QV::VFXLightningTendril* tendril, std::uint32_t previous, std::uint32_t next) {
    if (QV::Recording()) QV::Record(kQvVfxTendrilScript, QV::TendrilScriptItem{tendril, previous, next});
}

void qv_VfxRec_RecordTendrilStarted(QV::VFXLightningTendril* tendril, const qvV3& direction, const qvV3& sourceEnd,
                                    const qvV3& targetEnd, const qvV3& targetCopy, float extraTime) {
    if (QV::Recording())
        QV::Record(kQvVfxTendrilStarted, QV::TendrilRunItem{tendril, direction, sourceEnd, targetEnd, targetCopy, extraTime});
}

void qv_VfxRec_RecordTendrilStopped(QV::VFXLightningTendril* tendril, const qvV3& direction, const qvV3& sourceEnd,
                                    const qvV3& targetEnd, const qvV3& targetCopy, float extraTime) {
    if (QV::Recording())
        QV::Record(kQvVfxTendrilStopped, QV::TendrilRunItem{tendril, direction, sourceEnd, targetEnd, targetCopy, extraTime});
}

// The first argument carries the event code, not an object. Every code other than the script
// change uses the run layout, so a new event with its own payload needs a case here.
int qv_VFXReplay_TendrilItemSize(const void* object, const void*) {
    return static_cast<int>(QV::CodeOf(object) == kQvVfxTendrilScript ? sizeof(QV::TendrilScriptItem) : sizeof(QV::TendrilRunItem));
}

void qv_VFXReplay_TendrilRedo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    Play(payload, QV::CodeOf(object), true);
}

// Events must be undone newest first, since each one restores only its own change: a bolt can
// restart only once its script is back in place.
void qv_VFXReplay_TendrilUndo(qvARSessionType*, const void* payload, const qvARBlendContext*, void* object, float) {
    Play(payload, QV::CodeOf(object), false);
}
