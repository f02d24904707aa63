#include "engine/audio/qv_AudioFileAccess.h"

#include "engine/content/front/qv_Content.h"
#include "engine/files/io/qv_FileIO.h"

#include <algorithm>
#include <cstdio>
#include <limits>

const std::uint8_t kQvAudioScrambleTable[kQvAudioScrambleTableSize] = {
    0x07, 0xA9, 0x69, 0xC3, 0xD3, 0xC4, 0xA5, 0x2C, 0x46, 0x3F, 0x76, 0xA4, 0x60, 0xA1, 0x67, 0xA6,
    0x33, 0x4C, 0xA0, 0x8D, 0x95, 0xBE, 0x86, 0x72, 0x1A, 0x7E, 0x34, 0x22, 0x7D, 0x48, 0x42, 0xA7,
    0x96, 0x9A, 0x85, 0xB3, 0xE6, 0x70, 0x69, 0x63, 0x46, 0x52, 0xFA, 0x06, 0xCC, 0xD2, 0xFF, 0xA8,
    0xFB, 0xA5, 0xBD, 0xB6, 0xDA, 0xEC, 0x3D, 0xDD, 0xB8, 0xF3, 0x0A, 0x21, 0x4A, 0x60, 0x7B, 0xA3,
    0xF0, 0x02, 0x64, 0xFE, 0x9A, 0xA9, 0x3B, 0xEF, 0x19, 0xCF, 0x59, 0x92, 0x9B, 0x1D, 0x32, 0x67,
    0xC1, 0x8F, 0x2F, 0x99, 0xA9, 0x22, 0x3B, 0x09, 0xCF, 0x94, 0x71, 0x76, 0x8B, 0xBD, 0x1B, 0xB1,
    0x72, 0x6B, 0x40, 0x84, 0x30, 0x11, 0x68, 0x6F, 0x6D, 0x19, 0x73, 0x40, 0x4F, 0x4E, 0x07, 0xAA,
    0x38, 0x11, 0x71, 0x72, 0xEA, 0x65, 0x39, 0x9D, 0xEA, 0x1D, 0x9F, 0x4F, 0x80, 0x5D, 0x18, 0xAE,
};

namespace {

constexpr const char* kAudioFolder = "#AUDIO";
constexpr const char* kAudioExtensions[] = {"WAV", ""};
constexpr const char kScrambledSuffix[] = ".mp3enc";
constexpr std::size_t kScrambledSuffixLength = sizeof kScrambledSuffix - 1;
// A path must be longer than this to be read scrambled (a bare ".mp3enc" with one character before it
// is not).
constexpr std::size_t kScrambledMinimumPath = 8;
constexpr std::uint32_t kBlockSize = 256;
constexpr std::uint32_t kScrambledBytesPerBlock = 4;

// FMOD's per-file user data: the scrambled flag, carried in the pointer's value.
void* const kPlain = nullptr;
void* const kScrambled = reinterpret_cast<void*>(std::uintptr_t{1});

// Visits the scrambled bytes of [start, start + count): f(index into the buffer, file offset).
template <class F>
void ForEachScrambledByte(std::size_t count, std::uint32_t start, F f) {
    std::uint64_t offset = start;
    const std::uint64_t end = std::uint64_t(start) + count;
    while (offset < end) {
        const std::uint64_t inBlock = offset % kBlockSize;
        if (inBlock < kScrambledBytesPerBlock) {
            f(std::size_t(offset - start), offset);
            ++offset;
        } else {
            offset += kBlockSize - inBlock;  // on to the next block's first byte
        }
    }
}

}  // namespace

bool qv_AudioFile_IsScrambledPath(const std::string& path) {
    return path.size() > kScrambledMinimumPath &&
           path.compare(path.size() - kScrambledSuffixLength, kScrambledSuffixLength, kScrambledSuffix) == 0;
}

void qv_AudioFile_Unscramble(std::uint8_t* bytes, std::size_t count, std::uint32_t start) {
    ForEachScrambledByte(count, start, [bytes](std::size_t i, std::uint64_t p) {
        bytes[i] = std::uint8_t((bytes[i] ^ kQvAudioScrambleTable[p % kQvAudioScrambleTableSize]) - p / kBlockSize);
    });
}

void qv_AudioFile_Scramble(std::uint8_t* bytes, std::size_t count, std::uint32_t start) {
    ForEachScrambledByte(count, start, [bytes](std::size_t i, std::uint64_t p) {
        bytes[i] = std::uint8_t(std::uint8_t(bytes[i] + p / kBlockSize) ^
                                kQvAudioScrambleTable[p % kQvAudioScrambleTableSize]);
    });
}

qvFMOD::Result qv_AudioFile_Open(const char* name, int unicode, unsigned int* filesize, void** handle,
                                 void** userdata) {
    if (unicode || !name) return qvFMOD::kResultFileBad;
    std::string path;
    // A real path that the content lookup already resolved (the music's tracks) is taken as it stands,
    // as a drive-qualified one is.
    if (name[0] == '/' || name[0] == '\\') path = name;
    // The name as it stands first: a look-up by type replaces the name's own extension, so the event
    // project ("vehicles.fev") or a track would otherwise only be found as a WAV of the same name.
    else if (!qv_Content_FindFile(kAudioFolder, nullptr, name, path, false, nullptr) &&
             !qv_Content_FindFile(kAudioFolder, kAudioExtensions, name, path, false, nullptr))
        return qvFMOD::kResultFileNotFound;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return qvFMOD::kResultFileNotFound;
    const std::uint64_t size = qv_FSize(file);
    if (filesize) *filesize = unsigned(std::min<std::uint64_t>(size, std::numeric_limits<unsigned>::max()));
    if (handle) *handle = file;
    if (userdata) *userdata = qv_AudioFile_IsScrambledPath(path) ? kScrambled : kPlain;
    return qvFMOD::kResultOk;
}

qvFMOD::Result qv_AudioFile_Close(void* handle, void*) {
    if (!handle) return qvFMOD::kResultFileBad;
    return qv_FClose(static_cast<qvFileHandle*>(handle)) != 0 ? qvFMOD::kResultFileBad : qvFMOD::kResultOk;
}

qvFMOD::Result qv_AudioFile_Read(void* handle, void* buffer, unsigned int size, unsigned int* bytesread,
                                 void* userdata) {
    if (!handle) return qvFMOD::kResultFileBad;
    auto* file = static_cast<qvFileHandle*>(handle);
    const std::size_t got = qv_FRead(file, buffer, size, true);
    if (bytesread) *bytesread = unsigned(got);
    if (userdata != kScrambled) return got < size ? qvFMOD::kResultFileEof : qvFMOD::kResultOk;
    const std::uint32_t start = qv_FTell(file) - std::uint32_t(got);
    qv_AudioFile_Unscramble(static_cast<std::uint8_t*>(buffer), got, start);
    return qvFMOD::kResultOk;
}

qvFMOD::Result qv_AudioFile_Seek(void* handle, unsigned int position, void*) {
    if (!handle) return qvFMOD::kResultFileBad;
    if (position > unsigned(std::numeric_limits<std::int32_t>::max())) return qvFMOD::kResultFileCouldNotSeek;
    return qv_FSeek(static_cast<qvFileHandle*>(handle), std::int32_t(position), SEEK_SET) == 0
               ? qvFMOD::kResultOk
               : qvFMOD::kResultFileCouldNotSeek;
}
