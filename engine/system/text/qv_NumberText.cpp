/*
 * Turns integers into comma-grouped or ordinal text and doubles into fixed-notation text. The
 * grouping functions build the whole text in a local buffer that holds the widest value, then copy
 * it cut to the caller's size, so a small buffer loses the end of the text and not its grouping.
 * The double conversion depends on shared state instead: a locale kept under a lock, which one
 * function replaces and another reads for each conversion.
 */
#include "engine/system/text/qv_NumberText.h"

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/records/qv_ProcessState.h"
#include "engine/system/text/qv_SystemTextState.h"
#include "engine/system/text/qv_StringConvert.h"

#include <cstdio>
#include <cstring>
#include <sstream>

namespace {

// Copies text into buffer, cut to size - 1 characters; size 0 writes nothing.
char* CopyCut(char* buffer, size_t size, const char* text) {
    if (!buffer || size == 0) return buffer;
    std::snprintf(buffer, size, "%s", text);
    return buffer;
}

// Decimal digits of value into scratch (at least 28 characters), grouped by commas.
void Int64WithCommas(int64_t value, char* scratch) {
    // Length: the sign, the digits and one comma per full group before the last.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    int digits = 1;
    for (uint64_t m = magnitude; m >= 10; m /= 10) ++digits;
    // For -1234567 this is 1 + 7 + 2 = 10, the index of the terminator. The lowest int64_t needs
    // 26 characters, which the callers' scratch must hold.
    int pos = (value < 0 ? 1 : 0) + digits + (digits - 1) / 3;
    scratch[pos] = 0;
    // Groups are written from the right. Division truncates toward zero, so -1234567 gives r =
    // -567, then -234, then the lead "-1", which fills the two places left. The value itself is
    // not negated, as the lowest int64_t has no positive counterpart.
    for (int64_t v = value;;) {
        const int64_t q = v / 1000;
        const int64_t r = v - q * 1000;
        if (q == 0) {
            // The leading group carries the sign.
            char lead[8];
            const int n = std::snprintf(lead, sizeof lead, "%d", static_cast<int>(r));
            std::memcpy(scratch, lead, static_cast<size_t>(n));
            break;
        }
        const int a = static_cast<int>(r < 0 ? -r : r);
        scratch[pos - 1] = static_cast<char>('0' + a % 10);
        scratch[pos - 2] = static_cast<char>('0' + a / 10 % 10);
        scratch[pos - 3] = static_cast<char>('0' + a / 100);
        scratch[pos - 4] = ',';
        pos -= 4;
        v = q;
    }
}

}  // namespace

char* qv_Int64ToTextSep(char* buffer, size_t size, int64_t value) {
    char scratch[32];
    Int64WithCommas(value, scratch);
    return CopyCut(buffer, size, scratch);
}

void qv_IntToWStringSep(std::u16string& out, int32_t value) {
    char buffer[100];
    qv_Int64ToTextSep(buffer, sizeof buffer, value);
    qv_CStrToWString(out, buffer);
}

char* qv_IntToTextSepI(char* buffer, size_t size, int32_t value) {
    char plain[64];
    const int n = std::snprintf(plain, sizeof plain, "%i", value);
    if (n <= 3) return CopyCut(buffer, size, plain);
    char grouped[96];
    int out = 0;
    for (int i = 0; i < n; ++i) {
        grouped[out++] = plain[i];
        const int after = n - 1 - i;
        // In "-123456" the sign has six characters after it, a multiple of three; without this
        // test the text would begin "-,".
        const bool isDigit = plain[i] >= '0' && plain[i] <= '9';
        if (isDigit && after > 0 && after % 3 == 0) grouped[out++] = ',';
    }
    grouped[out] = 0;
    return CopyCut(buffer, size, grouped);
}

char* qv_OrdinalText(char* buffer, size_t size, int32_t value, bool upper, bool suffixOnly) {
    const char* suffix = "";
    if (value != 0) {
        // 111, 112 and 113 end in "th" as 11, 12 and 13 do: testing the value itself against 11 to 13
        // would print "111st".
        const int teen = value % 100;
        const int last = value % 10;
        if (teen >= 11 && teen <= 13) suffix = upper ? "TH" : "th";
        else if (last == 1) suffix = upper ? "ST" : "st";
        else if (last == 2) suffix = upper ? "ND" : "nd";
        else if (last == 3) suffix = upper ? "RD" : "rd";
        else suffix = upper ? "TH" : "th";
    }
    if (!buffer || size == 0) return buffer;
    if (suffixOnly) std::snprintf(buffer, size, "%s", suffix);
    else std::snprintf(buffer, size, "%d%s", value, suffix);
    return buffer;
}

std::string qv_Text_FloatToString(double value) {
    std::ostringstream stream;
    {
        qvNumberTextState& state = qv_SystemText_State().numbers;
        // The lock covers only the reading of the shared locale. The stream keeps its own copy, so
        // the formatting below can run unlocked.
        qvLockGuard hold(state.lock);
        stream.imbue(state.locale ? *state.locale : std::locale::classic());
    }
    stream << std::fixed << value;
    return stream.str();
}

void qv_Text_ResetNumberState() { qv_ProcessState_Reset(qv_SystemText_State().numbers); }

void qv_Text_SetNumberLocale(const std::locale& locale) {
    qvNumberTextState& state = qv_SystemText_State().numbers;
    qvLockGuard hold(state.lock);
    state.locale = locale;
}
