// The short-name converter.
#include "engine/files/paths/qv_ShortNames.h"

#include "engine/files/paths/qv_PathResolver.h"
#include "engine/files/paths/qv_PathsState.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/system/locale/qv_LoadingProgress.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

constexpr int kErrorNotFound = 20;
constexpr int kErrorInvalid = 30;
// Random letters can clash again, so the number of passes is bounded to make sure the loop ends.
constexpr int kMaxCollisionPasses = 1000;

bool ValidProfile(int index) { return index >= 0 && index < kQvShortNameProfiles; }

// ---- Shortening ------------------------------------------------------------------------------------

// Removes characters from left to right (from `from` on) while the text is longer than `fit`.
template <typename Pick>
void RemoveWhileLong(std::string& text, std::size_t fit, std::size_t from, Pick pick) {
    // After an erase the next character has moved into position i, so i advances only past
    // characters that are kept. The length is tested before each step, so no more is removed than
    // needed.
    for (std::size_t i = from; i < text.size() && text.size() > fit;) {
        if (pick(text[i]))
            text.erase(i, 1);
        else
            ++i;
    }
}

void RemoveFirst(std::string& text, const char* pattern) {
    const std::size_t at = text.find(pattern);
    if (at != std::string::npos) text.erase(at, std::strlen(pattern));
}

// With set 1 and a longest of 8, "texture_wall128" loses "_" and "128" to give "texturewall", then
// the vowels e, u and e in turn until "txtrwall" fits, and comes out as "TXTRWALL". A name that
// fits already is only mapped.
std::string Shorten(const char* name, int character_set, std::size_t longest) {
    std::string text;
    // Lower-case letters stay unmapped for now: some sets would turn them into capitals, and the
    // later pass that drops lower-case letters before capitals would find none.
    for (const char* at = name; *at; ++at)
        text.push_back(*at >= 'a' && *at <= 'z' ? *at : qv_ShortNames_MapChar(*at, character_set));
    // strchr also finds the terminator of its list, so '\0' has to be ruled out separately.
    const auto is_vowel = [](char c) { return std::strchr("AEIOUaeiou", c) != nullptr && c != '\0'; };
    if (text.size() > longest) RemoveWhileLong(text, longest, 0, [](char c) { return c == '_'; });
    for (const char* number : {"64", "128", "256"})
        if (text.size() > longest) RemoveFirst(text, number);
    if (text.size() > longest) RemoveWhileLong(text, longest, 1, is_vowel);
    if (text.size() > longest) RemoveWhileLong(text, longest, 1, [](char c) { return c == 'y' || c == 'Y'; });
    if (text.size() > longest) RemoveWhileLong(text, longest, 1, [](char c) { return c >= 'a' && c <= 'z'; });
    while (text.size() > longest) text.erase(text.size() / 2 - 1, 1);
    // Only the lower-case letters held back above can change here; a character that was already
    // mapped maps to itself.
    for (char& c : text) c = qv_ShortNames_MapChar(c, character_set);
    return text;
}

// The later of two entries that shortened alike gets a random capital inside its name part.
void SeparateCollisions(std::vector<qvShortNameEntry*>& sorted) {
    for (int pass = 0; pass < kMaxCollisionPasses; ++pass) {
        bool changed = false;
        for (std::size_t i = 1; i < sorted.size(); ++i) {
            // Comparing neighbours relies on the sort in qv_ShortNames_Convert, which puts equal
            // names side by side.
            if (std::strcmp(sorted[i]->new_name, sorted[i - 1]->new_name) != 0) continue;
            char* name = sorted[i]->new_name;
            const char* dot = std::strchr(name, '.');
            // The sets of the built-in profiles turn a dot inside the name part into "_", so with
            // them the first dot is the one before the extension.
            const std::size_t part = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
            // Scales a raw value below 32768 to 0..25: 16384 gives 13, the letter 'N'. The
            // position below is scaled the same way, so 16384 in an eight-character part gives 4.
            const char letter = static_cast<char>('A' + qv_RandomRaw() * 26 / 32768);
            const std::size_t position = part > 1 ? qv_RandomRaw() * part / 32768 : 0;
            if (part > 0) name[position] = letter;
            changed = true;
        }
        if (!changed) return;
    }
}

// ---- The folder walk -------------------------------------------------------------------------------

