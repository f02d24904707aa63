/*
 * Starts a child program with pipes on its standard input and output and talks to it in lockstep:
 * one command line goes out, then answer lines are read back up to a closing one. The process id
 * is the state the methods share: it is positive only from a successful spawn until the child is
 * collected, and Run, Kill and the destructor test it first. Failures come back as a last "error
 * ..." line.
 */
#include "netpeer_driver.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/os_helpers.h"

extern char** environ;

namespace qv_netpeer_test {

namespace {
// A peer that has not answered in this long has hung: the command fails instead of the test.
constexpr int kAnswerTimeoutMs = 60000;
}  // namespace

Peer::Peer(const std::string& address, int port, const std::string& broadcast, bool thread, const char* program) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
        close(to_child[0]);
        close(to_child[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
    // The child must not keep the driver's ends: holding the write end of its own input, it would
    // never see end of file there.
    posix_spawn_file_actions_addclose(&actions, to_child[1]);
    posix_spawn_file_actions_addclose(&actions, from_child[0]);
    std::vector<std::string> args = {program, "--address", address, "--port", std::to_string(port)};
    if (!broadcast.empty()) args.insert(args.end(), {"--broadcast", broadcast});
    if (thread) args.push_back("--thread");
    std::vector<char*> argv;
    // These pointers refer into args, so args must be complete here and stay unchanged until the
    // spawn returns.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, program, &actions, nullptr, argv.data(), environ) == 0) m_pid = pid;
    posix_spawn_file_actions_destroy(&actions);
    // With its copy of the child's output end left open, the driver would never read end of file
    // after the child ends.
    close(to_child[0]);
    close(from_child[1]);
    m_in = to_child[1];
    m_out = from_child[0];
}

Peer::~Peer() {
    if (m_pid > 0) Run("quit");
    // Still needed when the write of "quit" failed, since Run then returns without collecting the
    // child.
    if (m_pid > 0) Reap();
    if (m_in >= 0) close(m_in);
    if (m_out >= 0) close(m_out);
}

std::vector<std::string> Peer::Run(const std::string& command) {
    std::vector<std::string> lines;
    if (m_pid <= 0) {
        lines.push_back("error no peer");
        return lines;
    }
    const std::string text = command + "\n";
    // A peer that has ended (crashed, or quit and gone) has closed its input: that is an answer, not a
    // signal that ends this process with it.
    if (qv_test::WriteWithoutSigpipe(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        lines.push_back(errno == EPIPE ? "error peer ended" : "error write");
        return lines;
    }
    // A peer that answered "quit" ends at once: it is collected here, so that nothing writes to it again;
    // one that did not answer it is hung and is ended.
    if (command == "quit") {
        lines = ReadAnswer();
        if (lines.back() == "ok") Reap();
        else Kill();
        return lines;
    }
    return ReadAnswer();
}

std::vector<std::string> Peer::ReadAnswer() {
    std::vector<std::string> lines;
    for (;;) {
        // The buffer outlives the call because a read can stop inside a line: "recv x\no" gives
        // "recv x" now, and "ok" once "k\n" arrives.
        const std::size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos) {
            lines.push_back(m_buffer.substr(0, newline));
            m_buffer.erase(0, newline + 1);
            if (lines.back() == "ok" || lines.back().rfind("error", 0) == 0) return lines;
            continue;
        }
        pollfd p{m_out, POLLIN, 0};
        // The limit is on silence, as each chunk restarts it.
        if (poll(&p, 1, kAnswerTimeoutMs) <= 0) {
            lines.push_back("error timeout");
            return lines;
        }
        char chunk[4096];
        const ssize_t n = read(m_out, chunk, sizeof chunk);
        if (n <= 0) {
            lines.push_back("error peer ended");
            return lines;
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
    }
}

std::vector<std::string> Peer::Lines(const std::vector<std::string>& answer, const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& l : answer) {
        if (l.rfind(prefix, 0) == 0) out.push_back(l);
    }
    return out;
}

long Peer::Stat(const std::string& name) {
    for (const std::string& l : Run("stats")) {
        // The space and "=" make the whole name match, so "in" does not match "min=3". In "stats
        // in=12" the match is at 5, and 5 + 2 + 2 is where "12" begins.
        const std::size_t at = l.find(" " + name + "=");
        if (at != std::string::npos) return std::strtol(l.c_str() + at + name.size() + 2, nullptr, 10);
    }
    return -1;
}

void Peer::Reap() {
    close(m_in);
    // Keeps the destructor from closing the same descriptor number twice.
    m_in = -1;
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

void Peer::Kill() {
    if (m_pid <= 0) return;
    kill(m_pid, SIGKILL);
    int status = 0;
    waitpid(m_pid, &status, 0);
    m_pid = -1;
}

}  // namespace qv_netpeer_test
