// What the content index needs of the disk and of path texts: folder listings, whole-file reads and the
// normalisation of content paths (write times and DOS times are the file layer's, qv_FileTime.h).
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
// Reads a whole file; false when it cannot be opened or read.
bool qv_ContentDisk_ReadFile(const char* path, std::vector<unsigned char>& out);

// In place: the file layer's canonical form ("/" becomes "\", ".\" components and doubled separators
// go, a trailing "\" goes), then "folder\.." pairs fold.
void qv_ContentPath_Normalise(std::string& path);
// Normalises, then removes the text from the last "." that follows the last "\".
void qv_ContentPath_NormaliseStripExtension(std::string& path);
