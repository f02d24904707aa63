// The text-script reader's value readers: value lines, numbers, vectors, colours, lists, strings,
// words, quoted strings, raw lines and asset names.
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/files/textscript/qv_Scripting.h"
#include "engine/files/textscript/qv_ScriptingInternal.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/text/qv_StringCText.h"

namespace {

using namespace qv_scripting_internal;

constexpr const char* kNumberSeparators = ", \t";
constexpr std::int32_t kTwoStringBytes = 256;
constexpr std::int32_t kAssetNameBytes = 64;

// Stop characters of the readers.
constexpr const char* kStopTag = "<";
constexpr const char* kStopTagSection = "<[";
constexpr const char* kStopAny = "<[}";

const char* StringSeparators() { return TabMode() ? "\t" : ",\t"; }

// The value line, or null when there is none or it starts with a stop character (which, with rewind,
// puts the cursor back on the line's start).
char* ValueLine(qvScript* script, const char* stops, bool rewind) {
    char* line = qv_Scripting_ReadLine(script);
    if (!line) return nullptr;
    if (stops && std::strchr(stops, line[0])) {
        if (rewind) script->position = script->line_start;
        return nullptr;
    }
    return line;
}

// The pieces of a line between separators (runs of separators count as one).
class Pieces {
public:
    Pieces(char* line, const char* separators) : m_next(line), m_separators(separators) {}
    char* Next() {
        char* piece = ::strtok_r(m_next, m_separators, &m_save);
        m_next = nullptr;
        return piece;
    }

private:
    char* m_next;
    const char* m_separators;
    char* m_save = nullptr;
};

// "%d" and "%f" as the C library's scanners read them (leading white space, sign, the longest number
// that fits the syntax), without their per-call format parsing: every number of a script goes through
// here. An integer beyond 32 bits keeps its low 32 bits, as the scanner's conversion does.
bool ParseInt(const char* text, std::int32_t& value) {
    char* end = nullptr;
    const long long number = std::strtoll(text, &end, 10);
    if (end == text) return false;
    value = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<unsigned long long>(number)));
    return true;
}
bool ParseFloatText(const char* text, float& value) {
    char* end = nullptr;
    const float number = std::strtof(text, &end);
    if (end == text) return false;
    value = number;
    return true;
}

// Reads count numbers of one kind from the next value line into outs, each stored as it converts.
template <class T, class Parse>
bool ReadNumbers(qvScript* script, const char* stops, bool rewind, T* const* outs, int count, Parse parse,
                 bool skip_quote = false) {
    char* line = ValueLine(script, stops, rewind);
    if (!line) return false;
    if (skip_quote && line[0] == '"') ++line;
    Pieces pieces(line, kNumberSeparators);
    for (int i = 0; i < count; ++i) {
        const char* token = pieces.Next();
        T value{};
        if (!token || !parse(token, value)) return false;
        *outs[i] = value;
    }
    return true;
}

template <class... Outs>
bool ReadFloats(qvScript* script, Outs&... outs) {
    float* const targets[] = {&outs...};
    return ReadNumbers(script, kStopTag, false, targets, sizeof...(Outs), ParseFloatText);
}

template <class... Outs>
bool ReadInts(qvScript* script, Outs&... outs) {
    std::int32_t* const targets[] = {&outs...};
    return ReadNumbers(script, kStopTag, false, targets, sizeof...(Outs), ParseInt);
}

// The first token of the next value line.
const char* FirstToken(qvScript* script, const char* stops, bool rewind) {
    char* line = ValueLine(script, stops, rewind);
    if (!line) return nullptr;
    return Pieces(line, kNumberSeparators).Next();
}

template <class T>
std::int32_t ReadList(qvScript* script, T* values, std::int32_t capacity, bool (*parse)(const char*, T&)) {
    char* line = ValueLine(script, kStopTag, false);
    if (!line) return 0;
    Pieces pieces(line, kNumberSeparators);
    const char* count_text = pieces.Next();
    std::int32_t count = 0;
    if (!count_text || !ParseInt(count_text, count) || count < 0 || count > capacity || (count > 0 && !values)) return 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const char* token = pieces.Next();
        T value{};
        if (!token || !parse(token, value)) return 0;
        values[i] = value;
    }
    return count;
}

