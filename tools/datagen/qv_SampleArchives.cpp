/*
 * Turns loose game content into archives held in memory, then writes them out, so the same input
 * folder gives the same set of archives. Data flows from a folder walk into named byte entries,
 * through the hash list and header added to them, into one packed byte block per archive. An empty
 * result stands for failure at each stage, and a single failure empties the whole set. The disk is
 * changed only after the full set has been built.
 */
#include "tools/datagen/qv_SampleArchives.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "engine/system/hash/qv_SHA256.h"
#include "tools/datagen/qv_DatagenFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kQvArchiveExtension = ".zad";
constexpr const char* kQvArchiveHeader = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<Header/>\r\n";

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// An empty file is a success with no bytes; false means the file could not be opened or the stream
// went bad while reading.
bool ReadWhole(const fs::path& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

std::string Lower(std::string text) {
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char above 127 can be.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The top folders of the content folder, in name order.
std::vector<std::string> TopFolders(const fs::path& content) {
    std::vector<std::string> folders;
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(content, failed))
        if (entry.is_directory()) folders.push_back(entry.path().filename().string());
    if (failed) return {};
    // Directory iteration has no specified order, so the sort keeps the result repeatable.
    std::sort(folders.begin(), folders.end());
    return folders;
}

bool HasTopFiles(const fs::path& content) {
    std::error_code failed;
    for (const fs::directory_entry& entry : fs::directory_iterator(content, failed))
        if (entry.is_regular_file()) return true;
    return false;
}

}  // namespace

std::vector<qvZadEntry> qv_Datagen_ArchiveEntries(const std::string& contentFolder, const std::string& topFolder) {
    const fs::path content(contentFolder);
    std::vector<qvZadEntry> entries;
    std::error_code failed;
    // Returns false only when a file cannot be read; skipped items return true so that the walk
    // goes on.
    const auto take = [&](const fs::directory_entry& file) {
        if (!file.is_regular_file()) return true;
        // A level's navigation map is the cache a race writes beside the level on the machine that ran it
        // (scripts/run.sh), by way of a temporary file: neither is ever shipped.
        const std::string name = Lower(file.path().filename().string());
        if (name == "navmap.qvn" || name == "navmap.qvn.tmp") return true;
        qvZadEntry entry;
        // The name keeps the top folder and its case: "<content>/SCRIPTS/ai/a.lua" becomes
        // "SCRIPTS/ai/a.lua".
        entry.name = file.path().lexically_relative(content).generic_string();
        if (!ReadWhole(file.path(), entry.data)) return false;
        entries.push_back(std::move(entry));
        return true;
    };
    if (topFolder.empty()) {
        for (fs::directory_iterator it(content, failed), end; !failed && it != end; it.increment(failed))
            if (!take(*it)) return {};
    } else {
        for (fs::recursive_directory_iterator it(content / topFolder, failed), end; !failed && it != end; it.increment(failed))
            if (!take(*it)) return {};
    }
    // A walk that breaks off midway drops what it has gathered, so a partial archive is never
    // returned.
    if (failed || entries.empty()) return {};
    entries.push_back({kQvArchiveHashListEntry, Bytes(qv_Datagen_ArchiveHashList(entries))});
    entries.push_back({kQvArchiveHeaderEntry, Bytes(kQvArchiveHeader)});
    // '.' sorts before letters and digits, which puts the metadata ahead of such names;
    // "Hash_csv.txt" precedes "Header.XML" because 'a' is below 'e'.
    std::sort(entries.begin(), entries.end(), [](const qvZadEntry& a, const qvZadEntry& b) { return a.name < b.name; });
    return entries;
}

std::string qv_Datagen_ArchiveHashList(const std::vector<qvZadEntry>& entries) {
    // Pointers avoid copying file contents and leave the caller's order alone; they are valid only
    // while the passed entries live.
    std::vector<const qvZadEntry*> listed;
    for (const qvZadEntry& entry : entries)
        if (entry.name != kQvArchiveHashListEntry && entry.name != kQvArchiveHeaderEntry) listed.push_back(&entry);
    std::sort(listed.begin(), listed.end(), [](const qvZadEntry* a, const qvZadEntry* b) { return a->name < b->name; });
    std::string list;
    for (const qvZadEntry* entry : listed) {
        char digest[qvSHA256_TextSize];
        qv_SHA256_Text(entry->data.data(), entry->data.size(), digest);
        list += entry->name + "," + digest + "\r\n";
    }
    return list;
}

std::vector<qvSampleArchive> qv_Datagen_SampleArchives(const std::string& sampleFolder) {
    const fs::path content = fs::path(sampleFolder) / kQvSampleContentFolder;
    std::vector<qvSampleArchive> archives;
    for (const std::string& folder : TopFolders(content)) {
        const std::vector<qvZadEntry> entries = qv_Datagen_ArchiveEntries(content.string(), folder);
        if (entries.empty()) return {};
        // Only the archive's file name is lowered; the entry paths inside keep their case.
        qvSampleArchive archive{Lower(folder) + kQvArchiveExtension, qv_Datagen_WriteZad(entries)};
        if (archive.bytes.empty()) return {};
        archives.push_back(std::move(archive));
    }
    // The files at the content folder's top (the level's map image) are the sample level's own archive.
    if (HasTopFiles(content)) {
        // The empty folder name selects the walk that does not descend, so files in the top
        // folders are not packed twice.
        const std::vector<qvZadEntry> entries = qv_Datagen_ArchiveEntries(content.string(), std::string());
        if (entries.empty()) return {};
        qvSampleArchive archive{std::string(kQvSampleLevelArchive) + kQvArchiveExtension, qv_Datagen_WriteZad(entries)};
        if (archive.bytes.empty()) return {};
        archives.push_back(std::move(archive));
    }
    // Lowering can change the order: "Vehicles" sorts before "audio" by bytes, but "vehicles.zad"
    // comes after "audio.zad". The level archive was also appended last.
    std::sort(archives.begin(), archives.end(),
              [](const qvSampleArchive& a, const qvSampleArchive& b) { return a.fileName < b.fileName; });
    return archives;
}

bool qv_Datagen_WriteSampleArchives(const std::string& sampleFolder) {
    const std::vector<qvSampleArchive> archives = qv_Datagen_SampleArchives(sampleFolder);
    if (archives.empty()) return false;
    const fs::path folder = fs::path(sampleFolder) / kQvSampleArchiveFolder;
    // An archive whose folder is gone would still be mounted by the game: it goes too.
    std::vector<fs::path> stale;
    std::error_code ignored;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        const bool made = std::any_of(archives.begin(), archives.end(),
                                      [&](const qvSampleArchive& archive) { return archive.fileName == name; });
        // The name match above is exact but the extension match ignores case, so "OLD.ZAD" counts
        // as stale while other file types stay.
        if (!made && entry.is_regular_file() && Lower(entry.path().extension().string()) == kQvArchiveExtension)
            stale.push_back(entry.path());
    }
    // Removal runs after the walk, so the directory does not change under its iterator, and before
    // writing: where file names ignore case, removing "Scripts.zad" later would delete the new
    // "scripts.zad". A failed removal does not affect the result.
    for (const fs::path& path : stale) fs::remove(path, ignored);
    for (const qvSampleArchive& archive : archives)
        if (!qv_Datagen_WriteFile(folder / archive.fileName, archive.bytes)) return false;
    return true;
}
