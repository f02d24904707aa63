#include "engine/system/text/qv_Wildcard.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct MatchCase {
    const char* pattern;
    const char* text;
    bool expected;
};

const MatchCase kMatchCases[] = {
    {"*.txt", "readme.txt", true},
    {"*.txt", "readme.txd", false},
    {"*.lua;*.lol", "a.lol", true},
    {"*.lua;*.lol", "a.lua", true},
    {"a?c", "abc", true},
    {"a?c", "ac", false},
    {"[a-c]x", "bx", true},
    {"[a-c]x", "dx", false},
    {"[~a-c]x", "dx", true},
    {"[~a-c]x", "ax", false},
    {"/3/d", "123", true},
    {"/3/d", "12a", false},
    {"/3/d", "1234", false},
    {"/2/a-/d", "ab-7", true},
    {"file/?/d.bin", "file.bin", true},
    {"file/?/d.bin", "file42.bin", true},
    {"file/?/d.bin", "filex.bin", false},
    {"~*.tmp", "a.txt", true},
    {"~*.tmp", "a.tmp", false},
    {"*.txt;~*.doc", "a.txt", true},
    {"*.txt;~*.doc", "a.bin", true},
    {"*.txt;~*.doc", "a.doc", false},
    {"*ab", "aab", true},
    {"*aab", "aaab", true},  // a failed "*" resumes one character after its previous try
    {"*a*b*c", "xaxbxbxc", true},
    {"*/d/d", "1a23", true},  // class failures backtrack too
    {"*.dds;default.tga", "default.png", false},
    {"/*", "*", true},
    {"/*", "x", false},
    {"/n", "\n", true},
    {"/w/t", " \t", true},
    {"[/]]", "]", true},
    {"[;]", ";", true},  // a ";" inside a class is a member, not a separator
    {"a/;b;c", "c", true},
    {"a/;b;c", "a;b", true},
    {"[/d_]x", "_x", true},
    {"/q", "q", false},  // an unknown escape never matches
    {"a;", "", false},   // nothing after the last ";"
    {"", "", true},
    {"", "a", false},
    {"**", "", true},
    {"a*", "a", true},
    {"[abc", "b", true},  // an unclosed class ends at the end of the pattern
};

TEST(StringWildcard, MatchTable) {
    for (const auto& c : kMatchCases) {
        EXPECT_EQ(qv_WildcardMatch(c.pattern, c.text), c.expected) << c.pattern << " vs " << c.text;
    }
    EXPECT_FALSE(qv_WildcardMatch(nullptr, "a"));
    EXPECT_FALSE(qv_WildcardMatch("a", nullptr));
}

TEST(StringWildcard, ElementsAndEscapes) {
    EXPECT_EQ(qv_Wildcard_MatchElement("a", 'a'), 1);
    EXPECT_EQ(qv_Wildcard_MatchElement("a", 'A'), 0);
    EXPECT_EQ(qv_Wildcard_MatchElement("?", 'z'), 1);
    EXPECT_EQ(qv_Wildcard_MatchElement("/d", '5'), 2);
    EXPECT_EQ(qv_Wildcard_MatchElement("[x-z]rest", 'y'), 5);
    EXPECT_EQ(qv_Wildcard_MatchElement("[x-z]", 'a'), 0);
    EXPECT_EQ(qv_Wildcard_Unescape('n'), '\n');
    EXPECT_EQ(qv_Wildcard_Unescape('~'), '~');
    EXPECT_EQ(qv_Wildcard_Unescape('x'), 0);
    EXPECT_TRUE(qv_Wildcard_HasWildcards("a[b"));
    EXPECT_FALSE(qv_Wildcard_HasWildcards("plain.txt"));
    EXPECT_FALSE(qv_Wildcard_HasWildcards(nullptr));
}

TEST(StringWildcard, SimpleMatcherRestartsInsteadOfBacktracking) {
    EXPECT_TRUE(qv_WildcardMatchSimple("*.txt", "readme.txt"));
    EXPECT_FALSE(qv_WildcardMatchSimple("*.txt", "readme.txd"));
    EXPECT_TRUE(qv_WildcardMatchSimple("*.lua;*.lol", "a.lol"));
    EXPECT_TRUE(qv_WildcardMatchSimple("ab", "ab"));
    // After "*" it commits to the first match: a class that fails later does not backtrack.
    EXPECT_FALSE(qv_WildcardMatchSimple("*/d/d", "1a23"));
    // A plain failure after a plain match restarts the whole pattern at the failing character.
    EXPECT_TRUE(qv_WildcardMatchSimple("*ab", "aab"));
    EXPECT_TRUE(qv_WildcardMatchSimple("ab", "aab"));
    EXPECT_FALSE(qv_WildcardMatchSimple("ab", "ac"));
    // Patterns are cut at 255 characters.
    const std::string longPattern = std::string(255, 'a') + "b";
    EXPECT_TRUE(qv_WildcardMatchSimple(longPattern.c_str(), std::string(255, 'a').c_str()));
}

// The case switch is process-wide and never turned off: test it in a child process.
TEST(StringWildcard, CaseInsensitiveSwitch) {
    QV_RUN_IN_CHILD({
        EXPECT_TRUE(qv_Wildcard_IsCaseSensitive());
        EXPECT_FALSE(qv_WildcardMatch("*.TXT", "readme.txt"));
        EXPECT_TRUE(qv_Wildcard_SetCaseInsensitive());
        EXPECT_FALSE(qv_Wildcard_SetCaseInsensitive());
        EXPECT_FALSE(qv_Wildcard_IsCaseSensitive());
        EXPECT_TRUE(qv_WildcardMatch("*.TXT", "readme.txt"));
        EXPECT_TRUE(qv_WildcardMatch("[a-c]x", "BX"));
        EXPECT_TRUE(qv_WildcardMatch("/d/n", "1\n"));  // escape letters keep their meaning
        // Long patterns are matched whole, not cut at 255 characters.
        const std::string p = std::string(300, 'a') + "B";
        EXPECT_FALSE(qv_WildcardMatch(p.c_str(), std::string(300, 'A').c_str()));
        EXPECT_TRUE(qv_WildcardMatch(p.c_str(), (std::string(300, 'A') + "b").c_str()));
    });
}

}  // namespace
