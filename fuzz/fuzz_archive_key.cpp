// Fuzzes the archive key file, the install-data file the archive check loads its public key from: the
// input is the file. Properties checked: a key is taken only from a file of exactly 1,024 bytes and only
// when its exponent is at least 65537 and its modulus at least 2048 bits (a raw key with a small exponent
// or a short modulus is forgeable); a taken key never verifies the signatures anyone could make without
// it (all zero bits, the number 1) over a block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/wad/qv_WADFile.h"
#include "fuzz/qv_FuzzSupport.h"

namespace {

// A 1,024-byte key: n (little-endian, 512 bytes) with its top bit at topBit, odd, then e.
std::string QvFuzzKey(int topBit, std::uint32_t exponent) {
    std::string key(kQvWADPublicKeyBytes, '\0');
    key[0] = '\x01';
    for (int i = 1; i < topBit / 8; ++i) key[static_cast<std::size_t>(i)] = static_cast<char>(0x5A + i);
    key[static_cast<std::size_t>(topBit / 8)] = static_cast<char>(1u << (topBit % 8));
    for (std::size_t i = 0; i < 4; ++i) key[kQvWADSignatureBytes + i] = static_cast<char>(exponent >> (8 * i) & 0xFF);
    return key;
}

std::vector<std::string> QvFuzzKeySeeds() {
    return {QvFuzzKey(2047, 65537), QvFuzzKey(4095, 65537), QvFuzzKey(2046, 65537), QvFuzzKey(2047, 3),
            QvFuzzKey(2047, 65537).substr(0, 1023), std::string(kQvWADPublicKeyBytes, '\xFF')};
}

// A block of the signed form (its bytes, then a 512-byte signature) whose signature is a small number.
bool QvFuzzVerifies(const std::uint8_t* key, std::uint8_t signature) {
    std::vector<std::uint8_t> block(64 + kQvWADSignatureBytes, 0);
    block[0] = 'W';
    block[64] = signature;
    return qv_WAD_VerifySignatureMemory(block.data(), block.size(), key);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_File_Init();
    qv_fuzz::SilenceLog();
    qv_fuzz::WriteSeedsIfAsked(QvFuzzKeySeeds());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 2 * kQvWADPublicKeyBytes) return 0;
    static const qv_fuzz::ScratchFile file(".key");
    if (!file.Write(data, size)) return 0;
    qv_WAD_SetPublicKey(nullptr);
    const bool taken = qv_WAD_LoadPublicKeyFile(file.Path());
    if (taken && size != kQvWADPublicKeyBytes) qv_fuzz::Fail("a key taken from a file that is not 1,024 bytes");
    if (!taken) return 0;
    // The exponent and the modulus as numbers: the highest set bit of each.
    const auto topBit = [&](std::size_t from) {
        for (std::size_t i = kQvWADSignatureBytes; i-- > 0;) {
            for (int bit = 7; bit >= 0; --bit) {
                if (data[from + i] >> bit & 1) return static_cast<int>(i * 8) + bit;
            }
        }
        return -1;
    };
    const int exponentBit = topBit(kQvWADSignatureBytes);
    const std::uint32_t lowExponent = qv_fuzz::InputReader(data + kQvWADSignatureBytes, 4).U32();
    if (topBit(0) < 2047 || (exponentBit < 32 && lowExponent < 65537)) qv_fuzz::Fail("a forgeable key was taken");
    if (QvFuzzVerifies(data, 0) || QvFuzzVerifies(data, 1)) qv_fuzz::Fail("a signature anyone can make verifies");
    return 0;
}
