// Descriptions of the content: the application-information file (sections and sources), content-source
// lists (the platform filter of their entries, the root folder, mounting), the data-root check of
// folders named by data, and the mapping of a path through a mount's alias.
#include "engine/content/tree/qv_ContentNode.h"
#include "engine/content/tree/qv_ContentSource.h"
#include "engine/content/tree/qv_ContentSourceList.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_PathHelpers.h"
#include "engine/system/platform/qv_PlatformName.h"
#include "engine/system/text/qv_WStringPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using QV::ContentMount;
using QV::ContentSource;
using QV::SectionList;
using QV::XMLWADHeaderEntry;
using QV::XMLWADHeaderHandler;
using qv_files_test::LogCapture;
using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

namespace qv_treesources_test {

// Engine spelling of a disk path: "\" separators, as the content system keeps its folders.
std::string EnginePath(const std::string& disk) {
    std::string path = disk;
    qv_Path_Normalise(path);
    return path;
}

class ContentDescriptions : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        ASSERT_EQ(qv_WString_PoolInit(), 0);  // the document reader keeps its strings there
        m_source.Setup();
        m_source.SetDataRoot(EnginePath(m_dir.Path()).c_str());
    }

    std::string Path(const std::string& relative) const { return m_dir / relative; }

    // "path|name|order" for every entry of a section, in entry order.
    std::string Entries(const char* section) const {
        const SectionList::Section* found = m_source.GetSections().FindSection(section);
        if (!found) return "<none>";
        std::string text;
        for (std::uint32_t i = 0; i < found->count; ++i) {
            const SectionList::Entry& entry = found->entries[i];
            text += std::string(i ? " " : "") + entry.path + "|" + entry.name + "|" + std::to_string(entry.order);
        }
        return text;
    }

    // "folder>alias order recursive" for every loose-folder mount, in key order.
    std::string Mounts() const {
        std::string text;
        const_cast<ContentSource&>(m_source).GetMounts().ForEach([&](ContentMount& mount) {
            if (mount.kind != QV::kMountKind_LooseFolder) return;
            std::string folder = mount.archivePath;
            const std::string root = EnginePath(m_dir.Path());
            if (folder.compare(0, root.size(), root) == 0) folder = "<root>" + folder.substr(root.size());
            text += (text.empty() ? "" : "; ") + folder + ">" + mount.alias + " " + std::to_string(mount.order) + " " +
                    std::to_string(mount.folderOptions);
        });
        return text;
    }

    TempFolder m_dir;
    ContentSource m_source;
};

std::vector<XMLWADHeaderEntry> ParseList(const std::string& xml, std::string* root = nullptr) {
    std::vector<XMLWADHeaderEntry> entries;
    XMLWADHeaderHandler handler(&entries, root);
    ParseXmlFromMemory(xml.data(), xml.size(), &handler);
    return entries;
}

std::string Describe(const std::vector<XMLWADHeaderEntry>& entries) {
    std::string text;
    for (const XMLWADHeaderEntry& entry : entries) {
        text += (text.empty() ? "" : "; ") + entry.source + ">" + entry.alias + " " + std::to_string(entry.order);
    }
    return text;
}

}  // namespace qv_treesources_test

using namespace qv_treesources_test;

