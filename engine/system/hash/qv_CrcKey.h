// qv_CrcKey: the 32-bit name key with which properties and messages are addressed by name.
//
// A key is the CRC-32 (qv_CRC32 started from 0) of the name's bytes without the terminating zero, and 0
// for an empty name. Because the CRC continues from a previous value, a name can be keyed piece by
// piece: the key of "ab" is the key of "a" appended with "b". A null name counts as empty.
#pragma once

#include <cstdint>

// *key = the key of name.
void qv_CrcKey_FromName(std::uint32_t* key, const char* name);
// The same on a key that already holds a value.
void qv_CrcKey_Set(std::uint32_t* key, const char* name);
// *key = 0.
void qv_CrcKey_Clear(std::uint32_t* key);
// Continues *key over name; an empty name leaves it as it is.
void qv_CrcKey_Append(std::uint32_t* key, const char* name);
// The value continued over name (value itself for an empty name).
std::uint32_t qv_CrcKey_Continue(const char* name, std::uint32_t value);
// The key of a text as a value: the same rule (0 for a null or empty text).
std::uint32_t qv_String_Crc32OrZero(const char* text);
