// Localisation string tables: banks, placeholders, binary string files and spreadsheets.
#include "engine/system/locale/qv_StringTable.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_LocaleState.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"

namespace {

// Holds localised texts in several banks keyed by upper-case tag and fills them from binary string
// files or, when none can be loaded, from a spreadsheet. Adding a file marks its name as loaded
// and registers its path; a language switch empties the banks and reads every registered path
// again. New entries go into the current bank, while lookups walk the banks from the first and
// turn a missing or empty text into a bracketed placeholder. Saving merges all banks into one file
// in the layout that ParseBinaryStringFile reads. The newest table is published through the shared
// locale state.
constexpr char kMagic[4] = {'Q', 'V', 'B', 'T'};
constexpr std::uint16_t kVersion = 1;
constexpr std::uint16_t kCharWidth = 2;
// Offset of the first record, written into the header and read back by the parser. It equals the
// header size: magic 4, version 2, character width 2, this offset 4 and a zero field 4.
constexpr std::uint32_t kFirstRecord = 16;
constexpr std::size_t kHeaderSize = 16;
// The limits follow from the record's length fields: one byte for the tag, two for the text.
constexpr std::size_t kMaxTagChars = 255;
constexpr std::size_t kMaxTextChars = 65535;

const char16_t kInvalidPointerText[] = u"Undefined string *** invalid pointer ***";

bool StartsWith(const std::u16string& text, const char* prefix) {
    const std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    // The cast keeps a prefix byte above 127 from being sign-extended before it is compared with a
    // 16-bit unit.
    for (std::size_t i = 0; i < n; ++i)
        if (text[i] != static_cast<unsigned char>(prefix[i])) return false;
    return true;
}

using QV::PutU16;
using QV::PutU32;
using QV::LittleEndian::ReadU16;
using QV::LittleEndian::ReadU32;

void PutUnits(std::vector<std::uint8_t>& out, const std::u16string& text) {
    for (char16_t unit : text) PutU16(out, unit);
}

// Reads unit by unit through ReadU16, so the bytes are taken as little-endian whatever the host.
// The caller must have checked that 2 * count bytes are there.
std::u16string UnitsAt(const std::uint8_t* p, std::size_t count) {
    std::u16string text(count, u'\0');
    for (std::size_t i = 0; i < count; ++i) text[i] = static_cast<char16_t>(ReadU16(p + 2 * i));
    return text;
}

// The file name and extension of a path: no drive, no folder.
std::string FileNameOf(const char* path) {
    std::string name(path ? path : "");
    // The colon is a separator too, so "C:menu.xml" gives "menu.xml".
    const std::size_t cut = name.find_last_of("\\/:");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Appends the text upper-cased byte by byte to the list unless it is there; true when it was there.
bool AddUpperOnce(std::vector<std::string>& list, const char* text) {
    std::string upper(text ? text : "");
    qv_String_ToUpper(upper);
    for (const std::string& entry : list)
        if (entry == upper) return true;
    list.push_back(std::move(upper));
    return false;
}

bool EndsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

// An entry that a save holds back and writes after all others.
bool IsPlatformPrefixed(const std::u16string& tag) {
    for (const char* prefix : {"PS3_", "X360_", "PC_", "XB1_", "PS4_", "IPAD_"})
        if (StartsWith(tag, prefix)) return true;
    return false;
}

// A record is a zero byte, the tag length, the text length, then both texts in 16-bit units: "OK"
// with "Yes" takes 4 + 4 + 6 = 14 bytes. An entry over a limit is left out whole, since a
// shortened length field would make the reader lose its place.
void PutRecord(std::vector<std::uint8_t>& out, const std::u16string& tag, const std::u16string& text) {
    if (tag.size() > kMaxTagChars || text.size() > kMaxTextChars) return;
    out.push_back(0);
    out.push_back(static_cast<std::uint8_t>(tag.size()));
    PutU16(out, static_cast<std::uint32_t>(text.size()));
    PutUnits(out, tag);
    PutUnits(out, text);
}

}  // namespace

// May change the tag: "PC_QUIT" is accepted as "QUIT", "XB1_QUIT" is refused unchanged, and other
// prefixes such as "PS3_" pass as part of the tag. The comparison is case-sensitive, so SetString
// and ReadSheetRows upper-case the tag first.
bool qv_Loc_AcceptPlatformTag(std::u16string& tag) {
    if (StartsWith(tag, "PC_")) {
        tag.erase(0, 3);
        return true;
    }
    for (const char* refused : {"IPAD_", "ANDROID_", "XB1_", "PS4_"})
        if (StartsWith(tag, refused)) return false;
    return true;
}

namespace QV {

// The release store pairs with the acquire load in GetInstance. A table constructed later takes
// the place of an earlier one.
StringTable::StringTable() { qv_Locale_State().stringTable.instance.store(this, std::memory_order_release); }

StringTable::~StringTable() {
    Clear();
    // Clears the published pointer only while it still names this table, so destroying an older
    // table leaves a newer one installed. The copy is needed because a failed exchange writes into
    // its first argument.
    StringTable* self = this;
    qv_Locale_State().stringTable.instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

StringTable* StringTable::GetInstance() {
    return qv_Locale_State().stringTable.instance.load(std::memory_order_acquire);
}

// Spreadsheet column of each language. The order is not numeric (3 is in column 6, 4 in column 5),
// and languages without a case, such as 6 and 9, use column 3, the same as language 1.
std::uint32_t StringTable::ColumnForLanguage(int language) {
    switch (language) {
        case 1: return 3;
        case 2: return 4;
        case 3: return 6;
        case 4: return 5;
        case 5: return 7;
        case 7: return 8;
        case 8: return 9;
        case 10: return 10;
        case 11: return 11;
        case 12: return 12;
        case 13: return 15;
        case 14: return 16;
        case 15: return 18;
        case 16: return 20;
        case 17: return 21;
        case 18: return 13;
        case 19: return 19;
        default: return 3;
    }
}

// ---- Adding files -----------------------------------------------------------------------------------

bool StringTable::AddStringFile(bool force, const char* path) {
    if (!path) return false;
    // The name is marked even when force is set, because MarkFileLoaded runs first. It is the bare
    // file name, so files of the same name in two folders count as one.
    if (MarkFileLoaded(FileNameOf(path).c_str()) && !force) return true;
    RegisterFile(path);
    if (LoadBinaryStringFile(path)) return true;
    return InstantAddStringFile(path);
}

bool StringTable::AddStringFileFromSheet(const char* path, const IStringSheet& sheet) {
    if (!path) return false;
    if (MarkFileLoaded(FileNameOf(path).c_str())) return true;
    // Registers the path, not the sheet: after a language switch the texts are loaded again from
    // files at that path.
    RegisterFile(path);
    return AddSheetRows(sheet);
}

bool StringTable::LoadBinaryStringFile(const char* path) {
    if (!path) return false;
    // Set before any file is opened, so that when no binary file loads, the spreadsheet fallback
    // still picks its column by the current language.
    m_language = qv_Locale_GetLanguage();
    std::string stem(path);
    // For language 2, "menu.xml" becomes the stem "menu" and then the name "menu_2" with extension
    // "bsf".
    if (EndsWith(stem, ".XML") || EndsWith(stem, ".xml"))
        stem.resize(stem.size() - 4);
    return LoadBinaryStringFileFor(stem, m_language);
}

bool StringTable::LoadBinaryStringFileFor(const std::string& stem, int language) {
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    void* file = io.openWithExtension((stem + "_" + std::to_string(language)).c_str(), "bsf", "rb");
    // Without a file for this language, the one for language 1 is used.
    if (!file) file = io.openWithExtension((stem + "_1").c_str(), "bsf", "rb");
    if (!file) return false;

    const std::uint64_t length = io.length(file);
    // A file with nothing after its header counts as not loaded, which sends the caller on to the
    // spreadsheet.
    if (length <= kHeaderSize || !IsBinaryStringFile(file)) {
        io.close(file);
        return false;
    }
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length));
    // IsBinaryStringFile has moved the read position past magic and version, so the file is
    // rewound; the parser's offsets count from the start of the file.
    const bool whole = io.seek(file, 0, SEEK_SET) == 0 && io.read(buffer.data(), file, buffer.size()) == buffer.size();
    io.close(file);
    if (!whole) return false;
    return ParseBinaryStringFile(buffer.data(), buffer.size());
}

// Expects the file at its start and leaves it six bytes further on success. The character width is
// checked later, by the parser.
bool StringTable::IsBinaryStringFile(void* file) {
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    std::uint8_t magic[4];
    if (!file || io.read(magic, file, sizeof magic) != sizeof magic || std::memcmp(magic, kMagic, sizeof magic) != 0)
        return false;
    std::uint8_t version[2];
    return io.read(version, file, sizeof version) == sizeof version && ReadU16(version) == kVersion;
}

bool StringTable::ParseBinaryStringFile(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kHeaderSize || ReadU16(data + 6) != kCharWidth) return false;
    // A start at or beyond the end enters nothing and still succeeds.
    std::size_t at = ReadU32(data + 8);
    while (at < size) {
        if (data[at++] != 0) continue;  // a stray byte between records
        // One byte of tag length and two of text length must follow the marker.
        if (size - at < 3) break;
        const std::size_t tag_chars = data[at];
        const std::size_t text_chars = ReadU16(data + at + 1);
        at += 3;
        // Counts in whole 16-bit units: with 10 bytes left, a tag of 2 and a text of 3 just fit.
        // This check is what allows UnitsAt to read without one.
        if ((size - at) / 2 < tag_chars + text_chars) break;  // cut off by the end of the file
        std::u16string tag = UnitsAt(data + at, tag_chars);
        std::u16string text = UnitsAt(data + at + 2 * tag_chars, text_chars);
        at += 2 * (tag_chars + text_chars);
        // A record without a tag has nothing to enter.
        if (tag.empty() || !qv_Loc_AcceptPlatformTag(tag) || AnyBankHolds(tag)) continue;
        // The first entry for a tag wins. The test against the banks runs after the prefix is
        // stripped, so "PC_QUIT" and "QUIT" compete for the same key.
        m_banks[m_currentBank].emplace(std::move(tag), std::move(text));
    }
    return true;
}

