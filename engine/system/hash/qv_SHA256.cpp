/*
 * Computes SHA-256 digests with OpenSSL's context calls, working on the SHA256_CTX that SHA_State
 * yields for the caller's context. A context is started, given its bytes in one or more adds, and
 * finished once; how the bytes are split between adds does not affect the digest. The one-call
 * functions run that sequence on a local context.
 */
#include "engine/system/hash/qv_SHA256.h"

#include "engine/system/hash/qv_SHACommon.h"
#include "engine/system/diag/qv_Assert.h"

void qv_SHA256_Start(qvSHA256Context* ctx) { SHA256_Init(QV::sha_internal::SHA_State<SHA256_CTX>(ctx)); }

void qv_SHA256_Add(qvSHA256Context* ctx, const void* data, size_t size) {
    QV_ASSERT_MSG(ctx, "bytes are added to a started context");
    QV_ASSERT_MSG(size == 0 || data, "bytes to digest are given with their size");
    if (size == 0) return;
    SHA256_Update(QV::sha_internal::SHA_State<SHA256_CTX>(ctx), data, size);
}

void qv_SHA256_Finish(qvSHA256Context* ctx, uint8_t out[qvSHA256_DigestSize]) {
    QV_ASSERT_MSG(ctx && out, "a started context finishes into a digest buffer");
    SHA256_Final(out, QV::sha_internal::SHA_State<SHA256_CTX>(ctx));
}

void qv_SHA256_FinishText(qvSHA256Context* ctx, char out[qvSHA256_TextSize]) {
    uint8_t digest[qvSHA256_DigestSize];
    qv_SHA256_Finish(ctx, digest);
    QV::sha_internal::SHA_WriteHex(digest, sizeof digest, out, false);
}

void qv_SHA256_Text(const void* data, size_t size, char out[qvSHA256_TextSize]) {
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, data, size);
    qv_SHA256_FinishText(&ctx, out);
}

void qv_SHA256_Parts(const void* data1, size_t size1, const void* data2, size_t size2, const void* data3, size_t size3,
                     uint8_t out[qvSHA256_DigestSize]) {
    qvSHA256Context ctx;
    qv_SHA256_Start(&ctx);
    qv_SHA256_Add(&ctx, data1, size1);
    qv_SHA256_Add(&ctx, data2, size2);
    // A null third part is left out whatever size3 says. The parts are joined without their sizes,
    // so "ab" with "c" digests the same as "a" with "bc".
    if (data3) qv_SHA256_Add(&ctx, data3, size3);
    qv_SHA256_Finish(&ctx, out);
}