void WriteAll(int fd, const std::string& text) {
    // A negative handle means that this record is not wanted or could not be opened, so callers
    // write without checking.
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop goes on from what was accepted. An
        // interrupted call is repeated; after another error the rest of the text is dropped and
        // the conversion carries on.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Text beyond 1023 characters is cut. A format with a single %s ignores b, so callers may pass
// null for it.
std::string Format(const char* format, const char* a, const char* b) {
    char line[1024];
    std::snprintf(line, sizeof line, format, a, b);
    return line;
}

struct FolderEntry {
    std::string name;
    bool folder;
};

// The entries of a folder (hidden ones, "." and ".." left out), at most 1000 of them.
bool ListFolder(int folder_fd, std::vector<FolderEntry>& entries) {
    // closedir also closes the handle it reads from, so the listing works on a copy and folder_fd
    // stays open for the caller.
    const int listing_fd = ::dup(folder_fd);
    if (listing_fd < 0) return false;
    DIR* listing = ::fdopendir(listing_fd);
    if (!listing) {
        ::close(listing_fd);
        return false;
    }
    // The copy shares its reading position with the folder's handle: start from the top.
    ::rewinddir(listing);
    while (dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.') continue;
        // Looks at the entry itself and not at a link's target, so a link is never taken for a
        // file or folder. An entry that has vanished since it was read is passed over.
        struct stat info {};
        if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) continue;  // links and devices stay as they are
        if (entries.size() >= static_cast<std::size_t>(kQvShortNameEntries)) break;
        entries.push_back(FolderEntry{entry->d_name, S_ISDIR(info.st_mode)});
    }
    ::closedir(listing);
    // Byte order, together with the stable sort in qv_ShortNames_Convert, settles which of two
    // colliding names counts as the later one, whatever order the file system lists them in.
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return true;
}