bool StringTable::InstantAddStringFile(const char* path) {
    if (!path) return false;
    std::string sheet_path(path);
    qv_String_ToUpper(sheet_path);
    // "data/menu" and "data/menu.xml" both lead to "DATA/MENU.XML".
    if (!EndsWith(sheet_path, ".XML")) sheet_path += ".XML";

    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    std::unique_ptr<IStringSheet> sheet = io.loadSheet ? io.loadSheet(sheet_path.c_str()) : nullptr;
    if (!sheet) {
        if (const qvLocaleReport report = qv_Locale_State().report.load(std::memory_order_acquire))
            report("InstantAddStringFile : Localisation file not found (%s)", sheet_path.c_str());
        return false;
    }
    // Tags that a bank already holds keep their text here, whereas AddSheetRows replaces those of
    // the current bank.
    ReadSheetRows(*sheet, true);
    return true;
}

bool StringTable::AddSheetRows(const IStringSheet& sheet) {
    ReadSheetRows(sheet, false);
    return true;
}

void StringTable::ReadSheetRows(const IStringSheet& sheet, bool skip_known) {
    const std::uint32_t column = ColumnForLanguage(m_language);
    // The first row is the header.
    for (std::size_t row = 1; row < sheet.GetRowCount(); ++row) {
        // A row without cells ends the sheet, while a row that merely lacks a tag is passed over.
        if (!sheet.RowHasCells(row)) break;
        std::u16string tag = sheet.GetFirstCellText(row);
        if (tag.empty()) continue;
        qv_WString_ToUpper(tag);
        if (!qv_Loc_AcceptPlatformTag(tag)) continue;
        if (skip_known && AnyBankHolds(tag)) continue;
        std::u16string text;
        // A missing cell still enters the tag, with an empty text, which Lookup then shows as the
        // placeholder.
        if (!sheet.GetCellText(row, column, text)) text.clear();
        m_banks[m_currentBank][tag] = std::move(text);
    }
}

