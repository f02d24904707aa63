// CAccessoryPlacement: one accessory placed in a level, as the level's set-up declares it: what to create
// (its accessory type, a folder under "[ACCESSORIES]\"), where, on which layer, with which tint, and the
// name the created instance lump gets. The track keeps every placement of its level by its unique name
// (CGameTrack::Placements); the level set-up's lists and scripts share the same records.
//
// A layer whose name begins with "race" belongs to the race layout of that name; every other layer (for
// example "Level") to every layout.
//
// Threads: the race's set-up steps and the game-update thread, one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"

struct CAccessoryPlacement {
    CAccessoryPlacement() {
        for (auto& row : Placement.m) row[0] = row[1] = row[2] = 0.0f;
        Placement.m[0][0] = Placement.m[1][1] = Placement.m[2][2] = 1.0f;
    }

    std::string Name;      // "name": given to the instance lump; several placements may share it
    std::string TypeName;  // "type": the accessory type; the part before the first "_" is its prefix
    std::string Layer;     // "layer"
    qvM34 Placement;       // "transform": the world placement (identity by default)
    std::int32_t RaceIndex = -1;     // "race_index" (scripts see the value plus 1)
    std::uint32_t Colour = 0xFFFFFFFFu;  // "colour": the tint, 0xAARRGGBB
    float AnimationSpeed = 1.0f;     // "animation_speed": handed to rigid-body animations
    float AnimationPhase = 0.0f;     // "animation_offset"
    bool Active = false;    // "is_physiced": clear, the instance's physics object starts frozen
    bool Deployed = false;  // "deployed": made at run time by the power-up deploy tool
    bool Enabled = false;   // the level set-up picked it and its type loaded
};

// The placements of a level by their unique names, in name order.
using AccessoryPlacementMap = std::map<std::string, std::shared_ptr<CAccessoryPlacement>>;

// An entry of one of the level set-up's placement lists: a placement and the name its instance is known by.
struct AccessorySetupEntry {
    std::shared_ptr<CAccessoryPlacement> placement;
    std::string name;
};
