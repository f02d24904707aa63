// The archive half of the ZIP reader: finds the end-of-central-directory record of an archive held in a
// file or in memory, loads its central directory and hands the entries out one by one.
//
// The game's data ships in ZAD archives (the ZIP layout, qv_ZipLayout.h, with the extension ".zad"; the
// same reader takes ".zip" mods). The content system walks an archive with RestartEntries/NextEntry,
// indexes the entries (refusing names that qv_Zip_IsSafeEntryName rejects) and later opens them through
// the entry backing (qv_ZipEntry.h). The central directory stays in memory for repeated walks.
//
// The end record is found by scanning back from the end one byte at a time; the scan stops at the start
// of the file, so a file without a record gives an empty archive. Every read of the directory is checked
// against its bounds: a directory that lies outside the file, or an entry whose name, extra field or
// comment runs past it, ends the walk instead of reading beyond the block. Nothing here handles
// multi-disk archives, encryption, ZIP64 records or data descriptors; CRCs are read, not checked.
//
// Ownership: an archive object owns its end record, raw end block and directory block (engine heap) and
// is destroyed through its virtual destructor. An archive read from memory copies what it keeps; the
// image may go away afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/files/io/qv_FileHandle.h"

// A data offset that could not be had (DataOffset).
inline constexpr std::uint32_t kQvZipBadOffset = 0xFFFFFFFFu;

// The end-of-central-directory record as read. A new one holds -1 (all bits set) in every number and
// "NULL" as its comment.
struct qvZipEndRecord {
    std::uint32_t signature = 0xFFFFFFFFu;
    std::uint16_t disk_number = 0xFFFF;
    std::uint16_t directory_disk = 0xFFFF;
    std::uint16_t entries_on_disk = 0xFFFF;
    std::uint16_t entries_total = 0xFFFF;
    std::uint32_t directory_size = 0xFFFFFFFFu;
    std::uint32_t directory_offset = 0xFFFFFFFFu;
    std::uint16_t comment_length = 0xFFFF;
    std::string comment = "NULL";
};

// One central directory entry: every field in the directory's order and width, the three texts, and
// the record's whole length in the directory (46 + name + extra + comment). A new one holds -1
// everywhere and "NULL" in the texts. The texts hold the bytes as stored (a name may hold a NUL).
struct qvZipEntryInfo {
    std::uint32_t signature = 0xFFFFFFFFu;
    std::uint16_t version_made_by = 0xFFFF;
    std::uint16_t version_needed = 0xFFFF;
    std::uint16_t flags = 0xFFFF;
    std::uint16_t method = 0xFFFF;
    std::uint16_t dos_time = 0xFFFF;
    std::uint16_t dos_date = 0xFFFF;
    std::uint32_t crc32 = 0xFFFFFFFFu;
    std::uint32_t compressed_size = 0xFFFFFFFFu;
    std::uint32_t uncompressed_size = 0xFFFFFFFFu;
    std::uint16_t name_length = 0xFFFF;
    std::uint16_t extra_length = 0xFFFF;
    std::uint16_t comment_length = 0xFFFF;
    std::uint16_t disk_start = 0xFFFF;
    std::uint16_t internal_attributes = 0xFFFF;
    std::uint32_t external_attributes = 0xFFFFFFFFu;
    std::uint32_t local_header_offset = 0xFFFFFFFFu;
    std::string name = "NULL";
    std::string extra = "NULL";
    std::string comment = "NULL";
    std::uint32_t record_length = 0xFFFFFFFFu;
};

namespace QV {

// An archive in the ZIP layout. Abstract: the layout-specific steps are the virtual slots below, in
// table order after the destructor. Each returns true when it did its work.
class CZIP_File {
public:
    CZIP_File() = default;
    virtual ~CZIP_File();
    CZIP_File(const CZIP_File&) = delete;
    CZIP_File& operator=(const CZIP_File&) = delete;

    // Slot 1: finds the end record in an image of the whole archive; remembers the path.
    virtual bool FindEndRecordInMemory(const char* path, const void* image, std::size_t size) = 0;
    // Slot 2: finds the end record in the archive file; remembers the path.
    virtual bool FindEndRecordInFile(const char* path) = 0;
    // Slot 3: copies the central directory out of the image given to slot 1.
    virtual bool ReadDirectoryFromMemory(const void* image) = 0;
    // Slot 4: reads the central directory from the archive file.
    virtual bool ReadDirectoryFromFile(const char* path) = 0;
    // Slot 5: builds the end record from the raw end block (once).
    virtual bool ParseEndRecord() = 0;

