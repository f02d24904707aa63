// The sample's sounds: the checked-in files are what the generator makes, and each is a whole file of its
// kind (a 16-bit mono PCM WAV whose data chunk fills the file; an MP3 stream behind its ID3 tag; the
// playlist file).
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

std::uint32_t Read32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t(b[at + 3]) << 24);
}

TEST(SampleSounds, TheCheckedInFilesAreWhatTheGeneratorMakesAndWhole) {
    const std::vector<qvSampleSound> sounds = qv_Datagen_SampleSounds();
    ASSERT_EQ(sounds.size(), 19u);
    for (const qvSampleSound& sound : sounds) {
        SCOPED_TRACE(sound.name);
        std::string path = std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/" + sound.name;
        std::replace(path.begin(), path.end(), '\\', '/');
        EXPECT_EQ(std::string(sound.bytes.begin(), sound.bytes.end()), qv_files_test::ReadBytes(path))
            << "run: datagen data/sample game/core/content/ZadHashes.inc";
        const std::string name = sound.name;
        if (name.ends_with(".wav")) {
            ASSERT_GT(sound.bytes.size(), 44u);
            EXPECT_EQ(std::string(sound.bytes.begin(), sound.bytes.begin() + 4), "RIFF");
            EXPECT_EQ(Read32(sound.bytes, 4), sound.bytes.size() - 8);
            EXPECT_EQ(Read32(sound.bytes, 24), static_cast<std::uint32_t>(kQvSampleSoundRate));
            EXPECT_EQ(Read32(sound.bytes, 40), sound.bytes.size() - 44);
            // Not silence.
            int peak = 0;
            for (std::size_t i = 44; i + 1 < sound.bytes.size(); i += 2)
                peak = std::max(peak, std::abs(int(std::int16_t(sound.bytes[i] | (sound.bytes[i + 1] << 8)))));
            EXPECT_GT(peak, 1000);
        } else if (name.ends_with(".mp3")) {
            ASSERT_GT(sound.bytes.size(), 10u);
            EXPECT_EQ(std::string(sound.bytes.begin(), sound.bytes.begin() + 3), "ID3");
            const std::size_t tag = 10 + ((sound.bytes[6] << 21) | (sound.bytes[7] << 14) | (sound.bytes[8] << 7) | sound.bytes[9]);
            ASSERT_LT(tag + 1, sound.bytes.size());
            EXPECT_EQ(sound.bytes[tag], 0xFF) << "an MPEG frame follows the tag";
            EXPECT_EQ(sound.bytes[tag + 1] & 0xE0, 0xE0) << "an MPEG frame follows the tag";
        }
    }
}

// The loops join without a step: the last sample leads into the first as any two neighbours do.
TEST(SampleSounds, TheLoopsHoldWholePeriods) {
    for (const qvSampleSound& sound : qv_Datagen_SampleSounds()) {
        const std::string name = sound.name;
        if (name.find("loop") == std::string::npos) continue;
        SCOPED_TRACE(name);
        const std::size_t samples = (sound.bytes.size() - 44) / 2;
        const int period = name.find("Engines") != std::string::npos   ? 2 * kQvSampleEnginePeriod
                           : name.find("Scrapes") != std::string::npos ? kQvSampleScrapePeriod
                           : name.find("Ambient") != std::string::npos ? kQvSampleWindPeriod
                           : name.find("reverse") != std::string::npos ? kQvSampleBeepPeriod
                                                                       : kQvSampleSkidPeriod;
        EXPECT_EQ(samples % static_cast<std::size_t>(period), 0u) << samples;
    }
}

}  // namespace
