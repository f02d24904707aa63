// Bounded formatting into 256-character buffers.
#include "engine/system/text/qv_FormatBounded.h"

#include <cstdio>

int qv_FormatString256V(char* buffer, const char* format, va_list args) {
    if (!buffer) return -1;
    buffer[0] = '\0';
    if (!format) return -1;
    const int written = std::vsnprintf(buffer, kQvFormatString256Chars, format, args);
    // vsnprintf returns the length the whole text needs, without the terminator: 255 just fits,
    // 256 does not. The cut text it left in the buffer is cleared, so a failure shows nothing.
    if (written < 0 || static_cast<std::size_t>(written) >= kQvFormatString256Chars) {
        buffer[0] = '\0';
        return -1;
    }
    return written;
}

int qv_FormatString256(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int written = qv_FormatString256V(buffer, format, args);
    va_end(args);
    return written;
}