    // Reads the entry at the cursor and advances past it. The extra field and comment are copied only
    // with with_extras. False (info untouched past what was read) at the end of the directory, on a
    // wrong signature, or when the entry runs past the directory.
    bool NextEntry(qvZipEntryInfo* info, bool with_extras);
    // Puts the cursor back on the first entry.
    void RestartEntries();
    // The archive path given when it was opened (empty for an archive made by qv_Zip_CreateArchive).
    const char* GetPath() const { return m_path.c_str(); }
    // Seeks the open file to a local header, checks its signature and returns 30 + name length + extra
    // length (where the entry's data start, relative to the header); 0 for a null handle, a wrong
    // signature or a header cut short.
    std::uint32_t ReadLocalHeader(std::uint32_t offset, qvFileHandle* handle);
    // Where an entry's data start in the archive. With general-purpose flag 0x100 the offset field holds
    // it. Otherwise it follows the entry's local header, whose own name and extra lengths count (zip
    // tools write extra fields there that the directory does not repeat). The header is read from the
    // archive's registered image (qv_ZipMemoryArchives.h) or from its file, opened on first need and kept
    // open while the archive lives. kQvZipBadOffset (logged) when the header is missing or cut short.
    std::uint32_t DataOffset(const qvZipEntryInfo& info);

    // The parsed end record, or null while there is none.
    const qvZipEndRecord* GetEndRecord() const { return m_end_record; }
    // The central directory's bytes (null when none was loaded) and their number.
    const unsigned char* GetDirectory() const { return m_directory; }
    std::uint32_t GetDirectorySize() const { return m_directory ? m_directory_size : 0; }

protected:
    // Sets the path unless one is already set.
    void RememberPath(const char* path);
    // Takes ownership of the raw end block (engine heap) found at the given archive offset.
    void SetRawEndBlock(unsigned char* block, std::size_t size, std::uint64_t archive_offset);
    // True when the parsed directory lies inside the archive, before its end record; logs otherwise.
    bool DirectoryInBounds() const;
    // Takes ownership of a loaded directory block and puts the cursor on it.
    void SetDirectory(unsigned char* block, std::uint32_t size);

    qvZipEndRecord* m_end_record = nullptr;     // owned; null until parsed
    unsigned char* m_directory = nullptr;       // owned (engine heap)
    std::uint32_t m_directory_size = 0;
    const unsigned char* m_cursor = nullptr;    // into m_directory
    unsigned char* m_raw_end = nullptr;         // owned (engine heap): the record, its comment, the rest
    std::size_t m_raw_end_size = 0;
    const unsigned char* m_raw_end_view = nullptr;
    std::uint64_t m_end_offset = 0;             // where the end record starts in the archive
    std::string m_path;
    qvFileHandle* m_local_headers = nullptr;    // the archive file, opened by DataOffset (owned)
    bool m_local_headers_tried = false;
};

// The ZAD archive: the ZIP layout read as described above. Adds no fields.
class CZAD_File : public CZIP_File {
public:
    CZAD_File() = default;
    ~CZAD_File() override = default;

    bool FindEndRecordInMemory(const char* path, const void* image, std::size_t size) override;
    bool FindEndRecordInFile(const char* path) override;
    bool ReadDirectoryFromMemory(const void* image) override;
    bool ReadDirectoryFromFile(const char* path) override;
    bool ParseEndRecord() override;
};

}  // namespace QV

// Creates an archive and reads it from the file: slot 2, then slot 4. Never null: a missing or broken
// archive gives an empty one (no end record, no directory, no entries).
QV::CZAD_File* qv_Zip_OpenArchiveFile(const char* path);
// Creates an archive and reads it from an image of the whole file: slot 1, then slot 3. Never null.
QV::CZAD_File* qv_Zip_OpenArchiveMemory(const void* image, const char* path, std::size_t size);
// An empty archive.
QV::CZAD_File* qv_Zip_CreateArchive();
