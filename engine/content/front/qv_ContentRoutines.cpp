// Folder macros, ordered name/value records and stored blocks.
#include "engine/content/front/qv_ContentRoutines.h"

#include "engine/content/front/qv_ContentFrontState.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/system/memory/qv_Memory.h"

#include <atomic>
#include <cstring>

namespace {

// Skips a folder macro at the start of a path, builds name/value records and copies or deciphers
// stored blocks. qv_Content_UnpackStoredBlock picks the copy or a cipher by kind, and
// qv_Content_DecipherBlock4 takes that same path with RC4 and a key length of 4. Each record draws
// its sequence number from a counter in the shared front-end state, which settles the order of
// records with equal priority.
bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

void CopyCut(char* out, const char* text) {
    std::size_t length = text ? std::strlen(text) : 0;
    // A text of 300 characters keeps its first 259, leaving the last of the 260 bytes for the
    // terminator. Bytes after the terminator are not set.
    if (length >= QV::OrderedNameValue::kTextChars) length = QV::OrderedNameValue::kTextChars - 1;
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
}

}  // namespace

const char* qv_Path_SkipFolderMacro(const char* text) {
    if (!text || *text != '[') return nullptr;
    // "[ #maps_2 ]x.bin" gives "x.bin", and "[]x" gives "x". "[2maps]" gives null: a digit cannot
    // start a name, so the closing bracket is looked for at the 2. Every loop stops at the
    // terminator, which none of them accepts.
    const char* p = text + 1;
    while (*p == ' ') ++p;
    if (*p == '#') ++p;
    if (IsLetter(*p)) {
        ++p;
        while (IsLetter(*p) || IsDigit(*p) || *p == '_') ++p;
    }
    while (*p == ' ') ++p;
    return *p == ']' ? p + 1 : nullptr;
}

namespace QV {

OrderedNameValue::OrderedNameValue() : OrderedNameValue("", "", 1) {}

// Default-made records come through here too and use up a number. Relaxed order is enough, as the
// add itself gives concurrent callers different numbers until the 32-bit counter wraps.
OrderedNameValue::OrderedNameValue(const char* name_text, const char* value_text, std::int32_t record_priority)
    : priority(record_priority),
      sequence(qv_Content_FrontState().recordSequence.fetch_add(1, std::memory_order_relaxed)) {
    CopyCut(name, name_text);
    CopyCut(value, value_text);
}

}  // namespace QV

int qv_Content_CopyBlock(const std::uint8_t* data, std::int32_t size, std::uint8_t** output, std::int32_t* output_size) {
    if (!output || size < 0 || (size > 0 && !data)) return 1;
    // Size 0 still allocates one byte, so success gives a block to free even for empty data. On a
    // failure neither output is written.
    auto* block = static_cast<std::uint8_t*>(qv_Mem_Alloc(size > 0 ? static_cast<std::size_t>(size) : 1, QV_MEM_ZERO));
    if (!block) return 3;
    if (size > 0) std::memcpy(block, data, static_cast<std::size_t>(size));
    *output = block;
    if (output_size) *output_size = size;
    return 0;
}

int qv_Content_UnpackStoredBlock(std::int32_t kind, const qvStoredBlockParameters* parameters, const std::uint8_t* data,
                                 std::int32_t size, const std::uint8_t* key, std::int32_t key_length,
                                 std::uint8_t** output, std::int32_t* output_size) {
    switch (kind) {
        case kQvStoredPlain: return qv_Content_CopyBlock(data, size, output, output_size);
        case kQvStoredRC4: return qv_RC4_Decrypt(data, size, key, key_length, output, output_size);
        case kQvStoredSubstituted:
            if (!parameters) return 1;
            return qv_Cipher_Substitute(false, parameters->alphabet, parameters->cipher_kind, data, size, key, key_length,
                                        output, output_size);
        default: return 1;
    }
}

int qv_Content_DecipherBlock4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key,
                              std::uint8_t** output, std::int32_t* output_size) {
    return qv_Content_UnpackStoredBlock(kQvStoredRC4, nullptr, data, size, key, 4, output, output_size);
}

int qv_Content_DecipherByte(const std::uint8_t* data, std::int32_t position, const std::uint8_t* key,
                            std::int32_t key_length, std::uint8_t* output) {
    return qv_RC4_DecryptByte(data, position, key, key_length, output);
}
