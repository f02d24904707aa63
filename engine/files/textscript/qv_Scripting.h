// qv_Scripting: the engine's "[section]" text data scripts, read through a cursor over their bytes.
//
// A script is a whole file held in memory and never parsed into a tree: every operation works on the
// byte buffer and the cursor, so one buffer is read, searched, edited and saved again. The text format
// (bytes, no character-set conversion, positions are byte offsets):
//
//   [section]          a section header: a name in square brackets on one line, found in any case
//   <entry>            an entry tag: a name in angle brackets on one line
//   1.5, 2, 3          a value line: anything else; ends at the first byte below 0x20 (so TAB ends it)
//                      or at "//"; numbers split at ", \t", strings at ",\t" (comma mode, the default)
//                      or at "\t" alone (tab mode, where empty fields of tab tables survive)
//   // comment         to the line end; a lone "/" straight after skipped white bytes opens one too
//   { ... }            blocks, nested: header and tag searches step over them, "}" ends a search
//   @...)              while scanning for headers, an "@" not followed by "@" skips to ")" and one more
//
// White bytes are 0x00 to 0x20. Line ends are CR, LF or CR LF. A value line holds at most 1022 bytes:
// longer gives null and engine error 14.
//
// Enciphered scripts (file flag bit 0, set by the archive readers) keep their stored bytes enciphered:
// every read deciphers through the script's own RC4 keystream (qv_Ciphers.h) with the script key, which
// moves forward with the reads and starts again only when a read goes back.
//
// Value readers return false (null, 0) when there is no line, when the line starts with one of their
// stop characters, when a needed token is missing, or when a token is not a number of the reader's
// kind; the values converted before that are already stored. Readers that "rewind" put the cursor back
// on the line's start when they meet a stop character, so the next search sees that line.
//
// Ownership and threads: a script belongs to its creator until qv_Scripting_Close. Text handed out by
// the line, word and string readers lives in one line buffer shared by all scripts, valid until the
// next such read. The line buffer, the separator mode and the script key are process-wide: scripts are
// read by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/maths/curves/qv_PolyLineText.h"

namespace QV {
class RC4Stream;
}
struct qvFileHandle;

// The file flag that marks enciphered bytes.
inline constexpr std::uint32_t kQvScriptFlag_Enciphered = 0x1;
// The longest value line, word or field, in bytes.
inline constexpr std::int32_t kQvScriptMaxLine = 1022;

struct qvScript {
    char* name;                  // the path passed to the load (engine heap); null for scripts made from text
    std::uint8_t* data;          // the whole file as stored (engine heap)
    std::int32_t size;
    std::int32_t position;       // the next byte to examine
    std::int32_t line_start;     // where the last value line read began, before its whitespace
    std::int32_t section_start;  // set by section searches and scans; entry searches restart here
    bool modified;               // set by every edit
    std::uint32_t flags;         // the file handle's flags; non-zero: from an archive (edits refused)
    QV::RC4Stream* cipher;       // enciphered scripts: the keystream (engine heap), made on first read
    std::uint32_t cipher_key_generation;
};

// A name and the value it stands for, in the tables of the enumeration readers (ended by a null name).
struct qvScriptEnum {
    const char* name;
    std::int32_t value;
};

// Services of higher subsystems that the loader and the asset readers use, installed by them. While an
// entry is empty: the path is used as given, pre-loaded copies come from the ZIP pre-load reader
// (qv_ZipPreLoad.h), no one observes, no asset loads.
struct qvScriptingHooks {
    // Finds a data file under the data location ("#DATA"), with default_extension for a path without
    // one; writes the path to open into out and returns true when found.
    bool (*find_data_file)(const char* path, const char* default_extension, char* out, std::size_t capacity);
    // A pre-loaded copy of the path: its size (0 when none), and copying it out.
    std::uint32_t (*preloaded_size)(const char* path);
    bool (*preloaded_copy)(const char* path, void* out, std::uint32_t size);
    // Sees every loaded script's bytes (the network data check).
    void (*load_observer)(const void* data, std::int32_t size, const char* path);
    // Asset loads by name with a default load context; the loaded object or null.
    void* (*load_lump)(const char* name);
    void* (*load_model)(const char* name);
    void* (*load_material)(const char* name);
    void* (*load_image)(const char* name, bool direct);
};
// Installs the hooks (the table is copied); null empties them.
void qv_Scripting_SetHooks(const qvScriptingHooks* hooks);
// Replaces only the load observer (null removes it), leaving the other hooks as they are.
void qv_Scripting_SetLoadObserver(void (*observer)(const void* data, std::int32_t size, const char* path));

