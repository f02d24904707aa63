#include "tests/support/child_process.h"

#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace qv_test {
namespace {

// In the environment of a fresh run of the test program (RunInFreshProcess): the descriptor its failed
// checks are reported to.
constexpr const char* kFreshReportVariable = "QV_TEST_FRESH_REPORT_FD";

// The folder the test program was started in (ctest starts each in its own): a fresh run starts there
// again, whatever folder the test had moved to (the sample data, whose folder a run must not write into).
const std::string g_start_folder = std::filesystem::current_path().string();

// Set in a child: where its failed checks are reported, and how many there were.
int g_report_fd = -1;
std::atomic<int> g_reported_failures{0};

// Reports go through files rather than pipes, so that a child with much to say never blocks on a parent
// that is only waiting for it to end.
int MakeScratchFile(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

void WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

std::string ReadFromStart(int fd) {
    std::string text;
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// One record per failed check: file, line and message, each ended by a NUL.
void ReportFailure(const char* file, int line, const std::string& message) {
    g_reported_failures.fetch_add(1);
    std::string record = file ? file : "";
    record += '\0';
    record += std::to_string(line);
    record += '\0';
    record += message;
    record += '\0';
    WriteAll(g_report_fd, record);
}

std::vector<ChildResult::Failure> ParseFailures(const std::string& records) {
    std::vector<ChildResult::Failure> failures;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = records.find('\0', start)) != std::string::npos; start = end + 1) {
        fields.push_back(records.substr(start, end - start));
        if (fields.size() == 3) {
            failures.push_back({fields[0], std::atoi(fields[1].c_str()), fields[2]});
            fields.clear();
        }
    }
    return failures;
}

// Takes the child's gtest results (EXPECT_*, ASSERT_*) in place of gtest and forwards each failure to the
// parent. Installed for good: the child never returns to gtest.
class ForwardFailures : public ::testing::ScopedFakeTestPartResultReporter {
public:
    explicit ForwardFailures(InterceptMode mode) : ScopedFakeTestPartResultReporter(mode, &m_unused) {}
    void ReportTestPartResult(const ::testing::TestPartResult& result) override {
        if (result.failed()) ReportFailure(result.file_name(), result.line_number(), result.message());
    }

private:
    ::testing::TestPartResultArray m_unused;
};

[[noreturn]] void RunChild(const std::function<void()>& body, pid_t parent, int report_fd, int output_fd) {
    g_report_fd = report_fd;
    g_reported_failures = 0;
    // A child outliving a killed test run would hold on to its locks and files.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(kChildChecksFailed);
    dup2(output_fd, STDERR_FILENO);

    // This thread's own reporter first (a test may have installed one), then every other thread's.
    new ForwardFailures(ForwardFailures::INTERCEPT_ALL_THREADS);
    new ForwardFailures(ForwardFailures::INTERCEPT_ONLY_CURRENT_THREAD);

    try {
        body();
    } catch (const std::exception& e) {
        ReportFailure(nullptr, 0, std::string("uncaught exception: ") + e.what());
    } catch (...) {
        ReportFailure(nullptr, 0, "uncaught exception of an unknown type");
    }
    std::fflush(nullptr);
    // No exit-time work: the static objects belong to the test process, not to this child.
    _exit(g_reported_failures.load() ? kChildChecksFailed : 0);
}

// Waits for the child's end for at most `seconds`; false when it is still running.
bool WaitForEnd(pid_t pid, int seconds) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) return true;  // no process descriptors: waitpid waits without a limit
    pollfd ready = {pidfd, POLLIN, 0};
    int n;
    do {
        n = poll(&ready, 1, seconds * 1000);
    } while (n < 0 && errno == EINTR);
    close(pidfd);
    return n != 0;
}

// One test failure per failed check; those with no place of their own (an exception out of the body) are
// placed at the call.
void ReportFailures(const ChildResult& result, qv_test::SourceLocation where) {
    for (const ChildResult::Failure& f : result.failures) {
        if (f.file.empty()) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << f.message;
        } else {
            ADD_FAILURE_AT(f.file.c_str(), f.line) << f.message;
        }
    }
}

}  // namespace

std::string ChildResult::Describe() const {
    if (timed_out) return "did not end in time and was killed";
    if (signal != 0) {
        const char* name = strsignal(signal);
        return "ended by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
    }
    std::string text = "exited with code " + std::to_string(exit_code);
    if (exit_code == kChildChecksFailed) text += " (failed checks)";
    return text;
}

