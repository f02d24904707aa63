// The machine's audio device as the sound layer's output: the mix of a system on the "detect" output is
// queued to an SDL audio device at the mixer's rate (32-bit float, stereo).
//
// The device is opened at start with the mixer's default rate and opened again at another rate if the
// mixer's first block asks for one. The device pulls from a queue of the layer's own, with silence where
// the mix has not come yet; a queue that has grown past a quarter of a second (the game stalled) is
// dropped rather than heard late. A device that goes away mid-run leaves the mix going
// nowhere, which the log says once.
//
// Threads: open and close on the main thread before and after the sound systems; the sink runs on the
// mixer thread, the pull on SDL's device thread.
#pragma once

#include <cstdint>
#include <string>

// Opens the device and makes the sound layer's "detect" output available; false, with the reason, when
// there is no device (the sound layer then falls back to its null output).
bool qvSDL_Audio_Open(std::string* why);
// The device with this SDL id went away (an SDL audio-device-removed event).
void qvSDL_Audio_DeviceRemoved(std::uint32_t device_id, void (*log)(const char* line));
void qvSDL_Audio_Close();
