// qvFMOD's event system: the part the engine's start-up and update need. It owns a low-level system,
// initialises it, updates it, forwards the listener, reports memory, and has the one category the engine
// drives, "master", whose channel group sits under the system's master group. Projects, groups, events and
// parameters are not here yet.
#pragma once

#include "platform/fmod/qvFmod.h"

namespace qvFMOD {

struct MemoryUsageDetails {
    unsigned other = 0, system = 0, eventSystem = 0, channelGroups = 0, channels = 0, dsps = 0, reverb = 0,
             sound = 0;
};

class EventCategory {
public:
    Result setPaused(bool paused);
    Result getPaused(bool* paused);
    Result setVolume(float volume);
    Result getVolume(float* volume);
    Result getChannelGroup(ChannelGroup** channelgroup);
    Result getName(char* name, int namelen);

private:
    friend class EventSystem;
    ChannelGroup* m_group = nullptr;
};

class EventSystem {
public:
    Result init(int maxchannels, unsigned int flags, void* extradriverdata, unsigned int eventflags);
    Result release();
    Result update();
    Result getSystemObject(System** system);
    Result set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel, const Vector* forward,
                                   const Vector* up);
    Result getCategory(const char* name, EventCategory** category);
    // The layer's memory figures: what it holds now, spread over the detail fields (the sample data counts
    // as sound data).
    Result getMemoryInfo(unsigned int memorybits, unsigned int eventmemorybits, unsigned int* memoryused,
                         MemoryUsageDetails* details);

private:
    friend Result EventSystem_Create(EventSystem** eventsystem);
    EventSystem() = default;
    System* m_system = nullptr;
    EventCategory m_master;
};

Result EventSystem_Create(EventSystem** eventsystem);

}  // namespace qvFMOD