// ---- Creation and lifetime ---------------------------------------------------------------------------

// Reads a whole file: the data location's copy when there is one, else the path as given, else a
// pre-loaded copy (flags 0). Null when there is nothing to read: a null or empty path (error 20), an
// empty file (no error), no memory (14), a short read (15).
qvScript* qv_Scripting_Load(const char* path);
// qv_Scripting_Load, then once more with the extension replaced by ".TXT" unless it already was one.
qvScript* qv_Scripting_Open(const char* path);
qvScript* qv_Scripting_FromText(const char* text);
qvScript* qv_Scripting_FromString(const std::string& text);
// Characters above 255 become 0xA4.
qvScript* qv_Scripting_FromWideString(const std::u16string& text);
// Frees the script and everything it holds; 0. Null is ignored.
int qv_Scripting_Close(qvScript* script);
void qv_Scripting_FreeLineBuffer();
// Comma mode: strings split at "," and TAB, no tab stops. Tab mode: strings split at TAB, and a second
// TAB stops a whitespace skip. UseTabOnly returns whether tab mode was on before.
void qv_Scripting_SetCommaMode();
bool qv_Scripting_SetTabMode();

// ---- Cursor --------------------------------------------------------------------------------------------

void qv_Scripting_Rewind(qvScript* script);
void qv_Scripting_SetPosition(qvScript* script, std::int32_t position);
std::int32_t qv_Scripting_GetPosition(const qvScript* script);
void qv_Scripting_MarkSection(qvScript* script);
// Back to the last value line's start: 0; 1 when that is not behind the cursor (nothing moves).
std::int32_t qv_Scripting_UnreadLine(qvScript* script);
// Skips whitespace and comments; true at the end or before "<", "[" or "}".
bool qv_Scripting_AtEnd(qvScript* script);
// The byte at position + offset, deciphered; a space outside the data.
std::uint8_t qv_Scripting_ByteAt(qvScript* script, std::int32_t offset);
// Bytes from the cursor to the first byte below 0x20, the first "//", or the end.
std::int32_t qv_Scripting_LineLength(qvScript* script);
// Skips white bytes and comments (see the file comment); returns the new position.
std::int32_t qv_Scripting_SkipWhitespace(qvScript* script, bool stop_at_tab);
// To the start of the next line; with at_line_start_ok nothing moves when the cursor already stands
// just after a line end.
void qv_Scripting_SkipToNextLine(qvScript* script, bool at_line_start_ok);
// LF bytes from the cursor to the next "[" (or the end); the cursor does not move.
std::int32_t qv_Scripting_CountLinesToSection(const qvScript* script);
// Searches forward for token (letter case aside), stepping over comments and whole blocks; a stop
// character (stops may be null) or the end gives false with the cursor unchanged. Found: the cursor
// stands after the token.
bool qv_Scripting_FindToken(qvScript* script, const char* token, const char* stops);

// ---- Sections and entries ------------------------------------------------------------------------------

// Finds "[name]" (from the start, or from the cursor), stepping over blocks and stopping at "}"; then
// skips whitespace and marks the section. A name too long for the 512-byte pattern is refused.
bool qv_Scripting_FindSection(qvScript* script, const char* name, bool from_current = false);
// Finds "<name>" from the section's start, stopping at "[" or "}".
bool qv_Scripting_FindEntry(qvScript* script, const char* name);
// The same, from the section's start only with mode 2; otherwise from the cursor.
bool qv_Scripting_FindEntryFrom(qvScript* script, const char* name, std::int32_t mode);
// The next header: the cursor on its "[", the section start after it.
bool qv_Scripting_NextSectionMark(qvScript* script);
// The next header copied into buffer with its brackets (cut to capacity), the cursor past its line.
bool qv_Scripting_NextSection(qvScript* script, char* buffer, std::int32_t capacity);
// The next tag of the section (false at "[" or "}"): the cursor on its "<".
bool qv_Scripting_NextEntryMark(qvScript* script);
bool qv_Scripting_NextEntry(qvScript* script, char* buffer, std::int32_t capacity);
// Headers from the start; the cursor is restored.
std::int32_t qv_Scripting_CountSections(qvScript* script);
// out = -1, then the next header (tag) is looked up in the table, letter case aside; the first match
// stores its value. False only when there is no next header (tag).
bool qv_Scripting_ReadSectionEnum(qvScript* script, const qvScriptEnum* table, std::int32_t& out);
bool qv_Scripting_ReadEntryEnum(qvScript* script, const qvScriptEnum* table, std::int32_t& out);

