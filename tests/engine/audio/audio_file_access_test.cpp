// The sound layer's file callbacks over the engine's file layer, and the restoring of scrambled files as
// they are read.
#include "engine/audio/qv_AudioFileAccess.h"
#include "engine/files/io/qv_FileIO.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Since 7 is odd, the pattern runs through all 256 byte values before it repeats, starting 3, 10,
// 17, 24. A shorter result is always a prefix of a longer one, which lets tests compare parts of
// files.
std::vector<std::uint8_t> PlainBytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = std::uint8_t(i * 7 + 3);
    return bytes;
}

// GoogleTest builds a new fixture for each test, so each gets its own folder and file names can't
// clash between tests.
class AudioFileAccess : public ::testing::Test {
protected:
    void SetUp() override { qv_File_Init(); }

    // Writes `bytes` to `name` in the folder, scrambled first when asked.
    std::string Write(const std::string& name, std::vector<std::uint8_t> bytes, bool scramble) {
        // `bytes` is a copy, so the caller's plain bytes stay usable for comparison. The flag has
        // to agree with the name, because reading goes by the path's ending: scrambled bytes under
        // another ending would come back as stored.
        if (scramble) qv_AudioFile_Scramble(bytes.data(), bytes.size(), 0);
        const std::string path = folder.Path() + "/" + name;
        qv_test::WriteBytes(path, bytes);
        return path;
    }
    // What an open hands back. `userdata` is non-null for a scrambled file and null for a plain
    // one, and goes back with `handle` into each later call. Nothing closes on destruction, so the
    // test must call the close itself.
    struct Open {
        void* handle = nullptr;
        void* userdata = nullptr;
        unsigned size = 0;
        qvFMOD::Result result = -1;
    };
    static Open OpenFile(const std::string& path) {
        Open o;
        o.result = qv_AudioFile_Open(path.c_str(), 0, &o.size, &o.handle, &o.userdata);
        return o;
    }

    qv_test::TempFolder folder;
};

TEST_F(AudioFileAccess, ScrambledReadsGiveThePlainBytesWhereverTheyStart) {
    const std::vector<std::uint8_t> plain = PlainBytes(1024);
    const std::string path = Write("engine_loop.mp3enc", plain, true);
    Open file = OpenFile(path);
    ASSERT_EQ(file.result, qvFMOD::kResultOk);
    EXPECT_EQ(file.size, 1024u);
    EXPECT_NE(file.userdata, nullptr) << "flagged scrambled";

    struct Case {
        unsigned offset, length;
    };
    // With 256-byte blocks whose first four bytes are changed: the whole file; a start inside
    // block 1's changed bytes (258 and 259, then eight plain); a start just past block 0's,
    // running over block 1's; two plain bytes then two changed; and the last four bytes, all
    // plain.
    for (const Case c : {Case{0, 1024}, Case{258, 10}, Case{4, 300}, Case{254, 4}, Case{1020, 4}}) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        // Each case seeks first, as the read before it moved the position.
        ASSERT_EQ(qv_AudioFile_Seek(file.handle, c.offset, file.userdata), qvFMOD::kResultOk);
        std::vector<std::uint8_t> got(c.length);
        unsigned read = 0;
        EXPECT_EQ(qv_AudioFile_Read(file.handle, got.data(), c.length, &read, file.userdata), qvFMOD::kResultOk);
        EXPECT_EQ(read, c.length);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin() + c.offset));
    }
    EXPECT_EQ(qv_AudioFile_Close(file.handle, file.userdata), qvFMOD::kResultOk);
}

TEST_F(AudioFileAccess, OnlyTheFirstFourBytesOfEachBlockAreStoredChanged) {
    std::vector<std::uint8_t> stored = PlainBytes(1024);
    qv_AudioFile_Scramble(stored.data(), stored.size(), 0);
    const std::vector<std::uint8_t> plain = PlainBytes(1024);
    for (std::size_t p = 0; p < stored.size(); ++p) {
        if (p % 256 >= 4) {
            ASSERT_EQ(stored[p], plain[p]) << p;
            continue;
        }
        // Undoes the steps in reverse: the table first, then the block number, cut to a byte. At p
        // = 513 the plain byte is 10 and the block is 2, so 12 XOR table entry 1 is stored. Only
        // entries 0 to 3 come into play here, since p % 256 is below 4.
        const std::uint8_t restored = std::uint8_t((stored[p] ^ kQvAudioScrambleTable[p % 128]) - p / 256);
        ASSERT_EQ(restored, plain[p]) << p;
    }
    // Offset 258: the table's third entry and block 1.
    EXPECT_EQ(std::uint8_t((stored[258] ^ kQvAudioScrambleTable[2]) - 1), plain[258]);
}

