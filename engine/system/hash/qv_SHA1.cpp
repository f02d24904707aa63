#include "engine/system/hash/qv_SHA1.h"

#include "engine/system/hash/qv_SHACommon.h"
#include "engine/system/diag/qv_Assert.h"

#include <cstring>

qvSHA1::qvSHA1(const char* text) { Compute(text, text ? std::strlen(text) : 0); }

qvSHA1::qvSHA1(const void* data, uint64_t length) { Compute(data, length); }

void qvSHA1::Compute(const void* data, uint64_t length) {
    // Lengths of 4 GiB or more are refused without reading a byte.
    if (length >= (uint64_t{1} << 32)) return;
    // The plain-context calls: the one-call SHA1() goes through a provider look-up on every message.
    SHA_CTX ctx;
    SHA1_Init(&ctx);
    QV_ASSERT_MSG(length == 0 || data, "bytes to digest are given with their length");
    if (length) SHA1_Update(&ctx, data, static_cast<size_t>(length));
    SHA1_Final(m_digest, &ctx);
    m_hasDigest = true;
    QV::sha_internal::SHA_WriteHex(m_digest, sizeof m_digest, m_hex, true);
}

bool qvSHA1::GetDigest(uint8_t out[qvSHA1_DigestSize]) const {
    if (!m_hasDigest) {
        std::memset(out, 0, qvSHA1_DigestSize);
        return false;
    }
    std::memcpy(out, m_digest, qvSHA1_DigestSize);
    return true;
}
