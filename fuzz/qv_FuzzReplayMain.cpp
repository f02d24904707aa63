// The replay driver: a fuzz target's entry point run without libFuzzer, over the seeds the target makes
// and over the inputs of any files or folders named on the command line. Every target is built with it
// in the normal test build and replayed by CTest, so a target that no longer builds, or fails on its own
// seeds, fails the suite instead of waiting for someone to fuzz.
//
//   fuzz_<topic>_replay [FILE_OR_FOLDER...]
//
// A failed property aborts (as it would under libFuzzer); the exit code is 0 when every input ran and the
// target wrote no engine log file (a fuzzing run feeds it millions of inputs, and a line for each fills the
// folder it runs in with a log of hundreds of megabytes: a target that logs silences the log).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Not every target has one.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// Nor does every target link the engine's log (the platform layers' targets do not).
__attribute__((weak)) const char* qv_Log_GetFileName();
__attribute__((weak)) const qvLogFileIO& qv_Log_GetFileIO();

namespace {

void QvFuzzReplayRun(const std::string& input) {
    // libFuzzer never hands over a null pointer, even for an empty input.
    static const std::uint8_t kEmpty = 0;
    LLVMFuzzerTestOneInput(input.empty() ? &kEmpty : reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

bool QvFuzzReplayFile(const std::filesystem::path& path, int* count) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    QvFuzzReplayRun(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ++*count;
    return true;
}

// The engine log's file, when the target made one: a name was given or made up for it while the log's file
// operations were the real ones (not the fuzz support's null table).
std::string QvFuzzReplayLogFile() {
    if (!qv_Log_GetFileName || !qv_Log_GetFileIO) return std::string();
    const char* name = qv_Log_GetFileName();
    if (!name || !*name || qv_Log_GetFileIO().open == &qv_fuzz::NullLogOpen) return std::string();
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int count = 0;
    // Targets that make their seeds on their first input do so now.
    QvFuzzReplayRun(std::string());
    ++count;
    const std::vector<std::string> seeds = qv_fuzz::MadeSeeds();
    for (const std::string& seed : seeds) {
        QvFuzzReplayRun(seed);
        ++count;
    }
    bool ok = !seeds.empty();
    if (!ok) std::fprintf(stderr, "the target made no seeds\n");
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path)) {
                if (entry.is_regular_file()) files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto& file : files) ok = QvFuzzReplayFile(file, &count) && ok;
        } else if (std::filesystem::exists(path, error)) {
            ok = QvFuzzReplayFile(path, &count) && ok;
        }
    }
    std::fprintf(stderr, "%d inputs replayed (%zu seeds)\n", count, seeds.size());
    if (const std::string log = QvFuzzReplayLogFile(); !log.empty()) {
        std::fprintf(stderr,
                     "the target wrote the engine log to %s: a fuzzing run would fill its folder (silence it)\n",
                     log.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
