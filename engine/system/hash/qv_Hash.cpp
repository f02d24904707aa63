/*
 * Computes the FNV name, path and record hashes in 32 and 64 bits, and one rotate-and-XOR name
 * hash. The FNV functions loop over their input and leave the mixing to a few step helpers; they
 * differ in the start value, in whether the XOR comes before or after the multiply, in case
 * folding and in how a byte is widened. Those choices are part of each key's value, so a change to
 * a helper changes the results of the functions built on it. No state is kept between calls.
 */
#include "engine/system/hash/qv_Hash.h"

#include "engine/system/diag/qv_Assert.h"

#include <bit>

namespace {
// A narrow-text byte as the hashes see it: the signed char, sign-extended.
inline uint32_t Hash_SignedByte32(char c) {
    // The cast through signed char gives the same key whether the platform's plain char is signed
    // or not: byte 0xE9 becomes 0xFFFFFFE9 either way.
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
}

inline uint64_t Hash_SignedByte64(char c) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
}

inline uint32_t Hash_Step1a(uint32_t hash, uint32_t value) { return (hash ^ value) * qvHash_FNV32Prime; }

inline uint32_t Hash_Step1(uint32_t hash, uint8_t byte) { return (hash * qvHash_FNV32Prime) ^ byte; }

inline uint64_t Hash_Step1_64(uint64_t hash, uint64_t value) { return (hash * qvHash_FNV64Prime) ^ value; }

inline char16_t Hash_FoldUpperToLower(char16_t u) {
    return (u >= u'A' && u <= u'Z') ? static_cast<char16_t>(u + (u'a' - u'A')) : u;
}

// Hashes a wide unit's low byte, and its high byte unless `lowOnlyBelow256` and the unit is below 256.
inline uint32_t Hash_WideUnit(uint32_t hash, char16_t u, bool lowOnlyBelow256) {
    hash = Hash_Step1a(hash, Hash_SignedByte32(static_cast<char>(u & 0xFF)));
    // A high byte of 0 still costs a step, because the multiply by the prime happens even when the
    // XOR changes nothing. With the flag set, u'a' takes one step like a narrow 'a'; without it,
    // two.
    if (!lowOnlyBelow256 || u >= 256) hash = Hash_Step1a(hash, Hash_SignedByte32(static_cast<char>(u >> 8)));
    return hash;
}

template <size_t N>
inline uint32_t Hash_ContinueRecord(const void* record, uint32_t hash) {
    const auto* p = static_cast<const uint8_t*>(record);
    // The record is hashed as raw memory, so padding bytes count too and must hold the same values
    // for equal records to hash alike.
    for (size_t i = 0; i < N; ++i) hash = Hash_Step1(hash, p[i]);
    return hash;
}
}  // namespace

uint32_t qv_HashName(const char* text) {
    uint32_t hash = qvHash_NameSeed;
    if (!text) return hash;
    for (; *text; ++text) hash = Hash_Step1a(hash, Hash_SignedByte32(*text));
    return hash;
}

uint32_t qv_HashNameNoCase(const char* text) {
    uint32_t hash = qvHash_NameSeed;
    if (!text) return hash;
    for (; *text; ++text) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
        hash = Hash_Step1a(hash, Hash_SignedByte32(c));
    }
    return hash;
}

uint32_t qv_HashWideNameNoCase(const char16_t* text) {
    uint32_t hash = qvHash_NameSeed;
    if (!text) return hash;
    for (; *text; ++text) hash = Hash_WideUnit(hash, Hash_FoldUpperToLower(*text), true);
    return hash;
}

uint32_t qv_HashWideName(const char16_t* text) {
    uint32_t hash = qvHash_NameSeed;
    if (!text) return hash;
    for (; *text; ++text) hash = Hash_WideUnit(hash, *text, false);
    return hash;
}

uint32_t qv_HashPath(const char* text, uint32_t start) {
    uint32_t hash = start;
    if (!text) return hash;
    for (; *text; ++text) {
        char c = *text;
        if (c == '/' || c == '\\') continue;
        // Folds upwards, where the name hashes fold downwards, so path keys and name keys are not
        // interchangeable even from the same start value.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
        hash = Hash_Step1a(hash, Hash_SignedByte32(c));
    }
    return hash;
}

