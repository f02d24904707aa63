// qvDynSkidNoise: the wheels module behind a vehicle's tyre squeal. Each rendered frame it measures how
// hard the tyres slide (the slide amount below); while nothing slides the skid sounds fade out, and while
// the car slides the module alternates between its first two sounds.
//
// Slide amount: per wheel, with the tyre step's side force a and side velocity b, its longitudinal force
// c and slip velocity d, k = 3.75 x mass and s = (|a b| + |c d / 2| - 5 k) / (5 k); with the load ratio
// f = load / (gravity x mass x static load fraction), a wheel adds f s when s >= 0 and f > 0.2 (a wheel
// barely on the ground does not squeal).
//
// left out(audio): the sounds themselves. The audio library sits above the dynamics, so this module could
// reach it only through a hook the audio installs, and no hook is made because nothing in the game would
// run it: every race registers the game audio's own skid sounds under this module's class name before it
// builds a car (they choose the surface's sound, start, pitch and fade it), and no car is built outside a
// race, so only the engine's tests create this module. The names read from the creation text are kept.
//
// Threads: Update runs in the non-peer pre-render task; the rest on the game-update thread.
#pragma once

#include <string>
#include <vector>

#include "engine/dynamics/wheels/qv_DynWheelsModule.h"

class qvDynSkidNoise : public qvIDynWheelsModule {
public:
    // Parameters: a qvDynRigAttachmentArgs (or null). "sounds" lists the sound names (split at blanks,
    // tabs and commas). Returns 0.
    int Initialise(void* parameters) override;
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void HandleCommand(const char* command) override { (void)command; }

    const std::vector<std::string>& GetSoundNames() const { return m_soundNames; }
    // 0 or 1: which of the two alternating sounds plays.
    int GetCurrentSound() const { return m_current; }

private:
    std::vector<std::string> m_soundNames;
    int m_current = 0;
};

// The vehicle's slide amount (see above); 0 when nothing slides.
float qv_DynSkidNoise_SlideAmount(const qvDynVehicle* vehicle);

// Registers "SkidNoise" with the class factory.
void qv_DynSkidNoise_Register();
