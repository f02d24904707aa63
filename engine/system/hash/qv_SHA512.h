#pragma once
// SHA-512 and SHA-384 (FIPS 180-4): start, add bytes, finish to raw bytes (64 or 48) or to lower-case
// hexadecimal text (128 or 96 digits). SHA-384 is SHA-512 with its own initial values, cut to six words.
// Usage as for SHA-256; the context lives wherever the caller puts it (no allocation), and the
// compression is OpenSSL's libcrypto.

#include <cstddef>
#include <cstdint>

inline constexpr size_t qvSHA512_DigestSize = 64;
inline constexpr size_t qvSHA512_TextSize = 129;
inline constexpr size_t qvSHA384_DigestSize = 48;
inline constexpr size_t qvSHA384_TextSize = 97;

struct qvSHA512Context {
    alignas(8) unsigned char opaque[224];  // the digest's running state (owned by the implementation)
};
using qvSHA384Context = qvSHA512Context;

void qv_SHA512_Start(qvSHA512Context* ctx);
void qv_SHA512_Add(qvSHA512Context* ctx, const void* data, size_t size);
void qv_SHA512_Finish(qvSHA512Context* ctx, uint8_t out[qvSHA512_DigestSize]);
void qv_SHA512_FinishText(qvSHA512Context* ctx, char out[qvSHA512_TextSize]);
void qv_SHA512_Text(const void* data, size_t size, char out[qvSHA512_TextSize]);

void qv_SHA384_Start(qvSHA384Context* ctx);
void qv_SHA384_Add(qvSHA384Context* ctx, const void* data, size_t size);
void qv_SHA384_Finish(qvSHA384Context* ctx, uint8_t out[qvSHA384_DigestSize]);
void qv_SHA384_FinishText(qvSHA384Context* ctx, char out[qvSHA384_TextSize]);
void qv_SHA384_Text(const void* data, size_t size, char out[qvSHA384_TextSize]);
