/*
 * Turns a Lua table into constructor text and loads such text back into a fresh table. On the way
 * out, qv_LuaWriteTable hands the table on the top to a writer whose WriteEntries and WriteValue
 * call each other for nested tables, while m_path records the tables still open. Writable decides
 * what may be written before WriteValue sees it, and literals for plain strings go through
 * qv_LuaAppendEscaped. On the way in, the text is compiled on a separate Lua thread, given its own
 * environment table and executed under an instruction hook; that table is the result.
 */
#include "engine/scripting/stack/qv_LuaTableText.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <vector>

#include "engine/scripting/stack/qv_LuaGuard.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/system/text/qv_TextBase32.h"

void qv_LuaAppendEscaped(std::string& out, const char* text, std::size_t length, char quote) {
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The quote is a parameter, so it is compared before the switch. The other kind of quote
        // passes unchanged: with ' as the quote, it's "x" becomes it\'s "x".
        if (c == static_cast<unsigned char>(quote)) {
            out += '\\';
            out += quote;
            continue;
        }
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 32 || c == 127) {
                char escape[8];
                // Padded to three digits because Lua reads up to three decimal digits after the
                // backslash: byte 1 followed by the character 2 gives \0012, while an unpadded \12
                // would read back as a line feed.
                std::snprintf(escape, sizeof escape, "\\%03u", static_cast<unsigned>(c));
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
}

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

}  // namespace

bool qv_LuaIsIdentifier(const char* text, std::size_t length) {
    // The text must be zero-terminated as well as counted. Comparing both lengths rejects an
    // embedded zero byte, which also lets the keyword test compare with strcmp.
    if (!text || length == 0 || std::strlen(text) != length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
    }
    return !qvLuaIsKeyword(text);
}

void qv_LuaAppendFieldName(std::string& out, const char* name, std::size_t length) {
    if (qv_LuaIsIdentifier(name, length)) {
        out.append(name, length);
        return;
    }
    // Null or empty names also arrive here and give [''].
    out += "['";
    if (name) qv_LuaAppendEscaped(out, name, length, '\'');
    out += "']";
}

// A string literal that reads back as exactly these bytes.
void qv_LuaWriteQuoted(std::ostream& out, const char* text, std::size_t length) {
    std::string literal;
    literal.reserve(length + 2);
    literal += '"';
    qv_LuaAppendEscaped(literal, text, length, '"');
    literal += '"';
    out << literal;
}

namespace {

void qvLuaWriteNumber(std::ostream& out, double value) {
    // Printed directly, nan and inf would read back as global names, hence the divisions. Finite
    // values survive the trip: 0.1 is written as 0.10000000000000001, which parses to the same
    // double.
    if (std::isnan(value)) {
        out << "0/0";
    } else if (std::isinf(value)) {
        out << (value > 0 ? "1/0" : "-1/0");
    } else {
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", value);
        out << text;
    }
}

// Indices passed between the methods are absolute, since the methods push values while still using
// them. WriteValue expects a value that Writable has accepted.
class QvLuaTableWriter {
public:
    QvLuaTableWriter(lua_State* L, std::ostream& out) : m_l(L), m_out(out) {}

    // Writes the entries of the table at index (absolute) at level.
    void WriteEntries(int table, int level);

private:
    static constexpr int kMaxDepth = 200;

    bool Writable(int index);
    void WriteValue(int index, int level);
    void WriteKeyPrefix(int index);
    // Level 0 already indents by one step. A nested table writes its entries at level + 1 and its
    // closing brace at level, in line with the entry that opened it.
    void Indent(int level) {
        for (int i = 0; i <= level; ++i) m_out << "  ";
    }

