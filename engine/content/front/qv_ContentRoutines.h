// Small routines the content front end, its script loading and its packaged data share: the folder
// macro at the start of a path, ordered name/value records, and how a stored block is copied or
// deciphered. (The path separator and file-name helpers are the file layer's: qv_Path_ToBackslashes*,
// qv_Path_FileNamePart in engine/files/paths/qv_PathHelpers.h.)
//
// Threads: the record counter is atomic; the rest keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>

// The text after a folder macro at the start of text: "[", blanks, an optional "#", a name (a letter then
// letters, digits or "_", or no name at all), blanks, "]". Null when text does not start with one.
const char* qv_Path_SkipFolderMacro(const char* text);

namespace QV {

// A name/value pair with a priority. Records order by priority, then by the order they were made in.
struct OrderedNameValue {
    static constexpr std::size_t kTextChars = 260;

    OrderedNameValue();
    // Texts longer than 259 characters are cut.
    OrderedNameValue(const char* name, const char* value, std::int32_t priority);

    bool operator<(const OrderedNameValue& other) const {
        return priority != other.priority ? priority < other.priority : sequence < other.sequence;
    }

    char name[kTextChars];
    char value[kTextChars];
    std::int32_t priority;
    std::uint32_t sequence;
};

}  // namespace QV

// How a stored block is kept.
enum qvStoredBlockKind : std::int32_t {
    kQvStoredPlain = 0,        // copied as it is
    kQvStoredRC4 = 1,          // RC4 from its first byte with the caller's key
    kQvStoredSubstituted = 2,  // the substitution cipher (qv_Cipher_Substitute) with the parameters below
};
struct qvStoredBlockParameters {
    std::int32_t cipher_kind;  // the substitution cipher's alphabet kind
    const char* alphabet;      // its own alphabet, for kind 5
};

// Unpacks data (size bytes) into a new zero-filled engine-heap block in *output (*output_size = size; free
// it with qv_Mem_Free). 0 done, 3 no memory, 1 an unknown kind; the ciphers' own refusals (30 a key length
// outside 1..256, 5 a bad alphabet kind) pass through. The key always comes from the caller.
int qv_Content_UnpackStoredBlock(std::int32_t kind, const qvStoredBlockParameters* parameters, const std::uint8_t* data,
                                 std::int32_t size, const std::uint8_t* key, std::int32_t key_length,
                                 std::uint8_t** output, std::int32_t* output_size);
// RC4 with a four-byte key (protected text blocks).
int qv_Content_DecipherBlock4(const std::uint8_t* data, std::int32_t size, const std::uint8_t* key,
                              std::uint8_t** output, std::int32_t* output_size);
// A plain copy: 0 or 3.
int qv_Content_CopyBlock(const std::uint8_t* data, std::int32_t size, std::uint8_t** output, std::int32_t* output_size);
// One byte of an RC4-enciphered block at position.
int qv_Content_DecipherByte(const std::uint8_t* data, std::int32_t position, const std::uint8_t* key,
                            std::int32_t key_length, std::uint8_t* output);
