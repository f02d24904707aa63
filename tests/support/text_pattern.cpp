// Whole-text pattern matches over the C library's POSIX regular expressions.
#include "tests/support/text_pattern.h"

#include <gtest/gtest.h>
#include <regex.h>

#include <cstring>

namespace qv_test {

namespace {

// The last pattern each thread compiled: a test that checks thousands of lines against one pattern
// compiles it once (compiling costs a hundred times a match).
struct CompiledPattern {
    std::string pattern;
    regex_t compiled{};
    bool valid = false;
    ~CompiledPattern() {
        if (valid) regfree(&compiled);
    }
};

}  // namespace

bool MatchesPattern(const std::string& text, const std::string& pattern, std::vector<std::string>* groups) {
    thread_local CompiledPattern last;
    if (!last.valid || last.pattern != pattern) {
        if (last.valid) regfree(&last.compiled);
        last.valid = false;
        // Anchored on both ends: the whole text must match, as the tests mean it.
        const std::string anchored = "^(" + pattern + ")$";
        const int error = regcomp(&last.compiled, anchored.c_str(), REG_EXTENDED);
        if (error != 0) {
            char message[256];
            regerror(error, &last.compiled, message, sizeof message);
            ADD_FAILURE() << "the pattern \"" << pattern << "\" does not compile: " << message;
            return false;
        }
        last.pattern = pattern;
        last.valid = true;
    }
    const regex_t& compiled = last.compiled;
    // Group 0 is the whole match and group 1 the anchoring group; the caller's groups follow.
    std::vector<regmatch_t> found(compiled.re_nsub + 1);
    const bool matched = regexec(&compiled, text.c_str(), found.size(), found.data(), 0) == 0 &&
                         std::strlen(text.c_str()) == text.size();
    if (matched && groups) {
        groups->clear();
        for (std::size_t i = 2; i < found.size(); ++i) {
            const regmatch_t& group = found[i];
            groups->push_back(group.rm_so < 0 ? std::string()
                                              : text.substr(static_cast<std::size_t>(group.rm_so),
                                                            static_cast<std::size_t>(group.rm_eo - group.rm_so)));
        }
    }
    return matched;
}

std::string EscapePattern(const std::string& literal) {
    std::string escaped;
    for (const char c : literal) {
        // "]" and "}" are plain characters outside a bracket or a count, and stay as they are.
        if (c != '\0' && std::strchr(".^$|()[{*+?\\", c)) escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace qv_test
