// Parsed paths: splitting into root, folders and name parts, rebuilding, editing, and making the folders
// a path needs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_ParsedPath.h"
#include "files_test_support.h"

namespace parsed_path_test {

TEST(ParsedPath, SplitsAndRebuilds) {
    // One input path with what each getter must return. The extension has no dot here, and
    // fullPath uses backslashes whatever separators came in.
    struct Case {
        const char* path;
        const char* root;
        std::vector<std::string> folders;
        const char* fileName;
        const char* baseName;
        const char* extension;
        const char* fullPath;
        const char* dottedName;
    };
    // The rows cover the edges of the split. In a network path the server is the root and the
    // share is the first folder, so the dotted name starts at "share". A closing separator makes
    // the last part a folder and leaves the file name empty, hence "a.b.". A dot in a folder name
    // gives no extension, and "x.tar.gz" splits at its last dot.
    const Case cases[] = {
        {"C:/Game/Data/tex.png", "C:", {"Game", "Data"}, "tex.png", "tex", "png", "C:\\Game\\Data\\tex.png", "Game.Data.tex"},
        {"scripts\\cheat_config.lua", "", {"scripts"}, "cheat_config.lua", "cheat_config", "lua",
         "scripts\\cheat_config.lua", "scripts.cheat_config"},
        {"\\\\server\\share\\x", "\\\\server", {"share"}, "x", "x", "", "\\\\server\\share\\x", "share.x"},
        {"a\\b\\", "", {"a", "b"}, "", "", "", "a\\b\\", "a.b."},
        {"a.b\\c", "", {"a.b"}, "c", "c", "", "a.b\\c", "a.b.c"},
        {"\\lead//double\\x.tar.gz", "", {"lead", "double"}, "x.tar.gz", "x.tar", "gz", "lead\\double\\x.tar.gz",
         "lead.double.x.tar"},
        {"", "", {}, "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        const QV::ParsedPath p(c.path);
        EXPECT_EQ(p.GetRoot(), c.root) << c.path;
        EXPECT_EQ(p.GetFolders(), c.folders) << c.path;
        EXPECT_EQ(p.GetFileName(), c.fileName) << c.path;
        EXPECT_EQ(p.GetBaseName(), c.baseName) << c.path;
        EXPECT_EQ(p.GetExtension(), c.extension) << c.path;
        EXPECT_EQ(p.GetFullPath(), c.fullPath) << c.path;
        EXPECT_EQ(p.GetDottedName(), c.dottedName) << c.path;
    }

    // The getters with "Full" in their name include the root "C:", the others start at the first
    // folder. GetDottedFileName keeps the extension that GetDottedName drops.
    const QV::ParsedPath p("C:/Game/Data/tex.png");
    EXPECT_EQ(p.GetFullPathNoExtension(), "C:\\Game\\Data\\tex");
    EXPECT_EQ(p.GetFullFolder(), "C:\\Game\\Data\\");
    EXPECT_EQ(p.GetFolder(), "Game\\Data\\");
    EXPECT_EQ(p.GetPath(), "Game\\Data\\tex.png");
    EXPECT_EQ(p.GetPathNoExtension(), "Game\\Data\\tex");
    EXPECT_EQ(p.GetDottedFileName(), "Game.Data.tex.png");
}

TEST(ParsedPath, Edits) {
    QV::ParsedPath p("textures/tex.png");
    // The extension is passed without its dot; the base name stays and the file name is rebuilt
    // from both.
    p.SetExtension("dds");
    EXPECT_EQ(p.GetFileName(), "tex.dds");
    EXPECT_EQ(p.GetBaseName(), "tex");
    EXPECT_EQ(p.GetExtension(), "dds");

    p.SetFileName("body.final.tdx");
    EXPECT_EQ(p.GetBaseName(), "body.final");
    EXPECT_EQ(p.GetExtension(), "tdx");
    // A name without a dot must clear the "tdx" left by the previous name, or the rebuilt path
    // would carry it on.
    p.SetFileName("README");
    EXPECT_EQ(p.GetBaseName(), "README");
    EXPECT_EQ(p.GetExtension(), "");

    p.PrependFolder("cache");
    p.AppendFolder("car");
    // Only the folders x and y are taken from the other path; its file name z.txt is left out and
    // README stays.
    p.AppendFolders(QV::ParsedPath("x\\y\\z.txt"));
    p.SetRoot("D:");
    // The folder order shows each edit: cache in front of textures, then car, x and y behind it.
    EXPECT_EQ(p.GetFullPath(), "D:\\cache\\textures\\car\\x\\y\\README");
}

TEST(ParsedPath, CreateFoldersMakesEachFolderOfThePath) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    const std::filesystem::path base(dir.Path());
    std::filesystem::create_directory(base / "Out");  // an existing folder, in another letter case, is kept
    char saved[4096];
    // The relative paths below are resolved against the process's current folder, so it is moved
    // into the temporary folder and put back before the checks.
    ASSERT_NE(::getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(::chdir(dir.Path().c_str()), 0);
    QV::ParsedPath("out\\a\\b\\f.txt").CreateFolders();
    // The closing slash makes c a folder. In the call before, f.txt is the file part, so only a
    // and b are made under Out.
    QV::ParsedPath("out/a/b/c/").CreateFolders();
    QV::ParsedPath("plain.txt").CreateFolders();  // no folders: nothing to make
    ASSERT_EQ(::chdir(saved), 0);

    EXPECT_TRUE(std::filesystem::is_directory(base / "Out" / "a" / "b" / "c"));
    EXPECT_FALSE(std::filesystem::exists(base / "out")) << "the existing folder was used";
    EXPECT_FALSE(std::filesystem::exists(base / "Out" / "a" / "b" / "f.txt")) << "the file name is no folder";

    // A drive root names the file system's root, as every other path of the file layer does; so does a
    // leading separator (the path is absolute, not under ".").
    std::string windows = "C:" + (base / "drive" / "x" / "f.txt").string();
    QV::ParsedPath(windows).CreateFolders();
    EXPECT_TRUE(std::filesystem::is_directory(base / "drive" / "x"));
    // GetFullPath drops a single leading separator, as the "\lead" row of the first test shows,
    // but CreateFolders must still start from the root here.
    QV::ParsedPath((base / "Absolute" / "y" / "f.txt").string()).CreateFolders();
    EXPECT_TRUE(std::filesystem::is_directory(base / "Absolute" / "y"));
}

}  // namespace parsed_path_test
