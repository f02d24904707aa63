// QV::CLuaChunk: one script, as text or as engine bytecode, with the names that point back at its source.
//
// A chunk is precompiled when its bytes begin with the Lua signature; the only bytecode a chunk loads is
// the engine form (qv_LuaBytecode.h), translated to the library's form on the way in. Chunks are copied by
// value; every copy owns its bytes. A chunk without a name of its own gets a generated one ("0x%08x", or
// "<base>~0x%08x"), from a process-wide counter.
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {

class CLuaChunk {
public:
    // An empty chunk with a generated name.
    CLuaChunk();
    explicit CLuaChunk(const char* text);
    CLuaChunk(const std::string& text, const char* base_name);
    CLuaChunk(const std::u16string& text, const char* base_name);
    // Bytes (binary or text) with a generated name.
    CLuaChunk(const void* data, std::size_t size);

    // Reads a file through the file layer (".LUA" appended to a path without '.'); false when it cannot
    // be opened or is empty. The name becomes the file name, the source path the path.
    bool loadFromFile(const char* path);

    void setText(const char* text);
    void setText(const std::string& text);
    void setText(const std::u16string& text);
    void setText(const void* data, std::size_t size);
    void trimTrailingZeros();

    bool isPrecompiled() const;
    // Loads the chunk on L under its name: leaves the function (or the error message) on the top and
    // returns the Lua status. A precompiled chunk must be engine bytecode.
    int load(lua_State* L) const;

    // Maps the chunk's lines to a file (when path is not empty): alias, path, first line = line + 1.
    void setSourceMapping(const char* alias, const char* path, int line);

    const char* data() const { return m_text.data(); }
    std::uint32_t size() const { return static_cast<std::uint32_t>(m_text.size()); }
    const std::string& bytes() const { return m_text; }
    const std::string& name() const { return m_name; }
    void setName(const std::string& name) { m_name = name; }
    // With generate, a generated name with name as its prefix (none when null); else name itself.
    void SetName(const char* name, bool generate);
    const std::string& sourcePath() const { return m_sourcePath; }
    void setSourcePath(const std::string& path) { m_sourcePath = path; }
    const std::string& sourceAlias() const { return m_sourceAlias; }
    void setSourceAlias(const std::string& alias) { m_sourceAlias = alias; }
    std::int32_t lineOffset() const { return m_lineOffset; }
    void setLineOffset(std::int32_t line) { m_lineOffset = line; }
    bool isMapped() const { return m_mapped; }
    void setMapped(bool mapped) { m_mapped = mapped; }
    bool flag() const { return m_flag; }
    void setFlag(bool flag) { m_flag = flag; }

    // Replaces the text by the engine bytecode of the function on the top of L (kept on the stack); false
    // when the function cannot be dumped.
    bool setBytecodeOf(lua_State* L);

    // The next generated name.
    static std::string GenerateName(const char* base_name);

    // Appends bytes to the chunk (the bytes stay followed by a terminating zero).
    void append(const void* data, std::size_t size) { m_text.append(static_cast<const char*>(data), size); }

private:
    std::string m_text;
    std::string m_name;
    std::string m_sourcePath;
    std::string m_sourceAlias;
    std::int32_t m_lineOffset = 0;
    bool m_mapped = false;
    bool m_flag = false;
};

}  // namespace QV

// The writer lua_dump calls: appends count bytes to the chunk (user data); 0 (carry on).
int qv_LuaChunk_Writer(lua_State* L, const void* bytes, std::size_t count, void* chunk);

// What the reader hands lua_load: the whole block, once.
struct qvLuaChunkReadState {
    const char* data;
    std::size_t size;
    bool done;
};
// The reader lua_load calls with a qvLuaChunkReadState: the whole block, then the end.
const char* qv_LuaChunk_Reader(lua_State* L, void* state, std::size_t* size);
