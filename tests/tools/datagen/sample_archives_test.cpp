// The sample's archives: the checked-in "ZAD" folder holds exactly what the generator makes from the loose
// content folder; the writer's archives read back through the engine's archive reader, entry for entry,
// with their metadata; and a writer's limits refuse an archive rather than wrap its fields.
#include "engine/content/front/qv_Content.h"
#include "engine/content/front/qv_ContentMetadata.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/system/hash/qv_SHA256.h"
#include "tests/engine/files/files_test_support.h"
#include "tools/datagen/qv_SampleArchives.h"
#include "tools/datagen/qv_ZadWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::string kSample = QV_SAMPLE_DATA_DIR;
const std::string kContent = kSample + "/" + kQvSampleContentFolder;
constexpr const char* kRegenerate = "run: datagen data/sample game/core/content/ZadHashes.inc";

std::string Text(const std::vector<std::uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Reads a content path whole through the file layer (the content callbacks when content is up).
std::string ReadThroughContent(const std::string& path) {
    std::string bytes;
    qvFileHandle* file = qv_FOpen(path.c_str(), "rb");
    if (!file) return bytes;
    bytes.resize(static_cast<std::size_t>(qv_FSize(file)));
    bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    qv_FClose(file);
    return bytes;
}

std::string Backslashed(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class SampleArchives : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(1);
    }
    void TearDown() override { qv_Content_Shutdown(); }
};

TEST_F(SampleArchives, TheCheckedInArchivesAreWhatTheGeneratorMakes) {
    const std::vector<qvSampleArchive> made = qv_Datagen_SampleArchives(kSample);
    ASSERT_FALSE(made.empty());
    std::vector<std::string> checkedIn;
    for (const fs::directory_entry& entry : fs::directory_iterator(kSample + "/" + kQvSampleArchiveFolder))
        checkedIn.push_back(entry.path().filename().string());
    std::sort(checkedIn.begin(), checkedIn.end());
    std::vector<std::string> names;
    for (const qvSampleArchive& archive : made) {
        names.push_back(archive.fileName);
        EXPECT_EQ(Text(archive.bytes),
                  qv_files_test::ReadBytes(kSample + "/" + kQvSampleArchiveFolder + "/" + archive.fileName))
            << archive.fileName << ": " << kRegenerate;
    }
    EXPECT_EQ(checkedIn, names) << "one archive per top folder of the content folder, the level's for the files at "
                                   "its top, and nothing else: "
                                << kRegenerate;
    // The default run reads its scripts, its texts and the vehicles' defaults from these.
    for (const char* needed : {"scripts.zad", "text.zad", "vehicles.zad"})
        EXPECT_NE(std::find(names.begin(), names.end(), needed), names.end()) << needed;
}

// Every loose file of the content folder reads back from the archives, mounted as the game mounts them
// (under the content folder), with the same bytes.
TEST_F(SampleArchives, MountedUnderTheContentFolderTheyHoldEveryLooseFile) {
    for (const qvSampleArchive& archive : qv_Datagen_SampleArchives(kSample)) {
        std::vector<std::uint8_t> image = archive.bytes;
        ASSERT_EQ(qv_Content_AddArchiveFromMemory(archive.fileName.c_str(), image.data(), image.size(),
                                                  "Data_Core\\Content", nullptr, 1, true),
                  0)
            << archive.fileName;
        const std::string top = archive.fileName.substr(0, archive.fileName.size() - 4);
        std::size_t files = 0;
        for (fs::recursive_directory_iterator it(kContent), end; it != end; ++it) {
            if (!it->is_regular_file()) continue;
            const std::string relative = it->path().lexically_relative(kContent).generic_string();
            // A file at the content folder's top belongs to the level's archive, any other to its folder's.
            const std::size_t slash = relative.find('/');
            std::string first = slash == std::string::npos ? std::string(kQvSampleLevelArchive) : relative.substr(0, slash);
            std::transform(first.begin(), first.end(), first.begin(), [](unsigned char c) { return std::tolower(c); });
            if (first != top) continue;
            // The navigation map a race on this machine may have kept beside the level is not shipped.
            if (it->path().filename() == "NAVMAP.QVN" || it->path().filename() == "NAVMAP.QVN.tmp") continue;
            ++files;
            EXPECT_EQ(ReadThroughContent("Data_Core\\Content\\" + Backslashed(relative)),
                      qv_files_test::ReadBytes(it->path().string()))
                << relative;
        }
        EXPECT_GT(files, 0u) << archive.fileName;
        qv_Content_ClearAll();
    }
}

