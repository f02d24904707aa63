// The text-script editor and writers: lines and entries added to and removed from a script's bytes in
// memory, the script saved back to a file, and sections, entries and values printed in the same format.
#include "engine/files/textscript/qv_Scripting.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>

#include "engine/files/io/qv_FileIO.h"
#include "engine/files/textscript/qv_ScriptingInternal.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

using namespace qv_scripting_internal;

constexpr std::size_t kEditNameBytes = 512;

bool Refused(const qvScript* script) { return !script || script->flags != 0; }

// Replaces the bytes [at, at + removed) with inserted (inserted_size bytes). The data is always copied
// into a new block (with its terminating zero), so a failed allocation leaves the script as it was.
bool Splice(qvScript* script, std::int32_t at, std::int32_t removed, const char* inserted, std::size_t inserted_size) {
    const std::size_t old_size = static_cast<std::size_t>(script->size);
    const std::size_t new_size = old_size - static_cast<std::size_t>(removed) + inserted_size;
    if (new_size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) - 1) return false;
    auto* data = static_cast<std::uint8_t*>(qv_Mem_Alloc(new_size + 1, QV_MEM_ZERO));
    if (!data) return false;
    const auto head = static_cast<std::size_t>(at);
    const std::size_t tail = old_size - head - static_cast<std::size_t>(removed);
    if (head > 0) std::memcpy(data, script->data, head);
    if (inserted_size > 0) std::memcpy(data + head, inserted, inserted_size);
    if (tail > 0) std::memcpy(data + head + inserted_size, script->data + head + removed, tail);
    qv_Mem_Free(script->data);
    script->data = data;
    script->size = static_cast<std::int32_t>(new_size);
    script->modified = true;
    return true;
}

bool IsLineEnd(std::uint8_t c) { return c == '\r' || c == '\n'; }

// Walks value lines from the cursor until the byte at the cursor is one of stops or the data ends;
// comments and blank lines are passed over.
void WalkValueLines(qvScript* script, const char* stops) {
    for (;;) {
        qv_Scripting_SkipWhitespace(script, false);
        if (script->position >= script->size) {
            script->position = script->size;
            return;
        }
        if (std::strchr(stops, At(script, script->position))) return;
        qv_Scripting_SkipToNextLine(script, false);
    }
}

// The "[" of the header the section start belongs to (the section start itself when none is found).
std::int32_t HeaderStart(qvScript* script) {
    for (std::int32_t p = script->section_start - 1; p >= 0; --p) {
        if (At(script, p) == '[') return p;
    }
    return script->section_start < 0 ? 0 : script->section_start;
}

}  // namespace

bool qv_Scripting_AppendLine(qvScript* script, const char* text) {
    if (Refused(script) || !text) return false;
    std::string added;
    if (script->size > 0 && !IsLineEnd(script->data[script->size - 1])) added += '\n';
    added += text;
    return Splice(script, script->size, 0, added.data(), added.size());
}

bool qv_Scripting_AddToSection(qvScript* script, const char* section, const char* text) {
    if (Refused(script) || !section || !text) return false;
    std::string added;
    std::int32_t at = 0;
    if (qv_Scripting_FindSection(script, section, false)) {
        script->position = script->section_start;
        WalkValueLines(script, "[");
        // Before the next header's line (after the last value line's end), or at the end of the data.
        at = script->position;
        if (at >= script->size && script->size > 0 && !IsLineEnd(script->data[script->size - 1])) added += '\n';
    } else {
        added += '[';
        added += section;
        added += "]\r\n";
    }
    added += text;
    added += "\r\n";
    return Splice(script, at, 0, added.data(), added.size());
}

bool qv_Scripting_RemoveEntry(qvScript* script, const char* section, const char* entry) {
    if (Refused(script) || !entry) return false;
    if (!qv_Scripting_FindSection(script, section, false)) return false;
    char pattern[kEditNameBytes];
    const int length = std::snprintf(pattern, sizeof pattern, "<%s>", entry);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof pattern) return false;
    script->position = script->section_start;
    if (!qv_Scripting_FindToken(script, pattern, "[}")) return false;
    const std::int32_t tag = script->position - length;
    WalkValueLines(script, "[<");
    // Up to the byte before the next header or tag (its line end stays); at the end the last byte stays.
    const std::int32_t end = script->position >= script->size ? script->size - 1 : script->position - 1;
    if (end > tag && !Splice(script, tag, end - tag, nullptr, 0)) return false;
    script->position = tag;
    return true;
}

void qv_Scripting_RemoveCurrentSection(qvScript* script) {
    if (!script || (script->flags & kQvScriptFlag_Enciphered)) return;
    const std::int32_t header = HeaderStart(script);
    script->position = script->section_start;
    WalkValueLines(script, "[}");
    const std::int32_t end = script->position;
    if (end > header && !Splice(script, header, end - header, nullptr, 0)) {
        script->position = header;
        return;
    }
    script->position = header;
    script->section_start = header;
}

