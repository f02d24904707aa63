/*
 * Converts a compiled Lua function between the library's dump layout and the engine's in one pass,
 * reading the input and appending to the output as it goes. The layouts differ only in the header
 * and in the width of string lengths, so the walk follows the structure to find the strings and
 * copies the rest. A failed step returns false up through the recursion, and the caller of the
 * walk then empties the output.
 */
#include "engine/scripting/state/qv_LuaBytecode.h"

#include <cstring>

namespace {

constexpr unsigned char kQvLuaNativeHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x00,
                                                  0x01, 0x04, 0x08, 0x04, 0x08, 0x00};
constexpr int kQvLuaMaxFunctionDepth = 200;  // the Lua compiler nests no deeper (LUAI_MAXCCALLS)

// Re-encodes one function tree from one size_t width to the other.
class QvLuaBytecodeTranslator {
public:
    QvLuaBytecodeTranslator(const unsigned char* data, std::size_t size, std::size_t in_size_t, std::size_t out_size_t,
                            std::string& out)
        : m_data(data), m_size(size), m_in(in_size_t), m_outWidth(out_size_t), m_out(out) {}

    // Fields are consumed in the order Lua 5.1 dumps them, so a skipped or swapped step would
    // misread all that follows. The bound protects the native stack from deeply nested input:
    // depth 200 still passes, 201 fails.
    bool Function(int depth) {
        if (depth > kQvLuaMaxFunctionDepth) return false;
        if (!String()) return false;                      // source
        if (!Copy(4 + 4 + 4)) return false;               // line defined, last line, nups/params/vararg/stack
        if (!Vector(4)) return false;                     // code
        std::uint32_t constants = 0;
        if (!Int(&constants)) return false;
        for (std::uint32_t i = 0; i < constants; ++i) {
            if (m_pos >= m_size) return false;
            const unsigned char type = m_data[m_pos];
            if (!Copy(1)) return false;
            switch (type) {
            case 0: break;                                 // nil
            case 1: if (!Copy(1)) return false; break;     // boolean
            case 3: if (!Copy(8)) return false; break;     // number
            case 4: if (!String()) return false; break;    // string
            default: return false;
            }
        }
        std::uint32_t functions = 0;
        if (!Int(&functions)) return false;
        for (std::uint32_t i = 0; i < functions; ++i) {
            if (!Function(depth + 1)) return false;
        }
        if (!Vector(4)) return false;                     // line info
        std::uint32_t locals = 0;
        if (!Int(&locals)) return false;
        for (std::uint32_t i = 0; i < locals; ++i) {
            if (!String() || !Copy(8)) return false;      // name, start pc, end pc
        }
        std::uint32_t upvalues = 0;
        if (!Int(&upvalues)) return false;
        for (std::uint32_t i = 0; i < upvalues; ++i) {
            if (!String()) return false;
        }
        return true;
    }

    bool AtEnd() const { return m_pos == m_size; }

private:
    // Relies on m_pos never passing m_size, which keeps the unsigned subtraction valid; testing
    // against what is left also avoids overflow in m_pos + count.
    bool Copy(std::size_t count) {
        if (count > m_size - m_pos) return false;
        m_out.append(reinterpret_cast<const char*>(m_data + m_pos), count);
        m_pos += count;
        return true;
    }
    bool Int(std::uint32_t* value) {
        if (4 > m_size - m_pos) return false;
        std::memcpy(value, m_data + m_pos, 4);
        return Copy(4);
    }
    // A count of elements of element bytes each, copied.
    bool Vector(std::size_t element) {
        std::uint32_t count = 0;
        if (!Int(&count)) return false;
        // Dividing rather than multiplying keeps a huge count from wrapping: with 10 bytes left
        // and 4-byte elements, 10 / 4 = 2, so a count of 3 is refused.
        if (count > (m_size - m_pos) / element) return false;
        return Copy(count * element);
    }
    // A length of the input width, written in the output width, and the bytes that follow.
    bool String() {
        if (m_in > m_size - m_pos) return false;
        std::uint64_t length = 0;
        // Lowest byte first. From width 8 to 4, a length of 6 shrinks from 06 00 00 00 00 00 00 00
        // to 06 00 00 00, and its 6 content bytes follow unchanged.
        for (std::size_t i = 0; i < m_in; ++i) length |= static_cast<std::uint64_t>(m_data[m_pos + i]) << (8 * i);
        m_pos += m_in;
        if (length > m_size - m_pos) return false;
        if (m_outWidth == 4 && length > 0xFFFFFFFFull) return false;
        for (std::size_t i = 0; i < m_outWidth; ++i) m_out.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
        return Copy(static_cast<std::size_t>(length));
    }

    const unsigned char* m_data;
    std::size_t m_size;
    // Starts past the header, which qvLuaTranslate has already checked and replaced.
    std::size_t m_pos = 12;
    std::size_t m_in;
    std::size_t m_outWidth;
    std::string& m_out;
};

bool qvLuaTranslate(const void* data, std::size_t size, const unsigned char (&from)[12], const unsigned char (&to)[12],
                    std::string& out) {
    // The input must not lie inside out, which is cleared before the input is read.
    out.clear();
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (!bytes || size < 12 || std::memcmp(bytes, from, 12) != 0) return false;
    out.append(reinterpret_cast<const char*>(to), 12);
    QvLuaBytecodeTranslator translator(bytes, size, from[8], to[8], out);
    // Bytes left over after the outermost function also count as failure.
    if (!translator.Function(0) || !translator.AtEnd()) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

// Looks at the header only; the body may still fail to translate.
bool qv_LuaBytecode_IsEngineForm(const void* data, std::size_t size) {
    return data && size >= 12 && std::memcmp(data, kQvLuaEngineHeader, 12) == 0;
}

bool qv_LuaBytecode_ToEngine(const void* data, std::size_t size, std::string& out) {
    return qvLuaTranslate(data, size, kQvLuaNativeHeader, kQvLuaEngineHeader, out);
}

bool qv_LuaBytecode_ToNative(const void* data, std::size_t size, std::string& out) {
    return qvLuaTranslate(data, size, kQvLuaEngineHeader, kQvLuaNativeHeader, out);
}
