// The options table: what --help prints, what docs/options.md shows and what the code reads are one list.
#include "game/core/GameOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Compares the option table with two other sources: the markdown tables of the documentation, row
// by row, and the names that regular expressions find in the C++ sources. These tests therefore
// need the repository on disk, not just the test binary. The remaining tests feed fixed strings to
// the name parsing, the plain-text conversion, the unknown-option check and the help printer. The
// root is taken as two levels above the sample folder, data/sample.
const std::filesystem::path kRepo = std::filesystem::path(QV_SAMPLE_DATA_DIR).parent_path().parent_path();

// A file that cannot be opened reads as empty text.
std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The (usage, text) cells of the markdown table under the heading, backticks of the usage dropped.
std::vector<std::pair<std::string, std::string>> DocRows(const std::string& doc, const std::string& heading) {
    std::vector<std::pair<std::string, std::string>> rows;
    // A heading that is not in the document makes find return npos, and substr then throws, which
    // fails the test.
    std::istringstream lines(doc.substr(doc.find(heading)));
    std::string line;
    std::getline(lines, line);
    bool inTable = false;
    while (std::getline(lines, line)) {
        // Prose between the heading and the table is skipped; the first line after the table that
        // does not start with a pipe ends the scan.
        if (line.rfind("|", 0) != 0) {
            if (inTable) break;
            continue;
        }
        inTable = true;
        // Cells split at "|" that is not written "\|".
        std::vector<std::string> cells;
        std::string cell;
        // Starts after the leading pipe, which also keeps line[i - 1] in range. A cell is stored
        // only when its closing pipe is met, so a row must end with one. "| `-a\|b` | x |" gives
        // two cells, the first still holding its backslash.
        for (std::size_t i = 1; i < line.size(); ++i) {
            if (line[i] == '|' && line[i - 1] != '\\') {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += line[i];
            }
        }
        if (cells.size() < 2 || cells[0].find("---") != std::string::npos) continue;
        const auto trim = [](std::string s) {
            // For a cell of spaces only, the first erase empties it and the second starts at npos
            // + 1, which is 0, so the result is "".
            s.erase(0, s.find_first_not_of(' '));
            s.erase(s.find_last_not_of(' ') + 1);
            return s;
        };
        std::string usage = trim(cells[0]);
        if (usage == "option" || usage == "variable") continue;
        usage.erase(std::remove(usage.begin(), usage.end(), '`'), usage.end());
        rows.emplace_back(GameOptions_PlainText(usage.c_str()), trim(cells[1]));
    }
    return rows;
}

void ExpectSameRows(const std::vector<std::pair<std::string, std::string>>& doc, const GameOptionRow* rows,
                    std::size_t count) {
    // Guards the indexing of doc below. A failed ASSERT leaves only this helper, so the caller
    // still goes on to its next table.
    ASSERT_EQ(doc.size(), count) << "docs/options.md and the table list a different number of rows";
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(doc[i].first, GameOptions_PlainText(rows[i].usage)) << "row " << i;
        // The description is compared as written, markup included, while the usage is compared as
        // plain text on both sides.
        EXPECT_EQ(doc[i].second, rows[i].what) << "row " << i << " (" << rows[i].usage << ")";
    }
}

// Every match of the pattern's first group in the product's sources.
std::set<std::string> NamesInSources(const std::regex& pattern) {
    std::set<std::string> names;
    // The tests are not among these folders, so names used only in tests need no row.
    for (const char* area : {"apps", "engine", "game", "platform"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(kRepo / area)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) continue;
            const std::string text = ReadText(entry.path());
            // The iterator refers to the text and the pattern without copying them, so both must
            // outlive the loop.
            for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
                names.insert((*it)[1].str());
        }
    }
    return names;
}

}  // namespace

TEST(GameOptions, DocumentationShowsTheTableRowForRow) {
    const std::string doc = ReadText(kRepo / "docs" / "options.md");
    ASSERT_FALSE(doc.empty());
    std::size_t count = 0;
    const GameOptionRow* rows = GameOptions_CommandLine(&count);
    ExpectSameRows(DocRows(doc, "## Command-line options"), rows, count);
    rows = GameOptions_Environment(&count);
    ExpectSameRows(DocRows(doc, "## Environment variables"), rows, count);
}

