// The dynamics volumes' part of the dynamics state record: the 32 tree slots, the default medium volume
// tree, the membership link pool, each body's first membership link, and what call-backs freed during a
// walk (freed when the outermost walk ends). Mechanics thread only.
#pragma once

#include <unordered_map>
#include <vector>

namespace QV {
class Lump;
}
struct qvDynVolume;
struct qvDynVolumeTree;
struct qvDynVolumeLink;

struct qvDynVolumeState {
    qvDynVolumeTree* trees[32] = {};
    qvDynVolumeTree* defaultTree = nullptr;
    // The default tree's owner (the media) may put a body in its medium without the volume tests.
    bool (*defaultTreeForcedStep)(QV::Lump* lump) = nullptr;
    int linkPool = 0;
    std::unordered_map<QV::Lump*, qvDynVolumeLink*> bodyLinks;  // node-based: the links point at the values
    int walking = 0;
    std::vector<qvDynVolumeLink*> deadLinks;
    std::vector<qvDynVolume*> deadVolumes;
    std::vector<qvDynVolumeTree*> deadTrees;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynVolumeState& qv_Dynamics_VolumeState();
