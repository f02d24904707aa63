// The global functions every context installs, the console parser, table dumps and the folder load.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaListing.h"
#include "engine/scripting/stack/qv_LuaProtected.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/text/qv_TextBase32.h"

namespace QV {

namespace {

// The text of argument index (a string or number) copied, or raises the stack's text mismatch.
std::string qvLuaTextArg(lua_State* L, int index) {
    // The text is copied because callers go on to clear or shrink the stack, after which Lua may
    // collect the string this pointer belongs to. The copy is made from a C string, so it ends at
    // the first zero byte.
    const char* text = qv_LuaReadText(L, index);
    if (!text) qv_LuaRaiseErrorF(L, " parameter mismatch or too few parameters [expected %s]", "qvText&");
    return text;
}

}  // namespace

// "class_table" and "registry" are not installed: they would hand downloaded scripts the tables every
// context of the state shares (class metatables, object cache, engine references), which a mod could then
// rewrite for all of them; the dumps "tdc" and "rd" still show them.
void CLua::registerGlobals() {
    struct Entry {
        const char* name;
        MemberFunction function;
    };
    static const Entry kGlobals[] = {
        {"info", &CLua::luaInfo},
        {"cprint", &CLua::luaCprint},
        {"print", &CLua::luaPrint},
        {"dofile", &CLua::luaDofile},
        {"modload", &CLua::luaModload},
        {"modset", &CLua::luaModset},
        {"modreplace", &CLua::luaModreplace},
        {"help", &CLua::luaNothing},
        {"dprint", &CLua::luaNothing},
        {"net_diagnostics", &CLua::luaNothing},
        {"raise_error", &CLua::luaRaiseError},
        {"tabledump", &CLua::luaTabledump},
        {"td", &CLua::luaTabledump},
        {"tdir", &CLua::luaTdir},
        {"tdc", &CLua::luaTdc},
        {"rd", &CLua::luaRd},
        {"mem_used", &CLua::luaMemUsed},
        {"qv_break_script", &CLua::luaNothing},
        {"tron", &CLua::luaTron},
        {"troff", &CLua::luaTroff},
        {"dbg_break", &CLua::luaDbgBreak},
        {"dbg_trace", &CLua::luaDbgTrace},
        {"dbg_on", &CLua::luaDbgOn},
        {"dbg_off", &CLua::luaDbgOff},
        {"cache_require", &CLua::luaCacheRequire},
        {"cache_release", &CLua::luaCacheRelease},
        {"cache_purge", &CLua::luaCachePurge},
        {"cache_dump", &CLua::luaCacheDump},
        {"require", &CLua::luaRequire},
        {"require_optional", &CLua::luaRequireOptional},
        {"WIDE_STRING_FROM_B32", &CLua::luaWideFromBase32},
        {"strict_type", &CLua::luaStrictType},
        {"UIP", &CLua::luaUIP},
    };
    // Names bound to luaNothing are registered too: a script that calls "help" or "dprint" then
    // gets no results, where an absent global would raise an error for calling nil.
    for (const Entry& entry : kGlobals) registerMemberFunction(entry.name, entry.function);
}

// ---- Printing -----------------------------------------------------------------------------------------

void CLua::printValues(lua_State* L, int first, int channel, bool newline) {
    // Without a sink the values are still converted below, so a failing conversion raises in
    // either case; only the writing is skipped.
    IPrinter* sink = m_output ? m_output->GetConsole(channel) : nullptr;
    const int last = lua_gettop(L);
    // All texts are gathered before the first one is written. If the conversion of the third value
    // raises, the first two have not been printed either.
    std::vector<std::string> texts;
    for (int i = first; i <= last; ++i) {
        // The global is looked up afresh for each value, so a script's replacement of "tostring"
        // takes effect here, and an error it raises passes through to the caller of the print
        // function.
        lua_getglobal(L, "tostring");
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = qv_LuaReadText(L, -1);
        // Lua's own message, as Lua's print raises it.
        if (!text) luaL_error(L, "'tostring' must return a string to 'print'");
        texts.emplace_back(text);
        lua_pop(L, 1);
    }
    if (newline) texts.emplace_back("\n");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const bool last = i + 1 == texts.size();
        // A tab goes before each text but the first, except before a final text that starts with a
        // newline. print(1, 2) gathers "1", "2", "\n" and writes "1\t2\n"; print() gathers only
        // "\n" and writes just that.
        if (i > 0 && !(last && !texts[i].empty() && texts[i][0] == '\n')) {
            if (sink) sink->Print("\t");
        }
        if (sink) sink->Print(texts[i].c_str());
    }
}