// ---- Blocks --------------------------------------------------------------------------------------------

// From a "{" past its matching "}" and the whitespace after it. A block the data ends inside is
// reported ("Unmatched curly brackets in <name>") and leaves the cursor on the last byte.
void qv_Scripting_SkipBlock(qvScript* script);
// To the first "}" (no nesting) and past the white bytes after it; none: reported, cursor at the end.
void qv_Scripting_SkipToBlockEnd(qvScript* script);
// Reads a value line: true when it opens exactly one more block than it closes.
bool qv_Scripting_LineOpensBlock(qvScript* script);

// ---- Value readers -------------------------------------------------------------------------------------

// The next value line, in the shared line buffer; null for none (or one of 1023 bytes or more: error 14).
char* qv_Scripting_ReadLine(qvScript* script);
// The same, refusing (and rewinding) a line that starts with "<", "[" or "}".
char* qv_Scripting_ReadValueLine(qvScript* script);
// Consecutive value lines joined by "\n", up to the first missing line or stop character (rewinds).
void qv_Scripting_ReadText(qvScript* script, std::string& out);

bool qv_Scripting_ReadInt(qvScript* script, std::int32_t& value);  // stops at "<", "[", "}" (rewinds)
std::int32_t qv_Scripting_GetInt(qvScript* script);               // 0 when nothing was read
bool qv_Scripting_ReadUnsigned(qvScript* script, std::uint32_t& value);
bool qv_Scripting_ReadULong(qvScript* script, std::uint32_t& value);  // stops at "<"; above 32 bits fails
bool qv_Scripting_ReadShort(qvScript* script, std::int16_t& value);
bool qv_Scripting_ReadByte(qvScript* script, std::int8_t& value);
// "0x1F" or "0X1F"; a number without the prefix fails.
bool qv_Scripting_ReadHex(qvScript* script, std::uint32_t& value);
bool qv_Scripting_ReadFloat(qvScript* script, float& value);  // stops at "<", "["
float qv_Scripting_GetFloat(qvScript* script);
bool qv_Scripting_ReadDouble(qvScript* script, double& value);  // read in single precision
// "TRUE"/"FALSE" in any case, or a number (not 0 is true). Stops at "<".
bool qv_Scripting_ReadBool(qvScript* script, bool& value);

// The multi-value readers stop at "<". A missing first token of the two-float reader sets both to 0, a
// missing second sets y to 0; the three-float reader ignores a double quote starting the line.
bool qv_Scripting_ReadVector2(qvScript* script, float& x, float& y);
bool qv_Scripting_ReadVector3(qvScript* script, float& x, float& y, float& z);
bool qv_Scripting_ReadVector4(qvScript* script, float& x, float& y, float& z, float& w);
bool qv_Scripting_ReadVector2(qvScript* script, float* xy);
bool qv_Scripting_ReadVector3(qvScript* script, float* xyz);
bool qv_Scripting_ReadVector4(qvScript* script, float* xyzw);
bool qv_Scripting_ReadFloat5(qvScript* s, float& a, float& b, float& c, float& d, float& e);
bool qv_Scripting_ReadFloat6(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f);
bool qv_Scripting_ReadFloat7(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f, float& g);
bool qv_Scripting_ReadFloat8(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f, float& g,
                             float& h);
