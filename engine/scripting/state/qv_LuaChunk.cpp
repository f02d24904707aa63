/*
 * Holds a script's bytes and moves them between files, the Lua loader and the engine's bytecode
 * form. Text goes to Lua as it stands, while bytecode is translated to the library's form on
 * loading and back to the engine's form after a dump. The reader and writer at the end are the
 * callbacks through which Lua pulls and pushes those bytes.
 */
#include "engine/scripting/state/qv_LuaChunk.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/files/io/qv_FileIO.h"
#include "engine/scripting/state/qv_LuaBytecode.h"
#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/text/qv_StringConvert.h"

namespace QV {

// The counter is raised before use and shown as eight hex digits: base "init" with number 26 gives
// "init~0x0000001a". The base is cut at 255 characters, so the longest result, 266 characters,
// fits the buffer.
std::string CLuaChunk::GenerateName(const char* base_name) {
    const std::uint32_t number = ++qv_Lua_Layer().chunk_counter;
    char name[300];
    if (base_name && base_name[0]) {
        std::snprintf(name, sizeof name, "%.255s~0x%08x", base_name, number);
    } else {
        std::snprintf(name, sizeof name, "0x%08x", number);
    }
    return name;
}

CLuaChunk::CLuaChunk() : m_name(GenerateName(nullptr)) {}
CLuaChunk::CLuaChunk(const char* text) : m_name(GenerateName(nullptr)) { setText(text); }
CLuaChunk::CLuaChunk(const std::string& text, const char* base_name) : m_text(text), m_name(GenerateName(base_name)) {}
CLuaChunk::CLuaChunk(const std::u16string& text, const char* base_name) : m_name(GenerateName(base_name)) {
    setText(text);
}
CLuaChunk::CLuaChunk(const void* data, std::size_t size) : m_name(GenerateName(nullptr)) { setText(data, size); }

void CLuaChunk::setText(const char* text) { m_text = text ? text : ""; }
void CLuaChunk::setText(const std::string& text) { m_text = text; }
void CLuaChunk::setText(const std::u16string& text) { m_text = qv_WStringToString(text); }
void CLuaChunk::setText(const void* data, std::size_t size) {
    m_text.assign(static_cast<const char*>(data), data ? size : 0);
}

void CLuaChunk::trimTrailingZeros() {
    while (!m_text.empty() && m_text.back() == '\0') m_text.pop_back();
}

bool CLuaChunk::isPrecompiled() const { return m_text.size() >= 4 && std::memcmp(m_text.data(), LUA_SIGNATURE, 4) == 0; }

bool CLuaChunk::loadFromFile(const char* path) {
    if (!path) return false;
    // A '.' anywhere in the path, directory part included, means the path is opened as given.
    qvFileHandle* file = std::strchr(path, '.') ? qv_FOpen(path, "rb") : qv_FOpenWithExtension(path, ".LUA", "rb");
    if (!file) return false;
    const std::uint64_t length = qv_FSize(file);
    std::string bytes;
    if (length > 0 && length < (1ull << 31)) {
        bytes.resize(static_cast<std::size_t>(length));
        // Shrinks the buffer to the count the read returned, so a short read leaves no zero
        // padding.
        bytes.resize(qv_FRead(file, bytes.data(), bytes.size(), false));
    }
    qv_FClose(file);
    // Members change only from here on, so a failed load keeps the chunk's earlier text and names.
    if (bytes.empty()) return false;
    m_text = std::move(bytes);
    m_sourcePath = path;
    const char* slash = std::strrchr(path, '\\');
    const char* forward = std::strrchr(path, '/');
    // The later of the two separators wins: "a\b/c.lua" is named "c.lua".
    if (forward && (!slash || forward > slash)) slash = forward;
    m_name = slash ? slash + 1 : path;
    return true;
}

int CLuaChunk::load(lua_State* L) const {
    std::string native;
    const char* data = m_text.data();
    std::size_t size = m_text.size();
    // Lua 5.1 picks its bytecode loader on the first byte alone, so this tests one byte rather
    // than the four of isPrecompiled.
    if (size > 0 && m_text[0] == LUA_SIGNATURE[0]) {
        // Bytecode is only ever the engine's own form; anything else is refused before Lua sees it.
        if (!qv_LuaBytecode_ToNative(data, size, native)) {
            lua_pushfstring(L, "%s: not engine bytecode", m_name.c_str());
            return LUA_ERRSYNTAX;
        }
        data = native.data();
        size = native.size();
    }
    // The reader only points at the bytes, so native has to stay alive until lua_load returns.
    qvLuaChunkReadState reader{data, size, false};
    return lua_load(L, qv_LuaChunk_Reader, &reader, m_name.c_str());
}

void CLuaChunk::SetName(const char* name, bool generate) {
    if (generate) {
        m_name = GenerateName(name);
    } else {
        m_name = name ? name : "";
    }
}

void CLuaChunk::setSourceMapping(const char* alias, const char* path, int line) {
    if (!path || !path[0]) return;
    m_sourcePath = path;
    m_sourceAlias = alias ? alias : "";
    m_lineOffset = line + 1;
    m_mapped = true;
}

bool CLuaChunk::setBytecodeOf(lua_State* L) {
    // C functions have no bytecode to dump.
    if (!lua_isfunction(L, -1) || lua_iscfunction(L, -1)) return false;
    CLuaChunk native;
    if (lua_dump(L, qv_LuaChunk_Writer, &native) != 0) return false;
    std::string engine;
    // The text is replaced only after both the dump and the translation succeed; the chunk's name
    // and source mapping stay as they were.
    if (!qv_LuaBytecode_ToEngine(native.data(), native.size(), engine)) return false;
    m_text = std::move(engine);
    return true;
}

}  // namespace QV

int qv_LuaChunk_Writer(lua_State*, const void* bytes, std::size_t count, void* chunk) {
    if (count == 0) return 0;
    static_cast<QV::CLuaChunk*>(chunk)->append(bytes, count);
    return 0;
}

const char* qv_LuaChunk_Reader(lua_State*, void* state, std::size_t* size) {
    QV_ASSERT_MSG(size, "qv_LuaChunk_Reader needs its size");
    auto* reader = static_cast<qvLuaChunkReadState*>(state);
    // lua_load calls until it gets a null block or size 0; without the flag the same block would
    // be fed again endlessly.
    if (reader->done) {
        *size = 0;
        return nullptr;
    }
    reader->done = true;
    *size = reader->size;
    return reader->data;
}
