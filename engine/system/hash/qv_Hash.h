// engine/system/hash: hashes and digests. FNV name and record hashes, CRC-32, xxHash, SHA-1 and SHA-2;
// all pure functions of their input.
//
#pragma once
// Name, path and record hashes of the FNV family, and the rotate-and-XOR name hash.
//
// All are pure functions of their input. Two step kinds are used:
//   FNV-1a: hash ^= byte, then hash *= prime        FNV-1: hash *= prime, then hash ^= byte
// Narrow-text hashes read every byte as a signed char and sign-extend it before the XOR, so a byte above
// 127 changes the upper bits too (standard FNV zero-extends). Byte and record hashes read bytes unsigned.
// A null text hashes as the empty text.
//
// Start values: qvHash_NameSeed for the case-insensitive name keys, qvHash_FNV32Basis (the standard
// offset basis) for path keys; the 64-bit functions start from qvHash_FNV64Basis.

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr uint32_t qvHash_FNV32Prime = 16777619u;  // 0x01000193
inline constexpr uint32_t qvHash_FNV32Basis = 2166136261u; // 0x811C9DC5
inline constexpr uint32_t qvHash_NameSeed = 84696351u;     // 0x050C5D1F
inline constexpr uint64_t qvHash_FNV64Prime = 0x100000001B3ull;
inline constexpr uint64_t qvHash_FNV64Basis = 0xCBF29CE484222325ull;

// Case-insensitive name key: FNV-1a from the name seed, A-Z folded to a-z.
uint32_t qv_HashNameNoCase(const char* text);
// Case-sensitive name key: FNV-1a from the name seed over the bytes as they stand.
uint32_t qv_HashName(const char* text);
// Wide form of qv_HashNameNoCase: A-Z folded to a-z; a unit below 256 hashes its low byte only, any other
// unit its low byte then its high byte. Equal to the narrow form for text below 128.
uint32_t qv_HashWideNameNoCase(const char16_t* text);
// Case-sensitive wide name key: FNV-1a from the name seed over each unit's low byte then high byte.
uint32_t qv_HashWideName(const char16_t* text);

// Path key: FNV-1a from `start`, skipping "/" and "\", a-z folded to A-Z; "a/b", "A\B" and "ab" agree.
uint32_t qv_HashPath(const char* text, uint32_t start);
// qv_HashPath from the standard offset basis.
uint32_t qv_HashPathDefault(const char* text);

// Continues `hash` over a text: the hash is first multiplied by the prime, then FNV-1a over the bytes.
uint32_t qv_HashContinueString(const char* text, uint32_t hash);
// Continues `hash` with FNV-1 over `count` unsigned bytes.
uint32_t qv_HashContinueBytes(const void* bytes, size_t count, uint32_t hash);
// Continues `hash` with FNV-1 over a wide string's bytes, two per unit, low byte first.
uint32_t qv_HashContinueWide(std::u16string_view text, uint32_t hash);

// Continue `hash` with FNV-1 over a record of fixed size (1, 2, 4, 12, 16, 24 or 48 bytes).
uint32_t qv_HashContinue1(const void* record, uint32_t hash);
uint32_t qv_HashContinue2(const void* record, uint32_t hash);
uint32_t qv_HashContinue4(const void* record, uint32_t hash);
uint32_t qv_HashContinue12(const void* record, uint32_t hash);
uint32_t qv_HashContinue16(const void* record, uint32_t hash);
uint32_t qv_HashContinue24(const void* record, uint32_t hash);
uint32_t qv_HashContinue48(const void* record, uint32_t hash);

// 64-bit FNV-1 of a text (signed bytes) from the 64-bit offset basis.
uint64_t qv_FNV64_String(const char* text);
// Continues a 64-bit FNV-1 hash over a text (signed bytes).
uint64_t qv_FNV64_ContinueString(const char* text, uint64_t hash);
// 64-bit FNV-1 over `count` texts in order, as if they were one text; null entries add nothing.
uint64_t qv_FNV64_Strings(const char* const* texts, uint32_t count);
// 64-bit FNV-1 of `count` unsigned bytes from the 64-bit offset basis.
uint64_t qv_FNV64_Bytes(const void* bytes, size_t count);

// Rotate-and-XOR name key: the text in groups of four bytes, each byte masked with 0xDF (folding a-z onto
// A-Z), packed little-endian, XORed into the result, which is then rotated left by one bit. A group cut
// short by the terminator is zero-padded and ends the hash. "" gives 0, "abc" and "ABC" 0x00868482.
uint32_t qv_HashNameRotXor(const char* text);