// Copies at most capacity - 1 bytes of text and terminates; false when nothing can be written.
bool CopyBounded(char* out, std::int32_t capacity, const char* text) {
    if (!out || capacity <= 0) return false;
    const std::size_t length = std::min(std::strlen(text), static_cast<std::size_t>(capacity - 1));
    std::memcpy(out, text, length);
    out[length] = '\0';
    return true;
}

// The first field of the next value line.
char* FirstField(qvScript* script) {
    char* line = qv_Scripting_ReadLine(script);
    if (!line) return nullptr;
    return Pieces(line, StringSeparators()).Next();
}

void* ReadAsset(qvScript* script, void* (*load)(const char*)) {
    char name[kAssetNameBytes];
    if (!qv_Scripting_ReadStringN(script, name, sizeof name) || !load) return nullptr;
    return load(name);
}

// The first pair of double quotes at or after p; -1 when the data ends first.
std::int32_t FindQuotePair(qvScript* script, std::int32_t p) {
    for (; p + 1 < script->size; ++p)
        if (At(script, p) == '"' && At(script, p + 1) == '"') return p;
    return -1;
}

}  // namespace

namespace qsi = qv_scripting_internal;

// ---- Value lines ---------------------------------------------------------------------------------------

char* qv_Scripting_ReadLine(qvScript* script) {
    QV_ASSERT_MSG(script, "qv_Scripting_ReadLine needs its script");
    char* buffer = qsi::LineBuffer();
    if (!buffer) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    script->line_start = script->position;
    qv_Scripting_SkipWhitespace(script, true);
    const std::int32_t length = qv_Scripting_LineLength(script);
    if (length > kQvScriptMaxLine) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    const std::int32_t start = script->position < 0 ? 0 : script->position;
    for (std::int32_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(qsi::At(script, start + i));
    buffer[length] = '\0';
    script->position = start + length;
    qv_Scripting_SkipWhitespace(script, false);
    return buffer[0] ? buffer : nullptr;
}

char* qv_Scripting_ReadValueLine(qvScript* script) { return ValueLine(script, kStopAny, true); }

void qv_Scripting_ReadText(qvScript* script, std::string& out) {
    out.clear();
    bool first = true;
    while (const char* line = ValueLine(script, kStopAny, true)) {
        if (!first) out += '\n';
        out += line;
        first = false;
    }
}

// ---- Numbers -------------------------------------------------------------------------------------------

bool qv_Scripting_ReadInt(qvScript* script, std::int32_t& value) {
    std::int32_t* const target[] = {&value};
    return ReadNumbers(script, kStopAny, true, target, 1, ParseInt);
}

std::int32_t qv_Scripting_GetInt(qvScript* script) {
    std::int32_t value = 0;
    qv_Scripting_ReadInt(script, value);
    return value;
}

bool qv_Scripting_ReadUnsigned(qvScript* script, std::uint32_t& value) {
    const char* token = FirstToken(script, nullptr, false);
    return token && std::sscanf(token, "%u", &value) == 1;
}

bool qv_Scripting_ReadULong(qvScript* script, std::uint32_t& value) {
    const char* token = FirstToken(script, kStopTag, false);
    unsigned long long wide = 0;
    if (!token || std::sscanf(token, "%llu", &wide) != 1 || wide > std::numeric_limits<std::uint32_t>::max()) return false;
    value = static_cast<std::uint32_t>(wide);
    return true;
}

bool qv_Scripting_ReadShort(qvScript* script, std::int16_t& value) {
    const char* token = FirstToken(script, nullptr, false);
    std::int32_t number = 0;
    if (!token || !ParseInt(token, number)) return false;
    value = static_cast<std::int16_t>(number);
    return true;
}

bool qv_Scripting_ReadByte(qvScript* script, std::int8_t& value) {
    const char* token = FirstToken(script, nullptr, false);
    std::int32_t number = 0;
    if (!token || !ParseInt(token, number)) return false;
    value = static_cast<std::int8_t>(number);
    return true;
}

bool qv_Scripting_ReadHex(qvScript* script, std::uint32_t& value) {
    const char* token = FirstToken(script, nullptr, false);
    return token && (std::sscanf(token, "0x%x", &value) == 1 || std::sscanf(token, "0X%x", &value) == 1);
}

bool qv_Scripting_ReadFloat(qvScript* script, float& value) {
    float* const target[] = {&value};
    return ReadNumbers(script, kStopTagSection, false, target, 1, ParseFloatText);
}

float qv_Scripting_GetFloat(qvScript* script) {
    float value = 0.0f;
    qv_Scripting_ReadFloat(script, value);
    return value;
}

bool qv_Scripting_ReadDouble(qvScript* script, double& value) {
    float single = 0.0f;
    if (!qv_Scripting_ReadFloat(script, single)) return false;
    value = single;
    return true;
}

bool qv_Scripting_ReadBool(qvScript* script, bool& value) {
    const char* token = FirstToken(script, kStopTag, false);
    if (!token) return false;
    if (::strcasecmp(token, "FALSE") == 0 || ::strcasecmp(token, "TRUE") == 0) {
        value = ::strcasecmp(token, "TRUE") == 0;
        return true;
    }
    std::int32_t number = 0;
    if (!ParseInt(token, number)) return false;
    value = number != 0;
    return true;
}

// ---- Vectors, number rows, colours and lists -----------------------------------------------------------

bool qv_Scripting_ReadVector2(qvScript* script, float& x, float& y) {
    char* line = ValueLine(script, kStopTag, false);
    if (!line) return false;
    Pieces pieces(line, kNumberSeparators);
    const char* first = pieces.Next();
    if (!first) {
        x = 0.0f;
        y = 0.0f;
        return false;
    }
    float value = 0.0f;
    if (!ParseFloatText(first, value)) return false;
    x = value;
    const char* second = pieces.Next();
    if (!second) {
        y = 0.0f;
        return false;
    }
    if (!ParseFloatText(second, value)) return false;
    y = value;
    return true;
}

bool qv_Scripting_ReadVector3(qvScript* script, float& x, float& y, float& z) {
    float* const targets[] = {&x, &y, &z};
    return ReadNumbers(script, kStopTag, false, targets, 3, ParseFloatText, true);
}

bool qv_Scripting_ReadVector4(qvScript* script, float& x, float& y, float& z, float& w) {
    return ReadFloats(script, x, y, z, w);
}

bool qv_Scripting_ReadVector2(qvScript* script, float* xy) { return qv_Scripting_ReadVector2(script, xy[0], xy[1]); }
bool qv_Scripting_ReadVector3(qvScript* script, float* xyz) {
    return qv_Scripting_ReadVector3(script, xyz[0], xyz[1], xyz[2]);
}
bool qv_Scripting_ReadVector4(qvScript* script, float* xyzw) {
    return qv_Scripting_ReadVector4(script, xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
}

bool qv_Scripting_ReadFloat5(qvScript* s, float& a, float& b, float& c, float& d, float& e) {
    return ReadFloats(s, a, b, c, d, e);
}
bool qv_Scripting_ReadFloat6(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f) {
    return ReadFloats(s, a, b, c, d, e, f);
}
bool qv_Scripting_ReadFloat7(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f, float& g) {
    return ReadFloats(s, a, b, c, d, e, f, g);
}
bool qv_Scripting_ReadFloat8(qvScript* s, float& a, float& b, float& c, float& d, float& e, float& f, float& g,
                             float& h) {
    return ReadFloats(s, a, b, c, d, e, f, g, h);
}

bool qv_Scripting_ReadInt2(qvScript* s, std::int32_t& a, std::int32_t& b) { return ReadInts(s, a, b); }
bool qv_Scripting_ReadInt3(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c) {
    return ReadInts(s, a, b, c);
}
bool qv_Scripting_ReadInt4(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d) {
    return ReadInts(s, a, b, c, d);
}
bool qv_Scripting_ReadInt5(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e) {
    return ReadInts(s, a, b, c, d, e);
}
bool qv_Scripting_ReadInt6(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f) {
    return ReadInts(s, a, b, c, d, e, f);
}
bool qv_Scripting_ReadInt7(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f, std::int32_t& g) {
    return ReadInts(s, a, b, c, d, e, f, g);
}
bool qv_Scripting_ReadInt8(qvScript* s, std::int32_t& a, std::int32_t& b, std::int32_t& c, std::int32_t& d,
                           std::int32_t& e, std::int32_t& f, std::int32_t& g, std::int32_t& h) {
    return ReadInts(s, a, b, c, d, e, f, g, h);
}

bool qv_Scripting_ReadByte2(qvScript* s, std::uint8_t& a, std::uint8_t& b) {
    const char* line = qv_Scripting_ReadLine(s);
    int values[2] = {};
    const int read = line ? std::sscanf(line, "%d,%d", &values[0], &values[1]) : 0;
    if (read >= 1) a = static_cast<std::uint8_t>(values[0]);
    if (read >= 2) b = static_cast<std::uint8_t>(values[1]);
    return read == 2;
}

bool qv_Scripting_ReadByte4(qvScript* s, std::uint8_t& a, std::uint8_t& b, std::uint8_t& c, std::uint8_t& d) {
    const char* line = qv_Scripting_ReadLine(s);
    int values[4] = {};
    const int read = line ? std::sscanf(line, "%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3]) : 0;
    std::uint8_t* const outs[] = {&a, &b, &c, &d};
    for (int i = 0; i < read && i < 4; ++i) *outs[i] = static_cast<std::uint8_t>(values[i]);
    return read == 4;
}

bool qv_Scripting_ReadColourARGB(qvScript* script, std::uint32_t& colour) {
    std::int32_t r = 0, g = 0, b = 0, a = 0;
    if (!qv_Scripting_ReadInt4(script, r, g, b, a)) return false;
    colour = static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(r) << 16 |
             static_cast<std::uint32_t>(g) << 8 | static_cast<std::uint32_t>(b);
    return true;
}

bool qv_Scripting_ReadColourRGB(qvScript* script, std::uint32_t& colour) {
    std::int32_t r = 0, g = 0, b = 0;
    if (!qv_Scripting_ReadInt3(script, r, g, b)) return false;
    colour = 0xFFu << 24 | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
             static_cast<std::uint32_t>(b);
    return true;
}

std::int32_t qv_Scripting_ReadIntList(qvScript* script, std::int32_t* values, std::int32_t capacity) {
    return ReadList<std::int32_t>(script, values, capacity, ParseInt);
}

std::int32_t qv_Scripting_ReadFloatList(qvScript* script, float* values, std::int32_t capacity) {
    return ReadList<float>(script, values, capacity, ParseFloatText);
}

bool qv_Scripting_ReadVector3Pair(qvScript* script, float* values) {
    return qv_Scripting_ReadVector3(script, values) && qv_Scripting_ReadVector3(script, values + 3);
}

bool qv_Scripting_ReadMatrix34(qvScript* script, float* values) {
    for (int row = 0; row < 4; ++row) {
        float* const targets[] = {&values[row * 3], &values[row * 3 + 1], &values[row * 3 + 2]};
        if (!ReadNumbers(script, kStopTag, false, targets, 3, ParseFloatText)) return false;
    }
    return true;
}

// ---- Strings -------------------------------------------------------------------------------------------

bool qv_Scripting_ReadString(qvScript* script, char* out, std::int32_t capacity) {
    const char* field = FirstField(script);
    return field && CopyBounded(out, capacity, field);
}

bool qv_Scripting_ReadStringN(qvScript* script, char* out, std::int32_t capacity) {
    return qv_Scripting_ReadString(script, out, capacity);
}

bool qv_Scripting_ReadStringAlloc(qvScript* script, char*& out) {
    const char* field = FirstField(script);
    if (!field) return false;
    out = qv_StrDup(field);
    return out != nullptr;
}

bool qv_Scripting_ReadStringUpper(qvScript* script, char*& out) {
    const char* field = FirstField(script);
    if (!field) return false;
    out = qv_StrDupUpper(field);
    return out != nullptr;
}

bool qv_Scripting_ReadTwoStrings(qvScript* script, char* first, char* second) {
    char* line = qv_Scripting_ReadLine(script);
    if (!line) return false;
    Pieces pieces(line, StringSeparators());
    const char* a = pieces.Next();
    if (!a || !CopyBounded(first, kTwoStringBytes, a)) return false;
    const char* b = pieces.Next();
    return b && CopyBounded(second, kTwoStringBytes, b);
}

bool qv_Scripting_ReadThreeStrings(qvScript* script, char* a, std::int32_t capacity_a, char* b,
                                   std::int32_t capacity_b, char* c, std::int32_t capacity_c) {
    char* line = qv_Scripting_ReadLine(script);
    if (!line) return false;
    Pieces pieces(line, StringSeparators());
    char* const outs[] = {a, b, c};
    const std::int32_t capacities[] = {capacity_a, capacity_b, capacity_c};
    for (int i = 0; i < 3; ++i) {
        const char* field = pieces.Next();
        if (!field || !CopyBounded(outs[i], capacities[i], field)) return false;
    }
    return true;
}

// ---- Other readers -------------------------------------------------------------------------------------

char* qv_Scripting_ReadWord(qvScript* script) {
    QV_ASSERT_MSG(script, "qv_Scripting_ReadWord needs its script");
    qv_Scripting_SkipWhitespace(script, true);
    if (script->position >= script->size) return nullptr;
    char* buffer = qsi::LineBuffer();
    if (!buffer) {
        qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
        return nullptr;
    }
    std::int32_t p = script->position;
    std::int32_t length = 0;
    while (p < script->size) {
        const std::uint8_t c = qsi::At(script, p);
        if (static_cast<std::int8_t>(c) <= 0x20) break;
        if (c == '/' && p + 2 < script->size && qsi::At(script, p + 1) == '/') break;
        if (length >= kQvScriptMaxLine) {
            qv_Error_Set(QV_ERR_OUT_OF_MEMORY);
            return nullptr;
        }
        buffer[length++] = static_cast<char>(c);
        ++p;
    }
    if (length == 0) return nullptr;
    buffer[length] = '\0';
    script->position = p;
    if (p < script->size) qv_Scripting_SkipWhitespace(script, false);
    return buffer;
}

bool qv_Scripting_ReadQuoted(qvScript* script, char* out, std::int32_t capacity) {
    QV_ASSERT_MSG(script, "qv_Scripting_ReadQuoted needs its script");
    if (out && capacity > 0) out[0] = '\0';
    const std::int32_t open = FindQuotePair(script, script->position < 0 ? 0 : script->position);
    if (open < 0) {
        script->position = script->size;
        return false;
    }
    std::int32_t p = open + 2;
    std::int32_t written = 0;
    while (p < script->size && written + 1 < capacity && out) {
        if (p + 1 < script->size && qsi::At(script, p) == '"' && qsi::At(script, p + 1) == '"') break;
        out[written++] = static_cast<char>(qsi::At(script, p++));
    }
    if (out && capacity > 0) out[written] = '\0';
    const std::int32_t close = FindQuotePair(script, p);
    if (close < 0) {
        script->position = script->size;
        return false;
    }
    script->position = close + 2;
    return true;
}

bool qv_Scripting_ReadRawLine(qvScript* script, char* out, std::int32_t capacity) {
    QV_ASSERT_MSG(script, "qv_Scripting_ReadRawLine needs its script");
    std::int32_t written = 0;
    for (std::int32_t p = script->position < 0 ? 0 : script->position; p < script->size; ++p) {
        const std::uint8_t c = qsi::At(script, p);
        if (c == '\n') {
            if (out && capacity > 0) out[written] = '\0';
            script->position = p + 1;
            return true;
        }
        if (c >= 0x20 && c <= 0x7F && out && written + 1 < capacity) out[written++] = static_cast<char>(c);
    }
    if (out && capacity > 0) out[written] = '\0';
    return false;
}

std::int32_t qv_Scripting_ReadBytes(qvScript* script, std::uint8_t* out, std::int32_t count) {
    QV_ASSERT_MSG(script, "an open script");
    std::int32_t copied = 0;
    while (copied < count && script->position >= 0 && script->position < script->size && out)
        out[copied++] = qsi::At(script, script->position++);
    return copied;
}

void* qv_Scripting_ReadLump(qvScript* script) { return ReadAsset(script, qsi::Hooks().load_lump); }
void* qv_Scripting_ReadModel(qvScript* script) { return ReadAsset(script, qsi::Hooks().load_model); }
void* qv_Scripting_ReadMaterial(qvScript* script) { return ReadAsset(script, qsi::Hooks().load_material); }

void* qv_Scripting_ReadImage(qvScript* script, bool direct) {
    char name[kAssetNameBytes];
    const auto load = qsi::Hooks().load_image;
    if (!qv_Scripting_ReadStringN(script, name, sizeof name) || !load) return nullptr;
    return load(name, direct);
}

float qv_Scripting_ParseFloat(const char* text) {
    float value = 0.0f;
    if (text) std::sscanf(text, "%f", &value);
    return value;
}

double qv_Scripting_ParseDouble(const char* text) {
    double value = 0.0;
    if (text) std::sscanf(text, "%lf", &value);
    return value;
}

std::int32_t qv_Scripting_TrimRight(char* text) {
    if (!text) return -1;
    auto last = static_cast<std::int32_t>(std::strlen(text)) - 1;
    while (last >= 0 && static_cast<std::int8_t>(text[last]) <= 0x20) text[last--] = '\0';
    return last;
}
