// QV::StringTable: localisation tags to the texts of the current language.
//
// A tag is an upper-case wide string ("APPLICATION_TITLE"); its text is a wide string. Texts live in three
// banks searched in order 0, 1, 2; loads and SetString write into the current bank, and the first
// definition of a tag wins across files. A tag that no bank holds, or whose text is empty, yields its
// placeholder "[TAG]", made once and kept (also across a language switch).
//
// Each text file exists in two forms: a binary string file per language ("<name>_<language>.bsf", the
// preferred form) and an XML spreadsheet ("<name>.XML", one row per tag, one column per language). Files
// are reached through qv_StringTableFile.h.
//
// Binary string file, little-endian:
//   offset  size  field
//   0       4     magic "QVBT"
//   4       2     version: 1
//   6       2     character width in bytes: 2
//   8       4     offset of the first record: 16
//   12      4     reserved: 0 (ignored on reading)
//   16      ...   records up to the end of the file
// Record: marker byte 0, tag length (1 byte, 1 to 255 characters), text length (2 bytes, 0 to 65535
// characters), the tag and then the text as UTF-16 code units. Stray non-zero bytes between records are
// skipped; a record cut off by the end of the file ends the reading, keeping what was entered.
//
// Threads: lookups may come from any thread. The banks are filled at start-up and during a language
// switch on the main thread while no lookups run; only the placeholders are guarded by a lock. A
// returned text stays valid until its bank (or the placeholders) is cleared.
#pragma once

#include "engine/system/locale/qv_Locale.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_StringTableFile.h"

// The platform filter applied to every tag that is entered: a "PC_" prefix is removed (true); tags
// beginning "IPAD_", "ANDROID_", "XB1_" or "PS4_" are refused (false); any other tag is kept (true).
bool qv_Loc_AcceptPlatformTag(std::u16string& tag);

namespace QV {

class StringTable {
public:
    static constexpr int kBankCount = 3;

    StringTable();
    ~StringTable();
    StringTable(const StringTable&) = delete;
    StringTable& operator=(const StringTable&) = delete;

    // The one table, or null.
    static StringTable* GetInstance();

    // Adds a text file (path without extension, or with ".XML"): the binary string file of the current
    // language (or of language 1), else the spreadsheet. A file name added before is skipped unless
    // forced. False only when neither form was read.
    bool AddStringFile(bool force, const char* path);
    // Enters an already parsed spreadsheet under the path's file name (skipped, true, when that name was
    // added before).
    bool AddStringFileFromSheet(const char* path, const IStringSheet& sheet);
    // Reads "<path>_<language>.bsf" (else "<path>_1.bsf"); true when a binary string file was read.
    bool LoadBinaryStringFile(const char* path);
    // Reads the spreadsheet "<PATH>.XML"; false (and a log line) when it is missing.
    bool InstantAddStringFile(const char* path);
    // Enters every data row of the sheet into the current bank, overwriting its entries; true.
    bool AddSheetRows(const IStringSheet& sheet);
    // Enters the records of a binary string file held in memory; false when its character width is not 2.
    bool ParseBinaryStringFile(const std::uint8_t* data, std::size_t size);

    // Sets the current bank's text for the (upper-cased, filtered) tag; false for an empty or refused tag
    // or a null text.
    bool SetString(const char16_t* text, const char16_t* tag);
    // The text for the tag (upper-cased first), or its placeholder. A null tag gives "Undefined string
    // *** invalid pointer ***".
    const std::u16string& GetString(const char16_t* tag);
    // GetString of the tag widened byte by byte.
    const std::u16string& GetStringFromLocTag(const char* tag);
    // Points out at the stored text (possibly empty) of the first bank that holds the tag; false, and no
    // placeholder made, when none does.
    bool FindString(const char* tag, const std::u16string** out) const;
    // The text for an upper-case tag, or its placeholder.
    const std::u16string& Lookup(const std::u16string& tag);

    // Each upper-cases its argument; true when it was there before (otherwise it is appended).
    bool RegisterFile(const char* path);
    bool MarkFileLoaded(const char* name);
    void ForgetFile(const char* name);