bool qv_Scripting_ReadInt2(qvScript* s, std::int32_t& a, std::int32_t& b);
bool qv_Scripting_ReadInt3(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c);
bool qv_Scripting_ReadInt4(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d);
bool qv_Scripting_ReadInt5(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e);
bool qv_Scripting_ReadInt6(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f);
bool qv_Scripting_ReadInt7(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f, std::int32_t& g);
bool qv_Scripting_ReadInt8(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f, std::int32_t& g, std::int32_t& h);
// "%d,%d" (and four of them), each kept in 8 bits.
bool qv_Scripting_ReadByte2(qvScript* s, std::uint8_t& a, std::uint8_t& b);
bool qv_Scripting_ReadByte4(qvScript* s, std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d);
// r, g, b, a packed a << 24 | r << 16 | g << 8 | b (not masked: a component above 255 overlaps the next).
bool qv_Scripting_ReadColourARGB(qvScript* script, std::uint32_t& colour);
// r, g, b packed with 0xFF in the top byte.
bool qv_Scripting_ReadColourRGB(qvScript* script, std::uint32_t& colour);
// A count n, then n numbers on the same line into values; returns n, or 0 when one is missing or not a
// number, or when n is negative or above capacity (then nothing is written).
std::int32_t qv_Scripting_ReadIntList(qvScript* script, std::int32_t* values, std::int32_t capacity);
std::int32_t qv_Scripting_ReadFloatList(qvScript* script, float* values, std::int32_t capacity);
// Two three-float lines.
bool qv_Scripting_ReadVector3Pair(qvScript* script, float* values);
// Four lines of three floats: X axis, Y axis, Z axis, translation (a 3x4 matrix's layout).
bool qv_Scripting_ReadMatrix34(qvScript* script, float* values);

// Strings: the first field(s) of the value line, copied bounded and terminated.
bool qv_Scripting_ReadString(qvScript* script, char* out, std::int32_t capacity);
bool qv_Scripting_ReadStringN(qvScript* script, char* out, std::int32_t capacity);
// Into a new engine-heap block the caller frees (qv_Mem_Free); the second form upper-cased.
bool qv_Scripting_ReadStringAlloc(qvScript* script, char*& out);
bool qv_Scripting_ReadStringUpper(qvScript* script, char*& out);
// Two fields into 256-byte buffers; false when either is missing.
bool qv_Scripting_ReadTwoStrings(qvScript* script, char* first, char* second);
bool qv_Scripting_ReadThreeStrings(qvScript* script, char* a, std::int32_t capacity_a, char* b,
                                   std::int32_t capacity_b, char* c, std::int32_t capacity_c);

// ---- Other readers -------------------------------------------------------------------------------------

// The next run of bytes above 0x20 (ended also by "//"), in the shared line buffer; null for none.
char* qv_Scripting_ReadWord(qvScript* script);
// The text between the next two pairs of double quotes (""text""); the cursor after the closing pair.
// False (cursor at the end) when the data ends first.
bool qv_Scripting_ReadQuoted(qvScript* script, char* out, std::int32_t capacity);
// Through the next LF: bytes 0x20 to 0x7F copied (out may be null; at most capacity - 1 of them), the
// cursor past the LF. No LF before the end: false, the cursor unchanged.
bool qv_Scripting_ReadRawLine(qvScript* script, char* out, std::int32_t capacity);
// Up to count bytes (deciphered) from the cursor; returns the number copied.
std::int32_t qv_Scripting_ReadBytes(qvScript* script, std::uint8_t* out, std::int32_t count);
// The first field names an asset loaded through the installed hooks (null while none is installed).
void* qv_Scripting_ReadLump(qvScript* script);
void* qv_Scripting_ReadModel(qvScript* script);
void* qv_Scripting_ReadMaterial(qvScript* script);
void* qv_Scripting_ReadImage(qvScript* script, bool direct);

float qv_Scripting_ParseFloat(const char* text);
double qv_Scripting_ParseDouble(const char* text);
// Removes trailing bytes whose signed value is at most 0x20; the index of the last byte kept, -1 for none.
std::int32_t qv_Scripting_TrimRight(char* text);

// ---- Editing and saving --------------------------------------------------------------------------------
//
// Edits change the stored bytes in place (the data is copied into a new block, so an edit that cannot
// have the memory returns false and leaves the script as it was) and set modified. Line appends, section
// additions and entry removals are refused (false) for a script whose flags word is non-zero (one read
// from an archive); section removals leave an enciphered script unchanged.

