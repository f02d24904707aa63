// The WAD signer: appends S = M^d mod n, where M holds the SHA-256 digest of the file in its low 32 bytes
// and random padding above it, computed through the Chinese remainder theorem.
#include <sys/stat.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/crypto/qv_SHA256File.h"
#include "engine/files/wad/qv_WADBuilder.h"
#include "engine/files/wad/qv_WADMount.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

using BigInt = boost::multiprecision::cpp_int;
constexpr std::size_t kNumberBytes = 512;
constexpr unsigned kMinModulusBits = 2048;

BigInt BigIntFromBytes(const unsigned char* bytes) {
    BigInt value;
    boost::multiprecision::import_bits(value, bytes, bytes + kNumberBytes, 8, false);
    return value;
}

// The value as 512 little-endian bytes; false when it does not fit.
bool ToBytes(const BigInt& value, unsigned char* out) {
    std::vector<unsigned char> bytes;
    boost::multiprecision::export_bits(value, std::back_inserter(bytes), 8, false);
    if (bytes.size() > kNumberBytes) return false;
    std::memset(out, 0, kNumberBytes);
    std::memcpy(out, bytes.data(), bytes.size());
    return true;
}

struct PrivateKey {
    BigInt d;
    BigInt coefficient;  // q^-1 mod p
    BigInt p;
    BigInt q;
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
        key.d = BigIntFromBytes(bytes + kNumberBytes);
        key.coefficient = BigIntFromBytes(bytes + 2 * kNumberBytes);
        key.p = BigIntFromBytes(bytes + 3 * kNumberBytes);
        key.q = BigIntFromBytes(bytes + 4 * kNumberBytes);
    } else if (bytes) {
        qv_Log("WAD signer: the private key \"%s\" holds %zu bytes instead of %zu", path, size, kQvWADPrivateKeyBytes);
    }
    if (bytes) {
        explicit_bzero(bytes, size);
        qv_Mem_Free(bytes);
    }
    return ok && key.p > 1 && key.q > 1;
}

// S = m^d mod pq through the primes: m1 = m^(d mod p-1) mod p, m2 = m^(d mod q-1) mod q,
// h = coefficient (m1 - m2) mod p, S = m2 + h q.
BigInt SignCrt(const BigInt& m, const PrivateKey& key) {
    using boost::multiprecision::powm;
    const BigInt m1 = powm(m % key.p, key.d % (key.p - 1), key.p);
    const BigInt m2 = powm(m % key.q, key.d % (key.q - 1), key.q);
    BigInt h = (key.coefficient * ((m1 - m2) % key.p)) % key.p;
    if (h < 0) h += key.p;
    return m2 + h * key.q;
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
    const BigInt n = BigIntFromBytes(pub);
    const unsigned bits = n == 0 ? 0 : static_cast<unsigned>(boost::multiprecision::msb(n)) + 1;
    if (bits < kMinModulusBits) {
        qv_Log("WAD signer: a modulus of %u bits is refused (at least %u)", bits, kMinModulusBits);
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
        // cleared, so that the block is below the modulus whatever its length.
        std::random_device random;
        for (std::size_t i = qvSHA256_DigestSize; i < bits / 8; ++i) block[i] = static_cast<unsigned char>(random());
        for (unsigned bit = bits - 1; bit < kNumberBytes * 8; ++bit)
            block[bit / 8] &= static_cast<unsigned char>(~(1u << (bit % 8)));
        unsigned char signature[kNumberBytes];
        ok = ToBytes(SignCrt(BigIntFromBytes(block), key), signature) &&
             qv_WAD_CheckSignatureDigest(digest, signature, public_key);
        if (!ok) qv_Log("WAD signer: the signature made with the key does not verify; \"%s\" is left as it was", path);
        ok = ok && qv_FSeek(file, 0, SEEK_END) == 0 && qv_FWrite(file, signature, sizeof signature) == sizeof signature;
    }
    explicit_bzero(block, sizeof block);
    return qv_FClose(file) == 0 && ok;
}
