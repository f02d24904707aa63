// Shared pieces of the fuzz targets: seed inputs written on request, and a diagnostics log that formats
// every message (so the arguments a parser logs are exercised) but writes nothing.
//
// Seeds: run a target with QV_FUZZ_WRITE_SEEDS=<folder> and it writes its seed inputs into that folder
// (seed_0, seed_1, ...) and exits before fuzzing; scripts/fuzz.sh does so for an empty corpus folder.
// Seeds are made here from the formats' own layouts; nothing is downloaded. The seeds a target hands over
// are also kept (MadeSeeds), for the replay driver that runs every target over them in the test suite
// (qv_FuzzReplayMain.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"

namespace qv_fuzz {

// A property of the target failed: says which and aborts, as the fuzzer and the replay expect.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// The seeds the target handed to WriteSeedsIfAsked last.
inline std::vector<std::string>& MadeSeeds() {
    static std::vector<std::string> seeds;
    return seeds;
}

// Keeps the seeds (MadeSeeds), then writes them into the folder named by QV_FUZZ_WRITE_SEEDS and ends the
// process; only the first when the variable is not set.
inline void WriteSeedsIfAsked(const std::vector<std::string>& seeds) {
    MadeSeeds() = seeds;
    const char* folder = std::getenv("QV_FUZZ_WRITE_SEEDS");
    if (!folder || !*folder) return;
    int written = 0;
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::string path = std::string(folder) + "/seed_" + std::to_string(i);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) {
            std::fprintf(stderr, "cannot write seed %s\n", path.c_str());
            std::exit(1);
        }
        std::fwrite(seeds[i].data(), 1, seeds[i].size(), file);
        std::fclose(file);
        ++written;
    }
    std::fprintf(stderr, "%d seeds written to %s\n", written, folder);
    std::exit(0);
}

// The bytes of a file of the sample data (data/sample/<relative>, the folder the build names in
// QV_FUZZ_SAMPLE_DIR), so that a target's seeds start from the game's own files; empty when it cannot be
// read.
inline std::string SampleFile(const char* relative) {
#ifdef QV_FUZZ_SAMPLE_DIR
    const std::string path = std::string(QV_FUZZ_SAMPLE_DIR) + "/" + relative;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return {};
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
    std::fclose(file);
    return bytes;
#else
    (void)relative;
    return {};
#endif
}

// The sample files of those paths that can be read, in order: a target's seeds from the game's own files.
inline std::vector<std::string> SampleFiles(std::initializer_list<const char*> relatives) {
    std::vector<std::string> files;
    for (const char* relative : relatives) {
        std::string bytes = SampleFile(relative);
        if (!bytes.empty()) files.push_back(std::move(bytes));
    }
    return files;
}

// A file under /tmp for the readers that take a path, one per fuzzing process, rewritten for every
// input and removed when the process ends normally.
class ScratchFile {
public:
    explicit ScratchFile(const char* extension)
        : m_path("/tmp/qv_fuzz_" + std::to_string(static_cast<long>(::getpid())) + extension) {}
    ~ScratchFile() { std::remove(m_path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Writes the bytes as the whole file; false when it cannot be written.
    bool Write(const std::uint8_t* data, std::size_t size) const {
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!file) return false;
        const bool written = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written;
    }
    const char* Path() const { return m_path.c_str(); }

private:
    std::string m_path;
};

// A log file table that accepts every write and keeps nothing.
inline void* NullLogOpen(const char*, const char*) {
    static int token;
    return &token;
}
inline std::size_t NullLogWrite(const void*, std::size_t size, void*) { return size; }
inline void NullLogFlush(void*) {}
inline long NullLogTell(void*) { return 0; }
inline void NullLogClose(void*) {}

// Sends the diagnostics log to the null table: call after anything that installs its own table
// (the file layer's start).
inline void SilenceLog() {
    static const qvLogFileIO table = {&NullLogOpen, &NullLogWrite, &NullLogFlush, &NullLogTell, &NullLogClose};
    qv_Log_SetFileIO(&table);
}

// Little-endian writers for building seeds field by field.
using QV::PutU16;
using QV::PutU32;

// Takes bytes from the front of a fuzz input.
class InputReader {
public:
    InputReader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    std::uint32_t U32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
        return value;
    }
    // Up to max bytes, ending early at a zero byte (which is consumed).
    std::string Text(std::size_t max) {
        std::string out;
        while (out.size() < max && m_at < m_size) {
            const char c = static_cast<char>(m_data[m_at++]);
            if (c == 0) break;
            out.push_back(c);
        }
        return out;
    }
    std::size_t Left() const { return m_size - m_at; }
    const std::uint8_t* Here() const { return m_data + m_at; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

}  // namespace qv_fuzz