ChildProcess::ChildProcess(std::function<void()> body, int timeout_seconds) : m_timeout_seconds(timeout_seconds) {
    m_report_fd = MakeScratchFile("qv_child_report");
    m_output_fd = MakeScratchFile("qv_child_stderr");
    if (m_report_fd < 0 || m_output_fd < 0) {
        ADD_FAILURE() << "cannot make the child's report files: " << std::strerror(errno);
        return;
    }
    // Anything buffered now would be written twice, once by each process.
    std::fflush(nullptr);
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid < 0) {
        ADD_FAILURE() << "cannot start a child process: " << std::strerror(errno);
        return;
    }
    if (m_pid == 0) RunChild(body, parent, m_report_fd, m_output_fd);
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_report_fd, m_output_fd}) {
        if (fd >= 0) close(fd);
    }
}

ChildResult ChildProcess::Wait() {
    ChildResult result;
    if (m_pid <= 0) {
        result.failures.push_back({__FILE__, __LINE__, "the child process could not be started"});
        return result;
    }
    if (!WaitForEnd(m_pid, m_timeout_seconds)) {
        kill(m_pid, SIGKILL);
        result.timed_out = true;
    }
    int status = 0;
    while (waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
    m_pid = -1;
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    } else {
        result.exit_code = WEXITSTATUS(status);
    }
    result.failures = ParseFailures(ReadFromStart(m_report_fd));
    result.output = ReadFromStart(m_output_fd);
    return result;
}

ChildResult ChildProcess::Finish(qv_test::SourceLocation where) {
    ChildResult result = Wait();
    ReportUncleanEnd(result, where);
    return result;
}

void ReportUncleanEnd(const ChildResult& result, qv_test::SourceLocation where) {
    if (result.Succeeded()) return;
    ReportFailures(result, where);
    const bool explained = result.Exited(kChildChecksFailed) && !result.failures.empty();
    if (!explained || !result.output.empty()) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
            << "the child process " << result.Describe()
            << (result.output.empty() ? std::string() : "; its standard error:\n" + result.output);
    }
}

ChildResult RunInFreshProcess(std::function<void()> body, qv_test::SourceLocation where) {
    if (const char* inherited = std::getenv(kFreshReportVariable)) {
        // This is the fresh run: the body runs here as a forked child's would, and the run ends with it.
        const int report_fd = std::atoi(inherited);
        unsetenv(kFreshReportVariable);
        RunChild(body, getppid(), report_fd, STDERR_FILENO);
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << "RunInFreshProcess outside a test";
        return {};
    }
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    return ChildProcess([&filter] {
               // The report file is closed on exec: the new run gets a copy that stays open. Its standard
               // error is already the captured one; gtest's own account of the run is not wanted.
               const int report_fd = dup(g_report_fd);
               setenv(kFreshReportVariable, std::to_string(report_fd).c_str(), 1);
               const int quiet = open("/dev/null", O_WRONLY);
               if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
               if (chdir(g_start_folder.c_str()) != 0)
                   ReportFailure(__FILE__, __LINE__, "cannot go back to the test program's own folder " + g_start_folder);
               char program[] = "/proc/self/exe";
               std::string filter_argument = filter;
               char* argv[] = {program, filter_argument.data(), nullptr};
               execv(program, argv);
               ReportFailure(__FILE__, __LINE__,
                             std::string("cannot start the test program again: ") + std::strerror(errno));
           })
        .Finish(where);
}

void ExpectChildDies(std::function<void()> body, const std::string& pattern, qv_test::SourceLocation where) {
    const ChildResult result = ChildProcess(std::move(body)).Wait();
    ReportFailures(result, where);
    const char* file = where.file_name();
    const int line = static_cast<int>(where.line());
    if (result.Exited(0) || result.timed_out) {
        ADD_FAILURE_AT(file, line) << "expected the child process to die, but it " << result.Describe()
                                   << "; its standard error:\n"
                                   << result.output;
    } else if (!::testing::Value(result.output, ::testing::ContainsRegex(pattern))) {
        ADD_FAILURE_AT(file, line) << "the child process " << result.Describe() << ", but its standard error "
                                   << "does not match \"" << pattern << "\":\n"
                                   << result.output;
    }
}

std::string RaisedText(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "<an exception of an unknown type>";
    }
    return "<nothing raised>";
}

bool InChild() { return g_report_fd >= 0; }

namespace detail {

ChildCheckFailure::ChildCheckFailure(const char* file, int line, const char* condition) : m_file(file), m_line(line) {
    m_text << "check failed: " << condition;
}

ChildCheckFailure::~ChildCheckFailure() {
    const std::string message = m_text.str();
    if (!InChild()) {
        // A check that cannot stop the test where it stands: fail loudly rather than run on.
        std::fprintf(stderr, "%s:%d: %s (QV_CHILD_CHECK outside a child process)\n", m_file, m_line, message.c_str());
        std::abort();
    }
    ReportFailure(m_file, m_line, message);
    std::fflush(nullptr);
    _exit(kChildChecksFailed);
}

}  // namespace detail
}  // namespace qv_test
