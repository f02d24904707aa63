// What the content index needs of the disk and of path texts: folder listings, write times, DOS times
// and the normalisation of content paths.
//
// Paths are the data's Windows-style paths, resolved without regard to case by the file layer's
// resolver. Times are file times: 100 ns steps since 1601-01-01 UTC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One entry of a folder listing.
struct qvContentDiskEntry {
    std::string name;
    bool folder;
    std::uint64_t time;  // last write
};

// Lists a disk folder (hidden names, those beginning with ".", left out). False when it cannot be read.
bool qv_ContentDisk_ListFolder(const char* folder, std::vector<qvContentDiskEntry>& out);
// The last write time of a file or folder; 0 when it cannot be read.
std::uint64_t qv_ContentDisk_WriteTime(const char* path);
// A DOS date and time taken as given (no time zone), as a file time; 0 when they name no moment.
std::uint64_t qv_ContentDisk_DosToFileTime(std::uint16_t dosDate, std::uint16_t dosTime);
// Reads a whole file; false when it cannot be opened or read.
bool qv_ContentDisk_ReadFile(const char* path, std::vector<unsigned char>& out);

// In place: the file layer's canonical form ("/" becomes "\", ".\" components and doubled separators
// go, a trailing "\" goes), then "folder\.." pairs fold.
void qv_ContentPath_Normalise(std::string& path);
// Normalises, then removes the text from the last "." that follows the last "\".
void qv_ContentPath_NormaliseStripExtension(std::string& path);
