#include "engine/dynamics/wheels/qv_DynSkidNoise.h"

#include <cmath>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

constexpr float kQvSkidNoiseMassFactor = 3.75f;
// The friction that any tyre carries without squealing, in units of k.
constexpr float kQvSkidNoiseQuietShare = 5.0f;
constexpr float kQvSkidNoiseMinimumLoadRatio = 0.2f;

}  // namespace

float qv_DynSkidNoise_SlideAmount(const qvDynVehicle* vehicle) {
    if (!vehicle) return 0.0f;
    const float mass = qv_DynVehicle_Mass(vehicle);
    const float gravity = -qv_DynVehicle_GravityY(vehicle);
    const float quiet = kQvSkidNoiseQuietShare * kQvSkidNoiseMassFactor * mass;
    if (!(quiet > 0.0f)) return 0.0f;
    float sum = 0.0f;
    for (int i = 0; i < kQvDynVehicleWheels; ++i) {
        const qvDynVehicleWheel& w = vehicle->wheels[i];
        const float s = (std::fabs(w.sideForce * w.sideVelocity) + std::fabs(w.longForce * w.slipVelocity * 0.5f) - quiet) / quiet;
        const float weight = gravity * mass * w.staticFraction;
        // A wheel with no share of the car's weight carries no load ratio.
        const float f = weight > 0.0f ? w.load / weight : 0.0f;
        if (s >= 0.0f && f > kQvSkidNoiseMinimumLoadRatio) sum += f * s;
    }
    return sum;
}

int qvDynSkidNoise::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    const std::string text = args && args->definition ? args->definition : "";
    std::vector<std::string> names;
    qv_Text_GetValueList(text, "sounds", names);
    for (const std::string& name : names) {
        if (name.empty()) continue;
        // left out(audio): qv_Audio_FindOrLoadSound (by qv_HashNameNoCase), the "cars" category, AddSound:
        // the game never creates this module (see the header)
        m_soundNames.push_back(name);
    }
    return 0;
}

void qvDynSkidNoise::Update(qvDynVehicle* vehicle, qvDynRig* rig) {
    (void)rig;
    // left out(audio): the two audio suppression flags: the game never creates this module (see the header)
    if (qv_DynSkidNoise_SlideAmount(vehicle) == 0.0f) {
        // left out(audio): each of the two sounds 0.1 quieter (not below 0), the change recorded as an audio
        // event of kind 5 while recording, and the channel volume set on the audio thread: the game never
        // creates this module, its own skid sounds do this in a race (see the header)
        return;
    }
    // left out(audio): switching m_current to the other sound (with two sounds or more) once the current one
    // has played more than half of its length: the game never creates this module (see the header)
}

void qv_DynSkidNoise_Register() { QV::ClassFactory::Register<qvDynSkidNoise>("SkidNoise"); }
