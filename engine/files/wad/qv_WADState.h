// The WAD archives' part of the file library's record (qvFilesState::wad): the reader's module (the
// archive being read, the shared inflate stream and its static buffers, the backing the archives are
// read through, the signature key) and the mount layer (the mounts, the table the layer replaced, the
// read profile). Only the sources of engine/files/wad use it.
#pragma once

#include <zlib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileHandle.h"
#include "engine/files/wad/qv_WADFile.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/system/locks/qv_Mutex.h"

// ---- The reader (one lock) -----------------------------------------------------------------------------

inline constexpr std::size_t kQvWADInputBytes = 8192;
inline constexpr std::size_t kQvWADDiscardBytes = 65536;
inline constexpr std::size_t kQvWADWindowBytes = 32768;
// zlib's inflate state on a 64-bit build is 7,160 bytes (7,080 on 32-bit builds); the buffer has room
// for either, with some to spare for other zlib builds.
inline constexpr std::size_t kQvWADStateBytes = 8192;

struct qvWADStaticZlib {
    alignas(16) unsigned char window[kQvWADWindowBytes];
    alignas(16) unsigned char state[kQvWADStateBytes];
    bool windowUsed = false;
    bool stateUsed = false;
};

struct qvWADSharedStream {
    z_stream z{};
    bool bound = false;
    qvFileHandle* handle = nullptr;  // the handle the stream is bound to
    std::uint32_t fed = 0;           // compressed bytes handed to zlib (after the zlib header)
    std::uint32_t starts = 0;
    unsigned char input[kQvWADInputBytes];
    unsigned char discard[kQvWADDiscardBytes];
};

struct qvWADModule {
    qvMutex lock;
    qvWADArchive* current = nullptr;
    qvWADStaticZlib zlib;
    qvWADSharedStream stream;
    qvFileCallbacks io{};  // the backing the archive files are read through
    bool ioSet = false;
    bool signatureCheck = true;
    bool hasKey = false;
    unsigned char key[kQvWADPublicKeyBytes];
};

// ---- The mount layer -----------------------------------------------------------------------------------

struct qvWADMount {
    struct Archive {
        qvWADArchive* archive;
        void* block;  // the file's bytes, for an archive mounted from memory
    };
    char name[kQvWADPathChars];
    std::vector<Archive> archives;  // descending order of their paths
    qvWADMount* next = nullptr;
};

struct qvWADProfilePrefix {
    std::string text;  // upper case
    bool enabled = true;
};

struct qvWADProfileName {
    std::string name;  // upper case
    std::uint8_t pending = 0;
};

struct qvWADLayer {
    qvMutex lock;  // the mount list and the profile; never held while the reader is called
    std::atomic<bool> installed{false};
    std::atomic<std::uint32_t> flags{0};
    std::atomic<int> suspended{0};
    std::atomic<std::uint32_t> openCount{0};
    qvFileCallbacks saved{};  // the table the layer replaced
    qvWADMount* mounts = nullptr;
    bool profile = false;
    std::string profileName;
    std::vector<qvWADProfileName> names;
    std::list<qvWADProfilePrefix> prefixes;  // newest first; the records stay where they are
};

struct qvWADState {
    qvWADModule module;
    qvWADLayer mounts;
};

// This part of the record (qv_Files_State() made on first use).
qvWADState& qv_Files_WADState();