// A level's navigation map is the cache a race writes beside the level: the archive leaves it (and its
// temporary file) out, in any letter case, and keeps the level's own files.
TEST_F(SampleArchives, ALevelsNavigationMapCacheIsNeverShipped) {
    qv_files_test::TempFolder folder;
    const fs::path level = fs::path(folder.Path()) / "Levels" / "x";
    fs::create_directories(level);
    qv_files_test::WriteBytes((level / "ground.CNT").string(), "ground");
    qv_files_test::WriteBytes((level / "NAVMAP.QVN").string(), "map");
    qv_files_test::WriteBytes((level / "navmap.qvn.tmp").string(), "half");
    std::vector<std::string> names;
    for (const qvZadEntry& entry : qv_Datagen_ArchiveEntries(folder.Path(), "Levels")) names.push_back(entry.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Levels/x/ground.CNT"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Levels/x/NAVMAP.QVN"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "Levels/x/navmap.qvn.tmp"), names.end());
    fs::rename(level / "NAVMAP.QVN", level / "NavMap.qvn");
    names.clear();
    for (const qvZadEntry& entry : qv_Datagen_ArchiveEntries(folder.Path(), "Levels")) names.push_back(entry.name);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Levels/x/NavMap.qvn"), names.end());
}

// The metadata: a hash list the content system reads (each path keyed by its SHA-256 text, "/" in paths)
// and a header document.
TEST_F(SampleArchives, EachArchiveCarriesItsHashListAndHeader) {
    const std::vector<qvZadEntry> entries = qv_Datagen_ArchiveEntries(kContent, "SCRIPTS");
    ASSERT_GT(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, kQvArchiveHashListEntry) << "the metadata sorts first";
    EXPECT_EQ(entries[1].name, kQvArchiveHeaderEntry);
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                               [](const qvZadEntry& a, const qvZadEntry& b) { return a.name < b.name; }));
    std::vector<std::uint8_t> image = qv_Datagen_WriteZad(entries);
    ASSERT_EQ(qv_Content_AddArchiveFromMemory("scripts.zad", image.data(), image.size(), nullptr, nullptr, 1, true), 0);
    qvHashList list;
    qv_Content_ReadHashList(list);
    ASSERT_EQ(list.size(), entries.size() - 2) << "one line per content file";
    for (std::size_t i = 2; i < entries.size(); ++i) {
        char digest[qvSHA256_TextSize];
        qv_SHA256_Text(entries[i].data.data(), entries[i].data.size(), digest);
        const auto found = list.find(digest);
        ASSERT_NE(found, list.end()) << entries[i].name;
        EXPECT_EQ(found->second, std::vector<std::string>{entries[i].name});
        EXPECT_EQ(entries[i].name.find('\\'), std::string::npos);
    }
    const std::string header = ReadThroughContent(".METADATA\\Header.XML");
    EXPECT_EQ(header.rfind("<?xml", 0), 0u) << header;
    EXPECT_NE(header.find("<Header/>"), std::string::npos) << header;
}

// Stored entries in the order given, with the fixed date, and the layout's limits refused whole.
TEST_F(SampleArchives, TheWriterStoresEntriesAndRefusesWhatTheLayoutCannotHold) {
    const std::vector<qvZadEntry> entries = {{"b/two.txt", Bytes("second")}, {"a.txt", Bytes("")}, {"c.bin", Bytes("x")}};
    std::vector<std::uint8_t> image = qv_Datagen_WriteZad(entries);
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(qv_Datagen_WriteZad(entries), image) << "the same entries make the same bytes";
    ASSERT_EQ(qv_Content_AddArchiveFromMemory("t.zad", image.data(), image.size(), "root", nullptr, 1, true), 0);
    EXPECT_EQ(ReadThroughContent("root\\b\\two.txt"), "second");
    EXPECT_EQ(ReadThroughContent("root\\c.bin"), "x");
    EXPECT_TRUE(qv_Content_Exists("root\\a.txt", nullptr));
    // The first local header: stored, the fixed time and date, the first entry's name.
    EXPECT_EQ(image[8] | image[9] << 8, 0);
    EXPECT_EQ(image[10] | image[11] << 8, kQvZadDosTime);
    EXPECT_EQ(image[12] | image[13] << 8, kQvZadDosDate);
    EXPECT_EQ(std::string(image.begin() + 30, image.begin() + 39), "b/two.txt");

    const struct {
        const char* what;
        std::vector<qvZadEntry> entries;
    } refused[] = {
        {"an entry without a name", {{"", Bytes("x")}}},
        {"a name longer than 65535 bytes", {{std::string(65536, 'n'), Bytes("x")}}},
        {"more than 65535 entries", std::vector<qvZadEntry>(65536, qvZadEntry{"e", {}})},
    };
    for (const auto& c : refused) EXPECT_TRUE(qv_Datagen_WriteZad(c.entries).empty()) << c.what;
}

}  // namespace
