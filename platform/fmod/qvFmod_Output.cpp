// Where the mix goes: the machine's audio device (a sink the desktop back end installs) and the WAV file of
// a run's capture.
//
// The capture file is 16-bit PCM, little-endian, with the canonical 44-byte header. Its two size fields are
// rewritten after every block, so a process that ends without finishing the file still leaves one that
// players and tools read whole. A change of rate or channel count after the first block cannot be told in
// one header: those blocks are left out.
#include "platform/fmod/qvFmod_Internal.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

struct CaptureFile {
    std::mutex mutex;
    std::FILE* file = nullptr;  // guarded by mutex
    std::string path;
    int rate = 0;      // 0 until the first block
    int channels = 0;
    std::int64_t frames = 0;
    bool failed = false;  // a write failed: later blocks are dropped
};

CaptureFile& Capture() {
    static CaptureFile* capture = new CaptureFile();  // lives to process exit: the mixer may still feed it
    return *capture;
}

std::atomic<qvFMODOutputSink> g_deviceSink{nullptr};
std::atomic<void*> g_deviceSinkUser{nullptr};
std::atomic<bool> g_captureOpen{false};

void Put16(std::uint8_t* at, std::uint32_t value) {
    at[0] = std::uint8_t(value);
    at[1] = std::uint8_t(value >> 8);
}

void Put32(std::uint8_t* at, std::uint32_t value) {
    Put16(at, value & 0xFFFFu);
    Put16(at + 2, value >> 16);
}

// The header for the frames written so far (caller holds the lock).
bool WriteHeaderLocked(CaptureFile& capture) {
    const std::uint32_t channels = std::uint32_t(std::max(capture.channels, 1));
    const std::uint32_t rate = std::uint32_t(std::max(capture.rate, 1));
    const std::uint64_t bytes = std::uint64_t(capture.frames) * channels * 2u;
    const std::uint32_t data = bytes > 0xFFFFFFFFull - 36u ? 0xFFFFFFFFu - 36u : std::uint32_t(bytes);
    std::uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, 36u + data);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);  // PCM
    Put16(header + 22, channels);
    Put32(header + 24, rate);
    Put32(header + 28, rate * channels * 2u);
    Put16(header + 32, channels * 2u);
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, data);
    if (std::fseek(capture.file, 0, SEEK_SET) != 0) return false;
    if (std::fwrite(header, 1, sizeof header, capture.file) != sizeof header) return false;
    return std::fseek(capture.file, 0, SEEK_END) == 0 && std::fflush(capture.file) == 0;
}

void WriteCapture(const float* samples, int frames, int channels, int rate) {
    CaptureFile& capture = Capture();
    std::lock_guard<std::mutex> lock(capture.mutex);
    if (!capture.file || capture.failed || frames <= 0) return;
    if (capture.rate == 0) {
        capture.rate = rate;
        capture.channels = channels;
    }
    if (rate != capture.rate || channels != capture.channels) return;
    std::vector<std::uint8_t> bytes(std::size_t(frames) * std::size_t(channels) * 2u);
    for (std::size_t i = 0; i < std::size_t(frames) * std::size_t(channels); ++i) {
        const float clamped = std::isfinite(samples[i]) ? std::clamp(samples[i], -1.0f, 1.0f) : 0.0f;
        const auto value = std::int16_t(std::lround(clamped * 32767.0f));
        Put16(bytes.data() + i * 2, std::uint16_t(value));
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), capture.file) != bytes.size()) {
        capture.failed = true;
        return;
    }
    capture.frames += frames;
    if (!WriteHeaderLocked(capture)) capture.failed = true;
}

}  // namespace

void qvFMOD_SetDeviceSink(qvFMODOutputSink sink, void* user) {
    g_deviceSinkUser.store(user);
    g_deviceSink.store(sink);
}

bool qvFMOD_StartCaptureFile(const char* path, std::string* why) {
    qvFMOD_StopCaptureFile();
    if (!path || !*path) {
        if (why) *why = "no file name";
        return false;
    }
    CaptureFile& capture = Capture();
    std::lock_guard<std::mutex> lock(capture.mutex);
    capture.file = std::fopen(path, "wb");
    if (!capture.file) {
        if (why) *why = std::string(path) + ": " + std::strerror(errno);
        return false;
    }
    capture.path = path;
    capture.rate = capture.channels = 0;
    capture.frames = 0;
    capture.failed = !WriteHeaderLocked(capture);
    g_captureOpen.store(true);
    return true;
}

std::int64_t qvFMOD_StopCaptureFile() {
    CaptureFile& capture = Capture();
    std::lock_guard<std::mutex> lock(capture.mutex);
    g_captureOpen.store(false);
    if (!capture.file) return 0;
    if (!capture.failed) WriteHeaderLocked(capture);
    std::fclose(capture.file);
    capture.file = nullptr;
    return capture.frames;
}

namespace qvFMOD::detail {

bool OutputWanted(int output) {
    return g_captureOpen.load() || (output == kOutputAutoDetect && g_deviceSink.load() != nullptr);
}

void FeedOutput(int output, const float* samples, int frames, int channels, int rate) {
    if (output == kOutputAutoDetect) {
        if (const qvFMODOutputSink sink = g_deviceSink.load()) sink(samples, frames, channels, rate, g_deviceSinkUser.load());
    }
    if (g_captureOpen.load()) WriteCapture(samples, frames, channels, rate);
}

}  // namespace qvFMOD::detail
