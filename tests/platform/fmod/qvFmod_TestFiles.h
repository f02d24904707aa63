// Sound files written in memory for the layer's tests, file callbacks that serve them and count every
// call, and a system that reads them on a clock the test steps.
#pragma once

#include "platform/fmod/qvFmod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fmodtest {

inline void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
}
inline void Put16(std::vector<std::uint8_t>& b, std::uint16_t v) {
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}

// A 16-bit PCM wave; `sample(i)` gives frame i's value in -1..1 (all channels alike).
template <class F>
std::vector<std::uint8_t> Wav(int rate, int channels, std::uint32_t frames, F sample) {
    std::vector<std::uint8_t> b;
    const std::uint32_t data = frames * std::uint32_t(channels) * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(b, 36 + data);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1);
    Put16(b, std::uint16_t(channels));
    Put32(b, std::uint32_t(rate));
    Put32(b, std::uint32_t(rate * channels * 2));
    Put16(b, std::uint16_t(channels * 2));
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, data);
    for (std::uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c) {
            const double v = sample(i);
            Put16(b, std::uint16_t(std::int16_t(std::lround(std::fmax(-1.0, std::fmin(v, 32767.0 / 32768.0)) * 32768.0))));
        }
    return b;
}
inline std::vector<std::uint8_t> SilentWav(int rate, std::uint32_t frames) {
    return Wav(rate, 1, frames, [](std::uint32_t) { return 0.0; });
}
// A second of a 1 kHz sine at 48 kHz, one period every 48 frames (so the mix does not resample it), one
// sample of each period at the format's full scale: the mix's gains read off its peak exactly.
inline std::vector<std::uint8_t> FullScaleSineWav() {
    return Wav(48000, 1, 48000, [](std::uint32_t i) {
        return i % 48 == 12 ? 32767.0 / 32768.0 : std::sin(2.0 * M_PI * i / 48.0);
    });
}

// An ID3v2.3 tag (TIT2 "Song" in ISO-8859-1, TPE1 "Band" in UTF-16 with BOM, an APIC frame), then `frames`
// MPEG-1 Layer III frames at 128 kbit/s, 44.1 kHz, stereo.
inline std::vector<std::uint8_t> Mp3(int frames, int version = 3) {
    std::vector<std::uint8_t> tag;
    auto frame = [&](const char* id, std::vector<std::uint8_t> body) {
        if (version == 2) {
            tag.insert(tag.end(), id, id + 3);
            tag.push_back(std::uint8_t(body.size() >> 16));
            tag.push_back(std::uint8_t(body.size() >> 8));
            tag.push_back(std::uint8_t(body.size()));
        } else {
            tag.insert(tag.end(), id, id + 4);
            for (int s = 24; s >= 0; s -= 8) tag.push_back(std::uint8_t(body.size() >> s));
            tag.push_back(0);
            tag.push_back(0);
        }
        tag.insert(tag.end(), body.begin(), body.end());
    };
    if (version == 2) {
        frame("TT2", {0, 'S', 'o', 'n', 'g'});
    } else {
        frame("TIT2", {0, 'S', 'o', 'n', 'g'});
        frame("TPE1", {1, 0xFF, 0xFE, 'B', 0, 'a', 0, 'n', 0, 'd', 0});
        frame("APIC", {0, 'i', 'm', 'a', 'g', 'e', '/', 'p', 'n', 'g', 0, 3, 0, 1, 2, 3});
    }
    std::vector<std::uint8_t> b{'I', 'D', '3', std::uint8_t(version), 0, 0};
    const std::uint32_t size = std::uint32_t(tag.size());
    b.push_back(std::uint8_t((size >> 21) & 0x7F));
    b.push_back(std::uint8_t((size >> 14) & 0x7F));
    b.push_back(std::uint8_t((size >> 7) & 0x7F));
    b.push_back(std::uint8_t(size & 0x7F));
    b.insert(b.end(), tag.begin(), tag.end());
    for (int f = 0; f < frames; ++f) {
        const std::size_t bytes = 144 * 128000 / 44100;  // 417, no padding
        b.insert(b.end(), {0xFF, 0xFB, 0x90, 0x00});
        b.insert(b.end(), bytes - 4, 0);
    }
    return b;
}