// Only the path string is examined, so none of these files need exist. The ending must match in
// case and the whole path must be longer than eight characters.
TEST_F(AudioFileAccess, ThePathDecidesWhatIsReadScrambled) {
    struct Case {
        const char* path;
        bool scrambled;
    };
    const Case cases[] = {
        {"a.mp3enc", false},           // exactly 8 characters
        {"ab.mp3enc", true},           // 9
        {"music\\track.mp3enc", true},
        {"music\\track.MP3ENC", false},  // case matters
        {"music\\track.mp3", false},
        {".mp3enc", false},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_AudioFile_IsScrambledPath(c.path), c.scrambled) << c.path;
}

TEST_F(AudioFileAccess, ResultsOfTheCallbacks) {
    unsigned size = 0;
    void* handle = nullptr;
    void* userdata = nullptr;
    const std::string plainPath = Write("plain.wav", PlainBytes(100), false);
    // The file exists, so the refusal comes from the wide-name flag, not from a failed lookup.
    EXPECT_EQ(qv_AudioFile_Open(plainPath.c_str(), 1, &size, &handle, &userdata), qvFMOD::kResultFileBad)
        << "a wide name";
    EXPECT_EQ(qv_AudioFile_Open((folder.Path() + "/missing.wav").c_str(), 0, &size, &handle, &userdata),
              qvFMOD::kResultFileNotFound);
    std::uint8_t buffer[256];
    unsigned read = 0;
    EXPECT_EQ(qv_AudioFile_Close(nullptr, nullptr), qvFMOD::kResultFileBad);
    EXPECT_EQ(qv_AudioFile_Read(nullptr, buffer, 4, &read, nullptr), qvFMOD::kResultFileBad);
    EXPECT_EQ(qv_AudioFile_Seek(nullptr, 0, nullptr), qvFMOD::kResultFileBad);

    Open plain = OpenFile(plainPath);
    ASSERT_EQ(plain.result, qvFMOD::kResultOk);
    EXPECT_EQ(plain.userdata, nullptr);
    // One past the largest signed 32-bit value.
    EXPECT_EQ(qv_AudioFile_Seek(plain.handle, 0x80000000u, plain.userdata), qvFMOD::kResultFileCouldNotSeek);
    // Leaves 10 of the 100 bytes, so the read of 20 below comes up short.
    ASSERT_EQ(qv_AudioFile_Seek(plain.handle, 90, plain.userdata), qvFMOD::kResultOk);
    EXPECT_EQ(qv_AudioFile_Read(plain.handle, buffer, 20, &read, plain.userdata), qvFMOD::kResultFileEof);
    EXPECT_EQ(read, 10u) << "a short plain read reports the end with what it read";
    EXPECT_EQ(qv_AudioFile_Close(plain.handle, plain.userdata), qvFMOD::kResultOk);

    Open scrambled = OpenFile(Write("short.mp3enc", PlainBytes(100), true));
    ASSERT_EQ(scrambled.result, qvFMOD::kResultOk);
    // Starts at offset 0 without a seek. The result is Ok despite the shortfall, so only `read`
    // tells the caller how much arrived.
    EXPECT_EQ(qv_AudioFile_Read(scrambled.handle, buffer, 200, &read, scrambled.userdata), qvFMOD::kResultOk);
    EXPECT_EQ(read, 100u) << "a short scrambled read is not reported as the end";
    // Byte 0 is among the four stored changed, so getting 3 back shows that a short read is
    // restored too.
    EXPECT_EQ(buffer[0], PlainBytes(1)[0]);
    EXPECT_EQ(qv_AudioFile_Close(scrambled.handle, scrambled.userdata), qvFMOD::kResultOk);
}

}  // namespace