int CLua::luaInfo(lua_State*) {
    if (IPrinter* sink = getOutputSink()) sink->Printf("Lua using %d bytes\n", memoryUsed());
    return 0;
}

int CLua::luaCprint(lua_State* L) {
    double channel = 0.0;
    // If the first argument does not read as a number, channel 0 is used. The argument is removed
    // either way, so it never appears in the output.
    if (!qv_LuaReadNumber(L, 1, &channel)) channel = 0.0;
    lua_remove(L, 1);
    printValues(L, 1, qv_LuaNumberToS32(channel), false);
    return 0;
}

int CLua::luaPrint(lua_State* L) {
    printValues(L, 1, m_outputChannel, true);
    return 0;
}

int CLua::luaDofile(lua_State* L) {
    const std::string path = qvLuaTextArg(L, 1);
    // Emptying the stack drops the script's arguments before the file runs; the path survives
    // because it was copied. The 0 returned below means that dofile gives its caller no values.
    lua_settop(L, 0);
    parseFile(L, path.c_str());
    return 0;
}

int CLua::luaModload(lua_State* L) { return modLoad(L); }

namespace {

// Stores the value at 2 in the variable at name's dotted path (a missing table on the way raises).
void qvLuaSetModuleVariable(lua_State* L, const char* name) {
    // The helper leaves the parent table on top and returns the last part of the path. The store
    // below is not raw, so a __newindex metamethod of that table can run. The final pop leaves the
    // stack as it was on entry.
    const char* last = qv_LuaResolvePathParent(L, name);
    if (!last || !lua_istable(L, -1)) luaL_error(L, "modset: no table on the way to '%s'", name);
    lua_pushstring(L, last);
    lua_pushvalue(L, 2);
    lua_settable(L, -3);
    lua_pop(L, 1);
}

}  // namespace

int CLua::luaModset(lua_State* L) {
    const std::string name = qvLuaTextArg(L, 1);
    // Forces exactly two slots, since qvLuaSetModuleVariable reads the value at index 2. A missing
    // second argument becomes nil, which clears the variable and the loaded entry.
    lua_settop(L, 2);
    qvLuaSetModuleVariable(L, name.c_str());
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        // Here the whole name is one key: modset("a.b", t) stores t under "a.b" in _LOADED, while
        // the variable was set as field "b" of table "a".
        lua_setfield(L, -2, name.c_str());
    }
    return 0;
}

int CLua::luaModreplace(lua_State* L) {
    const std::string name = qvLuaTextArg(L, 1);
    lua_settop(L, 2);
    qvLuaSetModuleVariable(L, name.c_str());
    // Unlike luaModset, this finds the table through the global path "package.loaded", which
    // scripts can reassign. If that no longer leads to a table, the step is skipped without an
    // error, although the variable has already been set.
    if (qv_LuaGetGlobalPath(L, "package.loaded") && lua_istable(L, -1)) {
        lua_pushvalue(L, 2);
        lua_setfield(L, -2, name.c_str());
    }
    return 0;
}

int CLua::luaNothing(lua_State*) { return 0; }

int CLua::luaRaiseError(lua_State* L) {
    const std::string text = qvLuaTextArg(L, 1);
    qv_LuaRaiseError(L, text.c_str());
}

// ---- Dumps ----------------------------------------------------------------------------------------------

namespace {

// Gives a key's text without changing the key. lua_tostring would turn a number key into a string
// in its stack slot, and the next lua_next would then fail to find it, so numbers are formatted by
// hand. Keys such as tables or booleans give only their type name, so two table keys look alike.
std::string qvLuaKeyText(lua_State* L, int index) {
    char text[64];
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        return lua_tostring(L, index);
    case LUA_TNUMBER:
        std::snprintf(text, sizeof text, "%.14g", lua_tonumber(L, index));
        return text;
    case LUA_TLIGHTUSERDATA:
        std::snprintf(text, sizeof text, "0x%08llX",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lua_touserdata(L, index))));
        return text;
    default:
        return luaL_typename(L, index);
    }
}

