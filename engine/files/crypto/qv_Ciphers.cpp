/*
 * Transforms byte buffers held in memory with RC4 or with a shuffled, rotating alphabet. The RC4
 * calls that take a buffer end in qv_RC4_DecryptAt, which drives a local RC4Stream: Reset builds
 * its state and ByteAt steps it to the offset asked for. The substitution calls end in
 * qv_Cipher_Substitute, which must seed the generator, lay out the alphabet and shuffle it in that
 * order, since both directions need the same table. The script key and the generator's seed live
 * in the shared qvCipherState record.
 */
#include "engine/files/crypto/qv_Ciphers.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "engine/files/crypto/qv_CipherState.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

constexpr std::int32_t kByteKinds = 256;
constexpr std::int32_t kLetters = 26;
constexpr std::int32_t kHexDigits = 16;

// A length of 0 would break i % key_length in KeySchedule, and one above 256 would run past
// RC4Stream's m_key.
bool ValidKey(const std::uint8_t* key, std::int32_t key_length) {
    return key && key_length >= 1 && key_length <= kQvRC4MaxKeyBytes;
}

// The standard key schedule over the key repeated to 256 bytes.
void KeySchedule(std::uint8_t (&state)[256], const std::uint8_t* key, std::int32_t key_length) {
    for (int i = 0; i < 256; ++i) state[i] = static_cast<std::uint8_t>(i);
    // j is a byte, so its sum wraps modulo 256. With key bytes 1 and 2, the first round gives j =
    // 0 + 0 + 1 = 1 and swaps places 0 and 1; the second gives j = 1 + 0 + 2 = 3.
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<std::uint8_t>(j + state[i] + key[i % key_length]);
        std::swap(state[i], state[j]);
    }
}

// ---- Substitution ----

// A character's place in its kind's class, or -1 when it is outside it.
std::int32_t ClassIndex(std::uint8_t c, std::int32_t kind, std::int32_t length) {
    switch (kind) {
        case 0: return c;
        case 1: return c >= 'a' && c <= 'z' ? c - 'a' : -1;
        case 2: return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
        case 3:
            if (c >= '0' && c <= '9') return c - '0';
            return c >= 'a' && c <= 'f' ? 10 + c - 'a' : -1;
        case 4:
            if (c >= '0' && c <= '9') return c - '0';
            return c >= 'A' && c <= 'F' ? 10 + c - 'A' : -1;
        default: return c < length ? c : -1;
    }
}

// The character a class place stands for (the inverse of ClassIndex).
std::uint8_t ClassChar(std::int32_t index, std::int32_t kind) {
    switch (kind) {
        case 1: return static_cast<std::uint8_t>('a' + index);
        case 2: return static_cast<std::uint8_t>('A' + index);
        case 3: return static_cast<std::uint8_t>(index < 10 ? '0' + index : 'a' + index - 10);
        case 4: return static_cast<std::uint8_t>(index < 10 ? '0' + index : 'A' + index - 10);
        default: return static_cast<std::uint8_t>(index);
    }
}

// The alphabet's characters as they appear in enciphered text (kinds 2 and 4 in upper case).
std::uint8_t Shown(std::uint8_t c, std::int32_t kind) {
    return (kind == 2 || kind == 4) && c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

// The alphabet of a kind before shuffling; its length, or 0 for a bad kind.
std::int32_t BaseAlphabet(std::int32_t kind, const char* alphabet, std::uint8_t* out) {
    switch (kind) {
        case 0:
            for (int i = 0; i < kByteKinds; ++i) out[i] = static_cast<std::uint8_t>(i);
            return kByteKinds;
        case 1:
        case 2:
            // Both letter kinds are laid out in lower case; Shown raises them for kind 2 when the
            // table is read, as it does the hexadecimal table for kind 4.
            for (int i = 0; i < kLetters; ++i) out[i] = static_cast<std::uint8_t>('a' + i);
            return kLetters;
        case 3:
        case 4:
            for (int i = 0; i < kHexDigits; ++i) out[i] = static_cast<std::uint8_t>(i < 10 ? '0' + i : 'a' + i - 10);
            return kHexDigits;
        case 5: {
            const std::size_t length = alphabet ? std::strlen(alphabet) : 0;
            if (length == 0 || length > static_cast<std::size_t>(kByteKinds)) return 0;
            std::memcpy(out, alphabet, length);
            return static_cast<std::int32_t>(length);
        }
        default: return 0;
    }
}

// Swaps pairs in place, so the alphabet keeps its characters in another order. The first draw sets
// the number of swaps, from length to 2 x length (256 to 512 for bytes), and each swap takes two
// more. Adding or reordering a draw changes the table, and data enciphered before would no longer
// decipher.
void Shuffle(std::uint8_t* alphabet, std::int32_t length) {
    const std::int32_t swaps = length + qv_Cipher_Random() * (length + 1) / 32768;
    for (std::int32_t k = 0; k < swaps; ++k) {
        const std::int32_t first = qv_Cipher_Random() * length / 32768;
        const std::int32_t second = qv_Cipher_Random() * length / 32768;
        std::swap(alphabet[first], alphabet[second]);
    }
}

}  // namespace

