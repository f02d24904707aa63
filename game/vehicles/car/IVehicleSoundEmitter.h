// IVehicleSoundEmitter: an audio emitter carried by a vehicle (the police siren), as the vehicle code
// reaches it. The emitters, their channels and the sound definitions belong to the game's audio, which
// sits above the vehicles: it implements this face and installs its maker for its life
// (VehicleSound_SetEmitterMaker). While no maker is installed a vehicle's emitters are absent: the code that
// would carry one keeps its own state and plays nothing.
//
// Threads: the game-update thread.
#pragma once

#include <memory>

namespace QV {
class Lump;
}

class IVehicleSoundEmitter {
public:
    // The number of channels an emitter plays on.
    static constexpr int kChannels = 8;

    virtual ~IVehicleSoundEmitter() = default;
    // Follows the lump (the emitter sounds from its world position).
    virtual void AttachTo(QV::Lump* lump) = 0;
    // Stops every sound playing on the emitter.
    virtual void StopAll() = 0;
    // Plays the sound definition of the name on a free channel; an unknown name plays nothing.
    virtual void Play(const char* sound_name) = 0;
    // No channel is playing.
    virtual bool AreChannelsIdle() const = 0;
};

// Makes an emitter registered with the audio under the name (at most 63 characters are kept).
using VehicleSoundEmitterMaker = std::unique_ptr<IVehicleSoundEmitter> (*)(const char* name);

// The audio installs its maker (null: none).
void VehicleSound_SetEmitterMaker(VehicleSoundEmitterMaker maker);
// A new emitter of the name, or null while no maker is installed.
std::unique_ptr<IVehicleSoundEmitter> VehicleSound_MakeEmitter(const char* name);
