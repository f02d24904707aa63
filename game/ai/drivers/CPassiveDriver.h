// CPassiveDriver: the driver of a trailer, which has no input of its own. Hitched, it mirrors the brake
// and hand brake of whoever drives the vehicle towing it (braking only while the trailer rolls forwards,
// so that it never holds the tower back when reversing); unhitched, it parks the trailer with its hand
// brake once it rolls slower than the race's trailer brake speed threshold.
//
// Threads: the game update.
#pragma once

#include "game/ai/drivers/CNoInputDriver.h"

class CPassiveDriver : public CNoInputDriver {
public:
    // The two integers are ignored (the player passes 0 and 0).
    CPassiveDriver(int unusedA, int unusedB, CVehicle* trailer);

    // Copies the towing driver's brake and hand brake: a human's raw values or a computer driver's
    // outputs; any other driver (a remote human's) leaves the last mirrored values.
    void UpdateControls() override;
    void Reset() override;
    // Writes only the brake and the hand brake; always true.
    bool FillControls(DriverControls* out, bool allowed) override;

    float GetMirroredBrake() const { return m_brake; }
    float GetMirroredHandbrake() const { return m_handbrake; }
    float GetStopSpeedSquared() const { return m_stopSpeedSquared; }

private:
    // The vehicle towing the trailer, or null when it is not hitched.
    CVehicle* Tower() const;

    float m_handbrake = 0.0f;
    float m_brake = 0.0f;
    float m_stopSpeedSquared;  // m²/s²
};