bool qv_Scripting_RemoveSections(qvScript* script, const char* name) {
    // An enciphered script is never changed: stop at once instead of finding the same header forever.
    if (!script || (script->flags & kQvScriptFlag_Enciphered)) return true;
    for (;;) {
        const std::int32_t before = script->size;
        if (!qv_Scripting_FindSection(script, name, false)) return true;
        qv_Scripting_RemoveCurrentSection(script);
        if (script->size == before) return true;  // nothing could be removed (no memory)
    }
}

bool qv_Scripting_RemoveInCarCamOffset(qvScript* script) {
    if (!script || (script->flags & kQvScriptFlag_Enciphered)) return false;
    if (!qv_Scripting_FindSection(script, "in_car_cam_offset", false)) return false;
    qv_Scripting_RemoveCurrentSection(script);
    return true;
}

bool qv_Scripting_Save(qvScript* script, const char* path) {
    if (!script || !path || !*path) return false;
    char found[kQvScriptMaxLine];
    const char* open_path = path;
    const qvScriptingHooks hooks = Hooks();
    if (hooks.find_data_file && hooks.find_data_file(path, nullptr, found, sizeof found)) open_path = found;
    qvFileHandle* file = qv_FOpen(open_path, "wb");
    if (!file) return false;
    // Straight through the table's write entry: a save is not logged as file traffic.
    qvFileCallbacks io;
    qv_File_GetCallbacks(&io);
    const auto size = static_cast<std::size_t>(script->size);
    // A short write or a failed close (a full disk) is a failed save, not a saved file.
    const bool written = size == 0 || (io.write && io.write(script->data, 1, size, file) == size);
    return qv_FClose(file) == 0 && written;
}

bool qv_Scripting_SaveIfModified(qvScript* script) {
    if (!script || !script->modified || !script->name) return false;
    char name[kEditNameBytes];
    std::snprintf(name, sizeof name, "%s", script->name);
    return qv_Scripting_Save(script, name);
}

// ---- Writing ------------------------------------------------------------------------------------------

qvFileHandle* qv_Scripting_CreateOutput(const char* path) { return qv_FOpen(path, "wb"); }
int qv_Scripting_CloseOutput(qvFileHandle* file) { return file ? qv_FClose(file) : 0; }

int qv_Scripting_WriteSection(qvFileHandle* f, const char* name) { return qv_FPrintf(f, "\n[%s]\n", name); }
int qv_Scripting_WriteEntry(qvFileHandle* f, const char* name) { return qv_FPrintf(f, "\n<%s>\n", name); }
int qv_Scripting_WriteString(qvFileHandle* f, const char* text) { return qv_FPrintf(f, "%s\n", text); }
int qv_Scripting_WriteInt(qvFileHandle* f, std::int32_t v) { return qv_FPrintf(f, "%d\n", v); }
int qv_Scripting_WriteInt2(qvFileHandle* f, std::int32_t a, std::int32_t b) { return qv_FPrintf(f, "%d %d\n", a, b); }
int qv_Scripting_WriteInt3(qvFileHandle* f, std::int32_t a, std::int32_t b, std::int32_t c) {
    return qv_FPrintf(f, "%d %d %d\n", a, b, c);
}
int qv_Scripting_WriteUnsigned(qvFileHandle* f, std::uint32_t v) { return qv_FPrintf(f, "%u\n", v); }
int qv_Scripting_WriteULong(qvFileHandle* f, std::uint64_t v) { return qv_FPrintf(f, "%" PRIu64 "l\n", v); }
int qv_Scripting_WriteShort(qvFileHandle* f, std::int16_t v) { return qv_FPrintf(f, "%d\n", v); }
int qv_Scripting_WriteByte(qvFileHandle* f, std::uint8_t v) { return qv_FPrintf(f, "%d\n", v); }
int qv_Scripting_WriteBytePair(qvFileHandle* f, std::int8_t a, std::int8_t b) { return qv_FPrintf(f, "%d,%d\n", a, b); }
int qv_Scripting_WriteFloat(qvFileHandle* f, float v) { return qv_FPrintf(f, "%f\n", static_cast<double>(v)); }
int qv_Scripting_WriteFloat2(qvFileHandle* f, float a, float b) {
    return qv_FPrintf(f, "%f,%f\n", static_cast<double>(a), static_cast<double>(b));
}
int qv_Scripting_WriteVector3(qvFileHandle* f, float x, float y, float z) {
    return qv_FPrintf(f, "%f,%f,%f\n", static_cast<double>(x), static_cast<double>(y), static_cast<double>(z));
}
int qv_Scripting_WriteFloat4(qvFileHandle* f, float a, float b, float c, float d) {
    return qv_FPrintf(f, "%f,%f,%f,%f\n", static_cast<double>(a), static_cast<double>(b), static_cast<double>(c),
                      static_cast<double>(d));
}
int qv_Scripting_WriteFloat5(qvFileHandle* f, float a, float b, float c, float d, float e) {
    return qv_FPrintf(f, "%f,%f,%f,%f,%f\n", static_cast<double>(a), static_cast<double>(b), static_cast<double>(c),
                      static_cast<double>(d), static_cast<double>(e));
}