// File callbacks over a table of in-memory files; counts every call. Names not in the table answer
// `missingResult`; a read of the file named `failName` returns `failResult` once half of it has been read.
struct MemoryFiles {
    static inline std::map<std::string, std::vector<std::uint8_t>> files;
    static inline int opens = 0, reads = 0, seeks = 0, closes = 0;
    static inline qvFMOD::Result missingResult = qvFMOD::kResultFileNotFound;
    static inline std::string failName;
    static inline qvFMOD::Result failResult = qvFMOD::kResultFileEof;

    struct Handle {
        const std::vector<std::uint8_t>* bytes;
        std::size_t pos;
        bool fail;
    };
    static void Reset() {
        files.clear();
        opens = reads = seeks = closes = 0;
        missingResult = qvFMOD::kResultFileNotFound;
        failName.clear();
    }
    static qvFMOD::Result Open(const char* name, int, unsigned* size, void** handle, void**) {
        ++opens;
        auto it = files.find(name);
        if (it == files.end()) return missingResult;
        *size = unsigned(it->second.size());
        *handle = new Handle{&it->second, 0, failName == name};
        return qvFMOD::kResultOk;
    }
    static qvFMOD::Result Close(void* handle, void*) {
        ++closes;
        delete static_cast<Handle*>(handle);
        return qvFMOD::kResultOk;
    }
    static qvFMOD::Result Read(void* handle, void* buffer, unsigned size, unsigned* got, void*) {
        ++reads;
        auto* h = static_cast<Handle*>(handle);
        std::size_t left = h->bytes->size() - h->pos;
        if (h->fail) left = std::min(left, h->bytes->size() / 2 - std::min(h->pos, h->bytes->size() / 2));
        const std::size_t n = std::min<std::size_t>(size, left);
        std::memcpy(buffer, h->bytes->data() + h->pos, n);
        h->pos += n;
        *got = unsigned(n);
        if (h->fail && n < size) return failResult;
        return n < size ? qvFMOD::kResultFileEof : qvFMOD::kResultOk;
    }
    static qvFMOD::Result Seek(void* handle, unsigned pos, void*) {
        ++seeks;
        auto* h = static_cast<Handle*>(handle);
        if (pos > h->bytes->size()) return qvFMOD::kResultFileCouldNotSeek;
        h->pos = pos;
        return qvFMOD::kResultOk;
    }
    static void Install(qvFMOD::System* system) { system->setFileSystem(Open, Close, Read, Seek, -1); }
};

// A clock a test steps by hand.
struct ManualClock {
    static inline std::uint32_t now = 0;
    static std::uint32_t Read() { return now; }
};

// The layer's switches as they start, its clock the hand-stepped one at 1000 ms, no in-memory files.
inline void ResetLayer() {
    qvFMOD_ResetSwitches();
    ManualClock::now = 1000;
    qvFMOD_SetClock(ManualClock::Read);
    MemoryFiles::Reset();
}

// A system on the silent output, reading the in-memory files on a clock the test steps.
class SystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetLayer();
        ASSERT_EQ(qvFMOD::System_Create(&system), qvFMOD::kResultOk);
        MemoryFiles::Install(system);
        ASSERT_EQ(system->setOutput(qvFMOD::kOutputNoSound), qvFMOD::kResultOk);
        ASSERT_EQ(system->init(32, 0, nullptr), qvFMOD::kResultOk);
    }
    void TearDown() override {
        if (system) system->release();
        qvFMOD_ResetSwitches();
    }
    // Moves the clock on and updates.
    void Advance(std::uint32_t ms) {
        ManualClock::now += ms;
        ASSERT_EQ(system->update(), qvFMOD::kResultOk);
    }
    qvFMOD::Sound* Load(const std::string& name, std::vector<std::uint8_t> bytes,
                        std::uint32_t mode = qvFMOD::kModeLoopOff | qvFMOD::kMode2D) {
        MemoryFiles::files[name] = std::move(bytes);
        qvFMOD::Sound* sound = nullptr;
        EXPECT_EQ(system->createSound(name.c_str(), mode, nullptr, &sound), qvFMOD::kResultOk);
        return sound;
    }
    qvFMOD::System* system = nullptr;
};

}  // namespace fmodtest