TEST_F(ContentDescriptions, AContentPathRebuildsItsSectionUnderTheUpperCaseName) {
    m_source.GetSections().AddEntry("[SCRIPTS]", "old", "Old", 0);
    WriteBytes(Path("AppInfo.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<applicationinfo>\n"
               "  <ContentPath Name=\"[scripts]\">\n"
               "    <Path Priority=\"3\" Tag=\"Core\">Data_Core/Content/Scripts</Path>\n"
               "    <Path>Mods/Scripts</Path>\n"
               "    <Path Priority=\"high\" Tag=\"Odd\">Odd</Path>\n"
               "    <Path Priority=\"2\"></Path>\n"
               "    <Other>Ignored</Other>\n"
               "  </ContentPath>\n"
               "  <ContentPath>NoName</ContentPath>\n"
               "  <ContentSource><Source>Data_Core</Source></ContentSource>\n"
               "</applicationinfo>\n");
    EXPECT_EQ(m_source.LoadAppInfo(Path("AppInfo.xml").c_str(), false), nullptr);
    // By order, then as added: the two Default entries (255) after every folder.
    EXPECT_EQ(Entries("[SCRIPTS]"), "Mods\\Scripts||1 Odd|Odd|1 Data_Core\\Content\\Scripts|Core|3 |Default|255 .|Default|255");
    EXPECT_STREQ(m_source.GetSections().FindSection("SCRIPTS")->name, "[SCRIPTS]");
    EXPECT_EQ(Mounts(), "") << "sources are read only when asked for";
}

TEST_F(ContentDescriptions, FilesThatAreMissingOrOfAnotherKindChangeNothing) {
    m_source.GetSections().AddEntry("[SCRIPTS]", "old", "Old", 0);
    WriteBytes(Path("Other.xml"), "<?xml version=\"1.0\"?><Settings><ContentPath Name=\"[SCRIPTS]\"/></Settings>");
    EXPECT_EQ(m_source.LoadAppInfo(Path("Other.xml").c_str(), true), nullptr);
    EXPECT_EQ(m_source.LoadAppInfo(Path("Missing.xml").c_str(), true), nullptr);
    EXPECT_EQ(Entries("[SCRIPTS]"), "old|Old|0");
}

TEST_F(ContentDescriptions, SourcesMountUnderTheRootWithTheirAliasOrderAndRecursion) {
    WriteBytes(Path("Game/Data/Scripts/AppInfo.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<ApplicationInfo>\n"
               "  <ContentSource Root=\"..\\..\">\n"
               "    <Source Alias=\"Core\" Recursive=\"TRUE\" Order=\"4\">Data_Core</Source>\n"
               "    <Source Alias=\"Maps\" Recursive=\"yes\">Maps/../Levels</Source>\n"
               "    <Source Alias=\"Bad\" Order=\"x\">..\\..\\Elsewhere</Source>\n"
               "    <Source Alias=\"None\"></Source>\n"
               "  </ContentSource>\n"
               "</ApplicationInfo>\n");
    LogCapture log;
    m_source.LoadAppInfo(Path("Game/Data/Scripts/AppInfo.xml").c_str(), true);
    EXPECT_EQ(m_source.GetRootPath(), EnginePath(Path("Game")) + "\\");
    EXPECT_EQ(Mounts(), "<root>\\Game\\Data_Core>Core 4 1; <root>\\Game\\Levels>Maps 1 0");
    EXPECT_EQ(LogCapture::Count("mount outside data root refused"), 1);
}

TEST(ContentSourceList, EntriesAreTakenForThisPlatformInAttributeOrder) {
    qv_PlatformName_ResetState();
    std::string root;
    const auto entries = ParseList(
        "<wad_header root=\"..\\Data\">"
        "<ENTRY PLATFORM=\"ALL\" SOURCE=\"All\" ALIAS=\"A\" ORDER=\"3\"/>"
        "<ENTRY SOURCE=\"TooEarly\" PLATFORM=\"PC\" ALIAS=\"B\"/>"
        "<ENTRY PLATFORM=\"TOUCH\" SOURCE=\"Touch\"/>"
        "<ENTRY PLATFORM=\"pc\" SOURCE=\"CaseMatters\"/>"
        "<entry platform=\"PC\" source=\"Later\" PLATFORM=\"PS3\" order=\"many\"/>"
        "<ENTRY SOURCE=\"NoPlatform\"/>"
        "<ENTRY PLATFORM=\"PC\" SOURCE=\"Outer\"><ENTRY PLATFORM=\"PC\" SOURCE=\"Nested\"/></ENTRY>"
        "</wad_header>"
        "<ENTRY PLATFORM=\"PC\" SOURCE=\"Outside\"/>",
        &root);
    EXPECT_EQ(Describe(entries), "All>A 3; >B 1; Later> 1; Outer> 1");
    EXPECT_EQ(root, "..\\Data");
}

TEST(ContentSourceList, PlatformValuesMatchTheirFamilies) {
    struct Case {
        const char* value;
        const char* platform;
        bool matches;
    };
    const Case cases[] = {
        {"PC", "PC", true},        {"ALL", "PS3", true},       {"TOUCH", "IPAD", true},   {"TOUCH", "ANDROID", true},
        {"TOUCH", "IPHONE", true}, {"TOUCH", "PC", false},     {"IPAD", "IPHONE", true},  {"IPAD", "ANDROID", false},
        {"IPHONE", "IPAD", false}, {"all", "PC", false},       {"PC", "pc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QV::qv_WADHeader_PlatformMatches(c.value, c.platform), c.matches) << c.value << " on " << c.platform;
    }
    static const char kIpad[] = "IPAD";
    qv_SetPlatformName(kIpad);
    EXPECT_EQ(Describe(ParseList("<WAD_HEADER><ENTRY PLATFORM=\"TOUCH\" SOURCE=\"T\"/><ENTRY PLATFORM=\"PC\" SOURCE=\"P\"/></WAD_HEADER>")),
              "T> 1");
    qv_SetPlatformName(nullptr);
    EXPECT_STREQ(qv_PlatformName(), "PC");
}

TEST_F(ContentDescriptions, AListMountsItsFoldersOnceAndKeepsToTheDataRoot) {
    qv_PlatformName_ResetState();
    const std::string data = EnginePath(Path("Data"));
    WriteBytes(Path("Data/Core/a.txt"), "a");
    WriteBytes(Path("Lists/Sources.xml"),
               "<?xml version=\"1.0\"?>\n"
               "<WAD_HEADER ROOT=\"..\\Data\">\n"
               "  <ENTRY PLATFORM=\"PC\" SOURCE=\"" + data + "\\Core\" ALIAS=\"Core\" ORDER=\"5\"/>\n"
               "  <ENTRY PLATFORM=\"ALL\" SOURCE=\"" + data + "\\core\" ALIAS=\"Again\"/>\n"
               "  <ENTRY SOURCE=\"Before\" PLATFORM=\"PC\"/>\n"
               "  <ENTRY PLATFORM=\"PC\" SOURCE=\"" + data + "\\..\\..\\Outside\"/>\n"
               "</WAD_HEADER>\n");
    LogCapture log;
    m_source.LoadSourceList(Path("Lists/Sources.xml").c_str());
    EXPECT_EQ(m_source.GetRootPath(), data + "\\");
    EXPECT_EQ(Mounts(), "<root>\\Data\\Core>Core 5 1");
    EXPECT_EQ(LogCapture::Count("names no source folder"), 1);
    EXPECT_EQ(LogCapture::Count("mount outside data root refused"), 1);
    EXPECT_NE(m_source.FindPath("Core\\a.txt", nullptr, nullptr), nullptr);
}

TEST(ContentSourceAlias, APathInAnAliasBecomesAPathInTheFolder) {
    ContentMount mount;
    mount.folder = "C:\\Game\\Data_Core";
    mount.alias = "Content/Core";
    struct Case {
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"\\/content\\core\\Models\\car.mdl", "C:\\Game\\Data_Core\\Models\\car.mdl"},
        {"Other\\x", "Other\\x"},
    };
    std::string out;
    for (const Case& c : cases) {
        qv_Path_ApplySourceAlias(&mount, out, c.path);
        EXPECT_EQ(out, c.expected) << c.path;
    }
    mount.alias.clear();
    out = "kept?";
    qv_Path_ApplySourceAlias(&mount, out, "Content\\Core\\x");
    EXPECT_EQ(out, "");
}

TEST_F(ContentDescriptions, SectionsThatNameEachOtherEndInNotFoundWithALogLine) {
    WriteBytes(Path("Data/b/x.txt"), "x");
    m_source.GetMainTree()->MountLooseFolder(EnginePath(Path("Data")).c_str(), "", true, 1, nullptr);
    SectionList& sections = m_source.GetSections();
    sections.AddEntry("[A]", "[B]", "ToB", 1);
    sections.AddEntry("[B]", "b", "Folder", 1);
    sections.AddEntry("[LOOP]", "[LOOP]", "Self", 1);
    sections.AddEntry("[LOOP]", "[LOOP]", "Again", 1);
    LogCapture log;
    EXPECT_NE(m_source.FindPath("[A]\\x.txt", nullptr, nullptr), nullptr);
    EXPECT_EQ(m_source.FindPath("[LOOP]\\x.txt", nullptr, nullptr), nullptr);
    EXPECT_GE(LogCapture::Count("name each other too deep"), 1);
    m_source.SetIndexed(false);
    EXPECT_FALSE(m_source.DirectFind("[LOOP]\\x.txt", nullptr, nullptr, nullptr, nullptr));
}
