/*
 * Turns Lua state into text for debugging and for storage: stack frames, single values, type names
 * and whole tables, plus table copies between Lua threads. The traceback functions share one frame
 * walker and one frame formatter, and differ in whether the lines go to the debug trace or into a
 * string. The table writer emits Lua constructor text by recursion, keeping the chain of open
 * tables so that cycles end. Functions that take a table or userdata expect it on the top of the
 * stack and leave it there, with any result pushed above it.
 */
#include "engine/scripting/qv_LuaListing.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/scripting/qv_LuaValueBox.h"
#include "engine/scripting/qv_LuaWideString.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/text/qv_TextBase32.h"

// ---- Call-stack listings --------------------------------------------------------------------------

void qv_LuaFormatStackFrame(const lua_Debug& frame, char* buffer, std::size_t size) {
    // With no room for even the terminator there is nothing to write, so the buffer is left as it
    // is.
    if (!buffer || size == 0) return;
    std::string line;
    char what[16];
    std::snprintf(what, sizeof what, "%4s ", frame.what ? frame.what : "");
    line += what;
    if (frame.namewhat && frame.namewhat[0]) {
        line += frame.namewhat;
        line += ' ';
    }
    if (frame.name) {
        line += frame.name;
        line += ' ';
    }
    // C functions have no script source worth showing. For a chunk loaded from a string, source
    // can be the script text itself, which is why the line grows in a std::string first.
    if (frame.source && !(frame.what && frame.what[0] == 'C')) {
        line += frame.source;
        line += ' ';
    }
    // Lua reports -1 when no current line is known, as for C functions.
    if (frame.currentline != -1) {
        char number[32];
        std::snprintf(number, sizeof number, "line %d", frame.currentline);
        line += number;
    }
    // Cuts the line to size - 1 characters and terminates it.
    std::snprintf(buffer, size, "%s", line.c_str());
}

namespace {

template <class Visit>
void qvLuaForEachFrame(lua_State* L, Visit visit) {
    lua_Debug frame;
    // Level 0 is the function now running, normally the native one that asked for the trace, so
    // the walk starts at its caller. lua_getstack returns 0 past the outermost level, which ends
    // the loop.
    for (int level = 1; lua_getstack(L, level, &frame); ++level) {
        // The letters choose which fields Lua fills in: S gives source and what, l gives
        // currentline, n gives name and namewhat. The formatter reads all of these, so dropping
        // one would leave it reading unset fields.
        if (lua_getinfo(L, "Slun", &frame)) visit(frame);
    }
}

}  // namespace

void qv_LuaPrintStackFrame(const lua_Debug& frame) {
    char line[512];
    qv_LuaFormatStackFrame(frame, line, sizeof line);
    qv_DebugPrintf("%s\n", line);
}

void qv_LuaPrintTraceback(lua_State* L) {
    qvLuaForEachFrame(L, [](const lua_Debug& frame) { qv_LuaPrintStackFrame(frame); });
}

void qv_LuaTracebackText(lua_State* L, std::string& out) {
    out.clear();
    qvLuaForEachFrame(L, [&out](const lua_Debug& frame) {
        char line[512];
        qv_LuaFormatStackFrame(frame, line, sizeof line);
        out += line;
        out += "\r\n";
    });
}

// Level 0 is the running function and 1 its caller. When the level does not exist the result is
// false and both outputs keep their old values; a C function still gives true, with line -1.
bool qv_LuaGetSourceLine(lua_State* L, int level, std::string& source, int& line) {
    lua_Debug frame;
    if (!lua_getstack(L, level, &frame) || !lua_getinfo(L, "Sl", &frame)) return false;
    source = frame.source ? frame.source : "";
    line = frame.currentline;
    return true;
}

