#pragma once
// CRC-32 of a zero-terminated text (qv_CRC32 from 0 over its bytes): 0 for null or empty text.
// (The CRCs of files are with the file layer.)
//
// A text key names something either by its text (kind 1) or by a CRC already worked out (kind 2);
// qv_TextKey_GetCrc gives the CRC either way.
#include <cstdint>

inline constexpr int kQvTextKey_Text = 1;
inline constexpr int kQvTextKey_Crc = 2;

struct qvTextKey {
    int kind = 0;
    const char* text = nullptr;  // kind 1
    uint32_t crc = 0;            // kind 2
};

uint32_t qv_Text_GetCrc(const char* text);
// Kind 2: the stored CRC; kind 1: the CRC of the text (0 for none); any other kind 0.
uint32_t qv_TextKey_GetCrc(const qvTextKey& key);
