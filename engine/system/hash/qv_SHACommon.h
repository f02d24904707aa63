#pragma once
// Helpers shared by the SHA-1 and SHA-2 digests (internal): hexadecimal text, and libcrypto's digest
// functions, which do the compression.
//
// The digests use libcrypto's plain-context functions (SHA256_Init and the like): their state is a small
// struct that lives in the engine's own context, so nothing is allocated and no provider is looked up per
// message, which the EVP interface would do. OpenSSL 3 marks them deprecated in favour of EVP; they are
// still part of its interface.

#ifndef OPENSSL_SUPPRESS_DEPRECATED
#define OPENSSL_SUPPRESS_DEPRECATED
#endif
#include <openssl/sha.h>

#include <cstddef>
#include <cstdint>

namespace QV::sha_internal {
// Writes two digits per byte and a terminating zero: `out` holds 2 * count + 1 characters.
inline void SHA_WriteHex(const uint8_t* bytes, size_t count, char* out, bool upperCase) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    for (size_t i = 0; i < count; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 0x0F];
    }
    out[2 * count] = '\0';
}

// libcrypto's state of type State inside an engine context's opaque bytes.
template <class State, class Context>
State* SHA_State(Context* ctx) {
    static_assert(sizeof(State) <= sizeof(ctx->opaque) && alignof(State) <= alignof(Context),
                  "the engine's digest context is too small for libcrypto's state");
    return reinterpret_cast<State*>(ctx->opaque);
}
}  // namespace QV::sha_internal
