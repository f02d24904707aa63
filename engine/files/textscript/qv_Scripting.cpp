// The text-script reader: creation and loading, the cursor, searches for headers and tags, and blocks.
// The value readers are in qv_ScriptingRead.cpp.
#include "engine/files/textscript/qv_Scripting.h"

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_TextScriptState.h"
#include "engine/files/textscript/qv_ScriptingInternal.h"
#include "engine/files/zip/qv_ZipPreLoad.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringCText.h"
#include "engine/system/text/qv_StringConvert.h"

namespace {

}  // namespace

namespace qv_scripting_internal {

// The script's keystream, (re)started when it is first needed or the script key changed.
std::uint8_t StoredOrPlain(qvScript* script, std::int32_t offset) {
    const std::uint8_t* key = nullptr;
    std::int32_t key_length = 0;
    qv_RC4_GetKey(&key, &key_length);
    if (key_length <= 0) return script->data[offset];  // no key: nothing to decipher with
    // The stream is made once per script and kept, so later reads can go on from where the
    // keystream stands.
    if (!script->cipher) {
        void* block = qv_Mem_Alloc(sizeof(QV::RC4Stream), QV_MEM_ZERO);
        if (!block) return script->data[offset];
        script->cipher = new (block) QV::RC4Stream();
        // One less than the current generation never equals it, so the test below is sure to key
        // the new stream before its first use.
        script->cipher_key_generation = qv_RC4_KeyGeneration() - 1;
    }
    if (script->cipher_key_generation != qv_RC4_KeyGeneration()) {
        script->cipher->Reset(key, key_length);
        script->cipher_key_generation = qv_RC4_KeyGeneration();
    }
    // The keystream byte is chosen by file offset, not by read order, so rereading an offset gives
    // the same plain byte.
    return static_cast<std::uint8_t>(script->data[offset] ^ script->cipher->ByteAt(offset));
}

char* LineBuffer() {
    qvTextScriptState& reader = qv_Files_TextScriptState();
    // Made on first use and zeroed; when the allocation fails the pointer stays null and the next
    // call tries again.
    if (!reader.lineBuffer) reader.lineBuffer = static_cast<char*>(qv_Mem_Alloc(kLineBufferBytes, QV_MEM_ZERO));
    return reader.lineBuffer;
}

bool TabMode() { return qv_Files_TextScriptState().tabMode.load(std::memory_order_relaxed); }

// An unmatched bracket is a fault of the data file, not of the program: it is logged, naming the file,
// and the read ends at the end of the data, instead of raising the engine's fatal error (which would end
// the game over a bad file).
void ReportUnmatchedBlock(const qvScript* script) {
    QV_ASSERT_MSG(script, "ReportUnmatchedBlock needs its script");
    qv_Log("Scripting: ERROR: Unmatched curly brackets in %s", script->name ? script->name : "(text)");
}

// Returns a copy taken under the lock, so callers run the hooks after the lock is released and one
// load sees one consistent table.
qvScriptingHooks Hooks() {
    qvTextScriptState& reader = qv_Files_TextScriptState();
    qvLockGuard guard(reader.hooksLock);
    return reader.hooks;
}

}  // namespace qv_scripting_internal

