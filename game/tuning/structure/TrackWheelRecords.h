// The setting records of a car-structure part's role on a trailer or on one of the vehicle's caterpillar
// tracks. Fields stand in the order of the script method's arguments. Nothing is checked here: track
// numbers, radii and lump names are stored as given, and the vehicle reports the ones it cannot use when it
// builds its tracks and its trailer hitch.
#pragma once

#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

// The track number of a part that plays no role on any track.
inline constexpr qvS32 kQvNoCaterpillarTrack = -1;

// A wheel on one of the vehicle's caterpillar tracks (numbered from 0), turning with its radius in metres.
// It also gives the part's road-wheel role and the track whose speed the part's wheel sets (a radius of 0
// there: the part sets no speed).
struct TrackWheelEntry {
    qvS32 track = 0;
    float radius = 0.0f;
    static void Read(IStack& stack, TrackWheelEntry& out);
};
// A track wheel on a named lump of the part instead of the part's own lump.
struct NamedTrackWheelEntry {
    qvS32 track = 0;
    float radius = 0.0f;
    std::string lump;
    static void Read(IStack& stack, NamedTrackWheelEntry& out);
};
// A hitch value other than 0 makes the part a trailer hitch at the point (in the part's space); the
// value goes on to the vehicle's hitch record.
struct TrailerHitchEntry {
    qvV3 point{};
    qvU32 value = 0;
    static void Read(IStack& stack, TrailerHitchEntry& out);
};

using QvParamList_TrackWheel = std::vector<TrackWheelEntry>;
using QvParamList_NamedTrackWheel = std::vector<NamedTrackWheelEntry>;