// A value's text with no script code run: strings and numbers as they are, others as Lua's base form.
std::string qvLuaRawValueText(lua_State* L, int index) {
    char text[64];
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
    case LUA_TNUMBER:
        // lua_tostring may turn a number into a string in this slot. That does no harm to a
        // traversal because dumpTable passes the value, not the key, and the slot is only a copy
        // of what the table holds.
        return lua_tostring(L, index);
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "true" : "false";
    case LUA_TNIL:
        return "nil";
    default:
        std::snprintf(text, sizeof text, "%s: %p", luaL_typename(L, index), lua_topointer(L, index));
        return text;
    }
}

}  // namespace

// Prints the table in two passes: the first measures the keys, the second writes one line for each
// entry. Tables under "__index" and, on request, the metatable follow through recursion with one
// more space of indent. With raw set, values are formatted by qvLuaRawValueText; otherwise the
// script's tostring is called on them.
void CLua::dumpTable(lua_State* L, int index, bool with_metatable, int level, bool raw) {
    // A relative index is made absolute because the pushes below would shift it: with five slots
    // in use, -1 becomes 5. Pseudo-indices such as LUA_REGISTRYINDEX do not survive this sum, so
    // such a table must be pushed first, as luaRd does.
    const int table = index > 0 ? index : lua_gettop(L) + index + 1;
    // Sends finished texts through printValues, so they get its tab rule and its call to the
    // global tostring. Even in raw mode that function therefore sees the text of a line, but never
    // the table's own values. The stack is put back afterwards, because lua_next needs its key
    // where the loop left it.
    auto print_line = [this, L](const std::vector<std::string>& parts) {
        const int top = lua_gettop(L);
        for (const std::string& part : parts) lua_pushlstring(L, part.data(), part.size());
        printValues(L, top + 1, m_outputChannel, false);
        lua_settop(L, top);
    };
    // Column width: the longest key text plus one (a light-userdata key counts 16).
    int width = 0;
    lua_pushnil(L);
    while (lua_next(L, table)) {
        const int length = lua_type(L, -2) == LUA_TLIGHTUSERDATA ? 16 : static_cast<int>(qvLuaKeyText(L, -2).size());
        // Keys "a" and "name" give a width of 5, so "a" is padded with four spaces and the "="
        // signs line up.
        width = std::max(width, length + 1);
        lua_pop(L, 1);
    }
    const std::string indent(static_cast<std::size_t>(level), ' ');
    lua_pushnil(L);
    while (lua_next(L, table)) {
        char key[300];
        const std::string key_text = qvLuaKeyText(L, -2);
        // The precision keeps at most 255 characters of a key, and snprintf stops at the buffer's
        // end. A 400-character key gives a width of 401, of which 299 characters are kept.
        std::snprintf(key, sizeof key, "%-*.*s", width, 255, key_text.c_str());
        std::string value_text;
        if (raw) {
            value_text = qvLuaRawValueText(L, -1);
        } else {
            lua_getglobal(L, "tostring");
            // With tostring pushed on top, the value has moved to -2.
            lua_pushvalue(L, -2);
            lua_call(L, 1, 1);
            const char* value = qv_LuaReadText(L, -1);
            // A tostring that returns no text shows as "?" here, whereas printValues raises for
            // it. An error raised inside tostring still ends the dump.
            value_text = value ? value : "?";
            lua_pop(L, 1);
        }
        std::vector<std::string> parts = {indent + key, "=", value_text};
        if (lua_istable(L, -1)) {
            // For a table value the line also shows a type name derived from its element 0, or
            // "nil" when there is none. The read is raw, so no __index metamethod runs, and both
            // the element and the name are popped to bring the table back to the top.
            lua_rawgeti(L, -1, 0);
            qv_LuaPushTypeName(L);
            const char* type_name = lua_tostring(L, -1);
            parts.emplace_back(type_name ? type_name : "nil");
            lua_pop(L, 2);
        }
        parts.emplace_back("\n");
        print_line(parts);
        // The level limit ends the recursion for a table that is its own "__index", a common form
        // for class metatables; without it the dump would never finish.
        if (key_text == "__index" && lua_istable(L, -1) && level < 32) {
            print_line({indent + "__index entries:\n"});
            dumpTable(L, -1, false, level + 1, raw);
        }
        lua_pop(L, 1);
    }
    // Nested calls pass false for with_metatable, so only the outermost table's metatable is
    // shown. lua_getmetatable pushes nothing when there is none, which is why the pop stays inside
    // the branch.
    if (with_metatable && lua_getmetatable(L, table)) {
        print_line({indent + "metatable entries :\n"});
        dumpTable(L, lua_gettop(L), false, level + 1, raw);
        lua_pop(L, 1);
    }
}

