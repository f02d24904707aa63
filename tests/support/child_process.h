// Runs test code in a child process: for engine start-up and shut-down (once per process), process-wide
// switches that cannot be undone, fatal errors (reported once per process) and deaths (crashes, aborts,
// sanitizer reports).
//
// The child is a fork of the test process, so it starts with the test's state (RunInFreshProcess starts
// the test program again instead, for code that needs the state of a new process). Inside it:
//   - QV_CHILD_CHECK(cond) << "more text";   ends the child at the first failed condition;
//   - EXPECT_* / ASSERT_* work as usual;
// and each failed check reaches the parent as a test failure at the check's own file and line, with its
// message. The child's standard error is captured and shown when it did not end as expected.
//
//   QV_RUN_IN_CHILD({ qv_Engine_Startup(&input); QV_CHILD_CHECK(...); qv_Engine_Shutdown(); });
//   QV_EXPECT_FATAL_ERROR(qv_FatalError("X", "bad %d", 9), "bad 9");
//   qv_test::ExpectChildDies([&] { p[100] = 1; }, "");
//
// A child that does not end within a generous time is killed and reported; a child whose parent dies is
// killed with it.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/types.h>

#include <exception>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/source_location.h"

namespace qv_test {

// How a child process ended and what it said.
struct ChildResult {
    struct Failure {
        std::string file;
        int line = 0;
        std::string message;
    };
    int exit_code = -1;             // the code it exited with, -1 when a signal ended it
    int signal = 0;                 // the signal that ended it, 0 when it exited
    bool timed_out = false;         // killed for not ending in time
    std::vector<Failure> failures;  // one per failed check, in order
    std::string output;             // everything it wrote to standard error

    bool Exited(int code) const { return signal == 0 && exit_code == code; }
    bool Succeeded() const { return Exited(0) && failures.empty(); }
    // "exited with code 3", "ended by signal 11 (Segmentation fault)", ...
    std::string Describe() const;
};

// Exit code of a child whose checks failed (a QV_CHILD_CHECK, an EXPECT, an exception out of the body).
inline constexpr int kChildChecksFailed = 3;

// A child process running `body`. The parent may talk to it (pipes made before the start) while it runs;
// Wait() or Finish() collects it. Destroying an unfinished one kills it.
class ChildProcess {
public:
    explicit ChildProcess(std::function<void()> body, int timeout_seconds = 120);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return m_pid; }
    // Waits for the end (killing the child once the timeout has passed) and reads what it reported.
    ChildResult Wait();
    // Wait(), then expects a clean end: exit code 0 and no failed check. Each failed check becomes a test
    // failure at its own line; an unexpected end is reported at `where` with the child's standard error.
    ChildResult Finish(qv_test::SourceLocation where = qv_test::SourceLocation::current());

private:
    pid_t m_pid = -1;
    int m_report_fd = -1;
    int m_output_fd = -1;
    int m_timeout_seconds;
};

// Adds the test failures that Finish() adds for a result that is not a clean end.
void ReportUncleanEnd(const ChildResult& result, qv_test::SourceLocation where);

// Runs body in a child process and expects a clean end (see ChildProcess::Finish).
inline ChildResult RunInChild(std::function<void()> body,
                              qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    return ChildProcess(std::move(body)).Finish(where);
}

// Runs body in a new run of the test program (started afresh, not forked from this one, with only the
// calling test selected) and expects a clean end like RunInChild: for code that must find the process as
// it is at start, before anything of an earlier test ran in it. The new run goes through the test up to
// this call again, then runs body as a child (QV_CHILD_CHECK and EXPECT_* report back here) and ends
// there: one such call per test.
ChildResult RunInFreshProcess(std::function<void()> body, qv_test::SourceLocation where = qv_test::SourceLocation::current());

// Expects body to end its child other than cleanly (a signal, or an exit code other than 0), without a
// failed check, and with standard error matching `pattern` (gtest's regular expressions; "" for any).
void ExpectChildDies(std::function<void()> body, const std::string& pattern,
                     qv_test::SourceLocation where = qv_test::SourceLocation::current());

// The text of the exception body raises ("<nothing raised>" when it returns normally).
std::string RaisedText(const std::function<void()>& body);

// Inside a child: whether it is one (checks outside a child fail the test instead).
bool InChild();

namespace detail {
// Collects a failed check's message; its destructor reports it and ends the child.
class ChildCheckFailure {
public:
    ChildCheckFailure(const char* file, int line, const char* condition);
    ~ChildCheckFailure();
    template <typename T>
    ChildCheckFailure& operator<<(const T& value) {
        if (!m_explained) m_text << ": ";
        m_explained = true;
        m_text << value;
        return *this;
    }

private:
    const char* m_file;
    int m_line;
    bool m_explained = false;
    std::ostringstream m_text;
};
}  // namespace detail

}  // namespace qv_test

// Ends the child with a failure message at this line unless `cond` holds; more text may be streamed in.
// (A loop rather than if/else: it takes no else of its own, so `if (x) QV_CHILD_CHECK(y); else ...`
// means what it says and draws no warning.)
#define QV_CHILD_CHECK(cond)                                                                                   \
    for (bool qv_child_check_held = static_cast<bool>(cond); !qv_child_check_held; qv_child_check_held = true) \
    ::qv_test::detail::ChildCheckFailure(__FILE__, __LINE__, #cond)

// Runs a block in a child process and expects a clean end: QV_RUN_IN_CHILD({ ...; QV_CHILD_CHECK(...); });
#define QV_RUN_IN_CHILD(...) ::qv_test::RunInChild([&] __VA_ARGS__)

// Runs a block in a fresh run of the test program: QV_RUN_IN_FRESH_PROCESS({ ...; QV_CHILD_CHECK(...); });
#define QV_RUN_IN_FRESH_PROCESS(...) ::qv_test::RunInFreshProcess([&] __VA_ARGS__)

// Expects `statement`, run in a child process, to raise an error (the engine's fatal error or any other
// std::exception) whose text contains a match of `regex` (gtest's regular expressions; ^ and $ anchor
// it to the whole text). Each expected error gets its own child: a process reports only its first one.
#define QV_EXPECT_FATAL_ERROR(statement, regex) \
    QV_RUN_IN_CHILD({ EXPECT_THAT(::qv_test::RaisedText([&] { statement; }), ::testing::ContainsRegex(regex)); })

namespace qv_test {

// One broken rule of an invariants table: what it breaks (named in a failure), the code that breaks it, and
// a match the fatal error's text must contain.
struct BrokenRule {
    const char* broken;
    std::function<void()> body;
    const char* expected;
};

// Each rule, run in a child of its own, must stop with a fatal error that matches its expected text.
inline void ExpectEachFatalError(std::initializer_list<BrokenRule> rules) {
    for (const BrokenRule& rule : rules) {
        SCOPED_TRACE(rule.broken);
        QV_EXPECT_FATAL_ERROR(rule.body(), rule.expected);
    }
}

}  // namespace qv_test
