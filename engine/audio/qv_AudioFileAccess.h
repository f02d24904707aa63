// The sound layer's file access: the four file callbacks that the audio start-up installs, so that every
// audio file (sounds, the event project, the music) is found through the content lookup ("#AUDIO": the
// name as given, else as type "WAV"; a name in a folder macro such as "[CONTENT_PATHS]\Audio\..." is
// looked up under that folder) and read through the engine's file layer, mounted archives included; a
// real absolute path is opened as it stands. They run on the audio thread, which alone calls the sound
// layer.
//
// Scrambled files: a resolved path longer than 8 characters whose last 7 are exactly ".mp3enc" is stored
// scrambled, and its bytes are restored as they are read. Only the first four bytes of every 256-byte
// block are touched; a byte at file offset p (p % 256 < 4) is stored as
//     stored = (plain + p / 256) XOR T[p % 128]          (8 bits)
// and read back as plain = (stored XOR T[p % 128]) - p / 256, where T is the 128-byte table below. The
// table is this project's own: any table of the same width works for files scrambled with it, and the
// data tools scramble through qv_AudioFile_Scramble.
//
// Results are the sound layer's: 19 bad file (a wide name, no handle, a failed close), 20 could not seek,
// 22 end of file (a short read of a plain file only), 23 not found.
#pragma once

#include "platform/fmod/qvFmod.h"

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kQvAudioScrambleTableSize = 128;
extern const std::uint8_t kQvAudioScrambleTable[kQvAudioScrambleTableSize];

qvFMOD::Result qv_AudioFile_Open(const char* name, int unicode, unsigned int* filesize, void** handle,
                                 void** userdata);
qvFMOD::Result qv_AudioFile_Close(void* handle, void* userdata);
// Reads up to `size` bytes (file errors are raised by the file layer); a scrambled file's bytes are
// restored, and its short reads are not reported as the end.
qvFMOD::Result qv_AudioFile_Read(void* handle, void* buffer, unsigned int size, unsigned int* bytesread,
                                 void* userdata);
qvFMOD::Result qv_AudioFile_Seek(void* handle, unsigned int position, void* userdata);

// True for a resolved path read scrambled.
bool qv_AudioFile_IsScrambledPath(const std::string& path);
// Restores, or scrambles, `count` bytes that sit at file offset `start`.
void qv_AudioFile_Unscramble(std::uint8_t* bytes, std::size_t count, std::uint32_t start);
void qv_AudioFile_Scramble(std::uint8_t* bytes, std::size_t count, std::uint32_t start);
