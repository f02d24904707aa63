// AIPathSegment: one straight piece of an AI driver's path, lying on one link of the route graph. The
// path builders (CAIVehicleDriverPath.cpp) turn a node route into a list of them in driving order; the
// speed and steering routines follow it.
//
// In memory only, so the record holds plain values (no layout to keep).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct AIPathSegment {
    qvV3 start{};
    qvV3 direction{};  // unit, the driving direction along the segment
    qvV3 side{};       // the link's side vector (not turned with the direction)
    float halfWidth = 0.0f;
    float length = 0.0f;
    std::uint32_t linkFlags = 0;  // the link's kAILinkFlag_* (loop: no bend limit)
    std::uint32_t nodeType = 0;   // the type of an end node; kAINodeType_SlowZone marks a slow zone
};

// The path requests of the AI manager's records.
enum AIPathRequest : std::int32_t {
    kAIPathRequest_None = 0,
    kAIPathRequest_Route = 1,              // the route to the goal
    kAIPathRequest_RouteRaceLine = 2,      // the same, preferring the race line
    kAIPathRequest_RouteToNode = 3,        // the route to the node nearest the goal
    kAIPathRequest_RouteToNodeRaceLine = 4,
    kAIPathRequest_RaceLine = 5,           // the race line ahead
};
