// qv_Ciphers: the two small ciphers of data held in memory, and the key of enciphered text scripts.
//
// RC4 is the standard stream cipher (key schedule and output generation exactly as published). The
// enciphered text data scripts are RC4 applied from their first byte with the script key, a
// process-wide key that arrives at run time through qv_RC4_SetKey from an install setting: no key is
// part of the engine. The one-shot functions rebuild the cipher state on every call (deciphering byte N
// costs N + 1 output steps); QV::RC4Stream keeps a state that moves forward, for sequential readers.
//
// The substitution cipher maps each character to another of its alphabet (bytes, lower-case letters,
// upper-case letters, hexadecimal digits, or a caller's alphabet), shuffled from a seed made from the
// key and rotated by one place per character. It is obfuscation, not security: the seed space is tiny
// and the mapping falls to a few known characters. Characters outside the kind's alphabet are copied
// unchanged in both directions.
//
// Results of the substitution: 0 done, 3 no memory, 5 bad kind (above 5, or kind 5 without an alphabet
// of 1 to 256 characters). Outputs are zero-filled engine-heap blocks the caller frees (qv_Mem_Free).
//
// Threads: the script key and the substitution seed are process-wide and unlocked; callers use them
// from one thread at a time.
#pragma once

#include <cstdint>

// ---- RC4 ---------------------------------------------------------------------------------------------

inline constexpr std::int32_t kQvRC4MaxKeyBytes = 256;

// Copies the script key (nothing for length 0). A length outside 0..256 or a null key with a length is
// refused: false, the key unchanged.
bool qv_RC4_SetKey(const std::uint8_t* key, std::int32_t length);
// Hands out the script key buffer and its length (either may be null); true.
bool qv_RC4_GetKey(const std::uint8_t** key, std::int32_t* length);
// Changes every time the script key is set, so that a reader holding a cipher state can tell.
std::uint32_t qv_RC4_KeyGeneration();

// Runs the key schedule, discards offset output bytes and writes count bytes data[offset + i] XOR
// output to output[i]; *count_out (when given) receives count. 0, or 30 for a key length outside
// 1..256, a negative offset or count, or a null pointer with a count.
int qv_RC4_DecryptAt(const std::uint8_t* data, std::int32_t offset, std::int32_t count, const std::uint8_t* key,
                     std::int32_t key_length, std::uint8_t* output, std::int32_t* count_out);
// One byte at offset.
int qv_RC4_DecryptByte(const std::uint8_t* data, std::int32_t offset, const std::uint8_t* key,
                       std::int32_t key_length, std::uint8_t* output);
// Deciphers the whole buffer into a new zero-filled block stored in *output (*size_out = size): 0, 3
// when the block cannot be had, 30 as above.
int qv_RC4_Decrypt(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::int32_t key_length,
                   std::uint8_t** output, std::int32_t* size_out);
// qv_RC4_Decrypt with a 4-byte key.
int qv_RC4_Decrypt4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::uint8_t** output,
                    std::int32_t* size_out);

namespace QV {

// An RC4 keystream that moves forward: the byte for an offset ahead costs the steps up to it; the last
// kRecent bytes made are kept, so readers that look back a little (a line start, a peeked byte) pay
// nothing; an offset further back starts the keystream again.
class RC4Stream {
public:
    // Starts over with the key (1 to 256 bytes; false otherwise, the stream then unusable).
    bool Reset(const std::uint8_t* key, std::int32_t key_length);
    // The keystream byte at offset (from 0).
    std::uint8_t ByteAt(std::int64_t offset);
    bool IsReady() const { return m_key_length > 0; }

private:
    static constexpr std::int64_t kRecent = 4096;

    std::uint8_t NextByte();

    std::uint8_t m_recent[kRecent] = {};  // keystream byte k at m_recent[k % kRecent]
    std::uint8_t m_key[kQvRC4MaxKeyBytes] = {};
    std::int32_t m_key_length = 0;
    std::uint8_t m_state[256] = {};
    std::uint8_t m_i = 0;
    std::uint8_t m_j = 0;
    std::int64_t m_offset = 0;  // offset of the next byte NextByte gives
};

}  // namespace QV

// ---- Substitution cipher -------------------------------------------------------------------------------

inline constexpr int kQvCipherDone = 0;
inline constexpr int kQvCipherNoMemory = 3;
inline constexpr int kQvCipherBadKind = 5;

// Kinds: 0 bytes (L 256), 1 lower-case letters (26), 2 upper-case letters (26), 3 digits and "a"-"f"
// (16), 4 digits and "A"-"F" (16), 5 the caller's zero-terminated alphabet (its length; enciphering takes
// byte values below L to characters of the alphabet, deciphering gives them back).
int qv_Cipher_Substitute(bool encipher, const char* alphabet, std::int32_t kind, const std::uint8_t* data,
                         std::int32_t size, const std::uint8_t* key, std::int32_t key_length, std::uint8_t** output,
                         std::int32_t* size_out);
int qv_Cipher_Encipher(const char* alphabet, std::int32_t kind, const std::uint8_t* data, std::int32_t size,
                       const std::uint8_t* key, std::int32_t key_length, std::uint8_t** output, std::int32_t* size_out);
// Deciphers kind 0 with a 4-byte key.
int qv_Cipher_Decipher4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::uint8_t** output,
                        std::int32_t* size_out);

// The per-character steps, with the shuffled alphabet of L characters and the rotation counter.
std::uint8_t qv_Cipher_EncipherChar(std::uint8_t c, std::int32_t kind, std::int32_t length, std::uint8_t counter,
                                    const std::uint8_t* alphabet);
std::uint8_t qv_Cipher_DecipherChar(std::uint8_t c, std::int32_t kind, std::int32_t length, std::uint8_t counter,
                                    const std::uint8_t* alphabet);
// counter + 1, wrapping to 0 (true) when it reaches length.
bool qv_Cipher_AdvanceCounter(std::uint8_t* counter, std::int32_t length);

// The substitution cipher's own generator (the engine's 15-bit generator on a seed of its own).
void qv_Cipher_SetSeed(std::uint32_t seed);
std::int32_t qv_Cipher_Random();
// The next value scaled to 0..n: value x (n + 1) / 32768.
std::int32_t qv_Cipher_RandomRange(std::int32_t n);