TEST(GameOptions, EveryOptionAndVariableTheCodeReadsIsListed) {
    // Options are looked up by name, or through a named constant that holds it.
    for (const std::string& name :
         NamesInSources(std::regex(R"((?:GetOption|FindOption)\(\s*\"([^\"]+)\")")))
        EXPECT_TRUE(GameOptions_IsOption(name.c_str())) << "-" << name << " is read but not in the options table";
    for (const std::string& constant : NamesInSources(std::regex(R"((?:GetOption|FindOption)\(\s*(k\w+))"))) {
        // Second pass, from the constant's name to its text: for GetOption(kName), a line with
        // kName = "bench" yields bench. Equally named constants in several files all contribute,
        // hence a set.
        const std::set<std::string> values = NamesInSources(std::regex("\\b" + constant + R"(\s*=\s*\"([^\"]+)\")"));
        // Without this check an unresolved constant would pass unnoticed, as the loop below would
        // have nothing to test.
        EXPECT_FALSE(values.empty()) << constant << " is read as an option, but its text is not found";
        for (const std::string& name : values) {
            EXPECT_TRUE(GameOptions_IsOption(name.c_str())) << "-" << name << " is read but not in the options table";
        }
    }
    // The shell's own variables need no row.
    const std::set<std::string> shell = {"HOME", "PATH", "USER", "TMPDIR"};
    for (const std::string& name : NamesInSources(std::regex(R"(getenv\(\s*\"([A-Z_0-9]+)\")"))) {
        if (!shell.count(name)) {
            EXPECT_TRUE(GameOptions_IsEnvironmentVariable(name.c_str())) << name << " is read but not in the table";
        }
    }
}

TEST(GameOptions, NamesComeFromTheUsage) {
    struct Case {
        GameOptionRow row;
        bool option;
        std::vector<std::string> names;
    };
    // Just one leading dash is taken off an option, so --help is listed as "-help". What follows a
    // space or an equals sign is not part of the name.
    const Case cases[] = {
        {{"-dumplogs [FOLDER]", ""}, true, {"dumplogs"}},
        {{"-renderer gl|record|auto", ""}, true, {"renderer"}},
        {{"-help, -h, --help", ""}, true, {"help", "h", "-help"}},
        {{"QV_FIXED_FRAME_MS=N", ""}, false, {"QV_FIXED_FRAME_MS"}},
        {{"LC_ALL, LC_MESSAGES, LANG", ""}, false, {"LC_ALL", "LC_MESSAGES", "LANG"}},
    };
    for (const Case& c : cases) EXPECT_EQ(GameOptions_NamesOf(c.row, c.option), c.names) << c.row.usage;
    EXPECT_TRUE(GameOptions_IsOption("bench"));
    EXPECT_FALSE(GameOptions_IsOption("Bench"));
    EXPECT_TRUE(GameOptions_IsEnvironmentVariable("QV_CLOSE_AFTER_RESULTS_FRAMES"));
}

TEST(GameOptions, HelpAndUnknownOptions) {
    const char* help[] = {"wrakkmonger", "-headless", "--help"};
    // "-hx" begins like -h but must not count as it.
    const char* none[] = {"wrakkmonger", "-headless", "-hx"};
    EXPECT_TRUE(GameOptions_WantsHelp(3, help));
    EXPECT_FALSE(GameOptions_WantsHelp(3, none));
    EXPECT_EQ(GameOptions_PlainText("see [startup.md](startup.md#x) and `-bench`, a\\|b"), "see startup.md and -bench, a|b");
    // The 3 and sample:race_lap are values, so they are not reported. Headless is unknown because
    // case matters, and it is expected first although it comes last in the line.
    EXPECT_EQ(GameOptions_UnknownOptions("-headless -frobnicate 3 -bench sample:race_lap -Headless"),
              (std::vector<std::string>{"Headless", "frobnicate"}));
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    GameOptions_PrintHelp(out);
    // The stream's buffer and size can be relied on only after a flush or close, so this comes
    // before the copy. The buffer then belongs to the caller, who must free it.
    std::fclose(out);
    const std::string printed(text, size);
    free(text);
    EXPECT_NE(printed.find("-bench LEVEL:RACE"), std::string::npos);
    EXPECT_NE(printed.find("QV_FIXED_FRAME_MS=N"), std::string::npos);
    EXPECT_EQ(printed.find('`'), std::string::npos) << "the help prints plain text";
}