int CLua::luaTabledump(lua_State* L) { return tabledump(L, false); }

int CLua::tabledump(lua_State* L, bool raw) {
    // Anything but a table ends the call without output.
    if (!lua_istable(L, 1)) return 0;
    bool with_metatable = true;
    // The metatable is included unless the second argument reads as false; a missing or unreadable
    // one counts as true.
    if (lua_gettop(L) >= 2 && !qv_LuaReadBool(L, 2, &with_metatable)) with_metatable = true;
    lua_settop(L, 1);
    lua_pushstring(L, "table entries :\n");
    // Printing starts at index 2 because the table stays at index 1.
    printValues(L, 2, m_outputChannel, false);
    lua_settop(L, 1);
    dumpTable(L, 1, with_metatable, 0, raw);
    return 0;
}

// The dumps of the engine's own tables write their values without the script's tostring: handing a
// registry value to a script function would let a mod reach, and rewrite, what every context shares.
int CLua::luaTdir(lua_State* L) {
    // The script's arguments are dropped so that the slot's value lands at index 1, where
    // tabledump looks for it. With nothing at index 2, the metatable is included.
    lua_settop(L, 0);
    qv_LuaPushRegistrySlot(L, kLuaRegObjectCache);
    return tabledump(L, true);
}

int CLua::luaTdc(lua_State* L) {
    lua_settop(L, 0);
    qv_LuaPushRegistrySlot(L, kLuaRegClassMetatables);
    return tabledump(L, true);
}

int CLua::luaRd(lua_State* L) {
    lua_settop(L, 0);
    // The registry is pushed as an ordinary value, since tabledump and dumpTable work on a real
    // stack slot.
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return tabledump(L, true);
}

int CLua::luaMemUsed(lua_State* L) {
    CLuaStack(L).push_qvU32(static_cast<qvU32>(m_state.memoryUsed()));
    return 1;
}

// ---- Debugger controls ----------------------------------------------------------------------------------

int CLua::luaTron(lua_State* L) {
    if (m_debugger) m_debugger->TraceOn(L);
    return 0;
}
int CLua::luaTroff(lua_State* L) {
    if (m_debugger) m_debugger->TraceOff(L);
    return 0;
}
int CLua::luaDbgBreak(lua_State* L) {
    if (m_debugger) m_debugger->Break(L);
    return 0;
}
int CLua::luaDbgOn(lua_State*) {
    // Debugging can be switched on only while a debugger is attached; luaDbgOff clears the flag in
    // any case.
    if (m_debugger) m_debugging = true;
    return 0;
}
int CLua::luaDbgOff(lua_State*) {
    m_debugging = false;
    return 0;
}

int CLua::luaDbgTrace(lua_State* L) {
    qv_LuaPrintTraceback(L);
    IPrinter* sink = getOutputSink();
    if (!sink) return 0;
    sink->Print("## lua stack trace\n");
    lua_Debug frame;
    // Level 0 is dbg_trace itself, so the listing starts at its caller. lua_getstack returns 0
    // past the outermost level, which ends the loop.
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        if (!lua_getinfo(L, "Slun", &frame)) continue;
        char line[256];
        qv_LuaFormatStackFrame(frame, line, sizeof line);
        sink->Print(line);
        sink->Print("\n");
    }
    return 0;
}

// ---- Cache and modules -------------------------------------------------------------------------------------

int CLua::luaCacheRequire(lua_State* L) {
    const std::string name = qvLuaTextArg(L, 1);
    m_source.searchPackagePath(L, name.c_str(), true);
    return 0;
}

int CLua::luaCacheRelease(lua_State* L) {
    const std::string name = qvLuaTextArg(L, 1);
    m_source.cacheRelease(name.c_str());
    return 0;
}

int CLua::luaCachePurge(lua_State*) {
    qv_LuaScriptCache_Purge();
    return 0;
}

int CLua::luaCacheDump(lua_State* L) {
    CLuaStack stack(L);
    m_source.dumpLoadedNames(stack);
    return 0;
}

int CLua::luaRequire(lua_State* L) { return requireWrapper(L, false); }
int CLua::luaRequireOptional(lua_State* L) { return requireWrapper(L, true); }