// ---- Entries and lookups ----------------------------------------------------------------------------

bool StringTable::AnyBankHolds(const std::u16string& tag) const {
    for (const Bank& bank : m_banks)
        if (bank.count(tag)) return true;
    return false;
}

bool StringTable::SetString(const char16_t* text, const char16_t* tag) {
    if (!tag || tag[0] == u'\0') return false;
    std::u16string key(tag);
    qv_WString_ToUpper(key);
    if (!qv_Loc_AcceptPlatformTag(key) || !text) return false;
    // Replaces the text in the current bank only. If an earlier bank holds the same tag, lookups
    // keep returning that one.
    m_banks[m_currentBank][key] = text;
    return true;
}

const std::u16string& StringTable::Placeholder(const std::u16string& tag) {
    qvLockGuard hold(m_placeholderLock);
    auto found = m_placeholders.find(tag);
    // Each placeholder is made once, "[QUIT]" for QUIT, and kept so that a reference can be
    // returned. The reference is used after the lock is released, so elements must stay in place
    // as others are added.
    if (found == m_placeholders.end()) found = m_placeholders.emplace(tag, u"[" + tag + u"]").first;
    return found->second;
}

const std::u16string& StringTable::Lookup(const std::u16string& tag) {
    for (const Bank& bank : m_banks) {
        const auto found = bank.find(tag);
        if (found == bank.end()) continue;
        if (!found->second.empty()) return found->second;
        // The first bank that holds the tag decides: an empty text there gives the placeholder,
        // even if a later bank has a text.
        return Placeholder(tag);
    }
    return Placeholder(tag);
}

const std::u16string& StringTable::GetString(const char16_t* tag) {
    if (!tag) {
        const std::u16string invalid(kInvalidPointerText);
        // A null tag gets a real entry, with the message as both key and text, so the caller still
        // receives a reference that outlives the call.
        std::u16string& text = m_banks[m_currentBank][invalid];
        text = invalid;
        return text;
    }
    std::u16string key(tag);
    qv_WString_ToUpper(key);
    return Lookup(key);
}

