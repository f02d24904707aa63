#include "engine/system/platform/qv_PlatformUtils.h"

#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/hash/qv_SHA1.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/platform/qv_PlatformState.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_SystemInfo.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kNoPowerOfTwo = 0x80000000u;

}  // namespace

void qv_PlatformUtils_ResetState() { qv_ProcessState_Reset(qv_Platform_State().platformUtils); }

int qv_ToUpper(int c) { return c >= 0 && c <= 255 ? std::toupper(c) : c; }
int qv_ToLower(int c) { return c >= 0 && c <= 255 ? std::tolower(c) : c; }
double qv_AtoF(const char* text) { return std::atof(text ? text : ""); }

double qv_StrToD(const char* text, char** end) {
    if (!text) {
        if (end) *end = nullptr;
        return 0.0;
    }
    return std::strtod(text, end);
}

int qv_AtoI(const char* text) { return std::atoi(text ? text : ""); }

void qv_ByteSwap32Array(std::uint32_t* dst, const std::uint32_t* src, std::size_t count) {
    QV_ASSERT_MSG(count == 0 || (dst && src), "both arrays hold count words");
    for (std::size_t i = 0; i < count; ++i) dst[i] = __builtin_bswap32(src[i]);
}

void qv_ByteSwap16Array(std::uint16_t* dst, const std::uint16_t* src, std::size_t count) {
    QV_ASSERT_MSG(count == 0 || (dst && src), "both arrays hold count units");
    for (std::size_t i = 0; i < count; ++i) dst[i] = __builtin_bswap16(src[i]);
}

bool qv_IsPowerOfTwo(std::uint32_t v) { return (v & (v - 1)) == 0; }

std::uint32_t qv_NextPowerOfTwo(std::uint32_t v) {
    for (unsigned i = 1; i <= 31; ++i) {
        const std::uint32_t p = 1u << i;
        if (p >= v) return p;
    }
    return kNoPowerOfTwo;
}

std::uint32_t qv_NearestPowerOfTwo(std::uint32_t v) {
    for (unsigned i = 1; i <= 31; ++i) {
        const std::uint64_t p = std::uint64_t{1} << i;
        if (3 * p >= 2 * std::uint64_t{v}) return static_cast<std::uint32_t>(p);
    }
    return kNoPowerOfTwo;
}

int qv_HighestBit16(std::uint16_t v) { return v ? 31 - __builtin_clz(v) : -1; }

const char* qv_BitsText(std::uint32_t v) {
    qvPlatformUtilsState& utils = qv_Platform_State().platformUtils;
    qv_FormatBits32(utils.bits, sizeof utils.bits, v, '0', '1');
    return utils.bits;
}

bool qv_PointInRect(std::int32_t x, std::int32_t y, const std::int32_t rect[4]) {
    if (!rect) return false;
    // Sums in 64 bits: a rectangle near the end of the range must not wrap.
    const std::int64_t right = std::int64_t{rect[0]} + rect[2];
    const std::int64_t bottom = std::int64_t{rect[1]} + rect[3];
    return x >= rect[0] && x < right && y >= rect[1] && y < bottom;
}

qvWinLRESULT qv_SendWindowMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    return qvWin_SendMessage(qv_Window_GetHandle(), message, wparam, lparam);
}

const char* qv_GetUserName() {
    qvPlatformUtilsState& utils = qv_Platform_State().platformUtils;
    char name[kQvPlatformUserNameBytes];
    std::uint32_t size = sizeof name;
    if (qvWin_GetUserName(name, &size)) std::memcpy(utils.userName, name, size);
    return utils.userName;
}

std::uint32_t qv_HashContinue8(const void* record, std::uint32_t hash) { return qv_HashContinueBytes(record, 8, hash); }
std::uint32_t qv_HashContinue36(const void* record, std::uint32_t hash) { return qv_HashContinueBytes(record, 36, hash); }

bool qv_SHA1_ToHex(std::string& out, const void* data, std::uint32_t length, std::uint32_t length_high) {
    out.clear();
    if (length_high != 0) return false;
    const qvSHA1 digest(data, length);
    std::uint8_t bytes[qvSHA1_DigestSize];
    if (!digest.GetDigest(bytes)) return false;
    out = digest.GetHexDigest();
    return true;
}

bool qv_SHA1_ToWords(std::uint8_t out[20], const void* data, std::uint32_t length, std::uint32_t length_high) {
    if (length_high != 0) {
        std::memset(out, 0, qvSHA1_DigestSize);
        return false;
    }
    const qvSHA1 digest(data, length);
    return digest.GetDigest(out);
}

bool qv_SHA1_TextToHex(const char* text, std::string& out) {
    return qv_SHA1_ToHex(out, text ? text : "", text ? static_cast<std::uint32_t>(std::strlen(text)) : 0, 0);
}

bool qv_SHA1_TextToWords(const char* text, std::uint8_t out[20]) {
    return qv_SHA1_ToWords(out, text ? text : "", text ? static_cast<std::uint32_t>(std::strlen(text)) : 0, 0);
}
