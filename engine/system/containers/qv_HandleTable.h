// qvHandleTable: 32-bit handles for live objects, for records that outlive the objects they name. A replay
// item, for example, may be played back after the object it edited is gone; it holds a handle instead of a
// pointer, and a handle whose object was removed finds nothing.
//
// Handles count up from 1 and are never 0. A removed handle does not come back until the count has gone
// once round the 32-bit range (handles still in use are skipped then), so a stale record cannot reach an
// object that took its old handle.
//
// Threads: any thread; one lock guards the table. Find answers the object as it was listed: keeping it
// alive while it is used is the caller's business (the replay plays back while nothing is destroyed).
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>

class qvHandleTable {
public:
    // A new handle for the object (a null object gets 0, which finds nothing).
    std::uint32_t Add(void* object);
    // Forgets the handle; nothing for 0 or a handle not listed.
    void Remove(std::uint32_t handle);
    // The object of a listed handle; null otherwise.
    void* Find(std::uint32_t handle) const;
    std::size_t Count() const;

private:
    mutable qvMutex m_lock;
    std::uint32_t m_next QV_GUARDED_BY(m_lock) = 1;
    std::unordered_map<std::uint32_t, void*> m_objects QV_GUARDED_BY(m_lock);
};
