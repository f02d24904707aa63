// qv_FormatBounded: short messages formatted into a caller's fixed buffer of 256 characters.
//
// The C library's printf conventions apply. A message that needs more than 255 characters is an
// error, not a cut: the buffer is left holding "" and the result is -1, so a caller never shows half
// a message.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "engine/system/diag/qv_Debug.h"

inline constexpr std::size_t kQvFormatString256Chars = 256;

// Formats into buffer (256 characters with the terminator); returns the characters written without
// the terminator, or -1 (buffer "") when the text does not fit, the format is bad or either pointer is
// null (a null buffer is left alone).
int qv_FormatString256(char* buffer, const char* format, ...) QV_PRINTF_FORMAT(2, 3);
int qv_FormatString256V(char* buffer, const char* format, va_list args);
