// The WAD signer: appends S = M^d mod n, where M holds the SHA-256 digest of the file in its low 32 bytes
// and random padding above it, computed through the Chinese remainder theorem.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/crypto/qv_BigNumber.h"
#include "engine/files/crypto/qv_SHA256File.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr std::size_t kNumberBytes = 512;
// Shorter moduli are refused: a key of a few hundred bits (which a bare check on the block's room for the
// digest would let through) is factored in hours, and a signature made with it proves nothing.
constexpr int kMinModulusBits = 2048;

struct PrivateKey {
    QV::BigNumber d;
    QV::BigNumber coefficient;  // q^-1 mod p
    QV::BigNumber p;
    QV::BigNumber q;
};

// Reads the private key from a disk file (never from an archive: redirection is suspended, and a handle
// without a descriptor is refused). Warns when the file's group or others may read it.
bool ReadPrivateKey(const char* path, PrivateKey& key) {
    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(path, "rb");
    qv_WAD_Resume();
    if (!file) {
        qv_Log("WAD signer: the private key \"%s\" cannot be opened", path);
        return false;
    }
    const int fd = qv_DiskFile_Fd(file);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        qv_Log("WAD signer: the private key \"%s\" is not a file on disk", path);
        qv_FClose(file);
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        qv_Log("WAD signer: warning: the private key \"%s\" can be read by its group or others", path);
    std::size_t size = 0;
    auto* bytes = static_cast<unsigned char*>(qv_File_ReadWhole(file, &size, false));
    qv_FClose(file);
    const bool ok = bytes && size == kQvWADPrivateKeyBytes;
    if (ok) {
        key.d = qv_BigNumber_FromLittleEndian(bytes + kNumberBytes, kNumberBytes);
        key.coefficient = qv_BigNumber_FromLittleEndian(bytes + 2 * kNumberBytes, kNumberBytes);
        key.p = qv_BigNumber_FromLittleEndian(bytes + 3 * kNumberBytes, kNumberBytes);
        key.q = qv_BigNumber_FromLittleEndian(bytes + 4 * kNumberBytes, kNumberBytes);
    } else if (bytes) {
        qv_Log("WAD signer: the private key \"%s\" holds %zu bytes instead of %zu", path, size, kQvWADPrivateKeyBytes);
    }
    if (bytes) {
        explicit_bzero(bytes, size);
        qv_Mem_Free(bytes);
    }
    return ok && key.d && key.coefficient && key.p && key.q && BN_cmp(key.p.get(), BN_value_one()) > 0 &&
           BN_cmp(key.q.get(), BN_value_one()) > 0;
}

// S = m^d mod pq through the primes: m1 = m^(d mod p-1) mod p, m2 = m^(d mod q-1) mod q,
// h = coefficient (m1 - m2) mod p, S = m2 + h q. Null when memory runs out.
QV::BigNumber SignCrt(const BIGNUM* m, const PrivateKey& key) {
    const QV::BigNumberContext context = qv_BigNumber_NewContext();
    if (!context) return nullptr;
    BN_CTX* ctx = context.get();
    // m^(d mod prime-1) mod prime.
    auto half = [&](const BIGNUM* prime) -> QV::BigNumber {
        QV::BigNumber below = qv_BigNumber_New();
        QV::BigNumber exponent = qv_BigNumber_New();
        QV::BigNumber result = qv_BigNumber_New();
        const bool ok = below && exponent && result && BN_sub(below.get(), prime, BN_value_one()) &&
                        BN_mod(exponent.get(), key.d.get(), below.get(), ctx) &&
                        BN_mod_exp(result.get(), m, exponent.get(), prime, ctx);
        return ok ? std::move(result) : nullptr;
    };
    const QV::BigNumber m1 = half(key.p.get());
    const QV::BigNumber m2 = half(key.q.get());
    QV::BigNumber h = qv_BigNumber_New();
    QV::BigNumber signature = qv_BigNumber_New();
    if (!m1 || !m2 || !h || !signature) return nullptr;
    // BN_mod_sub and BN_mod_mul answer in [0, p), as the formula needs.
    const bool ok = BN_mod_sub(h.get(), m1.get(), m2.get(), key.p.get(), ctx) &&
                    BN_mod_mul(h.get(), key.coefficient.get(), h.get(), key.p.get(), ctx) &&
                    BN_mul(signature.get(), h.get(), key.q.get(), ctx) &&
                    BN_add(signature.get(), signature.get(), m2.get());
    return ok ? std::move(signature) : nullptr;
}

bool Digest(qvFileHandle* file, unsigned char digest[qvSHA256_DigestSize]) {
    if (file->size == 0) {
        qvSHA256Context ctx;
        qv_SHA256_Start(&ctx);
        qv_SHA256_Finish(&ctx, digest);
        return true;
    }
    return qv_SHA256_FileRange(file, digest, nullptr, 0, static_cast<std::int64_t>(file->size));
}

}  // namespace

bool qv_WAD_SignFile(const char* path, const char* private_key_path, const void* public_key) {
    if (!path || !private_key_path || !public_key) return false;
    const auto* pub = static_cast<const unsigned char*>(public_key);
    const QV::BigNumber n = qv_BigNumber_FromLittleEndian(pub, kNumberBytes);
    if (!n) return false;
    const int bits = BN_num_bits(n.get());
    if (bits < kMinModulusBits) {
        qv_Log("WAD signer: a modulus of %d bits is refused (at least %d)", bits, kMinModulusBits);
        return false;
    }
    PrivateKey key;
    if (!ReadPrivateKey(private_key_path, key)) return false;

    qv_WAD_Suspend();
    qvFileHandle* file = qv_FOpen(path, "r+b");
    qv_WAD_Resume();
    if (!file) return false;
    unsigned char block[kNumberBytes] = {};
    bool ok = Digest(file, block);
    unsigned char digest[qvSHA256_DigestSize];
    std::memcpy(digest, block, sizeof digest);
    if (ok) {
        // Random padding above the digest up to the modulus's length, then every bit from bit k-1 up
        // cleared, so that the block is below the modulus whatever its length (clearing only the top bit
        // of the last whole 32-bit word would leave a block above a modulus whose length is not a multiple
        // of 32). The padding comes from the system's random source, not from the engine's generator
        // seeded with the clock: padding that can be guessed from the time of signing weakens the
        // signature.
        std::random_device random;
        const std::size_t padded = static_cast<std::size_t>(bits) / 8;
        for (std::size_t i = qvSHA256_DigestSize; i < padded; ++i) block[i] = static_cast<unsigned char>(random());
        for (std::size_t bit = static_cast<std::size_t>(bits) - 1; bit < kNumberBytes * 8; ++bit)
            block[bit / 8] &= static_cast<unsigned char>(~(1u << (bit % 8)));
        unsigned char signature[kNumberBytes];
        const QV::BigNumber message = qv_BigNumber_FromLittleEndian(block, sizeof block);
        const QV::BigNumber signed_message = message ? SignCrt(message.get(), key) : nullptr;
        ok = signed_message && qv_BigNumber_ToLittleEndian(signed_message.get(), signature, sizeof signature) &&
             qv_WAD_CheckSignatureDigest(digest, signature, public_key);
        if (!ok) qv_Log("WAD signer: the signature made with the key does not verify; \"%s\" is left as it was", path);
        ok = ok && qv_FSeek(file, 0, SEEK_END) == 0 && qv_FWrite(file, signature, sizeof signature) == sizeof signature;
    }
    explicit_bzero(block, sizeof block);
    return qv_FClose(file) == 0 && ok;
}