namespace {

using namespace qv_scripting_internal;

constexpr std::size_t kPatternBytes = 512;
// Room for a copied mark with both brackets and the terminator: 61 name bytes at most. A longer
// name is cut, so it cannot match a longer table entry.
constexpr std::int32_t kEnumNameBytes = 64;

// A new record over data (taken over; freed when the record cannot be made).
qvScript* NewScript(std::uint8_t* data, std::int32_t size, std::uint32_t flags) {
    // The zeroed block supplies the starting state: cursor and section start at 0, no name, no
    // cipher, not modified.
    auto* script = static_cast<qvScript*>(qv_Mem_Alloc(sizeof(qvScript), QV_MEM_ZERO));
    if (!script) {
        qv_Mem_Free(data);
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    script->data = data;
    script->size = size;
    script->flags = flags;
    return script;
}

qvScript* FromBytes(const char* bytes, std::size_t size) {
    // Offsets are signed 32-bit, and the bound leaves room for the extra byte allocated below.
    if (size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 1) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    // The extra zero byte terminates the data but is not counted in the script's size.
    auto* data = static_cast<std::uint8_t*>(qv_Mem_Alloc(size + 1, QV_MEM_ZERO));
    if (!data) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (size > 0) std::memcpy(data, bytes, size);
    return NewScript(data, static_cast<std::int32_t>(size), 0);
}

// The whole file through the file layer into a new block; null when it cannot be read (error codes as
// qv_Scripting_Load says). *opened tells whether the file layer had the file at all.
std::uint8_t* ReadWholeFile(const char* path, std::int32_t* size, std::uint32_t* flags, bool* opened) {
    *opened = false;
    qvFileHandle* handle = qv_FOpen(path, "rb");
    if (!handle) return nullptr;
    *opened = true;
    // Size and flags are taken from the handle here because every path below closes it.
    const std::uint64_t bytes = qv_FSize(handle);
    *flags = handle->entry_flags;
    // An empty file returns null with *opened already true, so the loader does not go on to look
    // for a pre-loaded copy.
    if (bytes == 0) {
        qv_FClose(handle);
        return nullptr;
    }
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) - 1) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        qv_FClose(handle);
        return nullptr;
    }
    void* data = nullptr;
    // The read may throw; the handle is closed before the exception goes on, so it does not leak.
    try {
        data = qv_File_ReadWhole(handle, nullptr, true);
    } catch (...) {
        qv_FClose(handle);
        throw;
    }
    qv_FClose(handle);
    if (!data) return nullptr;
    *size = static_cast<std::int32_t>(bytes);
    return static_cast<std::uint8_t*>(data);
}

// Gives the ZIP reader the signature of the preloaded_copy hook. The size goes unused here;
// ReadPreloaded has already allocated the buffer from the reported size.
bool CopyFromPreloadedArchive(const char* path, void* out, std::uint32_t /*size*/) {
    return qv_ZipPreLoad_ReadFile(path, out) == kQvPreloadOk;
}

// hooks is a by-value copy, so filling in the defaults leaves the installed table alone. When
// either function of the pair is missing both are replaced, so the size and the bytes come from
// the same source.
std::uint8_t* ReadPreloaded(qvScriptingHooks hooks, const char* path, std::int32_t* size) {
    // Without hooks of their own, pre-loaded copies come from the ZIP pre-load reader's archives.
    if (!hooks.preloaded_size || !hooks.preloaded_copy) {
        hooks.preloaded_size = qv_ZipPreLoad_GetFileSize;
        hooks.preloaded_copy = CopyFromPreloadedArchive;
    }
    const std::uint32_t bytes = hooks.preloaded_size(path);
    if (bytes == 0 || bytes > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) - 1) return nullptr;
    auto* data = static_cast<std::uint8_t*>(qv_Mem_Alloc(bytes + 1u, QV_MEM_ZERO));
    if (!data) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    if (!hooks.preloaded_copy(path, data, bytes)) {
        qv_Mem_Free(data);
        return nullptr;
    }
    *size = static_cast<std::int32_t>(bytes);
    return data;
}

// Walks back from the end and gives up at the first path separator, so a dot in a directory name
// does not count: "maps.v2/level" has no extension.
bool HasExtension(const char* path) {
    for (const char* p = path + std::strlen(path); p > path; --p) {
        if (p[-1] == '\\' || p[-1] == '/') return false;
        if (p[-1] == '.') return true;
    }
    return false;
}

// ---- Searching ----

// qv_Scripting_SkipBlock; false when the data ends inside the block (reported; the cursor on the last
// byte).
bool SkipBlock(qvScript* script);

