#pragma once
// SHA-256 (FIPS 180-4): start, add bytes, finish to 32 raw bytes or to 64 lower-case hexadecimal digits.
//
//     qvSHA256Context ctx;
//     qv_SHA256_Start(&ctx);
//     qv_SHA256_Add(&ctx, data, size);          // any number of times
//     qv_SHA256_FinishText(&ctx, text);         // or qv_SHA256_Finish(&ctx, raw)
//
// The context lives wherever the caller puts it (no allocation). Messages of any length are hashed; the
// bit count is kept in 64 bits as the standard defines. The compression is OpenSSL's libcrypto, which
// uses the processor's SHA instructions where it has them; its running state lives in the context.

#include <cstddef>
#include <cstdint>

inline constexpr size_t qvSHA256_DigestSize = 32;
inline constexpr size_t qvSHA256_TextSize = 65;  // 64 digits and the terminating zero

struct qvSHA256Context {
    alignas(8) unsigned char opaque[128];  // the digest's running state (owned by the implementation)
};

void qv_SHA256_Start(qvSHA256Context* ctx);
void qv_SHA256_Add(qvSHA256Context* ctx, const void* data, size_t size);
// Writes the 32-byte digest (state words big-endian). The context must be started again before reuse.
void qv_SHA256_Finish(qvSHA256Context* ctx, uint8_t out[qvSHA256_DigestSize]);
// Writes the digest as 64 lower-case hexadecimal digits and a terminating zero.
void qv_SHA256_FinishText(qvSHA256Context* ctx, char out[qvSHA256_TextSize]);
// One call: the hexadecimal text of the SHA-256 of one buffer.
void qv_SHA256_Text(const void* data, size_t size, char out[qvSHA256_TextSize]);

// The SHA-256 of two or three pieces in order (pass null/0 for an absent third piece), as 32 raw bytes.
void qv_SHA256_Parts(const void* data1, size_t size1, const void* data2, size_t size2, const void* data3, size_t size3,
                     uint8_t out[qvSHA256_DigestSize]);
