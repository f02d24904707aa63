// QV::CXMLScriptContext: Lua chunks carried by XML definition files (conditions, handlers, functions with
// named parameters), compiled and run in a child context of their own.
//
// Each chunk is named after the XML file and line it came from ("<chunk> chunk @ XML <file> line <n>"), so
// errors and a debugger point at the right place; compiled chunks come back as engine references that
// the owner calls later. A chunk's own name is generated, or, while a chunk name is set (a game XML
// reader sets the name of the object its file describes), that name.
//
// The application publishes its main script context as the game's script context; the game's XML
// readers record the element they are in there, so that chunks compiled meanwhile name their origin.
#pragma once

#include <memory>
#include <string>

#include "engine/scripting/state/qv_Lua.h"

namespace QV {

class CXMLScriptContext {
public:
    // A child of the active-data service's shared context (taken inside its use bracket).
    CXMLScriptContext();
    explicit CXMLScriptContext(CLua* parent);
    ~CXMLScriptContext();

    void SetLocation(const char* xml_name, const char* source_path, int line);
    void SetXmlName(const char* xml_name) { m_xmlName = xml_name ? xml_name : ""; }
    // The same from a string; a name that is already set is left as it is (a reader sets its names at
    // every element).
    void SetXmlName(const std::string& xml_name) {
        if (m_xmlName != xml_name) m_xmlName = xml_name;
    }
    void SetSourcePath(const char* source_path) { m_sourcePath = source_path ? source_path : ""; }
    void SetLine(int line) { m_line = line; }
    // The own name of the chunks compiled from now on (empty: a generated name).
    void SetChunkName(const char* chunk_name) { m_chunkName = chunk_name ? chunk_name : ""; }
    void SetChunkName(const std::string& chunk_name) {
        if (m_chunkName != chunk_name) m_chunkName = chunk_name;
    }
    const std::string& GetChunkName() const { return m_chunkName; }
    void ClearLocation();
    void SetUnknownLocation();

    // An engine reference to the compiled chunk; 0 when it does not compile (reported).
    int CompileChunk(const char* text, int line_offset = 0);
    int CompileChunkWithArgument(const char* argument, const char* text, int line_offset = 0);
    int CompileChunkWithArgument(const char* argument, const std::u16string& text, int line_offset = 0);
    // Compiles the text and stores the function in the global name (the load's error text when it does not
    // compile).
    void DefineFunction(const char* name, const char* text, int line_offset = 0);
    void DefineFunctionWithArguments(const char* name, const char* parameters, const char* text, int line_offset = 0);
    void DefineFunctionWithArguments(const char* name, const char* parameters, const std::u16string& text,
                                     int line_offset = 0);
    int RefGlobal(const char* name);
    void RunChunk(CLuaChunk* chunk);
    int Dofile(const char* name);
    void AddRef(int reference);
    void ReleaseRef(int reference);

    CLua* GetLua() const { return m_lua.get(); }
    // The name a chunk of the given own name gets (at most 255 characters).
    std::string ChunkName(const std::string& own_name) const;

private:
    void Prepare(CLuaChunk& chunk, int line_offset) const;

    std::unique_ptr<CLua> m_lua;
    std::string m_xmlName;
    std::string m_sourcePath;
    std::string m_chunkName;
    int m_line = 0;
};

}  // namespace QV

// The game's script context: null until the application publishes the one it owns, and again after it
// withdraws it (or the Lua layer is reset).
void qv_Lua_SetGameScriptContext(QV::CXMLScriptContext* context);
QV::CXMLScriptContext* qv_Lua_GetGameScriptContext();
