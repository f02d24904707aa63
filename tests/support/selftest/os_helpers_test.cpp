// Writing to a pipe or socket whose reader has ended: the write fails with EPIPE and the process lives.
// Each case runs in a child, so that a raised SIGPIPE shows as that child's end instead of the test
// program's.
#include "tests/support/os_helpers.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cstring>

#include "tests/support/child_process.h"

namespace {

bool SigpipePending() {
    sigset_t pending;
    sigemptyset(&pending);
    return sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
}

bool SigpipeBlocked() {
    sigset_t mask;
    sigemptyset(&mask);
    return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 && sigismember(&mask, SIGPIPE) == 1;
}

struct Ends {
    const char* name;
    bool (*make)(int fds[2]);  // fds[0] the reader, fds[1] the writer
};

const Ends kEnds[] = {
    {"socket pair", [](int fds[2]) { return socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0; }},
    {"pipe", [](int fds[2]) { return pipe(fds) == 0; }},
};

TEST(WriteWithoutSigpipe, AWriteToAnEndedReaderFailsWithEpipeAndTheProcessLives) {
    for (const Ends& ends : kEnds) {
        SCOPED_TRACE(ends.name);
        QV_RUN_IN_CHILD({
            int fds[2];
            QV_CHILD_CHECK(ends.make(fds));
            // With the reader there, the bytes arrive.
            QV_CHILD_CHECK(qv_test::WriteWithoutSigpipe(fds[1], "abc", 3) == 3);
            char got[4] = {};
            QV_CHILD_CHECK(read(fds[0], got, 3) == 3 && std::strcmp(got, "abc") == 0) << got;
            close(fds[0]);
            errno = 0;
            const ssize_t n = qv_test::WriteWithoutSigpipe(fds[1], "x", 1);
            const int error = errno;
            QV_CHILD_CHECK(n == -1 && error == EPIPE) << n << " " << std::strerror(error);
            // The signal the write raised is gone and the mask is as it was: a later SIGPIPE still ends
            // a process that has not asked otherwise.
            QV_CHILD_CHECK(!SigpipePending() && !SigpipeBlocked());
            close(fds[1]);
        });
    }
}

TEST(WriteWithoutSigpipe, ASigpipeAlreadyHeldBackByTheCallerStaysForIt) {
    QV_RUN_IN_CHILD({
        sigset_t pipe_only;
        sigemptyset(&pipe_only);
        sigaddset(&pipe_only, SIGPIPE);
        QV_CHILD_CHECK(pthread_sigmask(SIG_BLOCK, &pipe_only, nullptr) == 0);
        QV_CHILD_CHECK(raise(SIGPIPE) == 0 && SigpipePending());
        int fds[2];
        QV_CHILD_CHECK(pipe(fds) == 0);
        close(fds[0]);
        QV_CHILD_CHECK(qv_test::WriteWithoutSigpipe(fds[1], "x", 1) == -1 && errno == EPIPE);
        QV_CHILD_CHECK(SigpipePending() && SigpipeBlocked()) << "the caller's own signal is kept";
        const timespec now{0, 0};
        QV_CHILD_CHECK(sigtimedwait(&pipe_only, nullptr, &now) == SIGPIPE);
        close(fds[1]);
    });
}

}  // namespace
