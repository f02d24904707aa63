// The reverb zones of a level: every volume of the level's "REVERBS" group becomes a 3D reverb of the
// preset its user-data text names, placed at the volume, full inside 0.8 of its size (0.85 for a
// capsule) and gone beyond it. A reverb is on only while the listener is inside its volume; inside a
// capsule it slides along the axis with the listener.
//
// Threads: the game's main line (the static-volume update); the reverb calls are queued.
#pragma once

#include "engine/physics/volumes/qv_StaticVolumeManager.h"

#include <string>
#include <vector>

class qvFMODProxy_Reverb;

namespace QV {
class Lump;

struct qvAudioReverbZone {
    qvFMODProxy_Reverb* reverb = nullptr;
    float minDistance = 0.0f;
    float maxDistance = 0.0f;
};

class qvAudioReverbManager : public CStaticVolumeListener {
public:
    struct Pair {
        qvAudioReverbZone* zone;
        CStaticVolume* volume;
    };

    qvAudioReverbManager() = default;
    ~qvAudioReverbManager() override;
    qvAudioReverbManager(const qvAudioReverbManager&) = delete;
    qvAudioReverbManager& operator=(const qvAudioReverbManager&) = delete;

    // Registers with the manager's "REVERBS" group and makes one reverb per volume; without that group
    // nothing is registered or made. No reverbs are made without a running audio system.
    void Setup(QV::CStaticVolumeManager* volumes, Lump* listener);
    // Releases every reverb and unregisters.
    void Shutdown();

    void OnVolumeEvent(const SStaticVolumeEvent* event) override;
    // The listener lump's local translation (the origin without a lump).
    const qvV3* GetPosition() override;

    qvAudioReverbZone* FindZone(const CStaticVolume* volume) const;
    // Appends every zone's reverb proxy, in zone order (the device recovery re-makes them).
    void CollectReverbProxies(std::vector<qvFMODProxy_Reverb*>* out) const;
    const std::vector<Pair>& Pairs() const { return m_pairs; }
    bool IsRegistered() const { return m_registered; }

    static int PresetIdByName(const char* name);
    static void SetReverbPreset(qvAudioReverbZone* zone, int id);
    static void SetAmbientReverb(int id);
    static void SetReverbActive(qvAudioReverbZone* zone, bool active);
    static void SetReverbPlacement(qvAudioReverbZone* zone, float minimum, const qvV3& position, float maximum);

private:
    std::vector<Pair> m_pairs;
    QV::CStaticVolumeManager* m_volumes = nullptr;
    Lump* m_listener = nullptr;
    std::string m_groupName;
    bool m_registered = false;
    qvV3 m_position{0.0f, 0.0f, 0.0f};
};

// The point of a capsule's axis (through P0 and P1, not clamped to the ends) nearest to the point; P0
// for a capsule whose ends coincide.
qvV3 qv_Audio_ProjectOntoAxis(const qvV3& p0, const qvV3& p1, const qvV3& point);

// The group of that name among the manager's groups, or null.
CStaticVolumeGroupImpl* qv_Audio_FindVolumeGroup(QV::CStaticVolumeManager* volumes, const std::string& name);
// Takes the listener out of the group of that name or, with an empty name, out of every group.
void qv_Audio_UnregisterVolumeListener(QV::CStaticVolumeManager* volumes, CStaticVolumeListener* listener,
                                       const std::string& name);

}  // namespace QV
