// qv_Salad: salads, small trees of tuning values read from text and written back as text.
//
// A salad holds unnamed values in order and named values by name; a value is a number (float), a
// string or a nested salad. Named values can be bound to program variables, so that the console's
// "salad" command changes the variables at run time.
//
//   text      = { item separator }          separators: newline or ","; blanks are skipped
//   item      = value | string "=" value    "//" starts a comment to the end of its line
//   value     = number | string | "{" text "}"
//   name      = letter or "_", then letters, digits, "_" and "."   (a dotted name makes nested salads)
//   string    = a name, or any text between double quotes (no escapes; may span lines)
// A "}" at the top level ends the text; so does NUL or any byte above 127. A name given twice keeps its
// last value. The string before "=" is a path (a quoted one too); the writer quotes every string and
// name that would not read back bare, so written text reads back as the same salad.
//
// Memory: every salad lives in one of 16 stores, claimed by a parse (or Create) and released whole by
// qv_Salad_Free on its root; its strings go into at most 16 pages of 4096 bytes. Single items are never
// freed. Errors leave a message (qv_Salad_GetLastError, null after success) with its line and column; a
// failed parse releases its store.
//
// Salads of one headed section of a text script (qv_Salad_ParseSection, qv_Salad_LoadSectionOrCreate) are
// read by the text scripts' library above this one (engine/files/textscript/qv_SaladSection.h).
//
// Threads: the library keeps process-wide state and is used from one thread (the main thread).
#pragma once

#include <cstddef>
#include <cstdint>

// Item kinds.
enum qvSaladKind : std::uint16_t {
    kQvSaladEmpty = 0,
    kQvSaladNumber = 1,
    kQvSaladString = 2,
    kQvSaladSalad = 3,
    kQvSaladBoundInt = 4,
    kQvSaladBoundInt2 = 5,
    kQvSaladBoundFloat = 6,
    kQvSaladBoundString = 7,
};

inline constexpr int kQvSaladStores = 16;
inline constexpr int kQvSaladPages = 16;
inline constexpr std::size_t kQvSaladPageBytes = 4096;
inline constexpr std::size_t kQvSaladTokenChars = 511;

struct qvSalad;

struct qvSaladItem {
    std::uint16_t kind = kQvSaladEmpty;
    std::int8_t balance = 0;   // named items: -1 left-heavy, +1 right-heavy
    std::uint8_t flags = 0;    // bit 0: named
    std::uint8_t store = 0;    // the store whose pages hold its strings
    union {
        float number;
        const char* string;
        qvSalad* salad;
        std::int32_t* bound_int;
        float* bound_float;
        const char** bound_string;
    } value{};
    const char* name = nullptr;
    qvSaladItem* left = nullptr;   // named items: the name tree
    qvSaladItem* right = nullptr;
    qvSaladItem* next = nullptr;   // unnamed items: the list
};

struct qvSalad {
    std::uint16_t unnamed_count = 0;
    std::uint8_t store = 0;
    qvSaladItem* named = nullptr;          // root of the name tree (AVL, bytes compared unsigned)
    qvSaladItem* unnamed_first = nullptr;
    qvSaladItem* unnamed_last = nullptr;
    qvSaladItem* cursor = nullptr;         // the next unnamed item to read
};

// ---- Loading and releasing (null on failure, with the last error set) ------------------------------

qvSalad* qv_Salad_ParseText(const char* text);
// Parses the first `length` bytes of text (a section of a larger text), under a store name.
qvSalad* qv_Salad_ParseRange(const char* text, std::size_t length, const char* name);
// Reads the whole file through the core's file operations; "file not found" when it cannot be opened.
qvSalad* qv_Salad_LoadFile(const char* file_name, const char* salad_name);
// As LoadFile, but an empty salad named after the file when loading fails.
qvSalad* qv_Salad_LoadFileOrCreate(const char* file_name, const char* salad_name);
qvSalad* qv_Salad_Create(const char* name);
// Releases the root's store; any other salad is refused with "Not root salad".
void qv_Salad_Free(qvSalad* root);
// The root of the store in use with exactly that name.
qvSalad* qv_Salad_FindByName(const char* name);
// The names of the stores in use, by index (null for a free store).
const char* qv_Salad_GetStoreName(int index);
// Every store released with everything in it, and no error: the salads before start-up.
void qv_Salad_ResetState();

const char* qv_Salad_GetLastError();
// Sets the last error (null clears it): for the loaders of other libraries built on this one (the
// section loader of the text scripts).
void qv_Salad_SetError(const char* message);
int qv_Salad_GetErrorLine();
int qv_Salad_GetErrorColumn();

