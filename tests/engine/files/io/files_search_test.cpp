// Folder searches: the disk half, the merge with the mounted archives, content-only searches, single
// look-ups and the tree walk; and the file-time helpers the search entries use.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/files/io/qv_FileSearch.h"
#include "engine/files/io/qv_FileTime.h"
#include "files_test_support.h"

namespace files_search_test {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;
using Names = std::vector<std::string>;

// ---- Doubles of the archive layer and the content system ----

// The archive half: one fixed folder listing, answered for any folder.
struct ArchiveDouble {
    // Static, because the table below holds plain function pointers with no object behind them.
    // The values outlive a test, so the fixture resets them before each one.
    static inline Names files;
    static inline Names folders;
    static inline std::uint32_t options = 0;
    static inline bool active_flag = true;

    static bool Active() { return active_flag; }
    static std::uint32_t Options() { return options; }
    // Both cursors live in the search record, so separate searches keep separate positions. The
    // result is 20 when there is nothing to list, the same code the tests expect from a search
    // that finds nothing.
    static int First(qvFindData* search) {
        search->archive_state[0] = 0;
        search->archive_state[1] = 0;
        return files.empty() && folders.empty() ? 20 : 0;
    }
    // Gives folders before files and ignores the pattern, so a test must list names that suit the
    // pattern it asks for. The returned pointers stay good until the lists are changed.
    static const char* Next(qvFindData* search, bool want_files, bool want_folders) {
        std::uintptr_t& folder_at = search->archive_state[0];
        std::uintptr_t& file_at = search->archive_state[1];
        if (want_folders && folder_at < folders.size()) return folders[folder_at++].c_str();
        if (want_files && file_at < files.size()) return files[file_at++].c_str();
        return nullptr;
    }
    // Independent of the two lists: any path containing "in_archive" counts as held, which lets
    // single look-ups be tested without a listing.
    static bool Holds(const char* path) { return std::strstr(path, "in_archive") != nullptr; }
    static constexpr qvFindArchiveSearch kTable = {Active, Options, First, Next, Holds};
};

// The content half: a tree of folders (keyed "a/b", no trailing separator) holding names; a name
// ending in "/" is a folder.
struct ContentDouble {
    static inline std::map<std::string, Names> tree;
    static inline bool disk = true;
    static inline int closes = 0;

    // Brings the spellings of a folder to one key: "content\" and "content/" both become
    // "content". Letter case is kept, so tests must ask with the case used in the tree.
    static std::string Key(const char* folder) {
        std::string key = folder;
        std::replace(key.begin(), key.end(), '\\', '/');
        while (!key.empty() && key.back() == '/') key.pop_back();
        return key;
    }
    // Knows "*", "*.*" and a star followed by a fixed ending; other patterns match nothing. For
    // "*.lua" and "x.lua" the ending is 4 characters long, so the name is compared from position 5
    // - 4 = 1 with ".lua". Letter case counts.
    static bool Matches(const char* pattern, const std::string& name) {
        const std::string p = pattern;
        if (p == "*" || p == "*.*") return true;
        return p.rfind("*", 0) == 0 && name.size() >= p.size() - 1 &&
               name.compare(name.size() - (p.size() - 1), p.size() - 1, p, 1) == 0;
    }
    static int First(qvFindData* search) {
        const auto it = tree.find(Key(search->folder));
        if (it == tree.end()) return 20;
        // Keeps the address of the list inside the map. Adding other folders leaves it valid, but
        // removing this one during a search would not.
        search->content_state[0] = reinterpret_cast<std::uintptr_t>(&it->second);
        search->content_state[1] = 0;
        return 0;
    }
    static const char* Next(qvFindData* search, bool want_files, bool want_folders) {
        const Names& names = *reinterpret_cast<const Names*>(search->content_state[0]);
        // A folder name loses its "/" and so needs storage that outlasts the call. The next call
        // on the same thread overwrites it, even for another search, so callers must copy the name
        // first.
        static thread_local std::string last;
        while (search->content_state[1] < names.size()) {
            const std::string& entry = names[search->content_state[1]++];
            // Entries must not be empty, since back() on an empty string is undefined.
            const bool folder = entry.back() == '/';
            last = folder ? entry.substr(0, entry.size() - 1) : entry;
            if ((folder ? want_folders : want_files) && Matches(search->pattern, last)) return last.c_str();
        }
        return nullptr;
    }
    // Counts calls so that tests can check that each content search they start is also closed.
    static void Close(qvFindData*) { ++closes; }
    static bool DiskAllowed() { return disk; }
    static constexpr qvFindContentSearch kTable = {First, Next, Close, DiskAllowed};
};

class FileSearch : public ::testing::Test {
protected:
    // Fills a new folder and resets both doubles. The files cover mixed case, a name without an
    // extension, a name shared with the archive double, and dot names that must stay out of the
    // listings.
    void SetUp() override {
        WriteBytes(dir / "a.txt", "aaaa");
        WriteBytes(dir / "B.TXT", "b");
        WriteBytes(dir / "shared.lua", "");
        WriteBytes(dir / "readme", "");
        WriteBytes(dir / ".hidden", "");
        WriteBytes(dir / "Sub/inner.lua", "");
        WriteBytes(dir / ".hfolder/x", "");
        ArchiveDouble::files.clear();
        ArchiveDouble::folders.clear();
        ArchiveDouble::options = 0;
        ArchiveDouble::active_flag = true;
        ContentDouble::tree.clear();
        ContentDouble::disk = true;
        ContentDouble::closes = 0;
    }
    // Takes the doubles out again, so that a later test does not search through them.
    void TearDown() override {
        qv_Find_SetArchiveSearch(nullptr);
        qv_Find_SetContentSearch(nullptr);
    }
    // Every name a search gives, in order; the search is closed.
    Names Collect(const std::string& folder, const char* pattern, bool files, bool folders, bool content = false) {
        qvFindData search{};
        Names names;
        // A failed start is shown as the single name "<20>", which keeps it apart from a search
        // that started and gave no names. No close follows it.
        if (qv_FindFirst(folder.c_str(), pattern, &search, content) != 0) return {"<20>"};
        while (const char* name = qv_FindNext(files, folders, &search)) names.push_back(name);
        EXPECT_EQ(qv_FindClose(folder.c_str(), &search), 0);
        return names;
    }
    // The file system lists entries in no fixed order. Sorting is by byte, so expected lists put
    // "B.TXT" and "Sub" before "a.txt".
    static Names Sorted(Names names) {
        std::sort(names.begin(), names.end());
        return names;
    }

