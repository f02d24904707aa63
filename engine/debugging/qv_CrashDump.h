// Call-stack listings and crash reports.
//
// The listing walks the calling thread's stack with backtrace() and names each frame from the dynamic
// symbol tables (dladdr): executables linked with exported symbols show function names, others show
// module and offset, which addr2line turns into a source line. A process dump in the platform's
// minidump format cannot be written on this system: the crash report writes the call-stack listing to
// the dump path in its place.
//
// Nothing in the engine installs these as a crash handler; they are the pieces one is built from.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace QV {

// A wide path split into its parts. "/" is read as "\" throughout.
//   full      the whole path with "/" turned into "\"
//   stem      the path without its extension (what follows the last "." after the last "\")
//   extension the extension without its ".", empty when there is none
//   root      "C:" for a drive path, "\\server" for a network path, "\" for a path that starts with a
//             single "\" (an absolute path on this system), else empty
//   folders   the folder names between the root and the file name
struct ParsedPathW {
    explicit ParsedPathW(const std::u16string& path);

    std::u16string full;
    std::u16string stem;
    std::u16string extension;
    std::u16string root;
    std::vector<std::u16string> folders;
};

// One frame of a listing. Names come from the module's symbol table, the file and line from its
// debug information; each is empty (or 0) when the module does not have it.
struct StackFrame {
    const void* address = nullptr;
    std::string module;
    std::string function;
    unsigned long offset = 0;  // from the function's start, else from the module's base
    std::string file;
    int line = 0;
};

// Walks the calling thread's stack and writes one line per frame to a stream, after a line that names
// the symbol search path. Frames come out innermost first, at most kMaxFrames of them. The virtual
// hooks let a subclass change what is written.
class StreamStackWalker {
public:
    static constexpr int kMaxFrames = 1000;

    explicit StreamStackWalker(std::ostream& out);
    virtual ~StreamStackWalker() = default;

    // Lists the stack from the caller's position, skipping `frames_to_skip` frames above the caller.
    // False when no frame could be captured.
    bool ShowCallstack(int frames_to_skip = 0);

protected:
    virtual void OnSymInit(const std::string& search_path);
    virtual void OnCallstackEntry(int number, const StackFrame& frame);
    virtual void OnOutput(const std::string& text);

private:
    std::ostream& m_out;
};

}  // namespace QV

// Names one return address (looked up at the call instruction before it).
QV::StackFrame qv_DescribeReturnAddress(const void* address);

// The symbol search path named at the head of every listing (empty until set).
void qv_CrashDump_SetSymbolSearchPath(const std::string& path);
std::string qv_CrashDump_GetSymbolSearchPath();
// No search path.
void qv_CrashDump_ResetState();

// Lists the calling thread's call stack into `out`; true when the walk succeeded. A context captured
// by a signal handler cannot be walked here: the listing always starts at the caller's position.
bool qv_GetStackListing(std::u16string& out, const void* context = nullptr);

// The calling thread's call-stack listing as text (empty when it cannot be made): the listing for no
// context, the fourth of the crash handler's forms.
std::u16string qv_GetCallStackText();

// Writes a crash report to `dump_path`: creates its folders, writes "\n[QV_STACK_TRACE]:\n" and the
// listing (or "\n[QV_STACK_TRACE]: (Unavailable)\n") and then "[QV_CRASH_DUMP]: \"<path>\"" to standard
// error, and writes the listing to the dump path. `kind` 2 and 3 ask for the larger dump types. True
// when the report file was written.
bool qv_CrashDump_Write(int kind, const void* exception_info, const std::u16string& dump_path,
                        const void* context = nullptr);

// Writes a crash report beside the executable as "<executable without extension>_<yymmdd-HHMMSS>_<pid>.dmp"
// (local time). True when the report file was written.
bool qv_CrashDump_WriteNextToExe(const void* exception_info, const void* context = nullptr);

// The forms a crash handler calls with what the system hands it: each returns true at once when there is
// no exception information (nothing to report) and otherwise writes the report (kind 0, the normal dump
// type) to the path given, narrow or wide, or beside the executable.
bool qv_CrashDump_WriteForException(const void* exception_info, const char* dump_path);
bool qv_CrashDump_WriteForExceptionW(const void* exception_info, const std::u16string& dump_path);
bool qv_CrashDump_WriteNextToExeForException(const void* exception_info);

// The report file's name for an executable path, a local time and a process id (used by the above).
std::u16string qv_CrashDump_NameNextToExe(const std::u16string& exe_path, const struct tm& local, int pid);

// Lists the calling thread's return addresses (at most 100) as "<n>: <symbol> - 0x<address>" lines
// through qv_DebugPrintf, skipping the given number of frames plus this one.
void qv_PrintBackTrace(int frames_to_skip, int frame_count);