int ConvertFolder(int folder_fd, const std::string& path, int profile, std::uint32_t flags) {
    qvShortNamesState& shortNames = qv_Files_PathsState().shortNames;
    std::vector<FolderEntry> listed;
    if (!ListFolder(folder_fd, listed)) return kErrorNotFound;
    std::vector<qvShortNameEntry> entries;
    std::vector<std::string> skipped;
    for (const FolderEntry& item : listed) {
        qvShortNameEntry entry{};
        // Splits at the last dot: "wall.big.tga" gives "wall.big" and "tga". "name." gives an
        // empty extension with has_extension set, so its dot is not lost when the name is put
        // together again.
        const std::size_t dot = item.name.rfind('.');
        const std::string stem = dot == std::string::npos || dot == 0 ? item.name : item.name.substr(0, dot);
        const std::string extension = stem.size() == item.name.size() ? std::string() : item.name.substr(dot + 1);
        // These limits keep the copies below from being cut: extension holds three characters and
        // a terminator, and old_name must later take the whole name again. A cut old name would
        // make the rename miss its file. "page.html" is therefore skipped because of its
        // four-character extension.
        if (item.name.size() > 255 - 5 || extension.size() > 3 || path.size() > 255) {
            skipped.push_back(item.name);
            continue;
        }
        std::snprintf(entry.old_name, sizeof entry.old_name, "%s", stem.c_str());
        std::snprintf(entry.extension, sizeof entry.extension, "%s", extension.c_str());
        entry.has_extension = stem.size() != item.name.size();
        std::snprintf(entry.folder, sizeof entry.folder, "%s", path.c_str());
        entries.push_back(entry);
    }
    // From here on old_name includes the extension, as the rename and the records need it. The
    // entries themselves keep their order.
    qv_ShortNames_Convert(static_cast<int>(entries.size()), entries.data(), profile);

    WriteAll(shortNames.summary, Format("DIRECTORY: %s\n", path.c_str(), nullptr));
    int change_fd = -1;
    // Appending keeps the changes of earlier runs. A later run lists this file like the others,
    // but its name already fits eight and three characters in capitals.
    if (flags & kQvShortNamesChangeFiles)
        change_fd = ::openat(folder_fd, "CHANGE83.TXT", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
    qv_Progress_Step();
    for (const std::string& name : skipped)
        WriteAll(shortNames.summary, Format("%32s not changed: name too long\n", name.c_str(), nullptr));
    for (const qvShortNameEntry& entry : entries) {
        if (std::strcmp(entry.old_name, entry.new_name) == 0) continue;
        // A change of case alone, such as "wall.tga" to "WALL.TGA", is renamed without being
        // recorded.
        if (strcasecmp(entry.old_name, entry.new_name) != 0) {
            WriteAll(shortNames.summary, Format("%32s changed to %s\n", entry.old_name, entry.new_name));
            WriteAll(change_fd, Format("%s,%s\n", entry.old_name, entry.new_name));
        }
        // Never over an existing entry: that would lose it.
        if (::renameat2(folder_fd, entry.old_name, folder_fd, entry.new_name, RENAME_NOREPLACE) != 0)
            WriteAll(shortNames.summary, Format("%32s not changed: %s exists\n", entry.old_name, entry.new_name));
    }
    WriteAll(shortNames.summary, "\n");
    if (change_fd >= 0) ::close(change_fd);
    return 0;
}

// Works on the folder first and its subfolders afterwards. Files are reached through the handles;
// path serves only the records and the length check. One handle stays open for each level of
// depth.
int ConvertTree(int folder_fd, const std::string& path, int profile, std::uint32_t flags) {
    if (const int error = ConvertFolder(folder_fd, path, profile, flags)) return error;
    std::vector<FolderEntry> listed;
    // Listed again because the conversion may just have renamed the subfolders, so the names from
    // the first listing no longer open them.
    if (!ListFolder(folder_fd, listed)) return kErrorNotFound;
    for (const FolderEntry& item : listed) {
        if (!item.folder) continue;
        const int child = ::openat(folder_fd, item.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child < 0) continue;
        // The result is ignored on purpose of the walk: a subfolder that fails does not stop its
        // siblings, and only the top folder's error reaches the caller.
        ConvertTree(child, path + item.name + "/", profile, flags);
        ::close(child);
    }
    return 0;
}

// Opens the folder when it is the data folder: its handle, -1 when it cannot be opened, -2 when it
// is not the data folder.
int OpenDataFolder(const char* folder) {
    qvShortNamesState& shortNames = qv_Files_PathsState().shortNames;
    QV::ResolvedPath root;
    QV::ResolvedPath asked;
    if (shortNames.dataRoot.empty() || !folder) return -2;
    // Both paths are resolved before they are compared, so two spellings of the same folder,
    // differing in case or in a final "/", count as equal.
    if (!qv_PathResolver_Resolve(shortNames.dataRoot.c_str(), QV::PathLeaf::Existing, root)) return -1;
    if (!qv_PathResolver_Resolve(folder, QV::PathLeaf::Existing, asked)) return -1;
    const auto trimmed = [](std::string path) {
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        return path;
    };
    if (trimmed(root.native) != trimmed(asked.native)) return -2;
    return ::open(trimmed(asked.native).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int Run(const char* folder, int profile, std::uint32_t flags, bool tree) {
    qvShortNamesState& shortNames = qv_Files_PathsState().shortNames;
    if (!ValidProfile(profile)) return kQvShortNameErrorProfile;
    const int folder_fd = OpenDataFolder(folder);
    if (folder_fd == -2) return kErrorInvalid;
    if (folder_fd < 0) return kErrorNotFound;
    // Only the call that opens the summary closes it again. If opening fails the handle stays
    // negative and the conversion runs without a summary.
    const bool opened_summary = shortNames.summary < 0 && (flags & kQvShortNamesSummary);
    if (opened_summary)
        shortNames.summary =
            ::openat(folder_fd, "SUMMRY83.TXT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    // folder cannot be null here, because OpenDataFolder has already turned a null away.
    std::string path = folder;
    if (path.empty() || path.back() != '/') path += '/';
    const int result = tree ? ConvertTree(folder_fd, path, profile, flags) : ConvertFolder(folder_fd, path, profile, flags);
    if (opened_summary && shortNames.summary >= 0) {
        ::close(shortNames.summary);
        shortNames.summary = -1;
    }
    ::close(folder_fd);
    qv_PathResolver_Clear();  // names changed under the resolver's cache
    return result;
}

}  // namespace

int qv_ShortNames_GetProfile(int index, std::int32_t values[9]) {
    qvShortNamesState& shortNames = qv_Files_PathsState().shortNames;
    if (!ValidProfile(index)) return kQvShortNameErrorProfile;
    std::copy(shortNames.profiles[index], shortNames.profiles[index] + 9, values);
    return 0;
}

// The values are stored unchecked. qv_ShortNames_Convert raises the two lengths to their minimum
// when it uses them, and an unknown character set keeps every character.
int qv_ShortNames_SetProfile(int index, const std::int32_t values[9]) {
    if (!ValidProfile(index)) return kQvShortNameErrorProfile;
    std::copy(values, values + 9, qv_Files_PathsState().shortNames.profiles[index]);
    return 0;
}

char qv_ShortNames_MapChar(char c, int character_set) {
    // Without the cast, bytes from 128 up would be negative where char is signed and would count
    // as control characters.
    const auto u = static_cast<unsigned char>(c);
    const bool control = u < 32 || u == 127;
    switch (character_set) {
        case 0:
        case 5:
            if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
            // Works byte by byte, so a letter stored as two UTF-8 bytes becomes "__".
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ? c : '_';
        case 1:
            if (c >= 'a' && c <= 'z') return static_cast<char>(c - 'a' + 'A');
            return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::strchr("@!#$%&()-^_~", c) ? c : '_';
        case 2: return c == ':' || control ? '_' : c;
        case 3:
        case 4:
        case 6:
        case 7: return control || std::strchr("*/:;?\\", c) ? '_' : c;
        default: return c;
    }
}

// Fill the entries afresh for each call: old_name gains its extension here, and a second call
// would add it again.
void qv_ShortNames_Convert(int count, qvShortNameEntry* entries, int profile) {
    qvShortNamesState& shortNames = qv_Files_PathsState().shortNames;
    if (!entries || count <= 0 || !ValidProfile(profile)) return;
    const int character_set = shortNames.profiles[profile][0];
    // At least 1, because Shorten erases at size / 2 - 1: a two-character text gives index 0, but
    // a one-character text would wrap below zero.
    const auto longest = static_cast<std::size_t>(std::max(1, shortNames.profiles[profile][1]));
    const auto longest_extension = static_cast<std::size_t>(std::max(0, shortNames.profiles[profile][2]));
    for (int i = 0; i < count; ++i) {
        qvShortNameEntry& entry = entries[i];
        // The extension does not count towards the longest name: "wall_stone" with "tga" under
        // profile 1 becomes "WLLSTONE.TGA", eight characters and three.
        std::string fresh = Shorten(entry.old_name, character_set, longest);
        if (entry.has_extension) {
            std::string extension = std::string(entry.extension).substr(0, longest_extension);
            for (char& c : extension) c = qv_ShortNames_MapChar(c, character_set);
            fresh += "." + extension;
            // Built in a separate string first, since snprintf must not read from the buffer it
            // writes to.
            const std::string old = std::string(entry.old_name) + "." + entry.extension;
            std::snprintf(entry.old_name, sizeof entry.old_name, "%s", old.c_str());
        }
        std::snprintf(entry.new_name, sizeof entry.new_name, "%s", fresh.c_str());
    }
    // Pointers are sorted instead of the entries, so the caller's array keeps its order while the
    // names are changed through them.
    std::vector<qvShortNameEntry*> sorted;
    for (int i = 0; i < count; ++i) sorted.push_back(&entries[i]);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const qvShortNameEntry* a, const qvShortNameEntry* b) { return std::strcmp(a->new_name, b->new_name) < 0; });
    SeparateCollisions(sorted);
}

// A null root clears the setting, and every run is then refused with 30. The path is resolved anew
// on each run.
void qv_ShortNames_SetDataRoot(const char* root) { qv_Files_PathsState().shortNames.dataRoot = root ? root : ""; }

int qv_ShortNames_ProcessTree(const char* folder, int profile, std::uint32_t flags, int, int) {
    return Run(folder, profile, flags, true);
}

int qv_ShortNames_ProcessFolder(const char* folder, int profile, std::uint32_t flags) {
    return Run(folder, profile, flags, false);
}

bool qv_ShortNames_Lookup(const char* old_name, const char* folder, char* out, std::size_t size) {
    if (!old_name || !folder || !out || size == 0) return false;
    std::string path(folder);
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    path += "CHANGE83.TXT";
    QV::ResolvedPath resolved;
    if (!qv_PathResolver_Resolve(path.c_str(), QV::PathLeaf::Existing, resolved)) return false;
    std::FILE* file = std::fopen(resolved.native.c_str(), "rb");
    if (!file) return false;
    // Room for two names of 255 characters, the comma, a line end and the terminator.
    char line[600];
    bool found = false;
    // The first matching line wins; as the file is appended to, that is the oldest one. out is
    // written only on a match, and is cut to size - 1 characters if need be.
    while (!found && std::fgets(line, sizeof line, file)) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* comma = std::strchr(line, ',');
        if (!comma) continue;
        *comma = '\0';
        if (strcasecmp(line, old_name) != 0) continue;
        std::snprintf(out, size, "%s", comma + 1);
        found = true;
    }
    std::fclose(file);
    return found;
}

void qv_Path_AddSlash(char* path) {
    if (!path) return;
    const std::size_t length = std::strlen(path);
    // The slash and the terminator must both fit in 256: a path of 254 characters still gets its
    // slash, one of 255 is left as it is. An empty path becomes "/".
    if ((length == 0 || path[length - 1] != '/') && length + 1 < 256) {
        path[length] = '/';
        path[length + 1] = '\0';
    }
}

int qv_String_RemoveFirst(char* text, const char* pattern) {
    if (!text) return 0;
    if (pattern && *pattern) {
        if (char* at = std::strstr(text, pattern)) {
            const std::size_t n = std::strlen(pattern);
            // The two ranges overlap, hence memmove; the extra 1 brings the terminator along.
            // Removing "128" from "wall128_a" leaves "wall_a" and returns 6.
            std::memmove(at, at + n, std::strlen(at + n) + 1);
        }
    }
    return static_cast<int>(std::strlen(text));
}