uint32_t qv_HashPathDefault(const char* text) { return qv_HashPath(text, qvHash_FNV32Basis); }

uint32_t qv_HashContinueString(const char* text, uint32_t hash) {
    // This multiply comes before the null test, so even a null or empty text changes the hash. It
    // also marks the joint between texts: continuing over "a" and then "b" takes one multiply more
    // than continuing over "ab".
    hash *= qvHash_FNV32Prime;
    if (!text) return hash;
    for (; *text; ++text) hash = Hash_Step1a(hash, Hash_SignedByte32(*text));
    return hash;
}

uint32_t qv_HashContinueBytes(const void* bytes, size_t count, uint32_t hash) {
    QV_ASSERT_MSG(count == 0 || bytes, "bytes to hash are given with their count");
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) hash = Hash_Step1(hash, p[i]);
    return hash;
}

uint32_t qv_HashContinueWide(std::u16string_view text, uint32_t hash) {
    for (char16_t u : text) {
        hash = Hash_Step1(hash, static_cast<uint8_t>(u & 0xFF));
        hash = Hash_Step1(hash, static_cast<uint8_t>(u >> 8));
    }
    return hash;
}

uint32_t qv_HashContinue1(const void* record, uint32_t hash) { return Hash_ContinueRecord<1>(record, hash); }

uint32_t qv_HashContinue2(const void* record, uint32_t hash) { return Hash_ContinueRecord<2>(record, hash); }

uint32_t qv_HashContinue4(const void* record, uint32_t hash) { return Hash_ContinueRecord<4>(record, hash); }

uint32_t qv_HashContinue12(const void* record, uint32_t hash) { return Hash_ContinueRecord<12>(record, hash); }

uint32_t qv_HashContinue16(const void* record, uint32_t hash) { return Hash_ContinueRecord<16>(record, hash); }

uint32_t qv_HashContinue24(const void* record, uint32_t hash) { return Hash_ContinueRecord<24>(record, hash); }

uint32_t qv_HashContinue48(const void* record, uint32_t hash) { return Hash_ContinueRecord<48>(record, hash); }

uint64_t qv_FNV64_ContinueString(const char* text, uint64_t hash) {
    if (!text) return hash;
    for (; *text; ++text) hash = Hash_Step1_64(hash, Hash_SignedByte64(*text));
    return hash;
}

uint64_t qv_FNV64_String(const char* text) { return qv_FNV64_ContinueString(text, qvHash_FNV64Basis); }

uint64_t qv_FNV64_Strings(const char* const* texts, uint32_t count) {
    uint64_t hash = qvHash_FNV64Basis;
    if (!texts) return hash;
    // Nothing marks the joint between texts here, so {"ab", "c"} and {"a", "bc"} give the same
    // hash.
    for (uint32_t i = 0; i < count; ++i) hash = qv_FNV64_ContinueString(texts[i], hash);
    return hash;
}

uint64_t qv_FNV64_Bytes(const void* bytes, size_t count) {
    QV_ASSERT_MSG(count == 0 || bytes, "bytes to hash are given with their count");
    uint64_t hash = qvHash_FNV64Basis;
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < count; ++i) hash = Hash_Step1_64(hash, p[i]);
    return hash;
}

uint32_t qv_HashNameRotXor(const char* text) {
    uint32_t result = 0;
    if (!text) return result;
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (*p) {
        uint32_t word = 0;
        bool ended = false;
        for (int i = 0; i < 4; ++i) {
            // Once the terminator is found, the test on ended keeps the remaining bytes of the
            // group from being read, so the loop never looks past the end of the text.
            if (!ended && p[i] == 0) ended = true;
            if (!ended) word |= static_cast<uint32_t>(p[i] & 0xDFu) << (8 * i);
        }
        // For "abc" the word is 0x00434241, and rotating it left by one bit gives 0x00868482.
        result = std::rotl(result ^ word, 1);
        // A text whose length is a multiple of four leaves through the while test instead, without
        // an extra rotation for an empty group: "abcd" rotates once, "abcde" twice.
        if (ended) break;
        p += 4;
    }
    return result;
}
