/*
 * Computes SHA-512 and SHA-384 on libcrypto's SHA512_CTX, which SHA_State finds inside the
 * caller's opaque context bytes. A context goes through a start, then adds in message order, then
 * one finish; the start fixes which digest it is, so the finish must be of the same kind. Both
 * text finishes meet in SHA512_FinalText, and the one-call functions run the whole sequence on a
 * stack context.
 */
#include "engine/system/hash/qv_SHA512.h"

#include "engine/system/hash/qv_SHACommon.h"
#include "engine/system/diag/qv_Assert.h"

namespace {
// Finishes and writes the digest of `size` bytes as lower-case hexadecimal text. SHA-384 shares the
// SHA-512 state and its finishing; only the initial values and the length differ.
void SHA512_FinalText(qvSHA512Context* ctx, char* out, size_t size) {
    // Sized for the longer digest, so either finisher fits.
    uint8_t digest[qvSHA512_DigestSize];
    // The length selects the finisher: 48 bytes take the SHA-384 path and give 96 digits, 64 bytes
    // give 128, each with the terminating zero.
    if (size == qvSHA384_DigestSize) SHA384_Final(digest, QV::sha_internal::SHA_State<SHA512_CTX>(ctx));
    else SHA512_Final(digest, QV::sha_internal::SHA_State<SHA512_CTX>(ctx));
    QV::sha_internal::SHA_WriteHex(digest, size, out, false);
}
}  // namespace

void qv_SHA512_Start(qvSHA512Context* ctx) { SHA512_Init(QV::sha_internal::SHA_State<SHA512_CTX>(ctx)); }

void qv_SHA512_Add(qvSHA512Context* ctx, const void* data, size_t size) {
    QV_ASSERT_MSG(ctx, "bytes are added to a started context");
    QV_ASSERT_MSG(size == 0 || data, "bytes to digest are given with their size");
    // An empty piece leaves the digest unchanged, and its pointer may be null.
    if (size == 0) return;
    SHA512_Update(QV::sha_internal::SHA_State<SHA512_CTX>(ctx), data, size);
}

void qv_SHA512_Finish(qvSHA512Context* ctx, uint8_t out[qvSHA512_DigestSize]) {
    QV_ASSERT_MSG(ctx && out, "a started context finishes into a digest buffer");
    SHA512_Final(out, QV::sha_internal::SHA_State<SHA512_CTX>(ctx));
}

void qv_SHA512_FinishText(qvSHA512Context* ctx, char out[qvSHA512_TextSize]) {
    SHA512_FinalText(ctx, out, qvSHA512_DigestSize);
}

void qv_SHA512_Text(const void* data, size_t size, char out[qvSHA512_TextSize]) {
    qvSHA512Context ctx;
    qv_SHA512_Start(&ctx);
    qv_SHA512_Add(&ctx, data, size);
    qv_SHA512_FinishText(&ctx, out);
}

void qv_SHA384_Start(qvSHA384Context* ctx) { SHA384_Init(QV::sha_internal::SHA_State<SHA512_CTX>(ctx)); }

// One update serves both digests: the context type is the same, and SHA384_Init has already set
// what differs.
void qv_SHA384_Add(qvSHA384Context* ctx, const void* data, size_t size) { qv_SHA512_Add(ctx, data, size); }

void qv_SHA384_Finish(qvSHA384Context* ctx, uint8_t out[qvSHA384_DigestSize]) {
    SHA384_Final(out, QV::sha_internal::SHA_State<SHA512_CTX>(ctx));
}

void qv_SHA384_FinishText(qvSHA384Context* ctx, char out[qvSHA384_TextSize]) {
    SHA512_FinalText(ctx, out, qvSHA384_DigestSize);
}

void qv_SHA384_Text(const void* data, size_t size, char out[qvSHA384_TextSize]) {
    qvSHA384Context ctx;
    qv_SHA384_Start(&ctx);
    qv_SHA384_Add(&ctx, data, size);
    qv_SHA384_FinishText(&ctx, out);
}