const std::u16string& StringTable::GetStringFromLocTag(const char* tag) {
    if (!tag) return GetString(nullptr);
    const std::u16string wide = qv_CStrToWString(tag);
    // The local string may go away on return, because GetString returns a reference to a stored
    // text and not to its argument.
    return GetString(wide.c_str());
}

bool StringTable::FindString(const char* tag, const std::u16string** out) const {
    std::u16string key = qv_CStrToWString(tag);
    qv_WString_ToUpper(key);
    for (const Bank& bank : m_banks) {
        const auto found = bank.find(key);
        if (found == bank.end()) continue;
        // Unlike GetString, this makes no placeholder: an entry with an empty text counts as
        // found, and on failure out is left untouched. A null out only asks whether the tag
        // exists.
        if (out) *out = &found->second;
        return true;
    }
    return false;
}

// ---- Files, banks and language ----------------------------------------------------------------------

bool StringTable::RegisterFile(const char* path) { return AddUpperOnce(m_registeredFiles, path); }

bool StringTable::MarkFileLoaded(const char* name) { return AddUpperOnce(m_loadedFiles, name); }

void StringTable::ForgetFile(const char* name) {
    std::string upper(name ? name : "");
    qv_String_ToUpper(upper);
    for (auto it = m_loadedFiles.begin(); it != m_loadedFiles.end(); ++it) {
        if (*it == upper) {
            m_loadedFiles.erase(it);
            // AddUpperOnce lets a name in only once, so there is no second one to look for. The
            // file's texts stay in the banks.
            return;
        }
    }
}

// Registered paths, the current bank and the placeholders survive. SetLanguage needs the paths to
// load everything again.
void StringTable::Clear() {
    m_loadedFiles.clear();
    for (Bank& bank : m_banks) bank.clear();
    m_language = 0;
}

void StringTable::ClearBank(int bank) {
    // The loaded marks stay, so refilling the bank from the same file takes force or a ForgetFile
    // first.
    if (bank >= 0 && bank < kBankCount) m_banks[bank].clear();
}

void StringTable::SetCurrentBank(int bank) {
    // A number out of range leaves the former bank, so m_currentBank is always a valid index.
    if (bank >= 0 && bank < kBankCount) m_currentBank = bank;
}

bool StringTable::SetLanguage(int language) {
    if (language == m_language) return false;
    // Must precede the loading: both loaders skip tags that a bank already holds, so the old
    // language's texts would otherwise remain.
    Clear();
    // Also before the loading, because LoadBinaryStringFile takes its language from the locale,
    // where an unsupported one has become the default.
    qv_Locale_SetLanguage(language);
    m_language = language;
    // Neither loader registers files, so the list does not change while it is walked.
    for (const std::string& path : m_registeredFiles)
        if (!LoadBinaryStringFile(path.c_str())) InstantAddStringFile(path.c_str());
    return false;
}

bool StringTable::SaveBinaryStringFile(const char* path) const {
    if (!path) return false;
    std::vector<std::uint8_t> image(kMagic, kMagic + sizeof kMagic);
    PutU16(image, kVersion);
    PutU16(image, kCharWidth);
    PutU32(image, kFirstRecord);
    PutU32(image, 0);

    // The pointers lead into the banks, which stay unchanged during this const method.
    std::vector<const Bank::value_type*> held_back;
    for (const Bank& bank : m_banks) {
        for (const Bank::value_type& entry : bank) {
            // The parser passes over records without a tag, so writing one would be useless.
            if (entry.first.empty()) continue;
            if (IsPlatformPrefixed(entry.first))
                held_back.push_back(&entry);
            else
                PutRecord(image, entry.first, entry.second);
        }
    }
    // The file does not record banks. A tag held by two banks is written twice, and on loading the
    // first copy wins, as it does in Lookup.
    for (const Bank::value_type* entry : held_back) PutRecord(image, entry->first, entry->second);

    // Written whole under a temporary name and then renamed over the target.
    const qvStringTableFileIO& io = qv_StringTable_GetFileIO();
    const std::string temporary = std::string(path) + ".tmp";
    void* file = io.open(temporary.c_str(), "wb");
    if (!file) return false;
    const bool written = io.write(image.data(), file, image.size()) == image.size();
    // Closing can fail where the write seemed to succeed, because buffered data may reach the disk
    // only then; its result therefore counts too.
    const bool closed = io.close(file) == 0;
    // The rename is tried only after a full write and a good close, so an earlier failure leaves
    // the existing target as it was and only the temporary file is removed.
    if (!written || !closed || !io.rename(temporary.c_str(), path)) {
        io.remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace QV