// Past a block that starts at p (on its "{"), counting nesting; false when the data ends inside it.
bool PassBlock(qvScript* script, std::int32_t& p) {
    int depth = 0;
    for (; p < script->size; ++p) {
        const std::uint8_t c = At(script, p);
        if (c == '{') ++depth;
        if (c == '}' && --depth == 0) {
            ++p;
            return true;
        }
    }
    return false;
}

bool FormatPattern(char (&pattern)[kPatternBytes], const char* format, const char* name) {
    const int written = std::snprintf(pattern, sizeof pattern, format, name ? name : "");
    // snprintf returns the length it wanted, not the length it stored, so a cut pattern is
    // recognised and refused. With "[%s]" a name of 509 bytes fits and one of 510 does not.
    return written > 0 && static_cast<std::size_t>(written) < sizeof pattern;
}

// Scans forward from p on the same line for close; the offset of close, or -1 when a byte below 0x20
// (as a signed byte) comes first or the data ends; *stopped receives where the scan stopped.
std::int32_t ScanLine(qvScript* script, std::int32_t p, char close, std::int32_t* stopped) {
    for (++p; p < script->size; ++p) {
        // As a signed byte, 0xE9 is -23 and ends the scan, so a mark with such a byte before its
        // closing bracket is not accepted.
        const auto c = static_cast<std::int8_t>(At(script, p));
        if (c == close) return p;
        if (c < 0x20) break;
    }
    *stopped = p;
    return -1;
}

// Steps over a comment (or a "/" that is not one) at the cursor.
void PassSlash(qvScript* script) {
    const std::int32_t before = script->position;
    qv_Scripting_SkipWhitespace(script, false);
    if (script->position == before) ++script->position;
}

// Copies the bracketed name at the cursor (up to its closing byte) into buffer with the closing byte,
// then passes the rest of the line and the white bytes after it.
void CopyMark(qvScript* script, char close, char* buffer, std::int32_t capacity) {
    std::int32_t p = script->position;
    std::int32_t written = 0;
    while (p < script->size && At(script, p) != static_cast<std::uint8_t>(close)) {
        // Keeps two bytes free for the closing bracket and the terminator. With capacity 8,
        // "[wheels]" is stored as "[wheel]" plus the terminator.
        if (written + 2 < capacity) buffer[written++] = static_cast<char>(At(script, p));
        ++p;
    }
    if (buffer && written + 1 < capacity) buffer[written++] = close;
    if (buffer && capacity > 0) buffer[written] = '\0';
    while (p < script->size && At(script, p) != '\r' && At(script, p) != '\n') ++p;
    while (p < script->size && IsWhite(At(script, p))) ++p;
    script->position = p;
}

// The copied name includes its brackets, so table names must be written with them, as "[name]" or
// "<name>". An unknown name still returns true with out at -1, which lets a caller loop over the
// marks and ignore those it does not know.
bool ReadEnum(qvScript* script, const qvScriptEnum* table, std::int32_t& out, bool sections) {
    out = -1;
    char name[kEnumNameBytes];
    if (!(sections ? qv_Scripting_NextSection(script, name, sizeof name) : qv_Scripting_NextEntry(script, name, sizeof name)))
        return false;
    for (const qvScriptEnum* entry = table; entry && entry->name; ++entry) {
        if (::strcasecmp(entry->name, name) == 0) {
            out = entry->value;
            break;
        }
    }
    return true;
}

}  // namespace

namespace qsi = qv_scripting_internal;

// Replaces the whole table, including the load observer: an observer set earlier through
// qv_Scripting_SetLoadObserver is lost unless the new table carries it.
void qv_Scripting_SetHooks(const qvScriptingHooks* hooks) {
    qvTextScriptState& reader = qv_Files_TextScriptState();
    qvLockGuard guard(reader.hooksLock);
    reader.hooks = hooks ? *hooks : qvScriptingHooks{};
}

void qv_Scripting_SetLoadObserver(void (*observer)(const void* data, std::int32_t size, const char* path)) {
    qvTextScriptState& reader = qv_Files_TextScriptState();
    qvLockGuard guard(reader.hooksLock);
    reader.hooks.load_observer = observer;
}

