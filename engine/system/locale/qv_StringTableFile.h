// qv_StringTableFile: how the string table reaches its files.
//
// The table lives below the engine's file layer, so it reads and writes through a table of file
// operations that the file layer installs when it starts (so that string files are found in archives and
// through its path resolver like every other file). Until then a stdio default serves files on disk,
// with "\" read as "/".
//
// Localisation spreadsheets are read through the same table: loadSheet parses an XML spreadsheet into an
// IStringSheet. The default has no spreadsheet reader (loadSheet is null), so a spreadsheet is then
// reported as not found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QV {

// A parsed localisation spreadsheet as the string table reads it: rows in order, each with its cells by
// column (columns counted from 1).
class IStringSheet {
public:
    virtual ~IStringSheet() = default;
    virtual std::size_t GetRowCount() const = 0;
    // False for a row without any cell.
    virtual bool RowHasCells(std::size_t row) const = 0;
    // The text of the row's first cell (empty when it has none).
    virtual std::u16string GetFirstCellText(std::size_t row) const = 0;
    // The text of the row's cell in the column; false when the row has no such cell.
    virtual bool GetCellText(std::size_t row, std::uint32_t column, std::u16string& text) const = 0;
};

}  // namespace QV

// File operations of the string table. Every entry but loadSheet must be set.
struct qvStringTableFileIO {
    // Opens a file; null when it cannot be opened.
    void* (*open)(const char* path, const char* mode);
    // Opens the path with its extension replaced (the path is cut at a last "." that follows the last
    // folder separator, then "." and the extension are appended).
    void* (*openWithExtension)(const char* path, const char* extension, const char* mode);
    // Reads up to size bytes; returns the number read.
    std::size_t (*read)(void* buffer, void* file, std::size_t size);
    // Writes size bytes; returns the number written.
    std::size_t (*write)(const void* data, void* file, std::size_t size);
    // As the C library's fseek; 0 on success.
    int (*seek)(void* file, long offset, int origin);
    // The file's length in bytes.
    std::uint64_t (*length)(void* file);
    // Closes the file; 0 on success.
    int (*close)(void* file);
    // Renames a file, replacing the target; true on success.
    bool (*rename)(const char* from, const char* to);
    // Removes a file.
    void (*remove)(const char* path);
    // Parses an XML spreadsheet; null when it is missing or cannot be parsed. Null: no spreadsheet reader.
    std::unique_ptr<QV::IStringSheet> (*loadSheet)(const char* path);
};

// Installs a table (it must stay valid until replaced); null puts back the stdio default.
void qv_StringTable_SetFileIO(const qvStringTableFileIO* io);
const qvStringTableFileIO& qv_StringTable_GetFileIO();
// The stdio default again.
void qv_StringTable_ResetFileState();
// The stdio default, for a file layer that wants to chain to it.
const qvStringTableFileIO& qv_StringTable_GetDiskFileIO();

// The path with its extension replaced, by the rule of openWithExtension.
std::string qv_StringTable_ReplaceExtension(const char* path, const char* extension);
