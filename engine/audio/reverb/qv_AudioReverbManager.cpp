/*
 * Turns the volumes of one named group into 3D reverbs and switches them as the listener moves.
 * Setup registers for the group's events and, given an audio system, pairs each volume with a zone
 * that starts inactive. OnVolumeEvent then finds the zone by its volume pointer and turns it on,
 * turns it off or moves it. Shutdown undoes Setup and may run more than once, since the destructor
 * calls it again.
 */
#include "engine/audio/reverb/qv_AudioReverbManager.h"

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/reverb/qv_AudioReverbPresets.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_AudioVector.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>

namespace QV {
namespace {

const char kReverbGroup[] = "REVERBS";

float Dot(const qvV3& a, const qvV3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return qvV3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The zone's size: how far from the volume's position its reverb reaches.
float ZoneSize(const CStaticVolume* volume) {
    switch (volume->GetKind()) {
        case CStaticVolume::kCuboid: {
            // The distance from the position to corner 0 stands for the whole box: an offset of
            // (3, 4, 0) gives the root of 25, a size of 5.
            const qvV3 d = Sub(static_cast<const CCuboidVolume*>(volume)->GetCorners()[0], volume->GetPosition());
            return std::sqrt(Dot(d, d));
        }
        case CStaticVolume::kSphere: return static_cast<const CSphereVolume*>(volume)->GetRadius();
        case CStaticVolume::kTicTac: return static_cast<const CTicTacVolume*>(volume)->GetRadius();
        // A kind without a case here has size 0, so Setup gives its zone a minimum and a maximum
        // of 0.
        default: return 0.0f;
    }
}

}  // namespace

qvV3 qv_Audio_ProjectOntoAxis(const qvV3& p0, const qvV3& p1, const qvV3& point) {
    const qvV3 axis = Sub(p1, p0);
    const float lengthSquared = Dot(axis, axis);
    // Coincident ends have no axis to slide along.
    if (lengthSquared <= 0.0f) return p0;
    // The fraction of the axis at which the point's perpendicular meets it; it may leave 0 .. 1.
    // With ends (0,0,0) and (10,0,0), the point (12,3,0) gives 120 / 100 = 1.2 and so (12,0,0),
    // past the second end.
    const float t = Dot(Sub(point, p0), axis) / lengthSquared;
    return qvV3{p0.x + t * axis.x, p0.y + t * axis.y, p0.z + t * axis.z};
}

CStaticVolumeGroupImpl* qv_Audio_FindVolumeGroup(QV::CStaticVolumeManager* volumes, const std::string& name) {
    if (!volumes) return nullptr;
    for (const auto& group : volumes->groups)
        if (group->GetName() == name) return group.get();
    return nullptr;
}

void qv_Audio_UnregisterVolumeListener(QV::CStaticVolumeManager* volumes, CStaticVolumeListener* listener,
                                       const std::string& name) {
    if (!volumes) return;
    for (const auto& group : volumes->groups) {
        // An empty name passes this test for every group, and a match does not end the loop.
        if (!name.empty() && group->GetName() != name) continue;
        group->RemoveListener(listener);
        listener->ForgetGroup(group.get());
    }
}

qvAudioReverbManager::~qvAudioReverbManager() { Shutdown(); }

void qvAudioReverbManager::Setup(QV::CStaticVolumeManager* volumes, Lump* listener) {
    m_volumes = volumes;
    m_listener = listener;
    m_groupName = kReverbGroup;
    CStaticVolumeGroupImpl* group = qv_Audio_FindVolumeGroup(volumes, m_groupName);
    // Set before the audio check below, so that Shutdown takes the listener out again even when no
    // zone was made.
    m_registered = group != nullptr;
    if (!group) return;
    group->AddListener(SStaticVolumeListenerEntry{this, nullptr});
    ClearCurrent();
    interval = 0;
    countdown = 0;
    qvAudioSystem* audio = qv_Audio_Get();
    // The registration stands without audio, but no pair is added, so OnVolumeEvent finds no zone
    // and returns early.
    if (!audio || !audio->system) return;
    for (CStaticVolume* volume : group->Volumes()) {
        auto* zone = new qvAudioReverbZone();
        zone->reverb = audio->system->CreateReverb();
        SetReverbPreset(zone, PresetIdByName(volume->GetUserData().c_str()));
        const float size = ZoneSize(volume);
        // A size of 10 gives a minimum distance of 8, or 8.5 for a capsule; the maximum is the
        // size itself.
        const float full = size * (volume->GetKind() == CStaticVolume::kTicTac ? 0.85f : 0.8f);
        SetReverbPlacement(zone, full, volume->GetPosition(), size);
        SetReverbActive(zone, false);
        m_pairs.push_back(Pair{zone, volume});
    }
}

void qvAudioReverbManager::Shutdown() {
    // Without the audio system there is no queue to release through, and no layer reverb left.
    const bool audio = qv_Audio_Get() != nullptr;
    for (Pair& pair : m_pairs) {
        if (pair.zone->reverb) {
            if (audio) pair.zone->reverb->Release();
            else pair.zone->reverb->DeleteNow();
        }
        delete pair.zone;
    }
    // Emptying the list makes a second call harmless: the zones just deleted cannot be reached
    // again.
    m_pairs.clear();
    m_listener = nullptr;
    if (m_registered) {
        // The volumes may have gone before the manager (the race clears them before it shuts down).
        if (m_volumes) qv_Audio_UnregisterVolumeListener(m_volumes, this, m_groupName);
        m_registered = false;
    }
}

void qvAudioReverbManager::OnVolumeEvent(const SStaticVolumeEvent* event) {
    QV_ASSERT_MSG(event, "OnVolumeEvent needs its event");
    qvAudioReverbZone* zone = FindZone(event->volume);
    if (!zone) return;
    switch (event->kind) {
        case SStaticVolumeEvent::kEntered: SetReverbActive(zone, true); break;
        case SStaticVolumeEvent::kLeft: SetReverbActive(zone, false); break;
        default:
            // Any other event kind only matters to a capsule; the other shapes keep the placement
            // Setup gave them.
            if (event->volume->GetKind() == CStaticVolume::kTicTac) {
                const auto* tictac = static_cast<const CTicTacVolume*>(event->volume);
                // The projection is not clamped, so the reverb can slide past an end of the axis.
                // The stored distances are passed back unchanged; only the position moves.
                const qvV3 at = qv_Audio_ProjectOntoAxis(tictac->GetEnd(0), tictac->GetEnd(1), *GetPosition());
                SetReverbPlacement(zone, zone->minDistance, at, zone->maxDistance);
            }
            break;
    }
}

// The translation is read from row 3 of the matrix into m_position, and the result points at that
// member: the next call overwrites it. Once Shutdown has dropped the lump, the last position read
// stays.
const qvV3* qvAudioReverbManager::GetPosition() {
    if (m_listener) {
        const qvM34& m = m_listener->localMatrix;
        m_position = qvV3{m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    return &m_position;
}

qvAudioReverbZone* qvAudioReverbManager::FindZone(const CStaticVolume* volume) const {
    for (const Pair& pair : m_pairs)
        if (pair.volume == volume) return pair.zone;
    return nullptr;
}

void qvAudioReverbManager::CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const {
    for (const Pair& pair : m_pairs) out->push_back(pair.zone->reverb);
}

int qvAudioReverbManager::PresetIdByName(const char* name) { return qv_AudioReverb_PresetIdByName(name); }

void qvAudioReverbManager::SetReverbPreset(qvAudioReverbZone* zone, int id) {
    if (zone) qv_AudioReverb_SetPreset(zone->reverb, id);
}

void qvAudioReverbManager::SetAmbientReverb(int id) { qv_AudioReverb_SetAmbient(id); }

void qvAudioReverbManager::SetReverbActive(qvAudioReverbZone* zone, bool active) {
    if (zone && zone->reverb) zone->reverb->SetActive(active);
}

void qvAudioReverbManager::SetReverbPlacement(qvAudioReverbZone* zone, float minimum, const qvV3& position,
                                              float maximum) {
    if (!zone) return;
    if (zone->reverb) zone->reverb->Set3DAttributes(qv_Audio_ToLayerVector(position), minimum, maximum);
    // Kept even without a proxy, because OnVolumeEvent reads them back when it slides a capsule.
    // The position is not kept.
    zone->minDistance = minimum;
    zone->maxDistance = maximum;
}

}  // namespace QV
