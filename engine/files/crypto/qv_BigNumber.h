#pragma once
// Big numbers for the archive signatures: libcrypto's BIGNUM owned by a unique_ptr, read from and written to
// the fixed-size little-endian fields that keys and signatures are stored in.
//
// Every number is freed with BN_clear_free, so that the private key's parts never outlive their use in
// memory the allocator hands out again; public values pay a memset for the same rule everywhere.

#include <openssl/bn.h>

#include <cstddef>
#include <memory>

namespace QV {

struct BigNumberFree {
    void operator()(BIGNUM* number) const { BN_clear_free(number); }
};
using BigNumber = std::unique_ptr<BIGNUM, BigNumberFree>;

// Scratch space of libcrypto's arithmetic, one per computation (not shared between threads).
struct BigNumberContextFree {
    void operator()(BN_CTX* context) const { BN_CTX_free(context); }
};
using BigNumberContext = std::unique_ptr<BN_CTX, BigNumberContextFree>;

}  // namespace QV

// A new number, 0; null when memory runs out.
inline QV::BigNumber qv_BigNumber_New() { return QV::BigNumber(BN_new()); }

// A new scratch context; null when memory runs out.
inline QV::BigNumberContext qv_BigNumber_NewContext() { return QV::BigNumberContext(BN_CTX_new()); }

// The number held in `size` little-endian bytes; null when memory runs out.
inline QV::BigNumber qv_BigNumber_FromLittleEndian(const unsigned char* bytes, std::size_t size) {
    return QV::BigNumber(BN_lebin2bn(bytes, static_cast<int>(size), nullptr));
}

// Writes the number as exactly `size` little-endian bytes (zeros above it); false when it does not fit.
inline bool qv_BigNumber_ToLittleEndian(const BIGNUM* number, unsigned char* out, std::size_t size) {
    return BN_bn2lebinpad(number, out, static_cast<int>(size)) == static_cast<int>(size);
}
