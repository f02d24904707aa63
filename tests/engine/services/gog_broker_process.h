// The lobby broker for tests whose players are child processes, hosted in a child process of its own.
//
// A child is a fork of the test process and starts with that process's locks as they were at the fork,
// the sanitizer runtime's own among them. A broker hosted in the test process runs a thread there, and a
// player forked while that thread was starting or answering the other player (allocating, freeing) got
// a lock that nobody would release: it hung in its first allocation that needed it, and its partner with
// it, until both were killed at their deadline. Hosted in a child, the broker leaves the test process
// without a thread of its own, so every player is forked from a quiet process.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/galaxy/qvGalaxy_Control.h"
#include "support/child_process.h"

namespace qv_gog_test {

class BrokerProcess {
public:
    // Starts the broker's process and waits for its port (0 when it could not listen).
    BrokerProcess() {
        if (::pipe(m_portPipe) != 0 || ::pipe(m_stopPipe) != 0) return;
        m_child = std::make_unique<qv_test::ChildProcess>([this] { Serve(); }, 300);
        ::close(m_portPipe[1]);
        ::close(m_stopPipe[0]);
        std::uint16_t port = 0;
        if (::read(m_portPipe[0], &port, sizeof port) == static_cast<ssize_t>(sizeof port)) m_port = port;
        ::close(m_portPipe[0]);
    }
    // Stops the broker: its process ends once no player holds the stop pipe.
    ~BrokerProcess() { Finish(); }
    BrokerProcess(const BrokerProcess&) = delete;
    BrokerProcess& operator=(const BrokerProcess&) = delete;

    std::uint16_t Port() const { return m_port; }
    // Points the players started after this call at the broker (QV_GALAXY_BROKER).
    void Publish() const { setenv("QV_GALAXY_BROKER", std::to_string(m_port).c_str(), 1); }
    // Ends the broker's process and expects a clean end; call it after the players have finished.
    void Finish(qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
        if (!m_child) return;
        ::close(m_stopPipe[1]);
        m_child->Finish(where);
        m_child.reset();
    }

private:
    // In the broker's process: host, report the port, serve until the test closes the stop pipe.
    void Serve() {
        ::close(m_portPipe[0]);
        ::close(m_stopPipe[1]);
        const std::uint16_t port = qvGalaxy_HostBroker(0);
        QV_CHILD_CHECK(::write(m_portPipe[1], &port, sizeof port) == static_cast<ssize_t>(sizeof port));
        char byte = 0;
        while (::read(m_stopPipe[0], &byte, 1) > 0) {
        }
        qvGalaxy_StopBroker();
    }

    int m_portPipe[2] = {-1, -1};
    int m_stopPipe[2] = {-1, -1};
    std::unique_ptr<qv_test::ChildProcess> m_child;
    std::uint16_t m_port = 0;
};

}  // namespace qv_gog_test
