// QV::CompletionQueue: the queue the content I/O threads wait on.
//
// A packet carries a byte count, a key (the request) and the file record the bytes belong to. A packet
// whose key or file is null is the stop packet. Reads are not done by the system in the background here:
// a "start read" packet asks the I/O thread that takes it to carry out the file's pending read (a pread
// at the recorded offset) and then to handle the completion on that same thread, so completions still
// run on the I/O threads only.
//
// Threads: any thread posts; any number wait in Get. Close wakes every waiter and makes Get answer false.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <deque>

struct qvFileHandle;

namespace QV {

struct CompletionPacket {
    std::uint64_t bytes = 0;
    void* key = nullptr;
    qvFileHandle* file = nullptr;
    bool startRead = false;  // the read is still to be carried out

    bool IsStop() const { return !key || !file; }
};

class CompletionQueue {
public:
    void Post(const CompletionPacket& packet);
    // Waits for the next packet; false once the queue is closed.
    bool Get(CompletionPacket* out);
    void Close();
    std::size_t Size() const;

private:
    mutable qvMutex m_mutex;
    std::condition_variable m_ready;
    std::deque<CompletionPacket> m_packets;
    bool m_closed = false;
};

}  // namespace QV
