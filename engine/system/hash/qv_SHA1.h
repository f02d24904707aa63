#pragma once
// qvSHA1: the SHA-1 digest (FIPS 180-4) of one message, computed when the object is made.
//
// The object hashes the message where it lies (OpenSSL's libcrypto, with the processor's SHA instructions
// where it has them) and offers the 20-byte digest and its 40-character upper-case hexadecimal text.
// Messages of 4 GiB or more give no digest: GetDigest answers false and the text is empty.

#include <cstddef>
#include <cstdint>

inline constexpr size_t qvSHA1_DigestSize = 20;

class qvSHA1 {
public:
    // The digest of a zero-terminated text (without its terminator); null is the empty text.
    explicit qvSHA1(const char* text);
    // The digest of `length` bytes at `data`.
    qvSHA1(const void* data, uint64_t length);
    qvSHA1(const qvSHA1&) = delete;
    qvSHA1& operator=(const qvSHA1&) = delete;

    // Copies the digest (each state word big-endian) to `out`; false (and `out` zeroed) when none was
    // computed.
    bool GetDigest(uint8_t out[qvSHA1_DigestSize]) const;
    // The digest as 40 upper-case hexadecimal digits; "" when none was computed.
    const char* GetHexDigest() const { return m_hex; }

private:
    void Compute(const void* data, uint64_t length);

    uint8_t m_digest[qvSHA1_DigestSize] = {};
    bool m_hasDigest = false;
    char m_hex[2 * qvSHA1_DigestSize + 1] = {};
};