// Appends the text as a new last line (an LF first when the data does not end with a line end).
bool qv_Scripting_AppendLine(qvScript* script, const char* text);
// Inserts text + CR LF at the end of the named section (before the next header's line, or at the end
// of the data); a missing section is created at the start of the data as "[name]" CR LF, text, CR LF.
bool qv_Scripting_AddToSection(qvScript* script, const char* section, const char* text);
// Removes an entry's tag and value lines, up to the line end before the next header or tag (at the end
// of the data the last byte stays). False when the section or entry is not there.
bool qv_Scripting_RemoveEntry(qvScript* script, const char* section, const char* entry);
// Removes the section the section start belongs to (its header up to the next "[" or "}"); the cursor
// goes where it began. Nothing left: the data is empty.
void qv_Scripting_RemoveCurrentSection(qvScript* script);
// Removes every section of that name; true.
bool qv_Scripting_RemoveSections(qvScript* script, const char* name);
// Removes the first "[in_car_cam_offset]" section; false when there is none.
bool qv_Scripting_RemoveInCarCamOffset(qvScript* script);
// Writes the stored bytes (enciphered ones stay enciphered) to the path, found under the data location
// when the hooks know it there; true when every byte was written and the file closed. Modified stays set.
bool qv_Scripting_Save(qvScript* script, const char* path);
// Saves under the script's own name when it was modified; otherwise false, and nothing is written.
bool qv_Scripting_SaveIfModified(qvScript* script);

// ---- Writing the format ---------------------------------------------------------------------------------

// An engine file opened "wb", and its close.
qvFileHandle* qv_Scripting_CreateOutput(const char* path);
int qv_Scripting_CloseOutput(qvFileHandle* file);
// Each prints one value in the text format and returns the bytes written:
//   section "\n[%s]\n", entry "\n<%s>\n", string "%s\n", integers "%d\n" ("%d %d\n", "%d %d %d\n"),
//   unsigned "%u\n", byte pair "%d,%d\n", floats "%f\n" and "%f,%f...\n" (two to five, comma separated).
// A 64-bit unsigned value is written in full followed by "l" ("4294967296l"); qv_Scripting_ReadULong
// refuses what does not fit 32 bits instead of reading it wrapped.
int qv_Scripting_WriteSection(qvFileHandle* file, const char* name);
int qv_Scripting_WriteEntry(qvFileHandle* file, const char* name);
int qv_Scripting_WriteString(qvFileHandle* file, const char* text);
int qv_Scripting_WriteInt(qvFileHandle* file, std::int32_t value);
int qv_Scripting_WriteInt2(qvFileHandle* file, std::int32_t a, std::int32_t b);
int qv_Scripting_WriteInt3(qvFileHandle* file, std::int32_t a, std::int32_t b, std::int32_t c);
int qv_Scripting_WriteUnsigned(qvFileHandle* file, std::uint32_t value);
int qv_Scripting_WriteULong(qvFileHandle* file, std::uint64_t value);
int qv_Scripting_WriteShort(qvFileHandle* file, std::int16_t value);
int qv_Scripting_WriteByte(qvFileHandle* file, std::uint8_t value);
int qv_Scripting_WriteBytePair(qvFileHandle* file, std::int8_t a, std::int8_t b);
int qv_Scripting_WriteFloat(qvFileHandle* file, float value);
int qv_Scripting_WriteFloat2(qvFileHandle* file, float a, float b);
int qv_Scripting_WriteVector3(qvFileHandle* file, float x, float y, float z);
int qv_Scripting_WriteFloat4(qvFileHandle* file, float a, float b, float c, float d);
int qv_Scripting_WriteFloat5(qvFileHandle* file, float a, float b, float c, float d, float e);

namespace QV {

// A script seen as the sectioned-text line source that the curve readers take (qv_PolyLineText.h).
// The script stays its owner's.
class ScriptSectionSource : public ITextSectionSource {
public:
    explicit ScriptSectionSource(qvScript* script) : m_script(script) {}
    bool FindSection(const char* name) override;
    const char* ReadLine() override;

private:
    qvScript* m_script;
};

}  // namespace QV