// Numbers and strings give their text, cut to the buffer; other kinds give an address of at least
// eight hex digits, such as 0x00001F20. Nil and booleans have no address and both come out as
// 0x00000000. The stack ends as it began.
const char* qv_LuaValueText(lua_State* L, int position, char* buffer, std::size_t size) {
    if (!buffer || size == 0) return buffer;
    const int kind = lua_type(L, position);
    if (kind == LUA_TNUMBER || kind == LUA_TSTRING) {
        // A copy, so a number slot is not turned into a string.
        lua_pushvalue(L, position);
        std::snprintf(buffer, size, "%s", lua_tostring(L, -1));
        lua_pop(L, 1);
        return buffer;
    }
    const void* address = nullptr;
    if (kind == LUA_TLIGHTUSERDATA || kind == LUA_TUSERDATA) {
        address = lua_touserdata(L, position);
    } else if (kind == LUA_TTABLE || kind == LUA_TFUNCTION || kind == LUA_TTHREAD) {
        address = lua_topointer(L, position);
    }
    std::snprintf(buffer, size, "0x%08llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(address)));
    return buffer;
}

// Pushes exactly one value, the metatable's "___typename" field or nil, so callers can pop or
// remove it without asking which case applied.
void qv_LuaPushTypeName(lua_State* L) {
    if (lua_isuserdata(L, -1) && lua_touserdata(L, -1) && lua_getmetatable(L, -1)) {
        lua_getfield(L, -1, "___typename");
        // Drops the metatable from under the field, leaving one new value.
        lua_remove(L, -2);
        return;
    }
    lua_pushnil(L);
}

void qv_LuaPushInstanceTypeName(lua_State* L) {
    if (!lua_istable(L, -1)) {
        lua_pushnil(L);
        return;
    }
    // An instance table keeps its userdata in slot 0; the raw read bypasses any __index. The stack
    // then goes from table, userdata to table, userdata, name, and the final remove takes out the
    // userdata.
    lua_rawgeti(L, -1, 0);
    qv_LuaPushTypeName(L);
    lua_remove(L, -2);
}

// ---- Table text ------------------------------------------------------------------------------------

namespace {

bool qvLuaIsKeyword(const char* name) {
    static const char* const kKeywords[] = {"and",  "break", "do",     "else", "elseif", "end",   "false",
                                            "for",  "function", "if",  "in",   "local",  "nil",   "not",
                                            "or",   "repeat", "return", "then", "true",  "until", "while"};
    for (const char* keyword : kKeywords) {
        if (std::strcmp(keyword, name) == 0) return true;
    }
    return false;
}

bool qvLuaIsIdentifier(const char* text, std::size_t length) {
    // Lua strings may hold zero bytes, which would end the C-string handling early, so a name
    // whose strlen differs from its length is refused here.
    if (length == 0 || std::strlen(text) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    // Keywords cannot stand as bare keys: x1 is written as x1 = ..., while "end" and "1x" need the
    // bracketed form.
    return !qvLuaIsKeyword(text);
}

// A string literal that reads back as exactly these bytes.
void qvLuaWriteQuoted(std::ostream& out, const char* text, std::size_t length) {
    out << '"';
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out << "\\\""; break;
        case '\\': out << "\\\\"; break;
        case '\n': out << "\\n"; break;
        case '\r': out << "\\r"; break;
        case '\t': out << "\\t"; break;
        default:
            if (c < 32 || c == 127) {
                char escape[8];
                // Three digits keep a following digit out of the escape: byte 1 followed by the
                // character 2 gives \0012, whereas \12 would read back as a newline.
                std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
                out << escape;
            } else {
                out << static_cast<char>(c);
            }
        }
    }
    out << '"';
}

void qvLuaWriteNumber(std::ostream& out, double value) {
    // printf would give nan or inf, which Lua reads as variable names, so these values are written
    // as divisions that evaluate to them.
    if (std::isnan(value)) {
        out << "0/0";
    } else if (std::isinf(value)) {
        out << (value > 0 ? "1/0" : "-1/0");
    } else {
        char text[40];
        // Seventeen significant digits bring any finite double back to the same value, at the
        // price of texts such as 0.10000000000000001 for 0.1.
        std::snprintf(text, sizeof text, "%.17g", value);
        out << text;
    }
}

// Writes one table and, through WriteEntries and WriteValue calling each other, the tables inside
// it. Indices passed between the methods must be absolute, since values are pushed while they are
// in use.
class QvLuaTableWriter {
public:
    QvLuaTableWriter(lua_State* L, std::ostream& out) : m_L(L), m_out(out) {}

    // Writes the entries of the table at index (absolute) at level.
    void WriteEntries(int table, int level);

private:
    static constexpr int kMaxDepth = 200;

    bool Writable(int index);
    void WriteValue(int index, int level);
    void WriteKeyPrefix(int index);
    void Indent(int level) {
        for (int i = 0; i <= level; ++i) m_out << "  ";
    }

    lua_State* m_L;
    std::ostream& m_out;
    std::vector<const void*> m_path;  // tables being written, outermost first
};

// Decides whether a value gets written; WriteEntries asks this before each WriteValue. A table is
// refused when it is already open or when 200 tables are open. A table that appears twice side by
// side is not a cycle and is written twice.
bool QvLuaTableWriter::Writable(int index) {
    switch (lua_type(m_L, index)) {
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return true;
    case LUA_TTABLE: {
        const void* table = lua_topointer(m_L, index);
        for (const void* open : m_path) {
            if (open == table) return false;
        }
        return static_cast<int>(m_path.size()) < kMaxDepth;
    }
    case LUA_TUSERDATA:
        // WriteValue fetches the metatable without checking the result, so a userdata without one
        // has to be refused here.
        if (!lua_touserdata(m_L, index) || !lua_getmetatable(m_L, index)) return false;
        lua_pop(m_L, 1);
        return true;
    default:
        return false;
    }
}

void QvLuaTableWriter::WriteKeyPrefix(int index) {
    // lua_type is used because lua_isstring also accepts numbers, which would then be written as
    // quoted strings and read back as different keys.
    if (lua_type(m_L, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(m_L, index, &length);
        if (qvLuaIsIdentifier(key, length)) {
            m_out << key << " = ";
        } else {
            m_out << '[';
            qvLuaWriteQuoted(m_out, key, length);
            m_out << "] = ";
        }
    } else if (lua_type(m_L, index) == LUA_TNUMBER) {
        m_out << '[';
        qvLuaWriteNumber(m_out, lua_tonumber(m_L, index));
        m_out << "] = ";
    } else {
        m_out << (lua_toboolean(m_L, index) ? "[true] = " : "[false] = ");
    }
}

void QvLuaTableWriter::WriteValue(int index, int level) {
    switch (lua_type(m_L, index)) {
    case LUA_TBOOLEAN:
        m_out << (lua_toboolean(m_L, index) ? "true" : "false");
        break;
    case LUA_TNUMBER:
        qvLuaWriteNumber(m_out, lua_tonumber(m_L, index));
        break;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(m_L, index, &length);
        qvLuaWriteQuoted(m_out, text, length);
        break;
    }
    case LUA_TTABLE:
        m_out << "{\n";
        // Entries go one level deeper than the closing brace: for a value at level 0 they are
        // indented four spaces and the brace two.
        WriteEntries(index, level + 1);
        Indent(level);
        m_out << '}';
        break;
    case LUA_TUSERDATA: {
        if (const std::u16string* wide = qv_LuaToWideString(m_L, index)) {
            m_out << "WIDE_STRING_FROM_B32( \"" << qv_Base32EncodeWString(*wide) << "\" )";
            break;
        }
        lua_getmetatable(m_L, index);
        lua_getfield(m_L, -1, "__tostring");
        lua_remove(m_L, -2);
        // From here one extra value sits on the stack, either the __tostring field or the result
        // of calling it. Both ways out pop exactly one.
        if (lua_isfunction(m_L, -1)) {
            lua_pushvalue(m_L, index);
            lua_call(m_L, 1, 1);
            std::size_t length = 0;
            const char* text = lua_isstring(m_L, -1) ? lua_tolstring(m_L, -1, &length) : nullptr;
            if (text) {
                // Quoted: the text is data, never code.
                qvLuaWriteQuoted(m_out, text, length);
                // Popped after writing, because text points into the Lua string held by this slot.
                lua_pop(m_L, 1);
                break;
            }
        }
        lua_pop(m_L, 1);
        char address[32];
        std::snprintf(address, sizeof address, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lua_touserdata(m_L, index))));
        m_out << address;
        break;
    }
    default:
        m_out << "nil";
        break;
    }
}

