// The event project's objects: projects, groups, events with their layers, and parameters.
#include "platform/fmod/qvFmod_Event.h"
#include "platform/fmod/qvFmod_Internal.h"

#include <algorithm>
#include <cstring>

namespace qvFMOD {
namespace {

constexpr int kFreeChannel = -1;
// Sounds are created looping and in 2D; Place swaps the 2D bit for the 3D bit on the channel when
// the event's mode asks for it.
constexpr std::uint32_t kLayerMode = kModeLoopNormal | kMode2D | kModeSoftware;
constexpr std::size_t kMaxPath = 255;

// The layer's out-name: a pointer into the layer's own text, valid while the object lives.
char* Name(const std::string& text) { return const_cast<char*>(text.c_str()); }

}  // namespace

// ---- Parameters --------------------------------------------------------------------------------------------

Result EventParameter::getInfo(int* index, char** name) {
    if (index) *index = m_index;
    // The text belongs to the project's description, so the pointer dies with the project, and
    // writing through it would change the name that lookups compare against.
    if (name) *name = Name(m_event->m_desc->parameters[std::size_t(m_index)].name);
    return kResultOk;
}

Result EventParameter::getRange(float* rangemin, float* rangemax) {
    const detail::FevParameter& p = m_event->m_desc->parameters[std::size_t(m_index)];
    if (rangemin) *rangemin = p.minimum;
    if (rangemax) *rangemax = p.maximum;
    return kResultOk;
}

Result EventParameter::getValue(float* value) {
    if (!value) return kResultInvalidParam;
    *value = m_event->m_values[std::size_t(m_index)];
    return kResultOk;
}

Result EventParameter::setValue(float value) {
    const detail::FevParameter& p = m_event->m_desc->parameters[std::size_t(m_index)];
    // With a range of 0 to 100, a value of 130 is stored as 100. std::clamp needs minimum <=
    // maximum, which the parser enforces.
    m_event->m_values[std::size_t(m_index)] = std::clamp(value, p.minimum, p.maximum);
    m_event->ApplyCurves();
    return kResultOk;
}

// ---- Events ------------------------------------------------------------------------------------------------

float Event::Factor(const Layer& layer, detail::FevProperty property) const {
    // Curves of the same property multiply, and a layer without one keeps the neutral 1. Two
    // volume curves giving 0.5 and 0.8 yield 0.4. m_values has one entry per described parameter
    // in the same order, so curve.parameter indexes it directly.
    float factor = 1.0f;
    for (const detail::FevCurve& curve : layer.desc->curves)
        if (curve.property == property) factor *= curve.At(m_values[std::size_t(curve.parameter)]);
    return factor;
}

// Frequency is worked out from the sound's default rate, not from the channel's current one, so
// repeated calls do not add up: 44100 with a pitch factor of 1.5 gives 66150 each time. The
// event's own volume is left out because the channel group carries it.
void Event::ApplyCurves() {
    for (Layer& layer : m_layers) {
        if (!layer.channel) continue;
        layer.channel->setFrequency(layer.baseFrequency * Factor(layer, detail::FevProperty::Pitch));
        layer.channel->setVolume(Factor(layer, detail::FevProperty::Volume));
    }
}

Result Event::getInfo(int* index, char** name, void*) {
    if (index) *index = m_index;
    if (name) *name = Name(m_desc->name);
    return kResultOk;
}
Result Event::getPaused(bool* paused) {
    if (!paused) return kResultInvalidParam;
    *paused = m_paused;
    return kResultOk;
}
Result Event::setPaused(bool paused) {
    // Pause, like volume and mute, is set on the event's group and not on its channels, so it
    // outlasts a stop and a later start, which replace only the channels.
    m_paused = paused;
    return m_group->setPaused(paused);
}
Result Event::setPropertyByIndex(int propertyIndex, int value, bool thisInstance) {
    if (!thisInstance || propertyIndex < 0) return kResultInvalidParam;
    m_instanceProperties[propertyIndex] = value;
    // Layers that have a channel change over at once; the others get the mode from start, which
    // calls Place on each new channel.
    if (propertyIndex == kEventPropertyMode)
        for (const Layer& layer : m_layers) Place(layer);
    return kResultOk;
}
bool Event::Plays3D() const {
    const int mode = GetInstanceProperty(kEventPropertyMode);
    // The sign is tested before the cast because -1, the answer for a mode never set, turns into
    // all ones as an unsigned value and would seem to have the 3D bit.
    return mode > 0 && (std::uint32_t(mode) & kMode3D) != 0;
}
void Event::Place(const Layer& layer) {
    if (!layer.channel) return;
    if (!Plays3D()) {
        layer.channel->setMode(kLayerMode);
        return;
    }
    // The 2D bit is taken out before the 3D bit goes in, so the channel is not handed both.
    layer.channel->setMode((kLayerMode & ~kMode2D) | kMode3D);
    layer.channel->set3DMinMaxDistance(m_desc->minDistance, m_desc->maxDistance);
    // The stored attributes are used, so an event positioned before start, or while still 2D,
    // begins at its latest place.
    layer.channel->set3DAttributes(&m_position, &m_velocity);
}
int Event::GetInstanceProperty(int propertyIndex) const {
    const auto found = m_instanceProperties.find(propertyIndex);
    // A stored -1 reads the same as a property never set; Plays3D takes both as 2D.
    return found == m_instanceProperties.end() ? -1 : found->second;
}
Result Event::getVolume(float* volume) {
    if (!volume) return kResultInvalidParam;
    *volume = m_volume;
    return kResultOk;
}
Result Event::setVolume(float volume) {
    m_volume = volume;
    return m_group->setVolume(volume);
}
Result Event::getMute(bool* mute) {
    if (!mute) return kResultInvalidParam;
    *mute = m_mute;
    return kResultOk;
}
Result Event::setMute(bool mute) {
    m_mute = mute;
    return m_group->setMute(mute);
}
Result Event::getNumParameters(int* count) {
    if (!count) return kResultInvalidParam;
    *count = int(m_parameters.size());
    return kResultOk;
}
Result Event::getParameterByIndex(int index, EventParameter** parameter) {
    if (!parameter) return kResultInvalidParam;
    *parameter = index >= 0 && index < int(m_parameters.size()) ? m_parameters[std::size_t(index)].get() : nullptr;
    return *parameter ? kResultOk : kResultInvalidParam;
}
Result Event::getParameter(const char* name, EventParameter** parameter) {
    if (!name || !parameter) return kResultInvalidParam;
    *parameter = nullptr;
    // The loop runs to the end, so of two parameters with the same name the last is returned.
    // MakeEvent fills m_parameters in the description's order, which lets one index serve both
    // lists.
    for (std::size_t i = 0; i < m_desc->parameters.size(); ++i)
        if (m_desc->parameters[i].name == name) *parameter = m_parameters[i].get();
    return *parameter ? kResultOk : kResultInvalidParam;
}

Result Event::start() {
    // Old channels must go first: playSound overwrites layer.channel, and a looping channel from
    // an earlier start would then play on with no pointer left to stop it.
    stop(true);
    System* system = m_owner->m_system;
    for (Layer& layer : m_layers) {
        if (!layer.sound) continue;
        // The channel starts paused so that its group, mode, position and curves can be set before
        // it is heard.
        if (system->playSound(kFreeChannel, layer.sound, true, &layer.channel) != kResultOk) {
            // Null marks the layer as having no channel, which the other methods check for; the
            // remaining layers still play.
            layer.channel = nullptr;
            continue;
        }
        layer.channel->setChannelGroup(m_group);
        Place(layer);
    }
    ApplyCurves();
    // Unpausing waits for a loop of its own, after ApplyCurves, so the layers begin close together
    // and already at their curves' pitch and volume.
    for (Layer& layer : m_layers)
        if (layer.channel) layer.channel->setPaused(false);
    m_started = true;
    return kResultOk;
}

// The argument is ignored and the channels are stopped at once in either case. The sounds stay
// loaded, so start can follow, and an event that is not playing passes through unchanged.
Result Event::stop(bool) {
    for (Layer& layer : m_layers) {
        if (layer.channel) layer.channel->stop();
        layer.channel = nullptr;
    }
    m_started = false;
    return kResultOk;
}

// A null position or velocity leaves the stored one as it was, and the orientation is ignored. The
// values are stored even when no layer has a channel, for Place to use later.
Result Event::set3DAttributes(const Vector* position, const Vector* velocity, const Vector*) {
    if (position) m_position = *position;
    if (velocity) m_velocity = *velocity;
    for (Layer& layer : m_layers)
        if (layer.channel) layer.channel->set3DAttributes(position, velocity);
    return kResultOk;
}

Result Event::getChannelGroup(ChannelGroup** group) {
    if (!group) return kResultInvalidParam;
    *group = m_group;
    return kResultOk;
}

Result Event::release(bool, bool) {
    m_owner->ForgetEvent(this);  // deletes this
    return kResultOk;
}

// The answer comes from the channels themselves: one playing layer is enough, and a channel whose
// query fails counts as not playing.
bool Event::IsPlaying() {
    for (Layer& layer : m_layers) {
        bool playing = false;
        if (layer.channel && layer.channel->isPlaying(&playing) == kResultOk && playing) return true;
    }
    return false;
}

std::vector<Event::LayerState> Event::Layers() {
    std::vector<LayerState> out;
    for (Layer& layer : m_layers) {
        bool playing = false;
        if (layer.channel) layer.channel->isPlaying(&playing);
        // The factors come from the current parameter values, so they are filled in even for a
        // layer that has no sound or is stopped.
        out.push_back({layer.desc->file, layer.sound != nullptr, playing,
                       Factor(layer, detail::FevProperty::Pitch), Factor(layer, detail::FevProperty::Volume)});
    }
    return out;
}

// Builds an instance and hands its ownership to m_events; the returned pointer is only borrowed.
// The event and its layers point into desc, which therefore has to outlive them.
Event* EventSystem::MakeEvent(const detail::FevEvent& desc, int index) {
    auto event = std::make_unique<Event>();
    event->m_owner = this;
    event->m_desc = &desc;
    event->m_index = index;
    m_system->createChannelGroup(desc.name.c_str(), &event->m_group);
    // Placing the group under "master" is what lets the category's volume and pause reach the
    // event.
    if (m_master.m_group && event->m_group) m_master.m_group->addGroup(event->m_group);
    // Each parameter starts at its minimum: a range of -1 to 1 begins at -1, not 0.
    for (const detail::FevParameter& p : desc.parameters) event->m_values.push_back(p.minimum);
    for (std::size_t i = 0; i < desc.parameters.size(); ++i) {
        auto parameter = std::make_unique<EventParameter>();
        // The event sits on the heap behind a unique_ptr, so this back pointer stays good when
        // m_events grows.
        parameter->m_event = event.get();
        parameter->m_index = int(i);
        event->m_parameters.push_back(std::move(parameter));
    }
    for (const detail::FevLayer& layerDesc : desc.layers) {
        Event::Layer layer;
        layer.desc = &layerDesc;
        // A layer whose file cannot be read stays silent; the event still works.
        if (m_system->createSound(layerDesc.file.c_str(), kLayerMode, nullptr, &layer.sound) != kResultOk)
            layer.sound = nullptr;
        // This rate is the base that ApplyCurves multiplies. Without a sound it stays 0, which has
        // no effect because start gives such a layer no channel.
        if (layer.sound) layer.sound->getDefaults(&layer.baseFrequency, nullptr, nullptr, nullptr);
        event->m_layers.push_back(layer);
    }
    Event* made = event.get();
    m_events.push_back(std::move(event));
    return made;
}

// Takes the event apart in the order channels, sounds, group, object. The erase destroys the
// event, so it has to come last, and pointers to the event or its parameters are dead afterwards.
void EventSystem::ForgetEvent(Event* event) {
    event->stop(true);
    for (Event::Layer& layer : event->m_layers)
        if (layer.sound) layer.sound->release();
    if (event->m_group) event->m_group->release();
    m_events.erase(std::remove_if(m_events.begin(), m_events.end(),
                                  [event](const std::unique_ptr<Event>& e) { return e.get() == event; }),
                   m_events.end());
}

// ---- Groups ------------------------------------------------------------------------------------------------

Result EventGroup::getInfo(int* index, char** name) {
    if (index) *index = m_index;
    if (name) *name = Name(m_desc->name);
    return kResultOk;
}
// There is nothing to load at this level: MakeEvent creates the sounds for each instance.
Result EventGroup::loadEventData(int, unsigned int) { return kResultOk; }
Result EventGroup::getNumEvents(int* count) {
    if (!count) return kResultInvalidParam;
    *count = int(m_desc->events.size());
    return kResultOk;
}
Result EventGroup::getEvent(const char* name, unsigned int, Event** event) {
    if (!name || !event) return kResultInvalidParam;
    *event = nullptr;
    // The first match wins if two events share a name. Each call builds a further instance with
    // its own sounds, channel group and parameter values.
    for (std::size_t i = 0; i < m_desc->events.size(); ++i)
        if (m_desc->events[i].name == name) {
            *event = m_owner->MakeEvent(m_desc->events[i], int(i));
            return kResultOk;
        }
    return kResultEventNotFound;
}

// ---- Projects ----------------------------------------------------------------------------------------------

Result EventProject::getInfo(int* index, char** name) {
    if (index) *index = 0;
    if (name) *name = Name(m_desc.name);
    return kResultOk;
}
Result EventProject::getNumGroups(int* count) {
    if (!count) return kResultInvalidParam;
    *count = int(m_groups.size());
    return kResultOk;
}
Result EventProject::getGroupByIndex(int index, bool, EventGroup** group) {
    if (!group) return kResultInvalidParam;
    *group = index >= 0 && index < int(m_groups.size()) ? m_groups[std::size_t(index)].get() : nullptr;
    return *group ? kResultOk : kResultInvalidParam;
}
Result EventProject::getGroup(const char* name, bool, EventGroup** group) {
    if (!name || !group) return kResultInvalidParam;
    *group = nullptr;
    // There is no early exit, so of two groups with the same name the last one is returned.
    for (auto& g : m_groups)
        if (g->m_desc->name == name) *group = g.get();
    return *group ? kResultOk : kResultEventNotFound;
}
Result EventProject::release() {
    EventSystem* owner = m_owner;
    // Events made from the project go with it: they point into its description.
    while (!owner->m_events.empty()) owner->ForgetEvent(owner->m_events.back().get());
    // With m_project empty again, load accepts another project.
    owner->m_project.reset();  // deletes this
    return kResultOk;
}

// ---- Loading -----------------------------------------------------------------------------------------------

Result EventSystem::load(const char* name, void*, EventProject** project) {
    if (!name || !project) return kResultInvalidParam;
    *project = nullptr;
    if (m_project) return kResultAlreadyLoaded;
    m_lastError.clear();
    System::Core* core = System::Core::Of(m_system);
    detail::FileCallbacks callbacks;
    {
        // The block limits the lock to copying the callbacks; the file is then opened and read
        // without it.
        QVFMOD_LOCK(core);
        callbacks = core->filesInstalled ? core->files : detail::StdioFileCallbacks();
    }
    std::vector<std::uint8_t> bytes;
    {
        detail::ByteSource source;
        const Result opened = source.OpenFile(callbacks, name);
        if (opened != kResultOk) {
            m_lastError = std::string("fev: cannot open \"") + name + "\"";
            return opened;
        }
        const Result read = source.ReadRest(bytes);
        // End of file counts as a good read, since the whole rest of the file was asked for.
        if (read != kResultOk && read != kResultFileEof) {
            m_lastError = std::string("fev: cannot read \"") + name + "\"";
            return read;
        }
    }
    auto made = std::make_unique<EventProject>();
    made->m_owner = this;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // On a fault the half-built project is destroyed and m_project stays empty, so load can be
    // tried again.
    if (!detail::ParseEventProject(text, made->m_desc, m_lastError)) return kResultFormat;
    for (std::size_t i = 0; i < made->m_desc.groups.size(); ++i) {
        auto group = std::make_unique<EventGroup>();
        group->m_owner = this;
        // These addresses hold because the groups vector no longer changes after parsing, and the
        // later move passes on the pointer to the project, not the project itself.
        group->m_desc = &made->m_desc.groups[i];
        group->m_index = int(i);
        made->m_groups.push_back(std::move(group));
    }
    m_project = std::move(made);
    *project = m_project.get();
    return kResultOk;
}

Result EventSystem::getProjectByIndex(int index, EventProject** project) {
    if (!project) return kResultInvalidParam;
    *project = index == 0 ? m_project.get() : nullptr;
    return *project ? kResultOk : kResultInvalidParam;
}

Result EventSystem::getEvent(const char* path, unsigned int mode, Event** event) {
    if (!path || !event) return kResultInvalidParam;
    *event = nullptr;
    // At most 256 characters are looked at, so an overlong path fails the size check without being
    // scanned to its end.
    const std::string full(path, strnlen(path, kMaxPath + 1));
    if (!m_project || full.size() > kMaxPath) return kResultEventNotFound;
    const std::size_t first = full.find('/');
    // In "cars/engine/idle" the slashes are at 4 and 11, so the group is the 6 characters from 5
    // and the event is the rest. Further slashes stay in the event's name. With no first slash
    // npos is passed on, because npos + 1 would wrap to 0.
    const std::size_t second = first == std::string::npos ? first : full.find('/', first + 1);
    if (second == std::string::npos || full.compare(0, first, m_project->m_desc.name) != 0)
        return kResultEventNotFound;
    EventGroup* group = nullptr;
    if (m_project->getGroup(full.substr(first + 1, second - first - 1).c_str(), true, &group) != kResultOk)
        return kResultEventNotFound;
    return group->getEvent(full.c_str() + second + 1, mode, event);
}

// The destructor is private, so outside code ends the system through release, which frees the
// events before the low-level system.
EventSystem::~EventSystem() = default;

}  // namespace qvFMOD