// ---- Reading and setting by dotted path ------------------------------------------------------------

// The item at the path (null when missing or passing through a non-salad); with no path the item at
// the read cursor, which moves on when advance is set.
qvSaladItem* qv_Salad_Find(qvSalad* salad, const char* path, bool advance);
// As Find, creating what is missing (a non-salad on the way becomes an empty salad); with no path a new
// unnamed item.
qvSaladItem* qv_Salad_GetOrCreate(qvSalad* salad, const char* path);
bool qv_Salad_Exists(qvSalad* salad, const char* path);
qvSalad* qv_Salad_GetSalad(qvSalad* salad, const char* path);
bool qv_Salad_GetNumber(qvSalad* salad, const char* path, float* out);
bool qv_Salad_GetNumber(qvSalad* salad, const char* path, std::int32_t* out);
bool qv_Salad_NextNumber(qvSalad* salad, float* out);
bool qv_Salad_NextNumber(qvSalad* salad, std::int32_t* out);
bool qv_Salad_NextString(qvSalad* salad, const char** out);
// The path names a salad: from its first unnamed item, up to max items of the kind wanted.
int qv_Salad_ReadStrings(qvSalad* salad, const char* path, const char** out, int max);
int qv_Salad_ReadFloats(qvSalad* salad, const char* path, float* out, int max);
int qv_Salad_ReadInts(qvSalad* salad, const char* path, std::int32_t* out, int max);
// True when the salad at the path starts with three numbers.
bool qv_Salad_ReadVector3(qvSalad* salad, const char* path, float* xyz);
// Calls the callback with each unnamed nested salad until it returns true; the last result.
bool qv_Salad_ForEachSalad(qvSalad* salad, bool (*callback)(qvSalad* salad, void* user), void* user);

bool qv_Salad_SetString(qvSalad* salad, const char* path, const char* text);
bool qv_Salad_SetNumber(qvSalad* salad, const char* path, float value);
bool qv_Salad_SetNumber(qvSalad* salad, const char* path, std::int32_t value);
bool qv_Salad_SetNumber(qvSalad* salad, const char* path, std::uint8_t value);

// Binds the item at the path to a variable: the variable takes a value of the matching kind first; from
// then on the item reads and writes the variable.
bool qv_Salad_BindString(qvSalad* salad, const char* path, const char** variable);
bool qv_Salad_BindFloat(qvSalad* salad, const char* path, float* variable);
bool qv_Salad_BindInt(qvSalad* salad, const char* path, std::int32_t* variable);
// Reads one token: a number or string goes into a bound variable or becomes the item's value; "{"
// makes the item a salad parsed from the rest of the text; anything else changes nothing.
void qv_Salad_SetValueFromText(qvSaladItem* item, const char* text);

// ---- Writing ------------------------------------------------------------------------------------

// Into a buffer of size characters (always terminated, never past size): the characters written.
std::size_t qv_Salad_WriteToBuffer(qvSalad* salad, char* buffer, std::size_t size);
// Through the core's file operations to an open file (tabs indent): the characters written.
std::size_t qv_Salad_WriteToFile(qvSalad* salad, void* file);
// Creates the file ("wb"), writes and closes it; 0 (with "Couldn't open file for writing" when it
// cannot be created).
int qv_Salad_SaveFile(qvSalad* salad, const char* file_name);
// Receives written text one line at a time (at most kQvSaladTokenChars characters); line_ends tells a
// line that a line feed ended from the last piece of a write, which ends without one.
using qvSaladLinePrint = void (*)(const char* line, bool line_ends);
// Through a line printer (null: the text goes nowhere); later writes without a printer of their own
// go to the console's line printer.
void qv_Salad_WriteLines(qvSalad* salad, qvSaladLinePrint print);
// Only the value of one item, through a line printer.
void qv_Salad_WriteValueLines(const qvSaladItem* item, qvSaladLinePrint print);
// The console's line printer, which the developer console installs when it starts (the text sits below
// the console, so it cannot call it by name); null removes it.
void qv_Salad_SetConsoleLinePrint(qvSaladLinePrint print);
// With the printer the last write used: after qv_Salad_WriteToBuffer the text goes on after what that
// buffer holds (within its size), after a file write to the same file, and to the console's line
// printer otherwise (also before any write). Returns the characters written.
std::size_t qv_Salad_Write(qvSalad* salad);