    TempFolder dir;
};

TEST_F(FileSearch, DiskSearchMatchesLikeWindowsAndHidesWhatIsHidden) {
    struct Case {
        const char* pattern;
        bool files;
        bool folders;
        Names names;
    };
    // The dot names appear in no row, not even for "*.*". A pattern may carry a folder, as in
    // "sub\*.lua", and the name comes back without it. When nothing matches, the start itself
    // fails.
    const Case cases[] = {
        {nullptr, true, true, {"B.TXT", "Sub", "a.txt", "readme", "shared.lua"}},  // null: "*.*"
        {"*.*", true, false, {"B.TXT", "a.txt", "readme", "shared.lua"}},
        {"*", false, true, {"Sub"}},
        {"*.TxT", true, true, {"B.TXT", "a.txt"}},
        {"?.txt", true, true, {"B.TXT", "a.txt"}},
        {"README.*", true, true, {"readme"}},  // a trailing ".*" also names names without an extension
        {"sub\\*.lua", true, true, {"inner.lua"}},
        {"*.none", true, true, {"<20>"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Sorted(Collect(dir.Path(), c.pattern, c.files, c.folders)), c.names) << (c.pattern ? c.pattern : "null");

    // The folder in other letter case and with backslashes, with or without its trailing separator.
    std::string windows_style = dir.Path() + "\\SUB";
    EXPECT_EQ(Collect(windows_style, "*.LUA", true, false), Names{"inner.lua"});
    EXPECT_EQ(Collect(windows_style + "\\", "*", true, false), Names{"inner.lua"});

    qvFindData search{};
    EXPECT_EQ(qv_FindFirst(nullptr, "*", &search, false), 20);
    EXPECT_EQ(qv_FindFirst((dir / "missing").c_str(), "*", &search, false), 20);
    EXPECT_EQ(qv_FindFirst(std::string(300, 'x').c_str(), "*", &search, false), 20);  // past the field
    EXPECT_EQ(qv_FindFirst(dir.Path().c_str(), std::string(300, '*').c_str(), &search, false), 20);
}

TEST_F(FileSearch, CloseNeedsTheSameFolderAndEntriesCarryDetails) {
    qvFindData search{};
    ASSERT_EQ(qv_FindFirst(dir.Path().c_str(), "a.txt", &search, false), 0);
    EXPECT_STREQ(qv_FindNextFile(&search), "a.txt");
    const qvFindEntry* entry = qv_Find_CurrentEntry(&search);
    ASSERT_NE(entry, nullptr);
    // Four bytes, the length of the "aaaa" written in SetUp.
    EXPECT_EQ(entry->size, 4u);
    EXPECT_EQ(entry->attributes & kQvFileAttr_Folder, 0u);
    EXPECT_EQ(entry->write_time, qv_File_GetModifiedTime((dir / "a.txt").c_str()));
    // A time above the 1970 mark rules out both sides of the previous check being zero.
    EXPECT_GT(entry->write_time, kQvFileTimeUnixEpoch);
    EXPECT_EQ(qv_FindNextFile(&search), nullptr);

    EXPECT_EQ(qv_FindClose((dir / "other").c_str(), &search), 60);  // nothing closed
    // Reaching the end of the names and the refused close both leave the disk half open, so the
    // record must still be closed with the right folder.
    EXPECT_NE(search.disk, nullptr);
    // The added slash and the upper case together show that the folder is compared by meaning, not
    // byte for byte.
    std::string upper = dir.Path() + "/";
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    EXPECT_EQ(qv_FindClose(upper.c_str(), &search), 0);  // letter case does not matter
    EXPECT_EQ(search.disk, nullptr);
}

TEST_F(FileSearch, ArchivesAndDiskMergeInTheOrderTheLayerAsks) {
    // The layer is active with no options set, which is the archives-first order.
    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    ArchiveDouble::files = {"shared.lua", "packed.lua"};
    ArchiveDouble::folders = {"Packed"};

    // Archives first: the shared name comes from both.
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "packed.lua", "shared.lua"}));
    // The double gives "Packed", then the disk adds "Sub". The folder ".hfolder" is also on disk
    // but stays hidden.
    EXPECT_EQ(Collect(dir.Path(), "*", false, true), (Names{"Packed", "Sub"}));