int CLua::packageRequire(lua_State* L, const char* name, int nresults) {
    // The require function comes from a registry slot, because the global "require" is this
    // class's own wrapper, and calling that would lead back into requireWrapper.
    lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaRegPackageRequire);
    lua_pushstring(L, name);
    return protectedCall(L, 1, nresults);
}

// Serves both require and require_optional. The arguments are copied and checked before the stack
// is emptied. A name containing '*' goes to folderLoad and returns nothing to the script; any
// other name returns one value, which is nil on failure.
int CLua::requireWrapper(lua_State* L, bool optional) {
    const std::string name = qvLuaTextArg(L, 1);
    std::string root_override;
    const bool has_override = lua_gettop(L) >= 2 && !lua_isnil(L, 2);
    if (has_override) root_override = qvLuaTextArg(L, 2);
    if (name.size() > kQvLuaNameLimit) {
        qv_LuaRaiseErrorF(L, "module name longer than %d characters: %.64s...", static_cast<int>(kQvLuaNameLimit),
                          name.c_str());
    }
    lua_settop(L, 0);
    if (name.find('*') != std::string::npos) {
        folderLoad(L, name.c_str());
        return 0;
    }
    const char* override_root = has_override ? root_override.c_str() : nullptr;
    // With require_optional or a root override, the module must first be found through the cache,
    // and a miss returns nil. A plain require skips this test and leaves the search to the
    // package's own function.
    if ((optional || has_override) && !m_source.cacheRequire(name.c_str(), override_root)) {
        lua_pushnil(L);
        return 1;
    }
    // A failed load does not raise here: the script receives nil in place of the module's value.
    if (packageRequire(L, name.c_str(), 1) != 0) lua_pushnil(L);
    // Lets go of what cacheRequire took above, once the module has run and whether or not it
    // succeeded.
    if (optional) m_source.cacheRelease(name.c_str());
    return 1;
}

// Requires each listed script of a folder in turn. With a leading "[...]", the bracketed part is
// the whole folder and the rest serves only as a prefix for module names; otherwise the text gives
// both the folder below the source's root and the prefix.
void CLua::folderLoad(lua_State* L, const char* pattern) {
    std::string text(pattern);
    if (text.empty()) return;
    if (text.back() == '*') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    std::string folder;
    std::string prefix;
    const std::size_t close = text.find(']');
    if (!text.empty() && text[0] == '[' && close != std::string::npos) {
        folder = text.substr(0, close + 1);
        prefix = text.substr(close + 1);
        while (!prefix.empty() && (prefix[0] == '.' || prefix[0] == '\\')) prefix.erase(0, 1);
    } else {
        folder = "[" + m_source.root() + "]\\" + text;
        prefix = text;
    }
    // Dots become separators, so the folder cannot climb out of its root.
    std::replace(folder.begin(), folder.end(), '.', '\\');
    std::vector<qvLuaFolderEntry> entries;
    qv_LuaScript_ListFolder(folder.c_str(), entries);
    for (const qvLuaFolderEntry& entry : entries) {
        if (entry.match == "Default") continue;
        std::string stem = entry.name;
        // Only the last extension goes: "Main.lua" gives "Main", and with the prefix "ui.menus"
        // the module becomes "ui.menus.main" after lower-casing.
        const std::size_t dot = stem.rfind('.');
        if (dot != std::string::npos) stem.erase(dot);
        std::string module = prefix.empty() ? stem : prefix + "." + stem;
        std::transform(module.begin(), module.end(), module.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (!m_source.cacheRequire(module.c_str())) continue;
        // The status is ignored, so one failing module does not stop those after it, and its cache
        // entry is still released.
        packageRequire(L, module.c_str(), 0);
        m_source.cacheRelease(module.c_str());
    }
}

// ---- Utilities ------------------------------------------------------------------------------------------------

int CLua::luaWideFromBase32(lua_State* L) {
    const std::string text = qvLuaTextArg(L, 1);
    std::u16string wide;
    qv_Base32DecodeWString(text.c_str(), wide);  // the engine's qv_WStringFromBase32
    lua_settop(L, 0);
    qv_LuaPushWideString(L, wide);
    return 1;
}

namespace {

// The function that strict_type returns, with the type name as its upvalue: strict_type("Foo")(t)
// sets t._USERTYPE to "Foo". The name is checked only at this second call, and strictly by type,
// so a number is refused although Lua could convert it.
int qvLuaStrictTypeApply(lua_State* L) {
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TSTRING) {
        const char* message = lua_pushfstring(L, "%s expected, got %s", "string", luaL_typename(L, lua_upvalueindex(1)));
        return luaL_argerror(L, 1, message);
    }
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setfield(L, 1, "_USERTYPE");
    return 0;
}

}  // namespace

