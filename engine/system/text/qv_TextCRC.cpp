/*
 * Reduces a text, or a key holding either a text or a ready CRC, to one CRC-32 value.
 */
#include "engine/system/text/qv_TextCRC.h"

#include "engine/system/hash/qv_CRC32.h"

#include <cstring>

uint32_t qv_Text_GetCrc(const char* text) { return text ? qv_CRC32(0, text, std::strlen(text)) : 0; }

uint32_t qv_TextKey_GetCrc(const qvTextKey& key) {
    if (key.kind == kQvTextKey_Crc) return key.crc;
    if (key.kind == kQvTextKey_Text) return qv_Text_GetCrc(key.text);
    return 0;
}