// ---- Creation and lifetime ---------------------------------------------------------------------------

qvScript* qv_Scripting_Load(const char* path) {
    if (!path || !*path) {
        qv_Error_Set(QV_ERR_NOT_FOUND);
        return nullptr;
    }
    const qvScriptingHooks hooks = qsi::Hooks();
    char found[kQvScriptMaxLine];
    const char* open_path = path;
    // The default extension is offered only for a path without one; a null tells the hook to add
    // nothing. When the hook finds nothing, the path is opened as given.
    if (hooks.find_data_file && hooks.find_data_file(path, HasExtension(path) ? nullptr : "TXT", found, sizeof found))
        open_path = found;

    std::int32_t size = 0;
    std::uint32_t flags = 0;
    bool opened = false;
    std::uint8_t* data = ReadWholeFile(open_path, &size, &flags, &opened);
    // Only a file that could not be opened falls back to pre-loaded data; one that opened but was
    // empty or unreadable ends the load. The flags are still 0 on this route.
    if (!data && !opened) data = ReadPreloaded(hooks, path, &size);
    if (!data) return nullptr;
    // The observer sees the bytes as stored, before any deciphering, together with the requested
    // path rather than the located one. It runs before the record exists, so it must not keep the
    // pointer as a script's.
    if (hooks.load_observer) hooks.load_observer(data, size, path);
    qvScript* script = NewScript(data, size, flags);
    if (script) script->name = qv_StrDup(path);
    return script;
}

// The retry changes only the last path component: "data/car.cfg" has its dot at offset 8, so 8
// bytes are kept and "data/car.TXT" is tried. A name without a dot gets the extension appended.
qvScript* qv_Scripting_Open(const char* path) {
    if (!path) return nullptr;
    if (qvScript* script = qv_Scripting_Load(path)) return script;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    const char* dot = std::strrchr(name, '.');
    if (dot && ::strcasecmp(dot, ".TXT") == 0) return nullptr;
    const std::size_t stem = dot ? static_cast<std::size_t>(dot - path) : std::strlen(path);
    char retry[kPatternBytes];
    // The 5 covers ".TXT" and its terminator, which the copy below includes, so the longest stem
    // is 507 bytes.
    if (stem + 5 > sizeof retry) return nullptr;
    std::memcpy(retry, path, stem);
    std::memcpy(retry + stem, ".TXT", 5);
    return qv_Scripting_Load(retry);
}

// Null text gives an empty script rather than a null result.
qvScript* qv_Scripting_FromText(const char* text) { return FromBytes(text ? text : "", text ? std::strlen(text) : 0); }

// The length comes from the string, so zero bytes inside it are kept, where qv_Scripting_FromText
// would end at the first one.
qvScript* qv_Scripting_FromString(const std::string& text) { return FromBytes(text.data(), text.size()); }

qvScript* qv_Scripting_FromWideString(const std::u16string& text) {
    return qv_Scripting_FromString(qv_WStringToString(text));
}

// The shared line buffer is not part of the script and survives the close;
// qv_Scripting_FreeLineBuffer releases it.
int qv_Scripting_Close(qvScript* script) {
    if (!script) return 0;
    qv_Mem_Free(script->cipher);
    qv_Mem_Free(script->data);
    qv_Mem_Free(script->name);
    qv_Mem_Free(script);
    return 0;
}

void qv_Scripting_FreeLineBuffer() {
    qvTextScriptState& reader = qv_Files_TextScriptState();
    qv_Mem_Free(reader.lineBuffer);
    // Cleared so that the next read allocates a new buffer; text handed out from the old one is no
    // longer valid.
    reader.lineBuffer = nullptr;
}

void qv_Scripting_SetCommaMode() { qv_Files_TextScriptState().tabMode.store(false, std::memory_order_relaxed); }

