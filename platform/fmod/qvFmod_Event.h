// qvFMOD's event system. It owns a low-level system, initialises it, updates it, forwards the listener,
// reports memory, and has the one category the engine drives, "master", whose channel group sits under the
// system's master group. It loads one event project (the text form of qvFmod_EventProject.h) through the
// system's file callbacks; a project's groups hand out events, an event plays its layers on channels of
// its own channel group under "master", and its parameters drive the layers' curves.
//
// Threads: like every object of the layer, events are driven from one thread (the engine's audio thread);
// their channels and groups are the low-level system's, under its mutex.
#pragma once

#include "platform/fmod/qvFmod.h"
#include "platform/fmod/qvFmod_EventProject.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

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

class EventSystem;
class EventGroup;
class Event;

// The event property that holds the mode bits of its layers' channels (kMode2D, kMode3D).
inline constexpr int kEventPropertyMode = 11;

class EventParameter {
public:
    Result getInfo(int* index, char** name);
    Result getRange(float* rangemin, float* rangemax);
    Result getValue(float* value);
    // Clamped to the range; the event's layers follow at once.
    Result setValue(float value);

private:
    friend class Event;
    friend class EventSystem;
    Event* m_event = nullptr;
    int m_index = 0;
};

class Event {
public:
    Result getInfo(int* index, char** name, void* info);
    Result getPaused(bool* paused);
    Result setPaused(bool paused);
    Result getVolume(float* volume);
    Result setVolume(float volume);
    Result getMute(bool* mute);
    Result setMute(bool mute);
    Result getNumParameters(int* count);
    Result getParameterByIndex(int index, EventParameter** parameter);
    Result getParameter(const char* name, EventParameter** parameter);
    // Plays every layer that has a sound from its start; a second start restarts them.
    Result start();
    Result stop(bool immediate);
    Result set3DAttributes(const Vector* position, const Vector* velocity, const Vector* orientation);
    Result getChannelGroup(ChannelGroup** group);
    // Sets one of the event's numbered properties; with thisInstance false it would be the event
    // definition's, which no caller asks for (refused). Of the values kept, the mode (kEventPropertyMode)
    // is acted on: with the 3D bit the layers play in 3D at the event's position, fading over the
    // event's distances; any other mode plays them 2D again.
    Result setPropertyByIndex(int propertyIndex, int value, bool thisInstance);
    // The instance's value of the property, or -1 when never set.
    int GetInstanceProperty(int propertyIndex) const;
    // Stops the event and frees it (its group, channels and sounds).
    Result release(bool freeeventdata, bool waituntilready);

    // What the event's layers are doing (a layer whose file could not be read has no sound).
    struct LayerState {
        std::string file;
        bool hasSound;
        bool playing;
        float pitchFactor, volumeFactor;
    };
    bool IsPlaying();
    std::vector<LayerState> Layers();

private:
    friend class EventGroup;
    friend class EventParameter;
    friend class EventSystem;
    struct Layer {
        const detail::FevLayer* desc = nullptr;
        Sound* sound = nullptr;
        Channel* channel = nullptr;
        float baseFrequency = 0.0f;
    };
    void ApplyCurves();
    float Factor(const Layer& layer, detail::FevProperty property) const;
    bool Plays3D() const;
    // Gives a playing layer's channel the event's mode, distances and place.
    void Place(const Layer& layer);

    EventSystem* m_owner = nullptr;
    const detail::FevEvent* m_desc = nullptr;
    int m_index = 0;
    ChannelGroup* m_group = nullptr;
    std::vector<Layer> m_layers;
    std::vector<float> m_values;
    std::vector<std::unique_ptr<EventParameter>> m_parameters;
    std::map<int, int> m_instanceProperties;
    bool m_paused = false, m_mute = false, m_started = false;
    float m_volume = 1.0f;
    Vector m_position, m_velocity;  // the latest 3D attributes, kept for layers started later
};

class EventGroup {
public:
    Result getInfo(int* index, char** name);
    Result loadEventData(int resource, unsigned int mode);
    Result getNumEvents(int* count);
    // A new instance of the named event (names compare exactly); null with kResultEventNotFound.
    Result getEvent(const char* name, unsigned int mode, Event** event);

private:
    friend class EventProject;
    friend class EventSystem;
    EventSystem* m_owner = nullptr;
    const detail::FevGroup* m_desc = nullptr;
    int m_index = 0;
};

class EventProject {
public:
    Result getInfo(int* index, char** name);
    Result getNumGroups(int* count);
    Result getGroupByIndex(int index, bool cacheevents, EventGroup** group);
    Result getGroup(const char* name, bool cacheevents, EventGroup** group);
    // Frees the project, its groups and every event made from it.
    Result release();

private:
    friend class EventSystem;
    EventSystem* m_owner = nullptr;
    detail::FevProject m_desc;
    std::vector<std::unique_ptr<EventGroup>> m_groups;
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
    // Loads the project file through the system's file callbacks. A second load while one is loaded gives
    // kResultAlreadyLoaded; a file that is not a project gives kResultFormat (getLastError says why).
    Result load(const char* name, void* loadinfo, EventProject** project);
    Result getProjectByIndex(int index, EventProject** project);
    // "project/group/event": a new instance, as the group's getEvent.
    Result getEvent(const char* path, unsigned int mode, Event** event);
    // The last load's fault text ("fev: line N: ..."), empty after a good load.
    const std::string& getLastError() const { return m_lastError; }

private:
    friend Result EventSystem_Create(EventSystem** eventsystem);
    friend class EventProject;
    friend class EventGroup;
    friend class Event;
    EventSystem() = default;
    ~EventSystem();
    Event* MakeEvent(const detail::FevEvent& desc, int index);
    void ForgetEvent(Event* event);
    System* m_system = nullptr;
    EventCategory m_master;
    std::unique_ptr<EventProject> m_project;
    std::vector<std::unique_ptr<Event>> m_events;  // every live instance
    std::string m_lastError;
};

Result EventSystem_Create(EventSystem** eventsystem);

}  // namespace qvFMOD