void QvLuaTableWriter::WriteEntries(int table, int level) {
    // Marks the table as open until the matching pop_back, so a reference back to it from inside
    // is refused by Writable.
    m_path.push_back(lua_topointer(m_L, table));
    // The sequence 1..n, written positionally.
    int sequence = 0;
    // Counts up to the first nil instead of asking for the length, which may be any border of a
    // table with holes. With values at 1, 2 and 4, sequence is 2 and the last one is written as
    // [4] = ....
    for (;;) {
        lua_rawgeti(m_L, table, sequence + 1);
        const bool present = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        if (!present) break;
        ++sequence;
    }
    // The other writable entries: their keys, collected first so that the last entry is known.
    lua_newtable(m_L);
    const int keys = lua_gettop(m_L);
    int named = 0;
    lua_pushnil(m_L);
    while (lua_next(m_L, table)) {
        const int key_kind = lua_type(m_L, -2);
        bool positional = false;
        if (key_kind == LUA_TNUMBER) {
            const double number = lua_tonumber(m_L, -2);
            // Keys already covered by the sequence are skipped here; 2.5 or 0 fail the test and
            // are written with brackets.
            positional = number >= 1 && number <= sequence && number == std::floor(number);
        }
        const bool key_ok = key_kind == LUA_TSTRING || key_kind == LUA_TNUMBER || key_kind == LUA_TBOOLEAN;
        if (!positional && key_ok && Writable(lua_gettop(m_L))) {
            // Stores a copy of the key and leaves the original in place, as lua_next needs it to
            // find the next entry.
            lua_pushvalue(m_L, -2);
            lua_rawseti(m_L, keys, ++named);
        }
        lua_pop(m_L, 1);
    }
    const int total = sequence + named;
    for (int i = 1; i <= total; ++i) {
        Indent(level);
        if (i <= sequence) {
            lua_rawgeti(m_L, table, i);
            if (Writable(lua_gettop(m_L))) {
                WriteValue(lua_gettop(m_L), level);
            } else {
                // An unwritable element of the sequence still takes its place, or the elements
                // after it would move down by one. Unwritable entries under other keys are simply
                // left out.
                m_out << "nil";
            }
        } else {
            lua_rawgeti(m_L, keys, i - sequence);
            WriteKeyPrefix(lua_gettop(m_L));
            // Replaces the key on the top with its value, so the single pop below serves both
            // branches.
            lua_rawget(m_L, table);
            WriteValue(lua_gettop(m_L), level);
        }
        lua_pop(m_L, 1);
        if (i < total) m_out << ", ";
        m_out << '\n';
    }
    lua_pop(m_L, 1);  // keys
    m_path.pop_back();
}

}  // namespace