// ---- RC4 ---------------------------------------------------------------------------------------------

bool qv_RC4_SetKey(const std::uint8_t* key, std::int32_t length) {
    qvCipherState& ciphers = qv_Files_CipherState();
    if (length < 0 || length > kQvRC4MaxKeyBytes || (length > 0 && !key)) return false;
    if (length > 0) std::memcpy(ciphers.scriptKey, key, static_cast<std::size_t>(length));
    // Bytes past the new length keep their earlier contents, so readers must go by this length.
    // Length 0 leaves no key set.
    ciphers.scriptKeyLength = length;
    ciphers.keyGeneration.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Gives out the live buffer, not a copy: a later qv_RC4_SetKey changes the bytes under the holder.
bool qv_RC4_GetKey(const std::uint8_t** key, std::int32_t* length) {
    qvCipherState& ciphers = qv_Files_CipherState();
    if (key) *key = ciphers.scriptKey;
    if (length) *length = ciphers.scriptKeyLength;
    return true;
}

std::uint32_t qv_RC4_KeyGeneration() { return qv_Files_CipherState().keyGeneration.load(std::memory_order_relaxed); }

int qv_RC4_DecryptAt(const std::uint8_t* data, std::int32_t offset, std::int32_t count, const std::uint8_t* key,
                     std::int32_t key_length, std::uint8_t* output, std::int32_t* count_out) {
    if (!ValidKey(key, key_length) || offset < 0 || count < 0 || (count > 0 && (!data || !output)))
        return QV_ERR_INVALID_PARAMETER;
    // The first ByteAt call also makes and drops the bytes before offset: with offset 5 and count
    // 2 it takes 6 steps, and the second call takes 1.
    QV::RC4Stream stream;
    stream.Reset(key, key_length);
    for (std::int32_t i = 0; i < count; ++i)
        output[i] = static_cast<std::uint8_t>(data[offset + i] ^ stream.ByteAt(static_cast<std::int64_t>(offset) + i));
    if (count_out) *count_out = count;
    return 0;
}

int qv_RC4_DecryptByte(const std::uint8_t* data, std::int32_t offset, const std::uint8_t* key,
                       std::int32_t key_length, std::uint8_t* output) {
    return qv_RC4_DecryptAt(data, offset, 1, key, key_length, output, nullptr);
}

int qv_RC4_Decrypt(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::int32_t key_length,
                   std::uint8_t** output, std::int32_t* size_out) {
    if (!output || size < 0 || !ValidKey(key, key_length) || (size > 0 && !data)) return QV_ERR_INVALID_PARAMETER;
    // An empty input still gets a one-byte block, so success hands the caller something to free.
    auto* block = static_cast<std::uint8_t*>(qv_Mem_Alloc(size > 0 ? static_cast<std::size_t>(size) : 1, QV_MEM_ZERO));
    if (!block) return kQvCipherNoMemory;
    *output = block;
    return qv_RC4_DecryptAt(data, 0, size, key, key_length, block, size_out);
}

int qv_RC4_Decrypt4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::uint8_t** output,
                    std::int32_t* size_out) {
    return qv_RC4_Decrypt(data, size, key, 4, output, size_out);
}

namespace QV {

bool RC4Stream::Reset(const std::uint8_t* key, std::int32_t key_length) {
    if (!ValidKey(key, key_length)) {
        // A length of 0 marks the stream unusable: IsReady turns false and ByteAt returns 0,
        // whatever state an earlier key left.
        m_key_length = 0;
        return false;
    }
    // ByteAt restarts the stream by passing m_key itself; memcpy onto the same bytes is undefined,
    // so the copy is skipped.
    if (key != m_key) std::memcpy(m_key, key, static_cast<std::size_t>(key_length));
    m_key_length = key_length;
    KeySchedule(m_state, m_key, m_key_length);
    m_i = 0;
    m_j = 0;
    m_offset = 0;
    return true;
}

std::uint8_t RC4Stream::NextByte() {
    m_i = static_cast<std::uint8_t>(m_i + 1);
    m_j = static_cast<std::uint8_t>(m_j + m_state[m_i]);
    std::swap(m_state[m_i], m_state[m_j]);
    const std::uint8_t byte = m_state[static_cast<std::uint8_t>(m_state[m_i] + m_state[m_j])];
    m_recent[m_offset % kRecent] = byte;
    ++m_offset;
    return byte;
}

std::uint8_t RC4Stream::ByteAt(std::int64_t offset) {
    if (m_key_length == 0 || offset < 0) return 0;
    if (offset < m_offset) {
        // With m_offset at 5000, offsets 904 to 4999 come from the ring; 903 restarts the
        // keystream and costs 904 steps.
        if (offset >= m_offset - kRecent) return m_recent[offset % kRecent];
        Reset(m_key, m_key_length);
    }
    while (m_offset < offset) NextByte();
    return NextByte();
}

}  // namespace QV