    // With the archives hiding the disk, one archive answer is enough to keep the disk out.
    ArchiveDouble::options = kQvFindOption_ArchivesHideDisk;
    // The disk's own "shared.lua" is now missing, so the name appears once instead of twice.
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "packed.lua"}));

    // Disk first: the archive names come after the last disk name.
    ArchiveDouble::options = kQvFindOption_DiskFirst;
    EXPECT_EQ(Collect(dir.Path(), "*.lua", true, false), (Names{"shared.lua", "shared.lua", "packed.lua"}));

    // A folder the disk lacks is still searched in the archives; an inactive layer is not asked.
    EXPECT_EQ(Collect(dir / "nowhere", "*", true, false), (Names{"shared.lua", "packed.lua"}));
    ArchiveDouble::active_flag = false;
    // With the archives inactive and no such folder on disk, neither half can start and the whole
    // search fails.
    EXPECT_EQ(Collect(dir / "nowhere", "*", true, false), Names{"<20>"});
}

TEST_F(FileSearch, ContentSearchesAnswerAloneAndContentCanForbidTheDisk) {
    EXPECT_EQ(Collect("content", "*", true, true, true), Names{"<20>"});  // nothing installed
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    // The trailing "/" marks "models" as a folder to the double; it is not part of the name a
    // search returns.
    ContentDouble::tree["content"] = {"x.lua", "models/", "y.txt"};
    EXPECT_EQ(Collect("content\\", "*.lua", true, true, true), Names{"x.lua"});
    EXPECT_EQ(Collect("content", "*", false, true, true), Names{"models"});
    // Two searches have started since the double was installed. The earlier one had no table to
    // call, so it adds nothing.
    EXPECT_EQ(ContentDouble::closes, 2);
    EXPECT_EQ(Collect("absent", "*", true, true, true), Names{"<20>"});
    EXPECT_EQ(ContentDouble::closes, 3);  // a failed start is closed too

    ContentDouble::disk = false;
    // The folder is full of files, yet an ordinary search fails: the content table's DiskAllowed
    // answer governs searches that do not ask for content. The archives, installed next, are
    // unaffected by it.
    EXPECT_EQ(Collect(dir.Path(), "*", true, true), Names{"<20>"});
    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    ArchiveDouble::files = {"packed.lua"};
    EXPECT_EQ(Collect(dir.Path(), "*", true, true), Names{"packed.lua"});
}

TEST_F(FileSearch, FindFileLooksInTheArchivesThenOnDisk) {
    qvFindEntry entry{};
    // Asked for in upper case, but the entry carries the name as stored on disk.
    EXPECT_EQ(qv_FindFile((dir.Path() + "\\A.TXT").c_str(), &entry), 0);
    EXPECT_STREQ(entry.name, "a.txt");
    EXPECT_EQ(entry.size, 4u);
    EXPECT_EQ(qv_FindFile((dir / "s*.lua").c_str(), &entry), 0);
    EXPECT_STREQ(entry.name, "shared.lua");
    // The entry may be null when the caller just wants to know whether something exists, and a
    // folder counts as found.
    EXPECT_EQ(qv_FindFile((dir / "Sub").c_str(), nullptr), 0);
    EXPECT_EQ(qv_FindFile((dir / "missing.txt").c_str(), &entry), 20);
    // No archive table is installed yet, so this fails; the same path succeeds below once the
    // double's Holds is there to answer.
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), &entry), 20);
    EXPECT_EQ(qv_FindFile(nullptr, &entry), 20);

    qv_Find_SetArchiveSearch(&ArchiveDouble::kTable);
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), nullptr), 0);
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    ContentDouble::disk = false;
    EXPECT_EQ(qv_FindFile((dir / "a.txt").c_str(), nullptr), 20);
    EXPECT_EQ(qv_FindFile((dir / "in_archive.txt").c_str(), nullptr), 0);
}