    // Empties the loaded file names and the banks, language 0; placeholders and registered files stay.
    void Clear();
    void ClearBank(int bank);
    // The bank that loads and SetString write into (0 to 2).
    void SetCurrentBank(int bank);
    int GetCurrentBank() const { return m_currentBank; }

    // Switches to another language: clears the banks, sets the engine's language and reloads every
    // registered file in order. Nothing for the language already loaded. Returns false.
    bool SetLanguage(int language);
    // Brings the table to the engine's current language (SetLanguage with it): the files load again
    // only when the engine's language changed since the table last loaded them.
    void ApplyCurrentLanguage() { SetLanguage(qv_Locale_GetLanguage()); }

    // ---- Variants by platform and control scheme (qv_StringTableVariants.cpp) -----------------------
    //
    // Prompts that name controls come in variants of one tag: "<TAG>_CONTROLLER" (control kind 1),
    // "<TAG>_TOUCHSCREEN" (kind 5) and "<TAG>_KEYBMOUSE" (every other kind), and "PLATPC_<TAG>" for
    // texts of this platform only.

    // The platform filter of every tag entered (qv_Loc_AcceptPlatformTag).
    static bool FilterPlatformTag(std::u16string& tag) { return qv_Loc_AcceptPlatformTag(tag); }
    // Whether a bank holds the upper-cased tag (false for null).
    bool HasTag(const char* tag) const;
    bool HasTag(const char16_t* tag) const;
    // The tag's text (GetString) in a new string of the engine's wide-string pool, which the caller
    // deletes (qv_WString_Delete); null when the pool has no slot.
    std::u16string* GetStringCopy(const char* tag);
    // Appends every tag, bank by bank in key order, narrowed; answers the bank count (3).
    int ListTags(std::vector<std::string>& out) const;
    int GetTagCount() const;
    void SetFlags(std::uint32_t flags) { m_flags = flags; }
    std::uint32_t GetFlags() const { return m_flags; }
    // out = "PLATPC_" + tag. False (out unchanged) when tag or out is null, or when only_if_missing is set
    // and the tag exists.
    bool MakePlatformTag(const char* tag, bool only_if_missing, std::string* out) const;
    // The same, then out holds the text of that tag.
    bool GetPlatformString(const char* tag, bool only_if_missing, std::u16string* out);
    // out = tag + the control kind's suffix, under the same conditions.
    bool MakeControlTag(const char* tag, bool only_if_missing, int kind, std::string* out) const;
    // out = the text of the tag's variant for the control kind; false when out is null or the tag empty.
    bool GetControlSpecificString(const char* tag, int kind, std::u16string* out);
    // Removes every part of the text from an opening parenthesis, "(" or its full-width form, to the next
    // closing one, both included; an opening one without a closing one removes the rest.
    static void StripParentheses(std::u16string& text);
    // The language the banks were loaded for.
    int GetLanguage() const { return m_language; }

    // Writes every bank to a binary string file (platform-prefixed tags last; tags over 255 and texts
    // over 65,535 characters left out). The file is written under a temporary name and renamed, so a
    // failure never leaves a half-written table. False when it cannot be written.
    bool SaveBinaryStringFile(const char* path) const;
    // True when the open file starts with the magic and version 1 (reads 6 bytes from it).
    static bool IsBinaryStringFile(void* file);

    // The spreadsheet column (from 1) holding a language's text.
    static std::uint32_t ColumnForLanguage(int language);

private:
    using Bank = std::map<std::u16string, std::u16string>;

    bool AnyBankHolds(const std::u16string& tag) const;
    const std::u16string& Placeholder(const std::u16string& tag);
    // Enters the data rows of a sheet for the table's language; skip_known leaves tags that a bank holds.
    void ReadSheetRows(const IStringSheet& sheet, bool skip_known);
    bool LoadBinaryStringFileFor(const std::string& stem, int language);

    Bank m_banks[kBankCount];
    qvMutex m_placeholderLock;
    std::map<std::u16string, std::u16string> m_placeholders QV_GUARDED_BY(m_placeholderLock);
    int m_currentBank = 0;
    std::vector<std::string> m_registeredFiles;
    std::vector<std::string> m_loadedFiles;
    int m_language = 0;
    std::uint32_t m_flags = 0;
};

}  // namespace QV
