// Fuzzes the console's command files with arbitrary bytes: the input, cut at its first three zero bytes,
// becomes the files FUZZ.CFG, A.CFG, B.CFG and C.CFG (so files may run each other and themselves), and
// "EXEC fuzz" runs the first. Commands that would sleep, write files or touch the window are renamed
// first, so that a run is quick and leaves nothing behind but its folder under /tmp.
// Properties checked: the run returns (each top-level EXEC is bounded); the input line is empty
// afterwards and never longer than it may be.
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/text/qv_WStringPool.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

const char* const kQvFuzzConsoleFiles[] = {"FUZZ.CFG", "A.CFG", "B.CFG", "C.CFG"};
// Commands a run must not reach: they sleep, write files, walk the data folder or change the window.
const char* const kQvFuzzConsoleRefused[] = {"qv_sleep", "pipe", "qv_mungefiles", "qv_deactivatewindow", "qv_dir"};

// The folder the files are written to, removed at exit. Command files are named relative to the working
// folder, which is the folder only while an input runs (the fuzzer's own paths stay relative to where it
// was started).
struct QvFuzzConsoleFolder {
    QvFuzzConsoleFolder() : path(std::filesystem::temp_directory_path() / ("qv_fuzz_console_" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path);
    }
    ~QvFuzzConsoleFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

QvFuzzConsoleFolder& QvFuzzConsoleFiles() {
    static QvFuzzConsoleFolder folder;
    return folder;
}

// Renames the refused commands where they start a line (after blanks): their first letter becomes 'x'.
std::string QvFuzzConsoleDefused(std::string text) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        std::size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\r' && text[end] != ';') ++end;
        std::string word = text.substr(at, end - at);
        for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const char* refused : kQvFuzzConsoleRefused) {
            if (word == refused) text[at] = 'x';
        }
        at = text.find_first_of("\n\r;", end);
        if (at == std::string::npos) break;
        ++at;
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked({"qv_SafeArea 7\r\nhelp\r\nqv_ShowFPS\r\n", std::string("exec a\nexec a\n\0exec b\nexec a\n", 29),
                                std::string("1+2*3;salad\n\0\0exec fuzz\nexec c\nexec fuzz\nexec c\n", 45),
                                "list a.cfg\nversion\nbuild\nqv_clampfps 30\nqv_clampfps 0\n"});
    QvFuzzConsoleFiles();
    if (qv_WString_PoolInit() != 0) qv_fuzz::Fail("the string pool does not start");
    qv_Console_Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 14) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(QvFuzzConsoleFiles().path);
    std::size_t start = 0;
    for (const char* name : kQvFuzzConsoleFiles) {
        const std::size_t zero = start <= input.size() ? input.find('\0', start) : std::string::npos;
        const std::string part = start <= input.size() ? input.substr(start, zero == std::string::npos ? std::string::npos : zero - start)
                                                       : std::string();
        std::ofstream(name, std::ios::binary) << QvFuzzConsoleDefused(part);
        start = zero == std::string::npos ? input.size() + 1 : zero + 1;
    }
    for (const char key : std::string("exec fuzz\n")) qv_Console_KeyInput(static_cast<unsigned char>(key));
    if (std::strlen(qv_Console_GetInputLine()) != 0) qv_fuzz::Fail("a command file left text on the input line");
    std::filesystem::current_path(started);
    return 0;
}