// Writes the entries without surrounding braces, so the caller supplies them. Nothing is written
// when the top value is not a table.
void qv_LuaWriteTable(lua_State* L, std::ostream& out, int level) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return;
    QvLuaTableWriter writer(L, out);
    writer.WriteEntries(lua_gettop(L), level);
}

// ---- Copies, dumps and measures ------------------------------------------------------------------------

void qv_LuaCopyTable(lua_State* source, lua_State* target) {
    if (lua_gettop(source) == 0 || !lua_istable(source, -1)) {
        lua_pushnil(target);
        return;
    }
    lua_newtable(target);
    lua_pushnil(source);
    while (lua_next(source, -2)) {
        // The key is doubled because the move takes a key and a value away, while lua_next still
        // needs a key on the source stack.
        lua_pushvalue(source, -2);
        lua_insert(source, -2);  // key, key, value
        lua_xmove(source, target, 2);
        lua_rawset(target, -3);
    }
}

void qv_LuaCopyTableRef(lua_State* source, lua_State* target) {
    if (lua_gettop(source) == 0 || !lua_istable(source, -1)) {
        lua_pushnil(target);
        return;
    }
    // lua_xmove pops what it moves, so a second reference is pushed to keep the source stack
    // unchanged. Both sides then see the same table.
    lua_pushvalue(source, -1);
    lua_xmove(source, target, 1);
}

void qv_LuaDumpStack(lua_State* L) {
    char text[260];
    for (int i = 1; i <= lua_gettop(L); ++i) qv_DebugPrintf("%d: %s", i, qv_LuaValueText(L, i, text, sizeof text));
}

void qv_LuaDumpTable(lua_State* L) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return;
    char key[260];
    char value[260];
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        // Both texts are needed in the same call, hence two buffers. The key must not be converted
        // to a string in place, which would confuse lua_next; qv_LuaValueText works on a copy.
        qv_DebugPrintf("%s = %s", qv_LuaValueText(L, -2, key, sizeof key), qv_LuaValueText(L, -1, value, sizeof value));
        lua_pop(L, 1);
    }
}

// Lua reports whole kilobytes and the remaining bytes separately: 300 and 512 give 300 * 1024 +
// 512 = 307712.
int qv_LuaMemoryUsed(lua_State* L) { return lua_gc(L, LUA_GCCOUNT, 0) * 1024 + lua_gc(L, LUA_GCCOUNTB, 0); }

void qv_LuaWhere(lua_State* L) {
    luaL_where(L, 1);
    lua_pop(L, 1);
}
