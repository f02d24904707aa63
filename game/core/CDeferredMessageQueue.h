// CDeferredMessageQueue: the ids posted for the application and the current game state, delivered at the
// start of the next main loop pass.
//
// Posting writes a stamped session-log line "PostDeferredMessage <id>" and appends the id, unless the
// last queued id is the same (a repeated post before delivery is dropped; its log line stays, so a
// stray post is always visible). Any id is queued: the application and the state decide what it means.
//
// Threads: any thread may post; the main loop takes. The queue shares the session log's lock, which is
// held while posting (the log line is written under it) and while taking an id, never while a message
// is handled.
#pragma once

#include <cstdint>
#include <deque>

class CSessionLog;

class CDeferredMessageQueue {
public:
    explicit CDeferredMessageQueue(CSessionLog& log) : m_log(log) {}

    void Post(std::int32_t id);
    // Takes the first id; false when the queue is empty.
    bool Take(std::int32_t* id);
    bool IsEmpty();

private:
    CSessionLog& m_log;
    std::deque<std::int32_t> m_ids;  // guarded by m_log.GetLock()
};

// Posts the id to the application's queue (any thread); nothing without an application. Returns 0.
int PostDeferredMessage(int id);