// ---- Substitution cipher -------------------------------------------------------------------------------

int qv_Cipher_Substitute(bool encipher, const char* alphabet, std::int32_t kind, const std::uint8_t* data,
                         std::int32_t size, const std::uint8_t* key, std::int32_t key_length, std::uint8_t** output,
                         std::int32_t* size_out) {
    if (kind == 5 && !alphabet) return kQvCipherBadKind;
    std::uint32_t seed = 0;
    // The seed is the plain sum of the key bytes, so 1, 2, 3 and 4 give 10 in any order; a null
    // key gives 0.
    for (std::int32_t i = 0; key && i < key_length; ++i) seed += key[i];
    qv_Cipher_SetSeed(seed);
    if (kind < 0 || kind > 5 || !output || size < 0 || (size > 0 && !data)) return kQvCipherBadKind;

    auto* table = static_cast<std::uint8_t*>(qv_Mem_Alloc(kByteKinds, QV_MEM_ZERO));
    if (!table) return kQvCipherNoMemory;
    const std::int32_t length = BaseAlphabet(kind, alphabet, table);
    if (length == 0) {
        qv_Mem_Free(table);
        return kQvCipherBadKind;
    }
    Shuffle(table, length);

    auto* out = static_cast<std::uint8_t*>(qv_Mem_Alloc(size > 0 ? static_cast<std::size_t>(size) : 1, QV_MEM_ZERO));
    if (!out) {
        qv_Mem_Free(table);
        return kQvCipherNoMemory;
    }
    *output = out;
    if (size_out) *size_out = size;
    // The counter moves on for each byte, also for those copied unchanged, so both directions
    // reach the same rotation at the same position.
    std::uint8_t counter = 0;
    for (std::int32_t i = 0; i < size; ++i) {
        out[i] = encipher ? qv_Cipher_EncipherChar(data[i], kind, length, counter, table)
                          : qv_Cipher_DecipherChar(data[i], kind, length, counter, table);
        qv_Cipher_AdvanceCounter(&counter, length);
    }
    qv_Mem_Free(table);
    return kQvCipherDone;
}

int qv_Cipher_Encipher(const char* alphabet, std::int32_t kind, const std::uint8_t* data, std::int32_t size,
                       const std::uint8_t* key, std::int32_t key_length, std::uint8_t** output,
                       std::int32_t* size_out) {
    return qv_Cipher_Substitute(true, alphabet, kind, data, size, key, key_length, output, size_out);
}

int qv_Cipher_Decipher4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key, std::uint8_t** output,
                        std::int32_t* size_out) {
    return qv_Cipher_Substitute(false, nullptr, 0, data, size, key, 4, output, size_out);
}

std::uint8_t qv_Cipher_EncipherChar(std::uint8_t c, std::int32_t kind, std::int32_t length, std::uint8_t counter,
                                    const std::uint8_t* alphabet) {
    const std::int32_t index = ClassIndex(c, kind, length);
    if (index < 0 || length <= 0) return c;
    // With 26 letters, 'z' has place 25; counter 3 makes it (25 + 3) % 26 = 2, and the character
    // at alphabet[2] is given.
    return Shown(alphabet[(index + counter) % length], kind);
}

// Searches the shuffled alphabet for c, takes the rotation off and turns the place back into a
// character. The alphabet's characters must be distinct, since the first match is taken.
std::uint8_t qv_Cipher_DecipherChar(std::uint8_t c, std::int32_t kind, std::int32_t length, std::uint8_t counter,
                                    const std::uint8_t* alphabet) {
    if (length <= 0) return c;
    std::int32_t position = -1;
    for (std::int32_t p = 0; p < length; ++p) {
        if (Shown(alphabet[p], kind) == c) {
            position = p;
            break;
        }
    }
    if (position < 0) return c;
    // Place 2 with counter 3 gives -1, then 25 after adding 26, which is 'z' again.
    position -= counter % length;
    if (position < 0) position += length;
    return ClassChar(position, kind);
}

bool qv_Cipher_AdvanceCounter(std::uint8_t* counter, std::int32_t length) {
    if (!counter) return false;
    // The sum is an int, so with length 256 the counter 255 gives 256 and wraps here, not in the
    // byte.
    if (*counter + 1 >= length) {
        *counter = 0;
        return true;
    }
    ++*counter;
    return false;
}

void qv_Cipher_SetSeed(std::uint32_t seed) { qv_Files_CipherState().cipherSeed = seed; }

std::int32_t qv_Cipher_Random() {
    return static_cast<std::int32_t>(qv_Random_Step(&qv_Files_CipherState().cipherSeed));
}

// With n = 9 a value of 16384 gives 16384 x 10 / 32768 = 5, and the highest, 32767, gives 9. The
// product fits in 32 bits for n up to 65537.
std::int32_t qv_Cipher_RandomRange(std::int32_t n) { return qv_Cipher_Random() * (n + 1) / 32768; }
