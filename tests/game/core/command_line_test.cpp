// The command line: option text into the option map, one table of cases checked against the whole map.
#include "core_test_support.h"

#include <map>

namespace {

using Options = std::map<std::string, std::string>;

// Feeds option text to CConfig and compares what it stored, first as a whole map and then by
// single lookups. Each table row starts from a new CConfig, so no option leaks into the next row.
// The overwrite test depends on call order instead: what an earlier parse stored decides what a
// later one may replace.
TEST(CommandLine, TextBecomesOptions) {
    struct Row {
        const char* text;
        Options options;
    };
    // A dash opens an option even inside a word, so "my-games -x" yields games and x and drops my.
    // Blanks after the opening dash are skipped, while a second dash joined to it belongs to the
    // name. A quote that opens a value groups words, to the end of the text if unclosed; the one
    // inside ab"c stays as text.
    const Row rows[] = {
        {"-use_zads 2", {{"use_zads", "2"}}},
        {"-use_zads=2", {{"use_zads", "2"}}},
        {"-use_zads = 2", {{"use_zads", "2"}}},
        {"\t-use_zads\t2\t", {{"use_zads", "2"}}},
        {"-a -b", {{"a", ""}, {"b", ""}}},
        {"-a=-b", {{"a", ""}, {"b", ""}}},
        {"- x 5", {{"x", "5"}}},
        {"--use_zads 2", {{"-use_zads", "2"}}},
        {"-use_config \"my games/config file\" -x", {{"use_config", "my games/config file"}, {"x", ""}}},
        {"-use_config \"unterminated -x 1", {{"use_config", "unterminated -x 1"}}},
        {"my-games -x", {{"games", ""}, {"x", ""}}},
        {"-x=ab\"c", {{"x", "ab\"c"}}},
        {"-a=", {{"a", ""}}},
        {"-x", {{"x", ""}}},
        {"-", {}},
        {"-=", {}},
        {"- -=5", {{"-", "5"}}},
        {"", {}},
        {"plain words only", {}},
        {"-Use_Zads 1 -use_zads 2", {{"Use_Zads", "1"}, {"use_zads", "2"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CConfig config;
        config.ParseCommandLine(row.text, true);
        EXPECT_EQ(config.GetOptions(), row.options);
    }
    // Null text is accepted like empty text and adds nothing.
    CConfig config;
    config.ParseCommandLine(nullptr, true);
    EXPECT_TRUE(config.GetOptions().empty());
}

TEST(CommandLine, OverwriteDecidesWhichValueStays) {
    CConfig repeated;
    repeated.ParseCommandLine("-use_config a -use_config c", true);
    std::string value;
    EXPECT_TRUE(repeated.GetOption("use_config", value));
    EXPECT_EQ(value, "c");

    // Options kept in the user file do not override the real command line.
    CConfig stored;
    stored.ParseCommandLineString("-use_config d");
    // With false, use_config keeps the d stored first, while extra, absent until now, is still
    // added.
    stored.ParseCommandLine("-use_config a -use_config c -extra 1", false);
    EXPECT_TRUE(stored.GetOption("use_config", value));
    EXPECT_EQ(value, "d");
    EXPECT_TRUE(stored.GetOption("extra", value));
    EXPECT_EQ(value, "1");
}

TEST(CommandLine, NamesAreCaseSensitive) {
    CConfig config;
    config.ParseCommandLine("-use_zads 0", true);
    // The preset text shows that a failed lookup leaves the caller's string alone.
    std::string value = "unchanged";
    EXPECT_FALSE(config.GetOption("USE_ZADS", value));
    EXPECT_FALSE(config.FindOption("Use_Zads"));
    EXPECT_EQ(value, "unchanged");
    EXPECT_TRUE(config.FindOption("use_zads", &value));
    EXPECT_EQ(value, "0");
}

}  // namespace
