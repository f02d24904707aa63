// qvDynTextOut: a bounded printf into a caller's character buffer, for the dynamics description writers.
//
// Writers never write past the room they are given: the first piece that does not fit (with its
// terminating zero) marks the output as overflowed, and the writer answers -1 instead of a length. Text
// already written stays terminated.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/system/diag/qv_Log.h"

class qvDynTextOut {
public:
    qvDynTextOut(char* buffer, int room) : m_buffer(buffer), m_room(room > 0 ? room : 0) {
        if (m_buffer && m_room > 0) m_buffer[0] = '\0';
    }

    bool Print(const char* format, ...) QV_PRINTF_FORMAT(2, 3) {
        if (m_overflow) return false;
        const int left = m_room - m_used;
        va_list args;
        va_start(args, format);
        const int n = left > 0 && m_buffer ? std::vsnprintf(m_buffer + m_used, static_cast<std::size_t>(left), format, args)
                                           : -1;
        va_end(args);
        if (n < 0 || n >= left) return Overflow();
        m_used += n;
        return true;
    }
    bool Append(const char* text, int length) {
        if (m_overflow) return false;
        if (length < 0 || length >= m_room - m_used || !m_buffer) return Overflow();
        std::memcpy(m_buffer + m_used, text, static_cast<std::size_t>(length));
        m_used += length;
        m_buffer[m_used] = '\0';
        return true;
    }
    bool Append(const char* text) { return Append(text, static_cast<int>(std::strlen(text))); }
    // Takes the characters another writer put at Cursor(): its answer, -1 when that writer ran out of room.
    bool Took(int written) {
        if (m_overflow) return false;
        if (written < 0) return Overflow();
        m_used += written;
        return true;
    }
    char* Cursor() const { return m_buffer ? m_buffer + m_used : nullptr; }
    int Left() const { return m_room - m_used; }
    // The characters written, or -1 when the room ran out.
    int Result() const { return m_overflow ? -1 : m_used; }

private:
    bool Overflow() {
        m_overflow = true;
        if (m_buffer && m_room > 0) m_buffer[m_used < m_room ? m_used : m_room - 1] = '\0';
        return false;
    }

    char* m_buffer;
    int m_room;
    int m_used = 0;
    bool m_overflow = false;
};