    lua_State* m_l;
    std::ostream& m_out;
    std::vector<const void*> m_path;  // tables being written, outermost first
};

bool QvLuaTableWriter::Writable(int index) {
    switch (lua_type(m_l, index)) {
    case LUA_TBOOLEAN:
    case LUA_TNUMBER:
    case LUA_TSTRING:
        return true;
    case LUA_TTABLE: {
        const void* table = lua_topointer(m_l, index);
        // Only tables still open count as repeats, which breaks cycles. A table reached through
        // two sibling entries is written twice and reads back as two separate tables.
        for (const void* open : m_path) {
            if (open == table) return false;
        }
        return static_cast<int>(m_path.size()) < kMaxDepth;
    }
    case LUA_TUSERDATA:
        // A userdata without a metatable is refused here; WriteValue relies on that when it
        // fetches the metatable without checking the result.
        if (!lua_touserdata(m_l, index) || !lua_getmetatable(m_l, index)) return false;
        lua_pop(m_l, 1);
        return true;
    default:
        return false;
    }
}

void QvLuaTableWriter::WriteKeyPrefix(int index) {
    if (lua_type(m_l, index) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(m_l, index, &length);
        if (qv_LuaIsIdentifier(key, length)) {
            m_out << key << " = ";
        } else {
            m_out << '[';
            qv_LuaWriteQuoted(m_out, key, length);
            m_out << "] = ";
        }
    } else if (lua_type(m_l, index) == LUA_TNUMBER) {
        m_out << '[';
        qvLuaWriteNumber(m_out, lua_tonumber(m_l, index));
        m_out << "] = ";
    } else {
        m_out << (lua_toboolean(m_l, index) ? "[true] = " : "[false] = ");
    }
}

void QvLuaTableWriter::WriteValue(int index, int level) {
    switch (lua_type(m_l, index)) {
    case LUA_TBOOLEAN:
        m_out << (lua_toboolean(m_l, index) ? "true" : "false");
        break;
    case LUA_TNUMBER:
        qvLuaWriteNumber(m_out, lua_tonumber(m_l, index));
        break;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(m_l, index, &length);
        qv_LuaWriteQuoted(m_out, text, length);
        break;
    }
    case LUA_TTABLE:
        m_out << "{\n";
        WriteEntries(index, level + 1);
        Indent(level);
        m_out << '}';
        break;
    case LUA_TUSERDATA: {
        // Wide strings are tried before "__tostring" so that they read back as wide strings rather
        // than as quoted text.
        if (const std::u16string* wide = qv_LuaToWideString(m_l, index)) {
            // qv_Base32EncodeWString is the engine's qv_WStringToBase32.
            m_out << "WIDE_STRING_FROM_B32( \"" << qv_Base32EncodeWString(*wide) << "\" )";
            break;
        }
        lua_getmetatable(m_l, index);
        lua_getfield(m_l, -1, "__tostring");
        lua_remove(m_l, -2);
        if (lua_isfunction(m_l, -1)) {
            lua_pushvalue(m_l, index);
            lua_call(m_l, 1, 1);
            std::size_t length = 0;
            const char* text = lua_isstring(m_l, -1) ? lua_tolstring(m_l, -1, &length) : nullptr;
            if (text) {
                // Quoted: the text is data, never code.
                qv_LuaWriteQuoted(m_out, text, length);
                lua_pop(m_l, 1);
                break;
            }
        }
        lua_pop(m_l, 1);
        char address[32];
        // Unquoted, so it reads back as a plain number and not as the object.
        std::snprintf(address, sizeof address, "0x%llx",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(lua_touserdata(m_l, index))));
        m_out << address;
        break;
    }
    default:
        m_out << "nil";
        break;
    }
}

void QvLuaTableWriter::WriteEntries(int table, int level) {
    m_path.push_back(lua_topointer(m_l, table));
    // The sequence 1..n, written positionally.
    int sequence = 0;
    // The sequence ends at the first nil: with keys 1, 2 and 4 it is 2 long, and 4 is written
    // later as [4].
    for (;;) {
        lua_rawgeti(m_l, table, sequence + 1);
        const bool present = !lua_isnil(m_l, -1);
        lua_pop(m_l, 1);
        if (!present) break;
        ++sequence;
    }
    // The other writable entries: their keys, collected first so that the last entry is known.
    lua_newtable(m_l);
    const int keys = lua_gettop(m_l);
    int named = 0;
    lua_pushnil(m_l);
    while (lua_next(m_l, table)) {
        const int key_kind = lua_type(m_l, -2);
        bool positional = false;
        if (key_kind == LUA_TNUMBER) {
            const double number = lua_tonumber(m_l, -2);
            // With a sequence of 3, key 2 is skipped here as already covered, while 0, 2.5 and 4
            // are kept as named entries.
            positional = number >= 1 && number <= sequence && number == std::floor(number);
        }
        const bool key_ok = key_kind == LUA_TSTRING || key_kind == LUA_TNUMBER || key_kind == LUA_TBOOLEAN;
        if (!positional && key_ok && Writable(lua_gettop(m_l))) {
            // A copy of the key is stored, because lua_next needs the original left in place to
            // continue the walk.
            lua_pushvalue(m_l, -2);
            lua_rawseti(m_l, keys, ++named);
        }
        lua_pop(m_l, 1);
    }
    const int total = sequence + named;
    for (int i = 1; i <= total; ++i) {
        Indent(level);
        if (i <= sequence) {
            lua_rawgeti(m_l, table, i);
            if (Writable(lua_gettop(m_l))) {
                WriteValue(lua_gettop(m_l), level);
            } else {
                m_out << "nil";
            }
        } else {
            lua_rawgeti(m_l, keys, i - sequence);
            WriteKeyPrefix(lua_gettop(m_l));
            // Replaces the key with its value in the same slot, so both branches leave one value
            // for the pop below.
            lua_rawget(m_l, table);
            WriteValue(lua_gettop(m_l), level);
        }
        lua_pop(m_l, 1);
        if (i < total) m_out << ", ";
        m_out << '\n';
    }
    lua_pop(m_l, 1);  // keys
    m_path.pop_back();
}

}  // namespace

