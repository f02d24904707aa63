// IPrinter: something text can be printed into (a mini console window, a print channel).
#pragma once

#include <cstdarg>

class IPrinter {
public:
    virtual void Printf(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
    virtual void VPrintf(const char* format, va_list args) = 0;
    // Appends the text as it stands.
    virtual void Print(const char* text) = 0;
    virtual void Flush() = 0;
    virtual ~IPrinter() = default;
};