// The exchange returns the earlier mode in the same step, so a caller can switch back with
// qv_Scripting_SetCommaMode when the result was false.
bool qv_Scripting_SetTabMode() { return qv_Files_TextScriptState().tabMode.exchange(true, std::memory_order_relaxed); }

// ---- Cursor --------------------------------------------------------------------------------------------

void qv_Scripting_Rewind(qvScript* script) { script->position = 0; }
// The value is stored without a range check; callers pass an offset from 0 to the script's size.
void qv_Scripting_SetPosition(qvScript* script, std::int32_t position) { script->position = position; }
std::int32_t qv_Scripting_GetPosition(const qvScript* script) { return script->position; }
// Makes the cursor the place where later qv_Scripting_FindEntry calls begin.
void qv_Scripting_MarkSection(qvScript* script) { script->section_start = script->position; }

// Only one line can be taken back. With line_start 40 and the cursor at 62, the first call goes to
// 40 and returns 0; a second call finds 40 >= 40 and returns 1.
std::int32_t qv_Scripting_UnreadLine(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    if (script->line_start >= script->position) return 1;
    script->position = script->line_start;
    return 0;
}

// The cursor really moves past the whitespace and comments, so after a false result it stands on
// the next value, or in tab mode possibly on a TAB.
bool qv_Scripting_AtEnd(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    qv_Scripting_SkipWhitespace(script, false);
    if (script->position >= script->size) return true;
    const std::uint8_t c = qsi::At(script, script->position);
    return c == '<' || c == '[' || c == '}';
}

std::uint8_t qv_Scripting_ByteAt(qvScript* script, std::int32_t offset) {
    QV_ASSERT_MSG(script, "an open script");
    // Added in 64 bits, because a large position plus a large offset could overflow 32 bits before
    // the range test.
    const std::int64_t at = static_cast<std::int64_t>(script->position) + offset;
    return at < 0 || at >= script->size ? ' ' : qsi::At(script, static_cast<std::int32_t>(at));
}

// Blanks before a comment are counted: "12, 5 // x" gives 6. Bytes from 0x80 up count too, as the
// comparison is unsigned.
std::int32_t qv_Scripting_LineLength(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    std::int32_t p = script->position < 0 ? 0 : script->position;
    const std::int32_t start = p;
    for (; p < script->size; ++p) {
        const std::uint8_t c = qsi::At(script, p);
        if (c < 0x20) break;
        if (c == '/' && p + 1 < script->size && qsi::At(script, p + 1) == '/') break;
    }
    return p - start;
}

// In tab mode the first TAB passed turns stop_at_tab on, so the second one stops the skip. From
// the start of "\t\t5" with stop_at_tab false, the cursor ends at offset 1, on the second TAB, and
// the empty field between them is not lost. A negative position is returned unchanged.
std::int32_t qv_Scripting_SkipWhitespace(qvScript* script, bool stop_at_tab) {
    QV_ASSERT_MSG(script, "an open script");
    std::int32_t p = script->position;
    const std::int32_t size = script->size;
    const bool tab_mode = qsi::TabMode();
    while (p >= 0 && p < size) {
        const std::uint8_t c = qsi::At(script, p);
        if (tab_mode && c == '\t' && stop_at_tab) break;
        if (!qsi::IsWhite(c) && !(c == '/' && p + 1 < size && qsi::At(script, p + 1) == '/')) break;
        while (p < size && qsi::IsWhite(qsi::At(script, p))) {
            if (tab_mode && qsi::At(script, p) == '\t') {
                // Leaves only the inner loop; the test at the top of the outer loop then sees the
                // same TAB and ends the skip.
                if (stop_at_tab) break;
                stop_at_tab = true;
            }
            ++p;
        }
        // One slash is enough once white bytes have been passed, so " /x" is skipped to the line
        // end while "/x" right at the cursor is left alone. The white bytes after the comment are
        // passed without tab stops.
        if (p < size && qsi::At(script, p) == '/') {
            while (p < size && qsi::At(script, p) != '\r' && qsi::At(script, p) != '\n') ++p;
            while (p < size && qsi::IsWhite(qsi::At(script, p))) ++p;
        }
    }
    script->position = p;
    return p;
}

