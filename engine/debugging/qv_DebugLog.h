// qv_DebugLog: the log manager's outputs. Each output sends messages to one place: a text file with a
// time stamp and level prefix, a text file with a tab prefix, the developer console, or the debugger.
//
// Filter (every output): a message of level M reaches an output of level L only when the manager's
// threshold T is not 0, L >= T and M >= L. Outputs read T through the manager's instance, which must
// exist while any output writes (without one nothing is written).
//
// A file line reads "dd/mm/yyyy hh:mm:ss (L<level>)\t<text>\n" (local date, 24-hour local time); the
// tab-prefix form is "\t<text>\n". Any thread may write: a file output holds its own lock from
// formatting a line to flushing it, so lines of different threads never interleave within a line.
#pragma once

#include "engine/system/locks/qv_Mutex.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace QV {

// The interface of one output.
class IDebugLog {
public:
    virtual ~IDebugLog() = default;
    virtual void Open(std::string name) = 0;
    virtual void Close() = 0;
    virtual void Write(std::string text, std::int32_t level) = 0;
    virtual void SetLevel(std::int32_t level) = 0;
    virtual std::int32_t GetLevel() = 0;

protected:
    // Set by the creator before the first message; 0 (writes nothing) until then.
    std::atomic<std::int32_t> m_level{0};
};

// Writes time stamp, level, tab, text and line end to "<folder>/<name>.txt".
class DebugLogFileOutput : public IDebugLog {
public:
    DebugLogFileOutput() = default;
    ~DebugLogFileOutput() override;

    // Opens "<log folder>/<name>.txt" (just "<name>.txt" when the folder is empty) for writing,
    // emptying an existing file. A name holding "/" or ".." is refused: the output stays closed. A file
    // that cannot be created leaves a failed stream whose writes are lost.
    void Open(std::string name) override;
    // Closes and releases the file; nothing on a closed output.
    void Close() override;
    void Write(std::string text, std::int32_t level) override;
    void SetLevel(std::int32_t level) override;
    std::int32_t GetLevel() override;

    bool IsOpen();

protected:
    // Formats one line (with or without the time stamp and level) and writes and flushes it.
    void WriteLine(const std::string& text, std::int32_t level, bool prefix);

private:
    qvMutex m_lock;
    std::unique_ptr<std::ofstream> m_file QV_GUARDED_BY(m_lock);  // null while closed
    std::ostringstream m_format QV_GUARDED_BY(m_lock);            // reused for every line
};

// Writes a tab, the text and a line end.
class DebugLogFileOutputNoPrepend : public DebugLogFileOutput {
public:
    void Write(std::string text, std::int32_t level) override;
};

// Passes the text alone to the developer console.
class DebugLogConsoleOutput : public IDebugLog {
public:
    void Open(std::string name) override;
    void Close() override;
    void Write(std::string text, std::int32_t level) override;
    void SetLevel(std::int32_t level) override;
    std::int32_t GetLevel() override;
};

// Composes time stamp, tab, text and "\n" and sends it nowhere: there is no debugger to talk to.
class DebugLogDebuggerOutput : public IDebugLog {
public:
    void Open(std::string name) override;
    void Close() override;
    void Write(std::string text, std::int32_t level) override;
    void SetLevel(std::int32_t level) override;
    std::int32_t GetLevel() override;
};

// Holds one output pointer (not owned) and forwards writes to it when it is set.
class DebugLogRef {
public:
    explicit DebugLogRef(IDebugLog* log = nullptr) : m_log(log) {}
    void Set(IDebugLog* log) { m_log = log; }
    IDebugLog* Get() const { return m_log; }
    void Write(const std::string& text, std::int32_t level) {
        if (m_log) m_log->Write(text, level);
    }

private:
    IDebugLog* m_log;
};

}  // namespace QV

// True when an output of the given level passes a message of the given level under the manager's
// current threshold (false when no manager exists).
bool qv_DebugLog_Passes(std::int32_t output_level, std::int32_t message_level);

// True when a name may become a log file name: it holds no "/" and no "..".
bool qv_DebugLog_IsSafeName(const std::string& name);

// "DD/MM/YYYY HH:MM:SS" from the local date and the 24-hour local time; all zeros when the clock cannot
// be read. One clock read for both halves, in local time throughout: an hour on a 12-hour clock with no
// AM or PM mark, or a UTC date beside a local time, would give stamps that are ambiguous or a day off
// around midnight, so neither is done.
std::string qv_DebugLog_TimeStamp();

// The clock behind the time stamp: fills the local calendar time now, false when it cannot be read.
// Null puts back the system clock (tests install a fixed one).
using qvDebugLogClock = bool (*)(std::tm* local_now);
void qv_DebugLog_SetClock(qvDebugLogClock clock);
// The system clock again.
void qv_DebugLog_ResetState();