void qv_LuaWriteTable(lua_State* L, std::ostream& out, int level) {
    if (lua_gettop(L) == 0 || !lua_istable(L, -1)) return;
    QvLuaTableWriter writer(L, out);
    writer.WriteEntries(lua_gettop(L), level);
}


// ---- Reading saved text ----------------------------------------------------------------------------------

namespace {

int qvLuaWideFromBase32(lua_State* L) {
    return qv_LuaGuarded(L, [L] {
        // The type test refuses numbers, which lua_tostring would otherwise convert.
        const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
        std::u16string wide;
        if (!text || !qv_Base32DecodeWString(text, wide)) return luaL_error(L, "WIDE_STRING_FROM_B32: bad text");
        qv_LuaPushWideString(L, wide);
        return 1;
    });
}

// Raised inside the hook, this error ends the running chunk and surfaces as the failure status of
// lua_pcall in qv_LuaReadTableText.
void qvLuaTextTooLong(lua_State* L, lua_Debug*) { luaL_error(L, "saved table text runs too long"); }

}  // namespace

int qv_LuaReadTableText(lua_State* L, const char* text, std::size_t size, const char* chunk_name, std::string& error) {
    error.clear();
    if (!text) {
        error = "no text";
        return 20;
    }
    // luaL_loadbuffer accepts source and precompiled chunks alike and tells them apart by this
    // first byte, so the check must precede it. Empty text passes and yields an environment
    // without assignments.
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
        error = "precompiled chunks are not read as saved data";
        return 20;
    }
    // The thread stays on L's stack while it is in use, which keeps it from being collected.
    lua_State* runner = lua_newthread(L);  // its own hook, so the limit never touches L
    if (luaL_loadbuffer(runner, text, size, chunk_name ? chunk_name : "=data") != 0) {
        // The message is copied before the pop, since its string may be collected along with the
        // thread.
        error = lua_tostring(runner, -1) ? lua_tostring(runner, -1) : "syntax error";
        lua_pop(L, 1);
        return 20;
    }
    lua_newtable(L);
    lua_pushcfunction(L, qvLuaWideFromBase32);
    lua_setfield(L, -2, "WIDE_STRING_FROM_B32");
    // One copy of the environment moves to the runner, where lua_setfenv pops it and binds it to
    // the chunk; the other stays on L as the result.
    lua_pushvalue(L, -1);
    lua_xmove(L, runner, 1);
    lua_setfenv(runner, -2);
    lua_sethook(runner, qvLuaTextTooLong, LUA_MASKCOUNT, kQvLuaTableTextInstructionLimit);
    // No results are requested, so a value the text returns is dropped and only its global
    // assignments count.
    const int status = lua_pcall(runner, 0, 0, 0);
    if (status != 0) {
        error = lua_tostring(runner, -1) ? lua_tostring(runner, -1) : "(error object is not a string)";
        // Drops the environment and the thread; the earlier failure path had only the thread to
        // pop.
        lua_pop(L, 2);
        return 20;
    }
    // The environment still contains the WIDE_STRING_FROM_B32 entry unless the text replaced it,
    // so a caller walking the result meets it too. qv_LuaWriteTable leaves it out, being a
    // function.
    lua_remove(L, -2);  // the thread; the environment stays
    return 0;
}
