// Where a helper was called from, for the failures it reports at its caller's line. The standard
// std::source_location needs a compiler built-in that the clang of the checks does not have yet, so the
// tests use this one, made from the built-ins both compilers share.
#pragma once

#include <cstdint>

namespace qv_test {

class SourceLocation {
public:
    // The caller's file and line, when used as a default argument.
    static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE()) noexcept {
        return SourceLocation(file, line);
    }
    constexpr const char* file_name() const noexcept { return m_file; }
    constexpr std::uint_least32_t line() const noexcept { return static_cast<std::uint_least32_t>(m_line); }

private:
    constexpr SourceLocation(const char* file, int line) noexcept : m_file(file), m_line(line) {}
    const char* m_file;
    int m_line;
};

}  // namespace qv_test
