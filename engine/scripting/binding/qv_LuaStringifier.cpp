/*
 * Writes property values as Lua source by appending to the caller's string, so earlier text is
 * kept and a name, its value and a comma can follow one another. Vectors go through the
 * single-float writer and colours through the integer writer. The trailing comma is left to the
 * stringifier template.
 */
#include "engine/scripting/binding/qv_LuaStringifier.h"

#include <cstdio>
#include <cstring>

#include "engine/scripting/stack/qv_LuaTableText.h"

namespace QV {

void qv_LuaAppendNamePrefix(std::string& out, const char* name) {
    if (!name) return;
    qv_LuaAppendFieldName(out, name, std::strlen(name));
    out += " = ";
}

void qv_LuaAppendBoolText(std::string& out, bool value) { out += value ? "true" : "false"; }

void qv_LuaAppendIntText(std::string& out, std::int32_t value) {
    // The longest text, "-2147483648", takes 12 bytes with its terminator.
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    out += text;
}

void qv_LuaAppendUnsignedText(std::string& out, std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(value));
    out += text;
}

void qv_LuaAppendFloatText(std::string& out, float value) {
    // A float's "%0.4f" text has at most 39 integer digits; the buffer holds that.
    char text[64];
    std::snprintf(text, sizeof text, "%0.4f", static_cast<double>(value));
    out += text;
}

void qv_LuaAppendFloatsText(std::string& out, const float* values, int count) {
    out += "{ ";
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += ", ";
        qv_LuaAppendFloatText(out, values[i]);
    }
    out += " }";
}

void qv_LuaAppendColourText(std::string& out, const qvColour& colour) {
    const float channels[] = {colour.r, colour.g, colour.b, colour.a};
    out += "{ ";
    for (int i = 0; i < 4; ++i) {
        if (i > 0) out += ", ";
        // Truncated toward zero, as the conversion of the product does (0.999 gives 254).
        const float scaled = channels[i] * 255.0f;
        // Converting a float outside the int range is undefined, so such a channel is written as
        // 0; NaN fails both comparisons and gives 0 too. The upper test is strict because
        // 2147483648 is one above the largest int.
        const int value = scaled >= -2147483648.0f && scaled < 2147483648.0f ? static_cast<int>(scaled) : 0;
        qv_LuaAppendIntText(out, value);
    }
    out += " }";
}

void qv_LuaAppendQuotedText(std::string& out, const char* text, std::size_t length) {
    out += '\'';
    qv_LuaAppendEscaped(out, text, length, '\'');
    out += '\'';
}

}  // namespace QV
