// The ciphers' part of the file library's record (qvFilesState::crypto). Only the sources of
// engine/files/crypto use it.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/files/crypto/qv_Ciphers.h"

// The ciphers' script key with its length and generation (bumped on every change, so that cached
// schedules know to rebuild), and the seed of the seeded ciphers.
struct qvCipherState {
    std::uint8_t scriptKey[kQvRC4MaxKeyBytes];
    std::int32_t scriptKeyLength = 0;
    std::atomic<std::uint32_t> keyGeneration{0};
    std::uint32_t cipherSeed = 0;
};

// This part of the record (qv_Files_State() made on first use).
qvCipherState& qv_Files_CipherState();
