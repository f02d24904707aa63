// Fuzzes the sound layer's file readers with arbitrary bytes: the RIFF WAVE reader and the MPEG scanner
// with its ID3v2 tags. Whatever they accept must describe what is there: a wave's samples fit the bytes
// given and match its length, and every tag the scanner keeps is whole (text tags end with their zero).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "platform/fmod/qvFmod_Internal.h"

namespace {

void QvFuzzSoundWav(const std::uint8_t* data, std::size_t size) {
    qvFMOD::detail::SoundFormat format;
    qvFMOD::detail::SampleBytes samples;
    if (qvFMOD::detail::ReadWavBytes(data, size, format, &samples) != qvFMOD::kResultOk) return;
    if (format.channels <= 0 || format.frequency <= 0 || format.bits <= 0) qv_fuzz::Fail("a wave without a format");
    const std::size_t frameBytes = std::size_t(format.channels) * std::size_t(format.bits / 8);
    if (samples.size != std::size_t(format.lengthFrames) * frameBytes) qv_fuzz::Fail("a wave's samples and length differ");
    if (samples.size > size) qv_fuzz::Fail("a wave holds more samples than the file");
    qvFMOD::detail::SoundFormat again;
    if (qvFMOD::detail::ReadWavBytes(data, size, again, nullptr) != qvFMOD::kResultOk ||
        again.lengthFrames != format.lengthFrames)
        qv_fuzz::Fail("a wave reads differently without its samples");
}

void QvFuzzSoundMp3(const std::uint8_t* data, std::size_t size) {
    qvFMOD::detail::SoundFormat format;
    std::vector<qvFMOD::detail::TagRecord> tags;
    const qvFMOD::Result result = qvFMOD::detail::ScanMp3Bytes(data, size, format, tags);
    for (const qvFMOD::detail::TagRecord& tag : tags) {
        if (tag.name.empty()) qv_fuzz::Fail("a tag without a name");
        if (tag.data.size() > size) qv_fuzz::Fail("a tag larger than the file");
        const bool text = tag.datatype == qvFMOD::kTagDataString || tag.datatype == qvFMOD::kTagDataStringUtf16;
        if (text && (tag.data.empty() || tag.data.back() != 0)) qv_fuzz::Fail("a text tag without its end");
    }
    if (result == qvFMOD::kResultOk && (format.frequency <= 0 || format.channels <= 0 || !format.silent))
        qv_fuzz::Fail("a stream without a format");
}

// Seeds: little-endian fields written in order.
void QvFuzzSoundPut(std::string& b, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(char(value >> (8 * i)));
}

std::string QvFuzzSoundWavSeed(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                               std::uint32_t frames) {
    const std::uint32_t data = frames * channels * (bits / 8u);
    std::string b = "RIFF";
    QvFuzzSoundPut(b, 36 + data, 4);
    b += "WAVEfmt ";
    QvFuzzSoundPut(b, 16, 4);
    QvFuzzSoundPut(b, tag, 2);
    QvFuzzSoundPut(b, channels, 2);
    QvFuzzSoundPut(b, rate, 4);
    QvFuzzSoundPut(b, rate * channels * (bits / 8u), 4);
    QvFuzzSoundPut(b, channels * (bits / 8u), 2);
    QvFuzzSoundPut(b, bits, 2);
    b += "data";
    QvFuzzSoundPut(b, data, 4);
    for (std::uint32_t i = 0; i < data; ++i) b.push_back(char(i * 37));
    return b;
}

// An ID3v2 tag of the given version with one text frame, then MPEG-1 Layer III frames at 128 kbit/s,
// 44.1 kHz (417 bytes each, no padding).
std::string QvFuzzSoundMp3Seed(int version, int frames) {
    std::string frame = version == 2 ? "TT2" : "TIT2";
    const std::string body = std::string(1, '\0') + "Song";
    if (version == 2) {
        frame += std::string{char(0), char(0), char(body.size())};
    } else {
        frame += std::string{char(0), char(0), char(0), char(body.size()), char(0), char(0)};
    }
    frame += body;
    std::string b = "ID3";
    b += std::string{char(version), char(0), char(0), char(0), char(0), char(0), char(frame.size())};
    b += frame;
    for (int f = 0; f < frames; ++f) {
        b += std::string{char(0xFF), char(0xFB), char(0x90), char(0x00)};
        b += std::string(417 - 4, char(f));
    }
    return b;
}

std::vector<std::string> QvFuzzSoundSeeds() {
    std::vector<std::string> seeds;
    seeds.push_back(QvFuzzSoundWavSeed(1, 1, 22050, 16, 64));
    seeds.push_back(QvFuzzSoundWavSeed(1, 2, 11025, 8, 32));
    seeds.push_back(QvFuzzSoundWavSeed(3, 2, 48000, 32, 16));
    seeds.push_back(QvFuzzSoundMp3Seed(3, 4));
    seeds.push_back(QvFuzzSoundMp3Seed(2, 3));
    // A wave cut short, and a tag whose frame claims more than the tag holds.
    std::string cut = QvFuzzSoundWavSeed(1, 1, 11025, 16, 40);
    cut.resize(cut.size() - 20);
    seeds.push_back(cut);
    std::string tag = QvFuzzSoundMp3Seed(3, 2);
    tag[16] = char(0x7F);
    seeds.push_back(tag);
    return seeds;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzSoundSeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QvFuzzSoundWav(data, size);
    QvFuzzSoundMp3(data, size);
    return 0;
}
