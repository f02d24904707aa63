/*
 * Builds name keys through qv_CrcKey_Continue, which runs a name's bytes through qv_CRC32 and
 * returns the value unchanged for a null or empty name; setting and appending differ only in
 * starting from 0 or from *key.
 */
#include "engine/system/hash/qv_CrcKey.h"

#include <cstring>

#include "engine/system/hash/qv_CRC32.h"

std::uint32_t qv_CrcKey_Continue(const char* name, std::uint32_t value) {
    if (!name || name[0] == '\0') return value;
    return qv_CRC32(value, name, std::strlen(name));
}

void qv_CrcKey_FromName(std::uint32_t* key, const char* name) { *key = qv_CrcKey_Continue(name, 0); }

void qv_CrcKey_Set(std::uint32_t* key, const char* name) { qv_CrcKey_FromName(key, name); }

void qv_CrcKey_Clear(std::uint32_t* key) { *key = 0; }

void qv_CrcKey_Append(std::uint32_t* key, const char* name) { *key = qv_CrcKey_Continue(name, *key); }

std::uint32_t qv_String_Crc32OrZero(const char* text) {
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, text);
    return key;
}