void qv_Scripting_SkipToNextLine(qvScript* script, bool at_line_start_ok) {
    QV_ASSERT_MSG(script, "an open script");
    std::int32_t p = script->position;
    // Looks at the byte before the cursor, so the offset must be above 0. The run of CR and LF
    // bytes passed further down also takes blank lines: from "a" in "a\r\n\r\nb" the cursor goes
    // to "b".
    if (at_line_start_ok && p > 0 && p <= script->size) {
        const std::uint8_t before = qsi::At(script, p - 1);
        if (before == '\r' || before == '\n') return;
    }
    while (p < script->size && qsi::At(script, p) != '\r' && qsi::At(script, p) != '\n') ++p;
    while (p < script->size && (qsi::At(script, p) == '\r' || qsi::At(script, p) == '\n')) ++p;
    script->position = p;
}

// A plain byte scan: any "[" ends the count, even one inside a comment or a value, and CR LF
// counts as one line.
std::int32_t qv_Scripting_CountLinesToSection(const qvScript* script) {
    auto* writable = const_cast<qvScript*>(script);  // deciphering moves the keystream, not the script
    std::int32_t lines = 0;
    for (std::int32_t p = script->position; p < script->size; ++p) {
        const std::uint8_t c = qsi::At(writable, p);
        if (c == '[') break;
        if (c == '\n') ++lines;
    }
    return lines;
}

// Works on a local offset and writes the cursor only on a match, which is how every failure leaves
// it unchanged. Callers put the brackets into the token, so "[car]" does not match "[car2]".
bool qv_Scripting_FindToken(qvScript* script, const char* token, const char* stops) {
    QV_ASSERT_MSG(script, "an open script");
    if (!token || !*token) return false;
    const auto length = static_cast<std::int32_t>(std::strlen(token));
    // Staying below this offset keeps the look-ahead at p + 1 and at p + k inside the data without
    // further range tests.
    const std::int32_t end = script->size - length;
    std::int32_t p = script->position;
    while (p < end) {
        while (p < end && static_cast<std::int8_t>(qsi::At(script, p)) < '!') ++p;
        if (p >= end) break;
        std::uint8_t c = qsi::At(script, p);
        if (c == '/' && qsi::At(script, p + 1) == '/') {
            while (p < end && static_cast<std::int8_t>(qsi::At(script, p)) >= 0x20) ++p;
            continue;
        }
        // Blocks are passed whole before the stop characters are tested, so a "}" that reaches the
        // test closes a block the search began inside.
        if (c == '{') {
            if (!PassBlock(script, p)) return false;
            continue;
        }
        // Tested before the token, so a token that begins with a stop character is never found.
        // Zero bytes were skipped above, which matters because strchr would match one against the
        // terminator of stops.
        if (stops && std::strchr(stops, c)) return false;
        if (c == static_cast<std::uint8_t>(token[0])) {
            std::int32_t k = 1;
            while (k < length && std::tolower(qsi::At(script, p + k)) == std::tolower(static_cast<std::uint8_t>(token[k]))) ++k;
            if (k == length) {
                script->position = p + length;
                return true;
            }
        }
        ++p;
    }
    return false;
}

// ---- Sections and entries ------------------------------------------------------------------------------

bool qv_Scripting_FindSection(qvScript* script, const char* name, bool from_current) {
    QV_ASSERT_MSG(script, "an open script");
    char pattern[kPatternBytes];
    if (!FormatPattern(pattern, "[%s]", name)) return false;
    // qv_Scripting_FindToken restores nothing that was changed before it, so the rewind to 0 has
    // to be undone here on failure.
    const std::int32_t saved = script->position;
    if (!from_current) script->position = 0;
    if (!qv_Scripting_FindToken(script, pattern, "}")) {
        script->position = saved;
        return false;
    }
    qv_Scripting_SkipWhitespace(script, false);
    // Entry searches restart from this offset, so the entries of the section can be looked up in
    // any order.
    script->section_start = script->position;
    return true;
}