TEST_F(FileSearch, ForEachWalksSubFoldersFirstThenTheFolder) {
    qv_Find_SetContentSearch(&ContentDouble::kTable);
    // "b/" stands before "a/" on purpose: the walk must follow the order of the listing, not sort
    // it.
    ContentDouble::tree["root"] = {"top.lua", "b/", "a/", "notes.txt"};
    ContentDouble::tree["root/b"] = {"b1.lua"};
    ContentDouble::tree["root/a"] = {"deep/", "a1.lua"};
    ContentDouble::tree["root/a/deep"] = {"d.lua", "d.txt"};
    Names visited;
    // Captures nothing, so it can be passed as a plain callback; the result list travels through
    // the user pointer. Storing the path as a string copies it.
    const auto record = [](const char* path, void* user) { static_cast<Names*>(user)->push_back(path); };
    EXPECT_EQ(qv_FindForEach("root", "*.lua", &visited, record), 0);
    // "b" and "a" are entered although they do not match "*.lua", so the pattern filters files but
    // not the descent. Inside "a", "deep" is finished before "a1.lua" is visited, and "top.lua"
    // comes last. The ".txt" files are left out.
    EXPECT_EQ(visited, (Names{"root/b/b1.lua", "root/a/deep/d.lua", "root/a/a1.lua", "root/top.lua"}));

    // A folder name too long for the search record is cut (to 258, leaving room for the separator).
    const std::string long_folder = std::string(258, 'f');
    // The request below is 258 + 4 = 262 characters long. Cutting it to 258 drops exactly "tail",
    // so it meets this key.
    ContentDouble::tree[long_folder] = {"x.lua"};
    visited.clear();
    qv_FindForEach((long_folder + "tail").c_str(), "*", &visited, record);
    EXPECT_EQ(visited, Names{long_folder + "/x.lua"});
}

TEST(FileTime, ConversionsAndOrder) {
    EXPECT_EQ(qv_File_UnixToFileTime(0, 0), kQvFileTimeUnixEpoch);
    // File times count units of 100 nanoseconds: one second is 10,000,000 of them, and 150
    // nanoseconds add one whole unit, the rest being dropped.
    EXPECT_EQ(qv_File_UnixToFileTime(1, 150), kQvFileTimeUnixEpoch + 10000001u);
    // One second before the first moment a file time can hold, so the result is held at 0 instead
    // of wrapping to a huge unsigned value.
    EXPECT_EQ(qv_File_UnixToFileTime(-11644473601LL, 0), 0u);  // before 1601

    struct Case {
        std::uint16_t date;
        std::uint16_t time;
        std::int64_t unix_seconds;  // -1: names no moment
    };
    // The date packs years since 1980 above bit 9, the month from bit 5 and the day below. The
    // time packs hours above bit 11, minutes from bit 5 and seconds in steps of two, so the 7 in
    // the second row means 14 seconds.
    const Case cases[] = {
        {0x0021, 0x0000, 315532800},                   // 1980-01-01 00:00:00
        {(44 << 9) | (2 << 5) | 29, (13 << 11) | (5 << 5) | 7, 1709211914},  // 2024-02-29 13:05:14
        {(1 << 9) | (2 << 5) | 29, 0, -1},             // 1981-02-29
        {0x0000, 0x0000, -1},                          // month 0
        {(13 << 5) | 1, 0, -1},                        // month 13
        {0x0021, 24 << 11, -1},                        // hour 24
        {0x0021, (60 << 5), -1},                       // minute 60
    };
    for (const Case& c : cases) {
        // Impossible dates and times must give 0, which stands for no time, instead of rolling
        // over into the next month or day.
        const std::uint64_t expected = c.unix_seconds < 0 ? 0 : qv_File_UnixToFileTime(c.unix_seconds, 0);
        EXPECT_EQ(qv_File_DosTimeToFileTime(c.date, c.time), expected) << c.date << " " << c.time;
    }
    EXPECT_EQ(qv_File_CompareTimes(1, 2), -1);
    // The values differ across the 32-bit boundary. Comparing the low halves alone would set 0
    // against 0xFFFFFFFF and give the opposite answer.
    EXPECT_EQ(qv_File_CompareTimes(0x100000000ull, 0xFFFFFFFFull), 1);
    EXPECT_EQ(qv_File_CompareTimes(5, 5), 0);
    EXPECT_EQ(qv_File_GetModifiedTime("/definitely/not/here"), 0u);
    EXPECT_EQ(qv_File_GetModifiedTime(nullptr), 0u);
}

}  // namespace files_search_test
