// The setting records of a car-structure part's looks when it breaks and of its lights: the material
// swaps and effects of each smash level, the effects of tearing the part off, and the lumps that are the
// vehicle's lights. Fields stand in the order of the script method's arguments; strings are owned copies,
// stored as given (the structure code resolves materials, emitters and lumps, and reports the ones it
// cannot find).
//
// Smash levels key two maps: a positive level is the level itself, a negative one a token that the game
// parameters' crush-material token table turns into a level, and 0 is no level (the structure code
// reports it). The maps store every level they are given except NaN, which no lookup could ever find.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class IStack;

// At its smash level the part's intact material is replaced by the smashed one.
struct SmashMaterialEntry {
    std::string intact;
    std::string smashed;
    static void Read(IStack& stack, SmashMaterialEntry& out);
};
// An effect emitted at a point of the part (in the part's space) when it reaches its smash level.
struct SmashEmitterEntry {
    std::string emitter;
    qvV3 position{};
    static void Read(IStack& stack, SmashEmitterEntry& out);
};
// An effect emitted when the part is torn off; `value` is handed to the emitter.
struct DetachEmitterEntry {
    std::string emitter;
    qvV3 position{};
    float value = 0.0f;
    static void Read(IStack& stack, DetachEmitterEntry& out);
};
// A lump of the part that is one of the vehicle's lights, with its light type ("HEADLAMP", "TAIL_LIGHT"...;
// the vehicle reports a type it does not know).
struct FunctionalLightEntry {
    std::string type;
    std::string lump;
    static void Read(IStack& stack, FunctionalLightEntry& out);
};

using QvParamMap_SmashMaterial = std::unordered_map<float, SmashMaterialEntry>;
using QvParamMap_SmashEmitter = std::unordered_map<float, SmashEmitterEntry>;
using QvParamList_DetachEmitter = std::vector<DetachEmitterEntry>;
using QvParamList_FunctionalLight = std::vector<FunctionalLightEntry>;
