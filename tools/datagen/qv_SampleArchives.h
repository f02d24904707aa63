// The sample's archives: the game's default run reads its content from the ZAD archives of "ZAD", all
// mounted under the content folder "Data_Core\Content", so each top folder of the sample's loose content
// folder becomes one archive of the same name in lower case ("SCRIPTS" -> "ZAD\scripts.zad",
// "Vehicles" -> "ZAD\vehicles.zad"), holding that folder's files at their paths below the content folder.
// The files at the top of the content folder (the level's map image) become the sample level's archive,
// "ZAD\lev_sample.zad". Run with "-use_zads 0" the game mounts the loose folders instead and sees the same
// files.
//
// Each archive also carries its metadata folder: ".METADATA/Header.XML" (an empty "Header" document: the
// archive needs no header value of its own) and ".METADATA/Hash_csv.txt", one line per content file,
// "<path>,<SHA-256 of its bytes in hexadecimal>" with "/" in the path and CR LF line ends.
//
// The bytes depend only on the loose files: entries sorted by path (byte order, metadata first), stored,
// with one fixed date (qv_ZadWriter.h). The checked-in archives under data/sample/ZAD are compared with
// what this makes by the tests, as is the release hash table the game compiles in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/datagen/qv_ZadWriter.h"

// Where the loose content folder and the archives sit below the sample folder (data/sample).
inline constexpr const char* kQvSampleContentFolder = "Data_Core/Content";
inline constexpr const char* kQvSampleArchiveFolder = "ZAD";
inline constexpr const char* kQvSampleLevelArchive = "lev_sample";
inline constexpr const char* kQvArchiveHeaderEntry = ".METADATA/Header.XML";
inline constexpr const char* kQvArchiveHashListEntry = ".METADATA/Hash_csv.txt";

struct qvSampleArchive {
    std::string fileName;  // "scripts.zad"
    std::vector<std::uint8_t> bytes;
};

// The entries of the archive of one top folder of the content folder (its files, then the metadata),
// sorted (an empty folder name: the files at the content folder's top, without its folders); empty when
// the folder holds no file or a file cannot be read.
std::vector<qvZadEntry> qv_Datagen_ArchiveEntries(const std::string& contentFolder, const std::string& topFolder);
// The hash list of a set of content entries (the metadata entries are not listed).
std::string qv_Datagen_ArchiveHashList(const std::vector<qvZadEntry>& entries);
// Every archive the content folder below the sample folder makes, in file-name order; empty when a folder
// cannot be read or an archive cannot be written.
std::vector<qvSampleArchive> qv_Datagen_SampleArchives(const std::string& sampleFolder);
// Writes them to the sample's "ZAD" folder, removing the "*.zad" files there that no folder makes any
// more; false when an archive cannot be made or written.
bool qv_Datagen_WriteSampleArchives(const std::string& sampleFolder);
