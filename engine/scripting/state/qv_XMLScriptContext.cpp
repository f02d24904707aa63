/*
 * Compiles Lua text from XML definition files in a child Lua context, labelling each chunk with
 * the location last set. A reader sets the location first, then compiles: the forms that take
 * arguments put one line of locals before the text and pass it to the plain forms, which call
 * Prepare and hand the chunk to the child. Without a child, definitions and runs do nothing, and
 * the other calls return 0, or 20 from Dofile. The published game context is one atomic pointer in
 * the Lua layer.
 */
#include "engine/scripting/state/qv_XMLScriptContext.h"

#include <cstdio>

#include "engine/scripting/state/qv_LuaLayer.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/text/qv_StringConvert.h"

// The release store pairs with the acquire load in the getter, so a thread that reads the pointer
// also sees the context as it was when published.
void qv_Lua_SetGameScriptContext(QV::CXMLScriptContext* context) {
    qv_Lua_Layer().game_script_context.store(context, std::memory_order_release);
}

QV::CXMLScriptContext* qv_Lua_GetGameScriptContext() {
    return qv_Lua_Layer().game_script_context.load(std::memory_order_acquire);
}

namespace QV {

CXMLScriptContext::CXMLScriptContext() {
    // The guard lives until the constructor ends, so the service stays in use while the child is
    // built from its state.
    qvServiceUseGuard<ActiveDataService> guard(ActiveDataService::Instance());
    if (!guard) return;
    if (auto* shared = static_cast<CLua*>(guard->GetScriptState())) m_lua = std::make_unique<CLua>(shared);
}

CXMLScriptContext::CXMLScriptContext(CLua* parent) {
    if (parent) m_lua = std::make_unique<CLua>(parent);
}

CXMLScriptContext::~CXMLScriptContext() = default;

void CXMLScriptContext::SetLocation(const char* xml_name, const char* source_path, int line) {
    SetXmlName(xml_name);
    SetSourcePath(source_path);
    m_line = line;
}

void CXMLScriptContext::ClearLocation() {
    m_sourcePath.clear();
    m_line = 0;
}

void CXMLScriptContext::SetUnknownLocation() {
    m_sourcePath = "UNKNOWN LOCATION!!!";
    m_line = 0;
}

std::string CXMLScriptContext::ChunkName(const std::string& own_name) const {
    const std::string& where = !m_xmlName.empty() ? m_xmlName : m_sourcePath;
    if (where.empty()) return "un-named";
    char name[256];
    std::snprintf(name, sizeof name, "%s chunk @ XML %s line %d", own_name.c_str(), where.c_str(), m_line);
    return name;
}

void CXMLScriptContext::Prepare(CLuaChunk& chunk, int line_offset) const {
    if (!m_sourcePath.empty()) {
        chunk.setSourcePath(m_sourcePath);
        chunk.setSourceAlias(m_xmlName);
        // A wrapped chunk passes an offset one higher because its first line is the added locals.
        // With m_line 10, plain text gets 11 and wrapped text 10; the wrapped text starts on its
        // second line, so both report the same XML line.
        chunk.setLineOffset(m_line - line_offset + 1);
        chunk.setMapped(true);
    }
    chunk.setName(ChunkName(chunk.name()));
}

int CXMLScriptContext::CompileChunk(const char* text, int line_offset) {
    if (!m_lua || !text) return 0;
    CLuaChunk chunk(text);
    if (!m_chunkName.empty()) chunk.setName(m_chunkName);
    Prepare(chunk, line_offset);
    return m_lua->compileAndRef(&chunk);
}

int CXMLScriptContext::CompileChunkWithArgument(const char* argument, const char* text, int line_offset) {
    if (!argument || !text) return 0;
    const std::string wrapped = std::string("local ") + argument + "= ...\n" + text;
    return CompileChunk(wrapped.c_str(), line_offset + 1);
}

int CXMLScriptContext::CompileChunkWithArgument(const char* argument, const std::u16string& text, int line_offset) {
    return CompileChunkWithArgument(argument, qv_WStringToString(text).c_str(), line_offset);
}

void CXMLScriptContext::DefineFunction(const char* name, const char* text, int line_offset) {
    if (!m_lua || !name || !text) return;
    CLuaChunk chunk(std::string(text), name);
    Prepare(chunk, line_offset);
    m_lua->compile(&chunk);
    m_lua->setGlobalChunk(name, &chunk);
}

void CXMLScriptContext::DefineFunctionWithArguments(const char* name, const char* parameters, const char* text,
                                                    int line_offset) {
    if (!parameters || !text) return;
    const std::string wrapped = std::string("local ") + parameters + "= ...\n" + text;
    DefineFunction(name, wrapped.c_str(), line_offset + 1);
}

void CXMLScriptContext::DefineFunctionWithArguments(const char* name, const char* parameters,
                                                    const std::u16string& text, int line_offset) {
    DefineFunctionWithArguments(name, parameters, qv_WStringToString(text).c_str(), line_offset);
}

int CXMLScriptContext::RefGlobal(const char* name) { return m_lua && name ? m_lua->refGlobal(name) : 0; }

void CXMLScriptContext::RunChunk(CLuaChunk* chunk) {
    if (!m_lua || !chunk) return;
    m_lua->compile(chunk);
    m_lua->runChunk(chunk);
}

int CXMLScriptContext::Dofile(const char* name) { return m_lua ? m_lua->dofile(name) : 20; }
void CXMLScriptContext::AddRef(int reference) {
    if (m_lua) m_lua->addRef(reference);
}
void CXMLScriptContext::ReleaseRef(int reference) {
    if (m_lua) m_lua->releaseRef(reference);
}

}  // namespace QV
