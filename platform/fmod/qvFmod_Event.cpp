/*
 * Creates and tears down the event system and passes most of its calls on to the low-level system
 * underneath. EventSystem_Create makes the pair; init starts the low-level system and then creates
 * the "master" channel group. Until that group exists, getCategory and the category's volume and
 * pause calls answer kResultUninitialized. The category keeps no volume or pause state itself, it
 * forwards to the group.
 */
#include "platform/fmod/qvFmod_Event.h"

#include <cstring>
#include <strings.h>

namespace qvFMOD {

Result EventSystem_Create(EventSystem** eventsystem) {
    if (!eventsystem) return kResultInvalidParam;
    auto* created = new EventSystem();
    const Result result = System_Create(&created->m_system);
    if (result != kResultOk) {
        // The caller's pointer is written only on success; after a failure it still holds what it
        // held before.
        delete created;
        return result;
    }
    *eventsystem = created;
    return kResultOk;
}

Result EventSystem::init(int maxchannels, unsigned int flags, void* extradriverdata, unsigned int /*eventflags*/) {
    const Result result = m_system->init(maxchannels, flags, extradriverdata);
    if (result != kResultOk) return result;
    // A repeated init keeps the existing group, so events already attached to it stay connected.
    if (!m_master.m_group) m_system->createChannelGroup("master", &m_master.m_group);
    return kResultOk;
}

Result EventSystem::release() {
    // Events and the project first: their channels, groups and sounds belong to the system.
    if (m_project) m_project->release();
    while (!m_events.empty()) ForgetEvent(m_events.back().get());
    m_system->release();
    // The object came from new in EventSystem_Create and frees itself, so no member may be touched
    // after this.
    delete this;
    return kResultOk;
}

Result EventSystem::update() { return kResultOk; }

Result EventSystem::getSystemObject(System** system) {
    if (!system) return kResultInvalidParam;
    *system = m_system;
    return kResultOk;
}

Result EventSystem::set3DListenerAttributes(int listener, const Vector* pos, const Vector* vel,
                                            const Vector* forward, const Vector* up) {
    return m_system->set3DListenerAttributes(listener, pos, vel, forward, up);
}

Result EventSystem::getCategory(const char* name, EventCategory** category) {
    if (!name || !category) return kResultInvalidParam;
    *category = nullptr;
    if (!m_master.m_group) return kResultUninitialized;
    // Category names ignore case, unlike project, group and event names, which compare exactly.
    if (strcasecmp(name, "master") != 0) return kResultInvalidParam;
    *category = &m_master;
    return kResultOk;
}

Result EventSystem::getMemoryInfo(unsigned int, unsigned int, unsigned int* memoryused, MemoryUsageDetails* details) {
    int current = 0;
    Memory_GetStats(&current, nullptr);
    if (memoryused) *memoryused = unsigned(current);
    if (details) {
        *details = MemoryUsageDetails{};
        // The whole figure goes under sound and the other fields stay 0.
        details->sound = unsigned(current);
    }
    return kResultOk;
}

Result EventCategory::setPaused(bool paused) { return m_group ? m_group->setPaused(paused) : kResultUninitialized; }
Result EventCategory::getPaused(bool* paused) { return m_group ? m_group->getPaused(paused) : kResultUninitialized; }
Result EventCategory::setVolume(float volume) { return m_group ? m_group->setVolume(volume) : kResultUninitialized; }
Result EventCategory::getVolume(float* volume) { return m_group ? m_group->getVolume(volume) : kResultUninitialized; }
Result EventCategory::getChannelGroup(ChannelGroup** channelgroup) {
    if (!channelgroup) return kResultInvalidParam;
    *channelgroup = m_group;
    return m_group ? kResultOk : kResultUninitialized;
}
Result EventCategory::getName(char* name, int namelen) {
    if (!name || namelen <= 0) return kResultInvalidParam;
    std::strncpy(name, "master", std::size_t(namelen - 1));
    // strncpy adds no terminator when the name fills the space: a namelen of 4 gives "mas" plus
    // this zero.
    name[namelen - 1] = 0;
    return kResultOk;
}

}  // namespace qvFMOD
