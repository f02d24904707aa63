// The media's part of the dynamics state record: air and water, the default medium volume, the medium
// volumes made since, the per-body medium settings, the gravity vector, the drag scale and the change
// hook. Mechanics thread only.
#pragma once

#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace QV {
class Lump;
}
struct qvDynVolume;
struct qvShape;
struct qvDynCallbackClass;
struct qvDynPendingCallback;

struct qvDynMedium {
    float density;
    float gravityFactor;
    float dragFactor;
    qvDynMedium* outer;   // the medium above this one, or null
    std::uint32_t flags;  // kQvMediumFloats
};

// A volume of the default medium volume tree and its medium; the volume's owner points back here.
struct qvDynMediumVolume {
    qvDynVolume* volume;
    qvDynMedium* medium;
};

// A body's medium settings.
struct qvDynMediumBody {
    qvDynMedium* medium = nullptr;
    int kind = 0;                   // 1: forces carried down the jointed children; 2: each body its own
    std::uint32_t mode = 0;         // bit 0 gravity, bit 1 drag
    qvDynMedium* forced = nullptr;  // put in this medium instead of testing volumes (water while immersed)
    float buoyancy = 0.0f;
    qvV3 buoyancyAxis = {0.0f, 1.0f, 0.0f};
    std::uint32_t flags = 0;        // kQvMediumBody*
};

// The water contact types (the list newest first; the records owned here), the type of each substance,
// every lump's type records (newest first), and the per-step immersion update.
struct qvDynWaterState {
    std::vector<std::unique_ptr<qvWaterType>> types;
    qvWaterType* first = nullptr;
    qvWaterType* current = nullptr;
    std::array<qvWaterType*, 1024> substanceTypes = {};
    std::unordered_map<const QV::Lump*, std::vector<qvWaterTypeRecord>> records;
    std::vector<qvWaterContact> contacts;  // the step's scratch list of one body's water volumes
    qvDynCallbackClass* stepClass = nullptr;
    qvDynPendingCallback* stepRecord = nullptr;
    // The network states' quantise of a body that a floating body's touch puts in the water, so that every
    // machine goes on from the values the others receive: qv_DynNetStates_Quantise, which the dynamics
    // record puts here as it is made.
    void (*quantise)(qvPhysicsObject* body, std::int32_t time) = nullptr;
};

using qvDynMediumChangeHook = void (*)(QV::Lump* lump, qvDynMedium* old_medium, qvDynMedium* new_medium);

struct qvDynMediumState {
    qvDynMedium air = {0.0f, 1.0f, 1.0f, nullptr, 0};
    qvDynMedium water = {1000.0f, 0.2f, 50.0f, nullptr, 7};
    qvDynMediumVolume* defaultVolume = nullptr;
    std::vector<std::unique_ptr<qvDynMediumVolume>> volumes;  // the default one first
    std::unordered_map<QV::Lump*, qvDynMediumBody> bodies;
    qvV3 gravity = {0.0f, -9.80665f, 0.0f};
    float dragScale = 0.0005f;
    qvDynMediumChangeHook changeHook = nullptr;
    qvDynWaterState waterState;
};

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvDynMediumState& qv_Dynamics_MediumState();