int CLua::luaStrictType(lua_State* L) {
    // Leaves exactly one slot, nil if no argument was given, because the closure below takes one
    // upvalue from the stack.
    lua_settop(L, 1);
    lua_pushcclosure(L, qvLuaStrictTypeApply, 1);
    return 1;
}

int CLua::luaUIP(lua_State* L) {
    std::size_t length = 0;
    const char* text = qv_LuaReadText(L, 1, &length);
    // The key is a CRC-32 over the full length, so embedded zero bytes count too. Missing and
    // empty text both give 0. It must be computed before the stack is cleared, as the pointer
    // belongs to the Lua string there.
    const qvU32 key = text && length ? qv_CRC32(0, text, length) : 0;
    lua_settop(L, 0);
    CLuaStack(L).push_qvU32(key);
    return 1;
}

// ---- The console --------------------------------------------------------------------------------------------

void CLua::parse(const char* line) {
    lua_State* L = m_state.getState();
    if (!L || !line) return;
    std::lock_guard<CLuaLock> hold(*m_state.GetLuaLock());
    const int top = lua_gettop(L);
    std::string text;
    // While a statement is open, the new line is joined to the saved text: "for i=1,2 do" followed
    // by "print(i) end" compiles as one two-line chunk. The '=' shortcut applies only to a first
    // line, where "=1+2" becomes "return 1+2".
    if (!m_statementComplete) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, kLuaRegPendingStatement);
        const char* pending = lua_tostring(L, -1);
        text = std::string(pending ? pending : "") + "\n" + line;
        lua_pop(L, 1);
    } else if (line[0] == '=') {
        text = std::string("return ") + (line + 1);
    } else {
        text = line;
    }
    const int status = luaL_loadbuffer(L, text.data(), text.size(), "parser");
    bool incomplete = false;
    if (status == LUA_ERRSYNTAX) {
        std::size_t length = 0;
        const char* message = lua_tolstring(L, -1, &length);
        static const char kEof[] = "'<eof>'";
        // Lua ends a syntax error with '<eof>' when the text stopped too early, so a message with
        // that ending means more lines are needed rather than a mistake. The length test keeps the
        // comparison inside messages shorter than those 7 characters.
        incomplete = message && length >= sizeof kEof - 1 &&
                     std::strcmp(message + length - (sizeof kEof - 1), kEof) == 0;
    }
    if (incomplete) {
        lua_pop(L, 1);
        lua_pushlstring(L, text.data(), text.size());
        lua_rawseti(L, LUA_REGISTRYINDEX, kLuaRegPendingStatement);
        m_statementComplete = false;
    } else {
        m_lastStatus = status;
        if (status != 0) {
            qv_LuaReportError(L);
        } else {
            // The chunk sits at this index, and its results start here after the call, so a top
            // below it means that nothing was returned and nothing needs printing.
            const int base = lua_gettop(L);
            if (protectedCall(L, 0, LUA_MULTRET) == 0 && lua_gettop(L) >= base) {
                lua_pushcfunction(L, qv_LuaCallGlobalStep);
                lua_pushstring(L, "print");
                // The two inserts put the step function first and the name second. For "=1,2" with
                // base 1 the stack becomes step, "print", 1, 2, and top minus base gives the 3
                // arguments.
                lua_insert(L, base);
                lua_insert(L, base);
                // Printed, not raised: the console runs outside every Lua call, where a raise would end
                // in the panic handler.
                if (lua_pcall(L, lua_gettop(L) - base, 0, 0) != 0) {
                    const std::string message = qv_LuaReadText(L, -1) ? qv_LuaReadText(L, -1) : "";
                    lua_settop(L, top);
                    qv_LuaPrint(L, ("error calling 'print' (" + message + ")").c_str());
                }
            }
        }
        lua_pushboolean(L, 0);  // emptied, but still held (qv_LuaTypes.h)
        lua_rawseti(L, LUA_REGISTRYINDEX, kLuaRegPendingStatement);
        m_statementComplete = true;
    }
    // Drops whatever the branches left behind, such as an error message, so repeated console lines
    // do not fill the stack.
    lua_settop(L, top);
    if (IPrinter* sink = getOutputSink()) sink->Print(m_statementComplete ? ">" : ">>");
}

}  // namespace QV
