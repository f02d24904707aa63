// The event proxies: the engine's stand-ins for the sound layer's event project, its groups, events and
// parameters, as the other proxies are for the low-level objects (qv_FMODProxy.h). The layer pointers
// are filled on the audio thread; callers read the cached copies under the audio proxy lock.
//
// Events are created synchronously: the creator queues the creation and waits until the audio thread has
// fetched the event and read its parameters (so creating one on the audio thread raises the engine's
// fatal error instead of waiting for ever). An event the layer cannot find leaves the proxy empty, with
// no parameters, and the creator still returns.
//
// Ownership: the event system proxy owns the project proxy, which owns its group proxies; an event proxy
// belongs to its creator until Release, and sits in the event system proxy's live list meanwhile.
#pragma once

#include "engine/audio/proxies/qv_FMODProxy.h"
#include "platform/fmod/qvFmod_Event.h"

#include <vector>

class qvFMODProxy_Event;

class qvFMODProxy_EventParameter {
public:
    explicit qvFMODProxy_EventParameter(int index) : m_index(index) {}
    // Audio thread, under the lock: finds the layer parameter by index and reads name, range and value.
    void Bind(qvFMOD::Event* event);
    // Queues the layer's setValue, then caches the value.
    void SetValue(float value);
    // The cached range; null out-parameters are skipped.
    void GetRange(float* minimum, float* maximum) const;
    float GetValue() const;
    const char* GetName() const { return m_name; }
    int GetIndex() const { return m_index; }
    qvFMOD::EventParameter** Slot() { return &m_parameter; }
    // The serial of the event the parameter belongs to (what the action replay's items name).
    void SetEventSerial(std::uint32_t serial) { m_eventSerial = serial; }

private:
    std::uint32_t m_eventSerial = 0;
    qvFMOD::EventParameter* m_parameter = nullptr;
    int m_index;
    char m_name[256] = {};
    float m_minimum = 0.0f, m_maximum = 0.0f, m_value = 0.0f;
};

class qvFMODProxy_EventGroup {
public:
    // Audio thread, inside the project's bind: reads the group's name and loads its event data.
    void Bind(qvFMOD::EventGroup* group);
    // A new event of this group by name (waits for the audio thread); never null.
    qvFMODProxy_Event* CreateEvent(const char* name);
    const char* GetName() const { return m_name; }
    qvFMOD::EventGroup* GetFMODGroup() const;
    qvFMOD::EventGroup** Slot() { return &m_group; }

private:
    char m_name[256] = {};
    qvFMOD::EventGroup* m_group = nullptr;
    qvConditionVariableOneWaiter m_waiter;
};

class qvFMODProxy_EventProject {
public:
    explicit qvFMODProxy_EventProject(const char* path);
    // Queues the layer project's release and deletes the group proxies.
    ~qvFMODProxy_EventProject();
    // Audio thread: the loaded project, or null (the proxy then stays empty).
    void Bind(qvFMOD::EventProject* project);
    // Lets go of the layer project without releasing it (a second load takes it over).
    void Detach();
    // Audio thread, in a device recovery: the project loaded again (or null), each group found again by
    // its name.
    void Rebind(qvFMOD::EventProject* project);
    // The first group whose name equals `name` ignoring case, or null.
    qvFMODProxy_EventGroup* FindGroup(const char* name) const;
    qvFMODProxy_EventGroup* GetGroup(int index) const;
    int GetNumGroups() const;
    const char* GetName() const { return m_name; }
    const char* GetPath() const { return m_path; }
    qvFMOD::EventProject* GetFMODProject() const;
    qvFMOD::EventProject** Slot() { return &m_project; }

private:
    qvFMOD::EventProject* m_project = nullptr;
    int m_groupCount = 0;
    char m_name[256] = {};
    char m_path[256] = {};
    std::vector<qvFMODProxy_EventGroup*> m_groups;
};

class qvFMODProxy_Event {
public:
    // Waits for the audio thread to fetch the event from the group and fill the proxy.
    qvFMODProxy_Event(qvFMODProxy_EventGroup* group, const char* name);
    // Audio thread: the event by name from the layer group, then the fill.
    void CreateFromGroup(qvFMOD::EventGroup* group);
    // Audio thread, after a device recovery: the event again by its full path, its parameters re-bound,
    // unpaused and started. A path past 255 characters is refused (logged) rather than cut to another
    // event's path.
    void Recreate(qvFMOD::EventSystem* events, const char* projectName);
    // Audio thread, in a device recovery: lets go of the released layer event and its parameters.
    void ForgetLayer();

    void Start();
    void Stop();
    void SetPaused(bool paused);
    void Set3DAttributes(const qvFMOD::Vector& position, const qvFMOD::Vector& velocity);
    void SetPitch(float pitch);
    void AddDSP(qvFMODProxy_DSP* dsp);
    // Audio thread parts of SetPitch and AddDSP.
    void SetPitchNow(float pitch);
    void AddDSPNow(qvFMODProxy_DSP* dsp);

    // The first parameter whose name equals `name` ignoring case, or null.
    qvFMODProxy_EventParameter* GetParameter(const char* name) const;
    qvFMODProxy_EventParameter* GetParameter(int index) const;
    int GetNumParameters() const;
    bool GetPaused() const;
    const char* GetName() const { return m_name; }
    const char* GetGroupName() const { return m_groupName; }
    qvFMOD::Event* GetFMODEvent() const;
    qvFMOD::Event** Slot() { return &m_event; }
    // Never 0 and never reused in the process: the action replay's items name an event by it, and
    // playback finds only events still in the live list.
    std::uint32_t GetSerial() const { return m_serial; }
    // Leaves the live list, queues the layer event's release (the two flags are the layer's), and
    // deletes the proxy.
    void Release(bool freeEventData = false, bool waitUntilReady = true);
    // Audio thread: the deletion Release queues behind the proxy's own calls.
    void DeleteNow();

private:
    ~qvFMODProxy_Event();
    void Fill();  // audio thread

    qvFMOD::Event* m_event = nullptr;
    std::uint32_t m_serial;
    char m_name[256] = {};
    char m_groupName[256] = {};
    int m_parameterCount = 0;
    std::vector<qvFMODProxy_EventParameter*> m_parameters;
    bool m_paused = false;
    float m_volume = 1.0f;
    bool m_mute = false;
    int m_index = 0;
    qvConditionVariableOneWaiter m_waiter;
};