bool qv_Scripting_FindEntry(qvScript* script, const char* name) { return qv_Scripting_FindEntryFrom(script, name, 2); }

bool qv_Scripting_FindEntryFrom(qvScript* script, const char* name, std::int32_t mode) {
    QV_ASSERT_MSG(script, "an open script");
    char pattern[kPatternBytes];
    if (!FormatPattern(pattern, "<%s>", name)) return false;
    // A failed search in this mode leaves the cursor at the section start, not where it stood
    // before the call.
    if (mode == 2) script->position = script->section_start;
    if (!qv_Scripting_FindToken(script, pattern, "[}")) return false;
    qv_Scripting_SkipWhitespace(script, false);
    return true;
}

// Looks at bytes inside blocks as well, so a "[x]" between braces counts as a header here, whereas
// qv_Scripting_FindSection passes blocks whole. The cursor stays on the "[" found; calling again
// without moving it finds the same header.
bool qv_Scripting_NextSectionMark(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    qv_Scripting_SkipWhitespace(script, true);
    while (script->position < script->size) {
        const std::int32_t p = script->position;
        const std::uint8_t c = qsi::At(script, p);
        if (c == '@') {
            // In a run of "@" bytes all but the last are stepped over one at a time; the last one
            // starts the skip below.
            if (p + 1 < script->size && qsi::At(script, p + 1) == '@') {
                script->position = p + 1;
                continue;
            }
            std::int32_t q = p;
            while (q < script->size && qsi::At(script, q) != ')') ++q;
            // Passes the ")" and one byte more, clamped to the end. In "@f(1)\n[a]" the ")" is at
            // 4, so scanning goes on at 6, on the "[". Without any ")" the scan ends.
            script->position = q + 2 < script->size ? q + 2 : script->size;
        } else if (c == '[') {
            std::int32_t stopped = 0;
            if (ScanLine(script, p, ']', &stopped) >= 0) {
                // Placed after the "[", because qv_Scripting_FindEntry stops at that character and
                // would fail at once if it started on it.
                script->section_start = p + 1;
                return true;
            }
            // A "[" without its "]" on the same line is not a header; scanning resumes after the
            // byte that ended the line.
            script->position = stopped < script->size ? stopped + 1 : script->size;
        } else if (c == '/') {
            PassSlash(script);
        } else {
            script->position = p + 1;
        }
    }
    return false;
}

bool qv_Scripting_NextSection(qvScript* script, char* buffer, std::int32_t capacity) {
    if (buffer && capacity > 0) buffer[0] = '\0';
    if (!qv_Scripting_NextSectionMark(script)) return false;
    CopyMark(script, ']', buffer, buffer ? capacity : 0);
    return true;
}

// Stays within the current section and nesting level. The cursor is left on the "<", so a caller
// must move past the tag before asking for another, as qv_Scripting_NextEntry does.
bool qv_Scripting_NextEntryMark(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    qv_Scripting_SkipWhitespace(script, true);
    while (script->position < script->size) {
        const std::int32_t p = script->position;
        const std::uint8_t c = qsi::At(script, p);
        if (c == '[' || c == '}') return false;
        if (c == '{') {
            if (!SkipBlock(script)) {
                script->position = script->size;  // nothing follows a block that never ends
                return false;
            }
        } else if (c == '/') {
            PassSlash(script);
        } else if (c == '<') {
            std::int32_t stopped = 0;
            if (ScanLine(script, p, '>', &stopped) >= 0) return true;
            script->position = stopped < script->size ? stopped + 1 : script->size;
        } else {
            script->position = p + 1;
        }
    }
    return false;
}

