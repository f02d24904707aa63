// qv_ShortNames: renames the files and folders under the data folder to short names (at most eight
// characters, three for an extension, from a small character set) and records what it changed; the
// console's "qv_MungeFiles" runs it on the data folder with profile 1.
//
// Records: "SUMMRY83.TXT" in the data folder (flag 0x20000) lists every folder ("DIRECTORY: <path>"),
// every change ("<old, right-aligned in 32> changed to <new>") and an empty line after each folder;
// "CHANGE83.TXT" in each folder (flag 0x40000, appended) holds "<old>,<new>" per change and answers
// qv_ShortNames_Lookup.
//
// Shortening a name (without its extension), until it fits the profile's longest name: map the
// characters, drop "_", then the first "64", "128", "256", then vowels and "y" from the second
// character on, then lower-case letters from the second character on, then the character just before
// the middle. Two names that come out alike: the later one gets a random capital letter inside its
// name part (never in the extension).
//
// Safety: the converter works only inside the data folder named with qv_ShortNames_SetDataRoot. It
// walks the folders through directory handles (never changing the process's current folder, which
// every other thread's relative paths depend on), does not follow symbolic links, and never renames
// over an existing entry: such an entry is skipped with a line in the summary.
//
// Threads: run from one thread (the console's); the summary file and the random generator are shared.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kQvShortNameProfiles = 4;
inline constexpr int kQvShortNameEntries = 1000;
inline constexpr int kQvShortNameErrorProfile = 265;
inline constexpr std::uint32_t kQvShortNamesSummary = 0x20000;
inline constexpr std::uint32_t kQvShortNamesChangeFiles = 0x40000;

// One entry of a folder: its old name (without extension), new name, extension and folder.
struct qvShortNameEntry {
    char old_name[256];
    char new_name[256];
    char extension[4];
    bool has_extension;
    char folder[256];
};

// The nine values of a profile: character set, longest name, longest extension, and six values kept
// for other tools. 0, or 265 for an index outside 0..3.
int qv_ShortNames_GetProfile(int index, std::int32_t values[9]);
int qv_ShortNames_SetProfile(int index, const std::int32_t values[9]);
// A character under a character set (0 .. 7; above 7 keeps everything).
char qv_ShortNames_MapChar(char c, int character_set);
// Makes the new names of the entries (old names gain their extensions); no file is touched.
void qv_ShortNames_Convert(int count, qvShortNameEntry* entries, int profile);

// The data folder the converter may work in (an engine path, resolved when the converter runs).
void qv_ShortNames_SetDataRoot(const char* root);
// Converts a folder (the data folder) and every folder below it: 0, 265 for a bad profile, 20 when the
// folder cannot be opened, 30 when it is not the data folder. The two values are not used.
int qv_ShortNames_ProcessTree(const char* folder, int profile, std::uint32_t flags, int unused_a = 0,
                              int unused_b = 0);
// Converts the data folder alone (not the folders below it).
int qv_ShortNames_ProcessFolder(const char* folder, int profile, std::uint32_t flags);
// The new name that a folder's change file lists for an old name (case-blind): true and the name.
bool qv_ShortNames_Lookup(const char* old_name, const char* folder, char* out, std::size_t size);

// Appends "/" to a path (a 256-character buffer) that does not end with one.
void qv_Path_AddSlash(char* path);
// Removes the first occurrence of pattern from text; the new length.
int qv_String_RemoveFirst(char* text, const char* pattern);
