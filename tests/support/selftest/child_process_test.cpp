// The child-process runner: what a child's checks, crashes and exceptions turn into in the parent.
#include "tests/support/child_process.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The failures a call adds to the current test, caught instead of failing it.
std::vector<std::string> FailuresOf(const std::function<void()>& call) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter catcher(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        call();
    }
    std::vector<std::string> failures;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& r = results.GetTestPartResult(i);
        if (r.failed())
            failures.push_back(std::string(r.file_name() ? r.file_name() : "") + ":" + std::to_string(r.line_number()) +
                               ": " + r.message());
    }
    return failures;
}

std::string Here(int line) { return std::string(__FILE__) + ":" + std::to_string(line) + ": "; }

TEST(ChildProcess, EachFailedCheckReachesTheParentAtItsOwnLine) {
    const int top = __LINE__;
    const std::vector<std::string> failures = FailuresOf([] {
        QV_RUN_IN_CHILD({
            const int x = 1;
            EXPECT_EQ(x, 2) << "first";  // top + 4
            EXPECT_TRUE(true);
            QV_CHILD_CHECK(x == 3) << "x is " << x;  // top + 6: ends the child
            EXPECT_TRUE(false) << "never reached";
        });
    });
    ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(failures);
    EXPECT_THAT(failures[0], ::testing::StartsWith(Here(top + 4)));
    EXPECT_THAT(failures[0], ::testing::HasSubstr("first"));
    EXPECT_THAT(failures[1], ::testing::StartsWith(Here(top + 6)));
    EXPECT_THAT(failures[1], ::testing::EndsWith("check failed: x == 3: x is 1"));
}

// Set by the test below to the process's own id: a fork would inherit the parent's, a fresh run of the
// program sets its own on its way to the call.
pid_t g_process_that_set_it = 0;

TEST(ChildProcess, AFreshRunIsANewProgramAndReportsItsChecks) {
    const int top = __LINE__;
    const std::vector<std::string> failures = FailuresOf([] {
        g_process_that_set_it = getpid();
        QV_RUN_IN_FRESH_PROCESS({
            EXPECT_EQ(g_process_that_set_it, getpid()) << "a fork of the test process, not a fresh run";
            QV_CHILD_CHECK(false) << "the end";  // top + 5
        });
    });
    ASSERT_EQ(failures.size(), 1u) << ::testing::PrintToString(failures);
    EXPECT_THAT(failures[0], ::testing::StartsWith(Here(top + 5)));
    EXPECT_THAT(failures[0], ::testing::EndsWith("check failed: false: the end"));
}

TEST(ChildProcess, AnUnexpectedEndIsReportedWithTheChildsStandardError) {
    struct Case {
        const char* name;
        void (*body)();
        std::vector<const char*> expected;  // one text per failure, in order
    };
    const Case cases[] = {
        {"clean", [] { std::fputs("chatter\n", stderr); }, {}},
        {"exit code",
         [] {
             std::fputs("why it stopped\n", stderr);
             std::fflush(stderr);
             _exit(5);
         },
         {"exited with code 5; its standard error:\nwhy it stopped\n"}},
        {"signal", [] { std::raise(SIGTERM); }, {"ended by signal 15"}},
        {"exception", [] { throw std::runtime_error("boom"); }, {"uncaught exception: boom"}},
        {"nested child", [] { QV_RUN_IN_CHILD({ EXPECT_TRUE(false) << "inner"; }); }, {"inner"}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> failures = FailuresOf([&] { qv_test::RunInChild(c.body); });
        ASSERT_EQ(failures.size(), c.expected.size()) << c.name << ": " << ::testing::PrintToString(failures);
        for (std::size_t i = 0; i < failures.size(); ++i) {
            EXPECT_THAT(failures[i], ::testing::HasSubstr(c.expected[i])) << c.name;
        }
    }
}

TEST(ChildProcess, TheResultCarriesTheEndAndTheOutput) {
    const qv_test::ChildResult result = qv_test::ChildProcess([] {
                                            std::fputs("said", stderr);
                                            _exit(7);
                                        }).Wait();
    EXPECT_TRUE(result.Exited(7));
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.output, "said");
    EXPECT_TRUE(result.failures.empty());
}

TEST(ChildProcess, AChildThatDoesNotEndInTimeIsKilled) {
    int never[2];
    ASSERT_EQ(pipe(never), 0);
    qv_test::ChildProcess child(
        [&] {
            char byte;
            [[maybe_unused]] ssize_t n = read(never[0], &byte, 1);
        },
        1);
    const qv_test::ChildResult result = child.Wait();
    EXPECT_TRUE(result.timed_out);
    EXPECT_EQ(result.signal, SIGKILL);
    close(never[0]);
    close(never[1]);
}

TEST(ChildProcess, DeathsAndFatalErrors) {
    EXPECT_TRUE(FailuresOf([] { qv_test::ExpectChildDies([] { std::abort(); }, ""); }).empty());
    EXPECT_TRUE(FailuresOf([] {
                    qv_test::ExpectChildDies(
                        [] {
                            std::fputs("bad pointer 0x10", stderr);
                            std::abort();
                        },
                        "pointer 0x[0-9]+");
                }).empty());
    EXPECT_THAT(FailuresOf([] { qv_test::ExpectChildDies([] {}, ""); }),
                ::testing::ElementsAre(::testing::HasSubstr("expected the child process to die")));
    EXPECT_THAT(FailuresOf([] { qv_test::ExpectChildDies([] { std::abort(); }, "never said"); }),
                ::testing::ElementsAre(::testing::HasSubstr("does not match \"never said\"")));

    EXPECT_TRUE(FailuresOf([] { QV_EXPECT_FATAL_ERROR(throw std::runtime_error("bad 9"), "^bad [0-9]$"); }).empty());
    const std::vector<std::string> nothing = FailuresOf([] { QV_EXPECT_FATAL_ERROR((void)0, "bad"); });
    ASSERT_FALSE(nothing.empty());
    EXPECT_THAT(nothing[0], ::testing::HasSubstr("<nothing raised>"));
}

}  // namespace