bool qv_Scripting_NextEntry(qvScript* script, char* buffer, std::int32_t capacity) {
    // Cleared first, so a buffer with room holds an empty string when there is no further tag.
    if (buffer && capacity > 0) buffer[0] = '\0';
    if (!qv_Scripting_NextEntryMark(script)) return false;
    CopyMark(script, '>', buffer, buffer ? capacity : 0);
    return true;
}

// Only the cursor is put back: section_start follows the scan and ends up in the last header
// found, so find a section again before searching for entries.
std::int32_t qv_Scripting_CountSections(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    const std::int32_t saved = script->position;
    script->position = 0;
    std::int32_t count = 0;
    while (qv_Scripting_NextSectionMark(script)) {
        ++count;
        // Moves off the "[" just found; otherwise the same header would be counted forever.
        ++script->position;
    }
    script->position = saved;
    return count;
}

bool qv_Scripting_ReadSectionEnum(qvScript* script, const qvScriptEnum* table, std::int32_t& out) {
    return ReadEnum(script, table, out, true);
}

bool qv_Scripting_ReadEntryEnum(qvScript* script, const qvScriptEnum* table, std::int32_t& out) {
    return ReadEnum(script, table, out, false);
}

// ---- Blocks --------------------------------------------------------------------------------------------

void qv_Scripting_SkipBlock(qvScript* script) { SkipBlock(script); }

namespace {

// The cursor must be on the "{": depth starts at 1 for it and the loop steps forward before its
// first look. Each "}" also passes the whitespace and comments behind it.
bool SkipBlock(qvScript* script) {
    std::int32_t p = script->position;
    int depth = 1;
    bool advance = true;
    for (;;) {
        if (advance) {
            if (p >= script->size - 1) break;
            ++p;
        } else if (p >= script->size) {
            break;
        }
        const std::uint8_t c = qsi::At(script, p);
        advance = true;
        if (c == '{') {
            ++depth;
        } else if (c == '}') {
            script->position = p + 1;
            p = qv_Scripting_SkipWhitespace(script, false);
            if (--depth == 0) return true;
            // In "{a{b} }x" the skip after the inner "}" lands on the outer one at offset 6.
            // Stepping first would miss it; looking at it brings depth to 0 and leaves the cursor
            // on "x".
            advance = false;  // the byte the inner skip stopped on is looked at next
        }
    }
    ReportUnmatchedBlock(script);
    script->position = script->size > 0 ? script->size - 1 : 0;
    return false;
}

}  // namespace

// For a cursor already inside a block. White bytes after the "}" are passed directly, so comments
// and tab stops play no part, unlike in SkipBlock.
void qv_Scripting_SkipToBlockEnd(qvScript* script) {
    QV_ASSERT_MSG(script, "an open script");
    std::int32_t p = script->position;
    while (p < script->size && qsi::At(script, p) != '}') ++p;
    if (p >= script->size) {
        qsi::ReportUnmatchedBlock(script);
        script->position = script->size;
        return;
    }
    for (++p; p < script->size && qsi::IsWhite(qsi::At(script, p));) ++p;
    script->position = p;
}

// The line is consumed whatever the result. Only the net count matters: "a { b } {" gives 1 and
// true, while "{ {" gives 2 and "} {" gives 0, both false.
bool qv_Scripting_LineOpensBlock(qvScript* script) {
    const char* line = qv_Scripting_ReadLine(script);
    if (!line) return false;
    int balance = 0;
    for (; *line; ++line) balance += *line == '{' ? 1 : (*line == '}' ? -1 : 0);
    return balance == 1;
}

// ---- The curve readers' line source ----------------------------------------------------------------

namespace QV {

// Searches from the start each time, so sections can be asked for in any order. The script's own
// cursor moves, so two sources over one script would disturb each other.
bool ScriptSectionSource::FindSection(const char* name) { return qv_Scripting_FindSection(m_script, name, false); }

const char* ScriptSectionSource::ReadLine() { return qv_Scripting_ReadLine(m_script); }

}  // namespace QV
