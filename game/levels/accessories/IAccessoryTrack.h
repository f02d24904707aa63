// IAccessoryTrack: the race's track as its accessories and their script handles see it. The track sits above
// the accessories (it owns their set, types and checkpoints), so the accessories reach it through this face,
// which the track implements and publishes while it is the race's.
//
// Threads: the race's set-up steps and the game-update thread, one at a time.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
class Lump;
}  // namespace QV
class CCheckpoint;
class CTriggerMessageRegistry;
class TrackAccessorySet;
struct AccessorySetupEntry;

class IAccessoryTrack {
public:
    virtual ~IAccessoryTrack() = default;

    // The race's track (null outside a race); the track publishes itself for as long as it is the race's.
    static IAccessoryTrack* GetCurrent();
    static void SetCurrent(IAccessoryTrack* track);

    // The race's trigger messages, or null when the race gave none.
    virtual CTriggerMessageRegistry* GetMessageRegistry() const = 0;
    // The accessory types whose instances stay out of distance culling.
    virtual const std::set<std::string>& GetCullingExclusions() const = 0;
    // The level lump, or null before the level loaded.
    virtual QV::Lump* GetLevelLump() const = 0;
    // Every ground part of the hierarchy joins the track's ground boxes.
    virtual void CollectGroundBoxesOf(QV::Lump* lump) = 0;
    // No vehicle recovers within radius of the lump.
    virtual void AddRecoveryExclusion(QV::Lump* lump, float radius) = 0;
    virtual void SetStartingGridLump(QV::Lump* lump) = 0;
    // The checkpoints, owned by the track once added.
    virtual void AddCheckpoint(std::unique_ptr<CCheckpoint> checkpoint) = 0;
    virtual const std::vector<std::unique_ptr<CCheckpoint>>& GetCheckpoints() const = 0;
    // The placed accessories, or null before they are placed.
    virtual TrackAccessorySet* GetAccessorySet() const = 0;
    // Destroys the entry's instance and creates it again; with allOfType every entry of list selector of the
    // same type, after the type was loaded again.
    virtual void ResetAccessories(const AccessorySetupEntry& entry, bool allOfType, int selector) = 0;
};
