// QV::CLuaStack: the typed value transport (pushes, takes, try-readers, bool-returning forms, typed global
// writes and localised text).
#include <cstring>

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"
#include "engine/scripting/stack/qv_LuaWideString.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/locale/qv_StringTable.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"

namespace QV {

namespace {

// ---- Readers at a position (shared by the try-readers, their global forms and the takes) ----

bool qvLuaValid(lua_State* L, int n) { return n >= 0 && n < lua_gettop(L); }

// Reads through a signed 32-bit value whatever T is and writes out only on success, so a failed
// read leaves the target as it was. Narrowing keeps the low bits: 300 (0x12C) read into a qvU8
// gives 44 (0x2C), and -1 gives 255.
template <class T>
bool qvLuaReadInt(lua_State* L, int index, T* out) {
    std::int32_t value = 0;
    if (!out || !qv_LuaReadS32(L, index, &value)) return false;
    // Narrow types keep the low bits; 64-bit types the 32-bit value sign-extended.
    *out = static_cast<T>(value);
    return true;
}

// Reads as a double first and narrows afterwards; out is written only when the value at index
// reads as a number.
bool qvLuaReadFloat(lua_State* L, int index, float* out) {
    double value = 0.0;
    if (!out || !qv_LuaReadNumber(L, index, &value)) return false;
    *out = qv_LuaNumberToFloat(value);
    return true;
}

bool qvLuaReadDouble(lua_State* L, int index, double* out) { return out && qv_LuaReadNumber(L, index, out); }

bool qvLuaReadText(lua_State* L, int index, const char** out) {
    // A null out is refused before the read, because reading a number as text turns the stack slot
    // itself into a string.
    if (!out) return false;
    const char* text = qv_LuaReadText(L, index);
    if (!text) return false;
    *out = text;
    return true;
}

bool qvLuaReadTextCopy(lua_State* L, int index, char** out) {
    std::size_t length = 0;
    // The length comes from Lua rather than from a search for a zero, so a text with embedded
    // zeros is copied whole.
    const char* text = out ? qv_LuaReadText(L, index, &length) : nullptr;
    if (!text) return false;
    // The copy is a separate qv_Mem_New block that does not depend on the Lua string. Only the
    // pointer in out refers to it, so it passes to the caller, who has to release it.
    auto* copy = static_cast<char*>(qv_Mem_New(length + 1, 0));
    // Lua keeps a zero after the last character of a string, so copying length + 1 bytes brings
    // the terminator along.
    std::memcpy(copy, text, length + 1);
    *out = copy;
    return true;
}

// The wide string of a "widestr" value (an empty value gets an owned empty string, so the pointer can be
// handed out).
std::u16string* qvLuaWideStringOf(lua_State* L, int index) {
    qvLuaWideBox* holder = qv_LuaToWideBox(L, index);
    if (!holder) return nullptr;
    // This happens once per value: text is set together with owned, so a later read of the same
    // value returns the same pointer and allocates nothing.
    if (!holder->text) {
        holder->owned = new std::u16string();
        holder->text = holder->owned;
    }
    return holder->text;
}

// Runs reader on the value at a dotted global path and removes it again.
template <class Reader>
bool qvLuaReadGlobal(lua_State* L, const char* path, Reader reader) {
    // Refused before anything is pushed, so a null path leaves the stack as it was.
    if (!path) return false;
    qv_LuaGetGlobalPath(L, path);
    // The reader runs while the value is still on top, at index -1. It must leave the stack height
    // unchanged, as the pop below removes exactly one slot. A conversion to text changes this
    // stack copy, not the global.
    const bool read = reader(L, -1);
    lua_pop(L, 1);
    return read;
}

// Colour channels from numbers: a value above 1 is a 0-255 value; quantised through a packed 0xAARRGGBB.
qvColour qvLuaQuantiseColour(const float channels[4]) {
    // Worked example: {255, 128, 0.5, 1}. 255 and 128 are above 1 and scale to about 1.0 and
    // 0.502, giving levels 255 and 128; 0.5 gives 127.5, cut to 127; 1 gives 255. The packed value
    // is 0xFFFF807F.
    std::uint32_t bytes[4];
    for (int i = 0; i < 4; ++i) {
        float value = channels[i];
        // Each channel is judged by itself, and exactly 1 is not scaled. A 1 therefore means full
        // intensity even when the other channels are written in the 0-255 range.
        if (value > 1.0f) value *= 0.003921569f;
        const std::int32_t level = qv_LuaNumberToS32(static_cast<double>(value * 255.0f));
        // The clamp keeps a level within its own byte of the packed value; without it 300 would
        // spill into the neighbouring channel. Negative input ends as 0, and so does a NaN, which
        // arrives here as INT32_MIN.
        bytes[i] = static_cast<std::uint32_t>(level < 0 ? 0 : (level > 255 ? 255 : level));
    }
    qvColour colour{};
    // channels are in the order red, green, blue, alpha, while the packed form has alpha in the
    // top byte, hence index 3 first.
    colour.FromARGB(bytes[3] << 24 | bytes[0] << 16 | bytes[1] << 8 | bytes[2]);
    return colour;
}

}  // namespace

// ---- Pushes ----------------------------------------------------------------------------------------------

IStack& CLuaStack::push_lightUserData(void* pointer) {
    // A null pointer is pushed as a light userdata holding null, not as nil, so
    // tryGet_lightUserData succeeds on it and hands the null back.
    lua_pushlightuserdata(m_L, pointer);
    return *this;
}
IStack& CLuaStack::push_qvImage(qvImage* image) {
    qv_LuaPushHandleValue(m_L, image, kQvLuaClassImage);
    return *this;
}
IStack& CLuaStack::push_qvDynObject(qvDynSimpleObject* object) {
    qv_LuaPushHandleValue(m_L, object, kQvLuaClassDynObject);
    return *this;
}
IStack& CLuaStack::push_qvLump(QV::Lump* lump) {
    qv_LuaPushHandleValue(m_L, lump, kQvLuaClassLump);
    return *this;
}
// The reference pushes make member references (qv_LuaValueBox.h): a value inside the object whose method
// or field reader is running stops with that object; anything else is a plain reference.
IStack& CLuaStack::push_qvM22Ref(qvM22* matrix) {
    // A null matrix reaches Lua as nil, so a script can test for it.
    if (matrix) {
        qv_LuaPushMemberRef(m_L, matrix, kQvLuaClassM22);
    } else {
        lua_pushnil(m_L);
    }
    return *this;
}
IStack& CLuaStack::push_qvM22(const qvM22& matrix) {
    // The script gets its own copy: later changes to matrix do not show in Lua, nor the script's
    // changes in matrix. push_qvM22Ref is the form for sharing.
    qv_LuaPushValueCopy(m_L, matrix, kQvLuaClassM22);
    return *this;
}
IStack& CLuaStack::push_qvM34Ref(qvM34* matrix) {
    if (matrix) {
        qv_LuaPushMemberRef(m_L, matrix, kQvLuaClassM34);
    } else {
        lua_pushnil(m_L);
    }
    return *this;
}
IStack& CLuaStack::push_qvM34(const qvM34& matrix) {
    qv_LuaPushValueCopy(m_L, matrix, kQvLuaClassM34);
    return *this;
}
IStack& CLuaStack::push_qvColourRef(qvColour* colour) {
    qv_LuaPushMemberRef(m_L, colour, kQvLuaClassColour);
    return *this;
}
IStack& CLuaStack::push_qvColour(const qvColour& colour) {
    qv_LuaPushValueCopy(m_L, colour, kQvLuaClassColour);
    return *this;
}
IStack& CLuaStack::push_qvV3Pair(const qvV3* pair) {
    QV_ASSERT_MSG(pair, "push_qvV3Pair needs its pair");
    // The pair takes two stack slots, first element below the second, which is the order
    // get_qvV3Pair takes them in. A bound function returning a pair has to count two results.
    qv_LuaPushValueCopy(m_L, pair[0], kQvLuaClassV3);
    qv_LuaPushValueCopy(m_L, pair[1], kQvLuaClassV3);
    return *this;
}
IStack& CLuaStack::push_qvV4Ref(qvV4* vector) {
    qv_LuaPushMemberRef(m_L, vector, kQvLuaClassV4);
    return *this;
}
IStack& CLuaStack::push_qvV4(const qvV4& vector) {
    qv_LuaPushValueCopy(m_L, vector, kQvLuaClassV4);
    return *this;
}
IStack& CLuaStack::push_qvV3Ref(qvV3* vector) {
    qv_LuaPushMemberRef(m_L, vector, kQvLuaClassV3);
    return *this;
}
IStack& CLuaStack::push_qvV3(const qvV3& vector) {
    qv_LuaPushValueCopy(m_L, vector, kQvLuaClassV3);
    return *this;
}
IStack& CLuaStack::push_qvV2Ref(qvV2* vector) {
    qv_LuaPushMemberRef(m_L, vector, kQvLuaClassV2);
    return *this;
}
IStack& CLuaStack::push_qvV2(const qvV2& vector) {
    qv_LuaPushValueCopy(m_L, vector, kQvLuaClassV2);
    return *this;
}
IStack& CLuaStack::push_qvBool(bool value) {
    lua_pushboolean(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvString(const std::string& text) {
    // lua_pushstring measures the text up to its first zero, so characters after an embedded zero
    // do not reach Lua.
    lua_pushstring(m_L, text.c_str());
    return *this;
}
IStack& CLuaStack::push_qvString(const SStringRefTemplate<char>& text) {
    lua_pushstring(m_L, text.CStr());
    return *this;
}
IStack& CLuaStack::push_widestr(const std::u16string& text) {
    qv_LuaPushWideString(m_L, text);
    return *this;
}
IStack& CLuaStack::push_widestr(const SStringRefTemplate<char16_t>& text) {
    qv_LuaPushWideString(m_L, text.CStr(), text.Length());
    return *this;
}
IStack& CLuaStack::push_wideText(const char16_t* text) {
    // Without a length argument the text runs to its first zero; a null pointer is given the
    // length 0 because char_traits::length may not be called on it.
    qv_LuaPushWideString(m_L, text, text ? std::char_traits<char16_t>::length(text) : 0);
    return *this;
}
IStack& CLuaStack::push_qvText(const char* text) {
    // Null becomes nil, so "no text" and an empty text stay distinct for the script.
    if (text) {
        lua_pushstring(m_L, text);
    } else {
        lua_pushnil(m_L);
    }
    return *this;
}
IStack& CLuaStack::push_qvU8(qvU8 value) {
    // A Lua number is a double here, so 8- and 16-bit values, signed or unsigned, arrive
    // unchanged.
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvS8(qvS8 value) {
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvU16(qvU16 value) {
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvS16(qvS16 value) {
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvU32(qvU32 value) {
    // Values from 2147483648 up show as negative in Lua: 3000000000 arrives as -1294967296.
    // get_qvU32 casts the same 32 bits back, so the round trip still yields 3000000000, but a
    // script comparing or printing the number sees the negative one.
    lua_pushnumber(m_L, qv_LuaNumberFromBits32(value));
    return *this;
}
IStack& CLuaStack::push_qvS32(qvS32 value) {
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvU64(qvU64 value) {
    // The upper 32 bits are dropped: 5000000000 (0x12A05F200) arrives as 705032704 (0x2A05F200). A
    // 64-bit identifier therefore cannot travel through Lua as a number.
    lua_pushnumber(m_L, qv_LuaNumberFromBits32(value));
    return *this;
}
IStack& CLuaStack::push_qvS64(qvS64 value) {
    lua_pushnumber(m_L, qv_LuaNumberFromBits32(static_cast<qvU64>(value)));
    return *this;
}
IStack& CLuaStack::push_qvDouble(double value) {
    lua_pushnumber(m_L, value);
    return *this;
}
IStack& CLuaStack::push_qvScalar(float value) {
    // Widening a float to a double is exact, but shows the float's own rounding: 0.1f arrives as
    // roughly 0.10000000149, which is not equal to 0.1 in a script. Reading it back as a float
    // gives the same value.
    lua_pushnumber(m_L, value);
    return *this;
}

// ---- Takes of plain values ---------------------------------------------------------------------------

template <class T>
void CLuaStack::takeNumber(T& out, const char* expected) {
    // The shared path of the integer takes. The size check comes first, so an empty stack is
    // reported as a mismatch like a wrong type is.
    if (!qvLuaValid(m_L, 0) || !qvLuaReadInt(m_L, 1, &out)) {
        // mismatch does not return, so the target has to be cleared before it is called.
        out = T{};
        mismatch(expected);
    }
    // Removing position 1 moves the next argument down to it. This is what lets takes be chained,
    // each one reading position 1.
    popFirst();
}

IStack& CLuaStack::get_qvBool(bool& out) {
    // The try-readers count from 0, so 0 is the first argument, which the Lua calls know as
    // position 1.
    if (!tryGet_qvBool(0, &out)) {
        out = false;
        mismatch("qvBool");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvU8(qvU8& out) {
    takeNumber(out, "qvU8");
    return *this;
}
IStack& CLuaStack::get_qvS8(qvS8& out) {
    takeNumber(out, "qvS8");
    return *this;
}
IStack& CLuaStack::get_qvU16(qvU16& out) {
    takeNumber(out, "qvU16");
    return *this;
}
IStack& CLuaStack::get_qvS16(qvS16& out) {
    takeNumber(out, "qvS16");
    return *this;
}
IStack& CLuaStack::get_qvU32(qvU32& out) {
    takeNumber(out, "qvU32");
    return *this;
}
IStack& CLuaStack::get_qvS32(qvS32& out) {
    takeNumber(out, "qvS32");
    return *this;
}
IStack& CLuaStack::get_qvU64(qvU64& out) {
    // Taken as a signed value first, so the sign extension happens before the cast: -1 in Lua
    // becomes 0xFFFFFFFFFFFFFFFF, not 0x00000000FFFFFFFF.
    qvS64 value = 0;
    takeNumber(value, "qvU64");
    out = static_cast<qvU64>(value);
    return *this;
}
IStack& CLuaStack::get_qvS64(qvS64& out) {
    takeNumber(out, "qvS64");
    return *this;
}
IStack& CLuaStack::get_qvDouble(double& out) {
    if (!tryGet_qvDouble(0, &out)) {
        out = 0.0;
        mismatch("qvDouble");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvScalar(float& out) {
    // Position 1 is always an acceptable index in a native function's frame, where nothing reads as no
    // number: the read itself tells whether there is a first value, without a look at the stack's size.
    double value = 0.0;
    if (qv_LuaReadNumber(m_L, 1, &value)) {
        out = qv_LuaNumberToFloat(value);
        lua_remove(m_L, 1);
        return *this;
    }
    out = 0.0f;
    mismatch("qvScalar");
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvText(const char*& out) {
    if (!tryGet_qvText(0, &out)) {
        out = nullptr;
        mismatch("qvText&");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvTextCopy(char*& out) {
    // On success the caller owns the copy in out, so it stays usable after the argument has been
    // removed.
    if (!tryGet_qvTextCopy(0, &out)) {
        out = nullptr;
        mismatch("qvText*");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_textAsString(std::string& out) {
    std::size_t length = 0;
    const char* text = qvLuaValid(m_L, 0) ? qv_LuaReadText(m_L, 1, &length) : nullptr;
    // The error call does not return, so text is non-null from here on.
    if (!text) mismatch("qvText&");
    // Copied before popFirst, while the argument still keeps the Lua string alive, and with its
    // length, so embedded zeros survive.
    out.assign(text, length);
    popFirst();
    return *this;
}
IStack& CLuaStack::get_lightUserData(void*& out) {
    if (!tryGet_lightUserData(0, &out)) {
        out = nullptr;
        mismatch("qvText&");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_widestr(const char16_t*& out) {
    // Accepts a widestr value, not an ordinary Lua string; get_qvString is the take that converts
    // both. The pointer leads into the value's own string, so the caller must not free it.
    if (!tryGet_widestr(0, &out)) {
        out = nullptr;
        mismatch("qvText&");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvStringPtr(std::u16string*& out) {
    // The pointer is not const and refers to the string behind the Lua value: writing through it
    // changes what other holders of that value see.
    if (!tryGet_qvStringPtr(0, &out)) {
        out = nullptr;
        mismatch("QV::String *");
    }
    popFirst();
    return *this;
}
IStack& CLuaStack::get_qvString(std::u16string& out) {
    if (qvLuaValid(m_L, 0)) {
        // The wide form is tried first because it needs no conversion. An ordinary string, or a
        // number read as text, is converted below; with neither, or with an empty stack, the
        // mismatch is raised and out is left untouched.
        if (const std::u16string* wide = qv_LuaToWideString(m_L, 1)) {
            out = *wide;
            popFirst();
            return *this;
        }
        if (const char* text = qv_LuaReadText(m_L, 1)) {
            qv_CStrToWString(out, text);
            popFirst();
            return *this;
        }
    }
    mismatch("QV::String");
}

// ---- Takes of boxed objects and values ------------------------------------------------------------

IStack& CLuaStack::get_qvImage(qvImage*& out) {
    out = nullptr;
    // The class is checked before the handle is read, so an argument of another class raises an
    // error naming the expected type, with out already null.
    if (!isClass(kQvLuaClassImage, 1)) mismatch("qvImage *");
    // There is no popFirst here, unlike in the takes of plain values: qv_LuaReadHandle is given
    // the whole stack. A popFirst added after it could remove the following argument.
    out = static_cast<qvImage*>(qv_LuaReadHandle(*this, kQvLuaClassImage));
    return *this;
}
IStack& CLuaStack::get_qvDynSimpleObject(qvDynSimpleObject*& out) {
    out = nullptr;
    if (!isClass(kQvLuaClassDynObject, 1)) mismatch("qvDynSimpleObject *");
    out = static_cast<qvDynSimpleObject*>(qv_LuaReadHandle(*this, kQvLuaClassDynObject));
    return *this;
}
IStack& CLuaStack::get_qvLump(QV::Lump*& out) {
    out = nullptr;
    if (!isClass(kQvLuaClassLump, 1)) mismatch("qvLump*");
    out = static_cast<QV::Lump*>(qv_LuaReadHandle(*this, kQvLuaClassLump));
    return *this;
}

namespace {

// The value of a boxed argument at position 1 of the class (raises for a null box or reference).
template <class T>
const T* qvLuaBoxedValue(CLuaStack& stack, const char* type_name) {
    // Null means "not a boxed value of this class" and lets the caller try its other forms. A box
    // of the right class without a target is an error instead, so it never falls through to the
    // table or number forms. The result points into the box and has to be copied before the
    // argument is popped.
    qvLuaCell* cell = qv_LuaToCellOf(stack.getState(), 1, type_name);
    if (!cell) return nullptr;
    const auto* box = static_cast<const qvLuaValueBox<T>*>(cell->box);
    const T* value = box ? qv_LuaBoxTarget(box) : nullptr;
    if (!value) stack.error("Invalid object reference passed to C++");
    return value;
}

// Reads count floats from elements 1..count of the table at position (raw reads).
void qvLuaTableFloats(CLuaStack& stack, int position, float* out, int count) {
    lua_State* L = stack.getState();
    for (int i = 0; i < count; ++i) {
        // position must be absolute: this pushes a value, so a relative index such as -1 would
        // mean another slot at the next step. Being raw, the read ignores metatables, and a
        // missing element comes back as nil and raises the mismatch.
        lua_rawgeti(L, position, i + 1);
        double value = 0.0;
        if (!qv_LuaReadNumber(L, -1, &value)) {
            stack.error(" parameter mismatch or too few parameters [expected qvScalar]");
        }
        // Elements are written as they are read, so when a later one raises, the earlier ones are
        // already in out.
        out[i] = qv_LuaNumberToFloat(value);
        lua_pop(L, 1);
    }
}

}  // namespace

IStack& CLuaStack::get_qvV2(qvV2& out) {
    // Three forms are accepted: a boxed vector or a table, each using one argument, or two
    // separate numbers using two. The arguments after the vector come out right in each case,
    // because exactly the used ones are removed.
    if (const qvV2* value = qvLuaBoxedValue<qvV2>(*this, kQvLuaClassV2)) {
        out = *value;
        popFirst();
    } else if (lua_istable(m_L, 1)) {
        float v[2];
        qvLuaTableFloats(*this, 1, v, 2);
        out = {v[0], v[1]};
        popFirst();
    } else {
        // Anything else ends here, including an empty stack, so the error then names qvScalar
        // rather than the vector type. Numeric strings pass, since get_qvScalar reads them.
        get_qvScalar(out.x).get_qvScalar(out.y);
    }
    return *this;
}

IStack& CLuaStack::get_qvV3(qvV3& out) {
    if (const qvV3* value = qvLuaBoxedValue<qvV3>(*this, kQvLuaClassV3)) {
        out = *value;
        // The number form is chosen by the actual Lua type, so a numeric string as first
        // coordinate is refused here. The second and third go through get_qvScalar, which does
        // accept one.
        popFirst();
    } else if (lua_type(m_L, 1) == LUA_TNUMBER) {
        get_qvScalar(out.x).get_qvScalar(out.y).get_qvScalar(out.z);
    } else if (lua_istable(m_L, 1)) {
        float v[3];
        qvLuaTableFloats(*this, 1, v, 3);
        out = {v[0], v[1], v[2]};
        popFirst();
    } else {
        // Unlike the two- and four-part vectors, this one has its own last case: out is zeroed and
        // the error names qvV3.
        out = {};
        mismatch("qvV3");
    }
    return *this;
}

IStack& CLuaStack::get_qvV4(qvV4& out) {
    if (const qvV4* value = qvLuaBoxedValue<qvV4>(*this, kQvLuaClassV4)) {
        out = *value;
        popFirst();
    } else if (lua_istable(m_L, 1)) {
        float v[4];
        qvLuaTableFloats(*this, 1, v, 4);
        out = {v[0], v[1], v[2], v[3]};
        popFirst();
    } else {
        // Four separate numbers, taken in the order x, y, z, w. Each take writes its component at
        // once, so a missing fourth number raises with the first three already stored.
        get_qvScalar(out.x).get_qvScalar(out.y).get_qvScalar(out.z).get_qvScalar(out.w);
    }
    return *this;
}

IStack& CLuaStack::get_qvColour(qvColour& out) {
    if (const qvColour* value = qvLuaBoxedValue<qvColour>(*this, kQvLuaClassColour)) {
        // A boxed colour is copied as it is; quantising applies to colours given as numbers or as
        // a table.
        out = *value;
        popFirst();
    } else if (lua_type(m_L, 1) == LUA_TNUMBER) {
        float channels[4];
        // Given as separate numbers, a colour needs all four channels. Only the table form may
        // leave alpha out.
        get_qvScalar(channels[0]).get_qvScalar(channels[1]).get_qvScalar(channels[2]).get_qvScalar(channels[3]);
        out = qvLuaQuantiseColour(channels);
    } else if (lua_istable(m_L, 1)) {
        // The 1 stands for full alpha and survives when the table has three elements: {1, 0, 0}
        // becomes opaque red, 0xFFFF0000.
        float channels[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        qvLuaTableFloats(*this, 1, channels, 3);
        lua_rawgeti(m_L, 1, 4);
        // Element 4 is probed by itself because qvLuaTableFloats raises on nil. If it is present,
        // all four are read again; an alpha that is not a number still raises.
        const bool has_alpha = !lua_isnil(m_L, -1);
        lua_pop(m_L, 1);
        if (has_alpha) qvLuaTableFloats(*this, 1, channels, 4);
        popFirst();
        out = qvLuaQuantiseColour(channels);
    } else {
        out = {};
        error(" parameter mismatch or too few parameters [expected qvFloatColour]");
    }
    return *this;
}

IStack& CLuaStack::get_qvM22(qvM22& out) {
    if (const qvM22* value = qvLuaBoxedValue<qvM22>(*this, kQvLuaClassM22)) {
        out = *value;
        popFirst();
    } else if (lua_istable(m_L, 1)) {
        for (int row = 0; row < 2; ++row) {
            // The table form is a table of row tables, such as {{1, 2}, {3, 4}}. The row stays on
            // the stack while its numbers are read, and is popped before the next one is fetched.
            lua_rawgeti(m_L, 1, row + 1);
            if (!lua_istable(m_L, -1)) mismatch("qvV2");
            // lua_gettop gives the row's absolute position, which qvLuaTableFloats needs because
            // it pushes each element on top of it.
            qvLuaTableFloats(*this, lua_gettop(m_L), out.m[row], 2);
            lua_pop(m_L, 1);
        }
        popFirst();
    } else {
        qvV2 rows[2];
        // Without a box or an outer table the rows come as two vector arguments, so 1, 2, 3, 4
        // gives the rows {1, 2} and {3, 4}. out is assigned after both were read, so a mismatch
        // leaves it unchanged.
        get_qvV2(rows[0]).get_qvV2(rows[1]);
        out = {{{rows[0].x, rows[0].y}, {rows[1].x, rows[1].y}}};
    }
    return *this;
}

IStack& CLuaStack::get_qvM34(qvM34& out) {
    if (const qvM34* value = qvLuaBoxedValue<qvM34>(*this, kQvLuaClassM34)) {
        out = *value;
        popFirst();
    } else if (lua_istable(m_L, 1)) {
        // Four rows of three numbers each, with the same stack handling as in get_qvM22.
        for (int row = 0; row < 4; ++row) {
            lua_rawgeti(m_L, 1, row + 1);
            if (!lua_istable(m_L, -1)) mismatch("qvV3");
            qvLuaTableFloats(*this, lua_gettop(m_L), out.m[row], 3);
            lua_pop(m_L, 1);
        }
        popFirst();
    } else {
        // Each pass takes one row and removes it, so the next row is at position 1 again: four
        // boxed vectors or twelve numbers. A first argument that is a table never gets here, as
        // the branch above reads it as the whole matrix.
        for (auto& row : out.m) {
            qvV3 v{};
            get_qvV3(v);
            row[0] = v.x;
            row[1] = v.y;
            row[2] = v.z;
        }
    }
    return *this;
}

// The first take removes what it used, so the second element is then at the front. The two may
// come in different forms, for example a box followed by three numbers.
IStack& CLuaStack::get_qvV3Pair(qvV3* pair) { return get_qvV3(pair[0]).get_qvV3(pair[1]); }

IStack& CLuaStack::get_qvV3Unaligned(float* out) {
    QV_ASSERT_MSG(out, "get_qvV3Unaligned needs its number");
    // Read into a local vector and copied float by float, so out needs no more than the alignment
    // of a float. It stays unchanged when the take raises.
    qvV3 v{};
    get_qvV3(v);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    return *this;
}

IStack& CLuaStack::get_qvV4Plain(float* out) {
    QV_ASSERT_MSG(out, "get_qvV4Plain needs its number");
    qvV4 v{};
    get_qvV4(v);
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = v.w;
    return *this;
}

// ---- Try-readers --------------------------------------------------------------------------------------

bool CLuaStack::tryGet_qvBool(int n, bool* out) { return out && qvLuaValid(m_L, n) && qv_LuaReadBool(m_L, n + 1, out); }
// The try-readers remove nothing and raise no mismatch. n counts from 0 and is checked against the
// stack size; the Lua index is n + 1. A negative n fails, so positions cannot be given from the
// top.
bool CLuaStack::tryGet_qvScalar(int n, float& out) { return qvLuaValid(m_L, n) && qvLuaReadFloat(m_L, n + 1, &out); }
bool CLuaStack::tryGet_qvDouble(int n, double* out) { return qvLuaValid(m_L, n) && qvLuaReadDouble(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvScalar(int n, float* out) { return qvLuaValid(m_L, n) && qvLuaReadFloat(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvScalar(int n, std::atomic<float>* out) {
    // Read into a plain float first, so the atomic is stored to once and only after a successful
    // read.
    float value = 0.0f;
    if (!out || !tryGet_qvScalar(n, &value)) return false;
    out->store(value, std::memory_order_relaxed);
    return true;
}
bool CLuaStack::tryGet_qvS64(int n, qvS64* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvU64(int n, qvU64* out) {
    qvS64 value = 0;
    if (!out || !tryGet_qvS64(n, &value)) return false;
    *out = static_cast<qvU64>(value);
    return true;
}
bool CLuaStack::tryGet_qvS32(int n, qvS32* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvU32(int n, qvU32* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvS16(int n, qvS16* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvU16(int n, qvU16* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvS8(int n, qvS8* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvU8(int n, qvU8* out) { return qvLuaValid(m_L, n) && qvLuaReadInt(m_L, n + 1, out); }
bool CLuaStack::tryGet_qvTextCopy(int n, char** out) { return qvLuaValid(m_L, n) && qvLuaReadTextCopy(m_L, n + 1, out); }
// Although it removes nothing, this can change the argument: a number is turned into a string in
// its slot, and get_qvV3 or get_qvColour would then no longer recognise it as a number. Test for
// numbers before trying text.
bool CLuaStack::tryGet_qvText(int n, const char** out) { return qvLuaValid(m_L, n) && qvLuaReadText(m_L, n + 1, out); }
bool CLuaStack::tryGet_widestr(int n, const char16_t** out) {
    std::u16string* text = out && qvLuaValid(m_L, n) ? qvLuaWideStringOf(m_L, n + 1) : nullptr;
    if (!text) return false;
    *out = text->c_str();
    return true;
}
bool CLuaStack::tryGet_qvStringPtr(int n, std::u16string** out) {
    std::u16string* text = out && qvLuaValid(m_L, n) ? qvLuaWideStringOf(m_L, n + 1) : nullptr;
    if (!text) return false;
    *out = text;
    return true;
}
bool CLuaStack::tryGet_lightUserData(int n, void** out) {
    // Boxed objects are full userdata and are refused here. Success does not mean a non-null
    // pointer, as a light userdata may hold null.
    if (!out || !qvLuaValid(m_L, n) || lua_type(m_L, n + 1) != LUA_TLIGHTUSERDATA) return false;
    *out = lua_touserdata(m_L, n + 1);
    return true;
}

bool CLuaStack::tryGetGlobal_qvBool(const char* path, bool* out) {
    return out && qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) {
        // Only a real boolean counts: nil, 0 or the string "true" makes the read fail and leaves
        // out as it was.
        if (!lua_isboolean(L, index)) return false;
        *out = lua_toboolean(L, index) != 0;
        return true;
    });
}
bool CLuaStack::tryGetGlobal_qvScalar(const char* path, float& out) {
    return qvLuaReadGlobal(m_L, path, [&out](lua_State* L, int index) { return qvLuaReadFloat(L, index, &out); });
}
bool CLuaStack::tryGetGlobal_qvDouble(const char* path, double* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadDouble(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvScalar(const char* path, float* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadFloat(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvScalar(const char* path, std::atomic<float>* out) {
    // Goes through the plain float form, so a missing or non-numeric global leaves the atomic's
    // old value in place.
    float value = 0.0f;
    if (!out || !tryGetGlobal_qvScalar(path, &value)) return false;
    out->store(value, std::memory_order_relaxed);
    return true;
}
bool CLuaStack::tryGetGlobal_qvS64(const char* path, qvS64* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvU64(const char* path, qvU64* out) {
    qvS64 value = 0;
    if (!out || !tryGetGlobal_qvS64(path, &value)) return false;
    *out = static_cast<qvU64>(value);
    return true;
}
bool CLuaStack::tryGetGlobal_qvS32(const char* path, qvS32* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvS16(const char* path, qvS16* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvU16(const char* path, qvU16* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvS8(const char* path, qvS8* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvU8(const char* path, qvU8* out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadInt(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvTextCopy(const char* path, char** out) {
    return qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) { return qvLuaReadTextCopy(L, index, out); });
}
bool CLuaStack::tryGetGlobal_qvText(const char* path, const char** out) {
    return out && qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) {
        // The value leaves the stack: a number's text is kept alive in the registry.
        const char* text = qv_LuaReadTextKept(L, index);
        if (!text) return false;
        *out = text;
        return true;
    });
}
bool CLuaStack::tryGetGlobal_widestr(const char* path, const char16_t** out) {
    return out && qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) {
        // The value is popped once the reader is done, so the pointer handed out relies on the
        // global still holding the wide string. Copy the text if the global may be reassigned.
        std::u16string* text = qvLuaWideStringOf(L, index);
        if (!text) return false;
        *out = text->c_str();
        return true;
    });
}
bool CLuaStack::tryGetGlobal_qvStringPtr(const char* path, std::u16string** out) {
    return out && qvLuaReadGlobal(m_L, path, [out](lua_State* L, int index) {
        std::u16string* text = qvLuaWideStringOf(L, index);
        if (!text) return false;
        *out = text;
        return true;
    });
}

// ---- Whole-global moves -------------------------------------------------------------------------------

bool CLuaStack::getGlobal(const std::string& path) { return getGlobal(path.c_str()); }

bool CLuaStack::getGlobal(const char* path) {
    // A null path still puts a nil on the stack, so the insert below has a value to move and a
    // following take finds the nil instead of another argument.
    if (!path) lua_pushnil(m_L);
    const bool found = path && qv_LuaGetGlobalPath(m_L, path);
    // The value goes to the front, not the top, because the takes read position 1. Values already
    // on the stack move up by one, and a following take gets the global first.
    lua_insert(m_L, 1);
    return found;
}

bool CLuaStack::setGlobal(const std::string& path) { return setGlobal(path.c_str()); }

bool CLuaStack::setGlobal(const char* path) {
    if (lua_gettop(m_L) == 0) return false;
    // The value to store is the first on the stack, but the assignment works on the top, so a copy
    // is pushed there. The original is removed afterwards whether or not the assignment succeeded.
    lua_pushvalue(m_L, 1);
    const bool assigned = qv_LuaSetGlobalPath(m_L, path);
    popFirst();
    return assigned;
}

// ---- Bool-returning takes and pushes ---------------------------------------------------------------

bool CLuaStack::readArg_qvBool(bool& out) {
    if (!tryGet_qvBool(0, &out)) mismatch("qvText&");
    popFirst();
    return true;
}
// In these forms true carries no information about the argument: a mismatch raises inside the take
// and never comes back as false. Use the try-readers where a wrong value is to be tolerated.
bool CLuaStack::readArg_qvScalar(float& out) { return get_qvScalar(out), true; }
bool CLuaStack::readArg_qvDouble(double& out) { return get_qvDouble(out), true; }
bool CLuaStack::readArg_qvScalar(float* out) {
    // Taken into a local first, so the argument is checked and removed even when out is null.
    float value = 0.0f;
    get_qvScalar(value);
    if (out) *out = value;
    return true;
}
bool CLuaStack::readArg_qvScalar(std::atomic<float>& out) {
    float value = 0.0f;
    get_qvScalar(value);
    // Relaxed order makes the store itself atomic and nothing more; it does not publish other data
    // to a thread that reads the value.
    out.store(value, std::memory_order_relaxed);
    return true;
}
bool CLuaStack::readArg_qvS64(qvS64& out) { return get_qvS64(out), true; }
bool CLuaStack::readArg_qvU64(qvU64& out) { return get_qvU64(out), true; }
bool CLuaStack::readArg_qvS32(qvS32& out) { return get_qvS32(out), true; }
bool CLuaStack::readArg_qvU32(qvU32& out) { return get_qvU32(out), true; }
bool CLuaStack::readArg_qvS16(qvS16& out) { return get_qvS16(out), true; }
bool CLuaStack::readArg_qvU16(qvU16& out) { return get_qvU16(out), true; }
bool CLuaStack::readArg_qvS8(qvS8& out) { return get_qvS8(out), true; }
bool CLuaStack::readArg_qvU8(qvU8& out) { return get_qvU8(out), true; }
bool CLuaStack::readArg_qvText(const char*& out) { return get_qvText(out), true; }
bool CLuaStack::readArg_qvText(std::string& out) { return get_textAsString(out), true; }
bool CLuaStack::readArg_widestr(const char16_t*& out) { return get_widestr(out), true; }
bool CLuaStack::readArg_qvStringPtr(std::u16string*& out) { return get_qvStringPtr(out), true; }
bool CLuaStack::readArg_lightUserData(void*& out) { return get_lightUserData(out), true; }

bool CLuaStack::return_qvBool(bool value) { return push_qvBool(value), true; }
bool CLuaStack::return_qvScalar(float value) { return push_qvScalar(value), true; }
bool CLuaStack::return_qvDouble(double value) { return push_qvDouble(value), true; }
// A null pointer pushes 0, so the script still receives one number. setGlobal_qvScalar treats null
// differently and writes nothing.
bool CLuaStack::return_qvScalar(const float* value) { return push_qvScalar(value ? *value : 0.0f), true; }
bool CLuaStack::return_qvScalar(const std::atomic<float>& value) {
    return push_qvScalar(value.load(std::memory_order_relaxed)), true;
}
bool CLuaStack::return_qvS64(qvS64 value) { return push_qvS64(value), true; }
bool CLuaStack::return_qvU64(qvU64 value) { return push_qvU64(value), true; }
bool CLuaStack::return_qvS32(qvS32 value) { return push_qvS32(value), true; }
bool CLuaStack::return_qvU32(qvU32 value) { return push_qvU32(value), true; }
bool CLuaStack::return_qvS16(qvS16 value) { return push_qvS16(value), true; }
bool CLuaStack::return_qvU16(qvU16 value) { return push_qvU16(value), true; }
bool CLuaStack::return_qvS8(qvS8 value) { return push_qvS8(value), true; }
bool CLuaStack::return_qvU8(qvU8 value) { return push_qvU8(value), true; }
bool CLuaStack::return_qvText(const char* text) { return push_qvText(text), true; }
bool CLuaStack::return_wideText(const char16_t* text) { return push_wideText(text), true; }
bool CLuaStack::return_widestr(const std::u16string& text) { return push_widestr(text), true; }
bool CLuaStack::return_lightUserData(void* pointer) { return push_lightUserData(pointer), true; }
bool CLuaStack::return_newTable() {
    lua_newtable(m_L);
    return true;
}
bool CLuaStack::return_nil() {
    lua_pushnil(m_L);
    return true;
}

// ---- Localised text -------------------------------------------------------------------------------------

bool CLuaStack::push_localisedString(const std::u16string& tag) {
    const std::u16string* text = nullptr;
    if (StringTable* table = StringTable::GetInstance()) {
        // An entry that exists but is empty counts as missing, so untranslated text shows the
        // marker instead of a blank.
        if (!table->FindString(qv_WStringToString(tag).c_str(), &text) || text->empty()) text = nullptr;
    }
    if (text) {
        // The pointer into the string table is passed on without copying the text here, so the
        // entry has to outlive the Lua value that refers to it.
        qv_LuaPushWideBorrowed(m_L, text);
        return true;
    }
    // A value is pushed on failure too, so the caller can return it either way: the tag MENU_START
    // gives "** MISSING ** - MENU_START". The false result is what tells the two cases apart.
    qv_LuaPushWideString(m_L, u"** MISSING ** - " + tag);
    return false;
}

bool CLuaStack::push_qvStringFromLocTag() {
    std::u16string tag;
    if (const std::u16string* wide = qvLuaValid(m_L, 0) ? qv_LuaToWideString(m_L, 1) : nullptr) {
        // The tag is copied out before popFirst, because wide points into the argument being
        // removed.
        tag = *wide;
    } else if (const char* text = qvLuaValid(m_L, 0) ? qv_LuaReadText(m_L, 1) : nullptr) {
        qv_CStrToWString(tag, text);
    } else {
        error("invalid tag passed to CLuaStack::push_qvStringFromLocTag, expected qvText or QV::String");
    }
    popFirst();
    // An empty tag removes the argument and pushes nothing, whereas an unknown tag pushes the
    // marker; both return false. A caller counting results has to allow for this.
    if (tag.empty()) return false;
    qv_WString_ToUpper(tag);
    return push_localisedString(tag);
}

// The tag is looked up in the case it was given; upper-casing is done in push_qvStringFromLocTag,
// for tags that come from a script.
bool CLuaStack::push_qvStringFromLocTagText(const char* tag) { return push_localisedString(qv_CStrToWString(tag)); }

// ---- Typed global writes ----------------------------------------------------------------------------------

namespace {

template <class Push>
bool qvLuaSetGlobalValue(lua_State* L, const char* path, Push push) {
    // Checked before push runs, as a value pushed without a following assignment would be left on
    // the stack.
    if (!path) return false;
    push();
    // The result of the assignment is not passed on: true from the typed writers means that there
    // was a path to try, not that the global now holds the value. setGlobal does report it.
    qv_LuaSetGlobalPath(L, path);
    return true;
}

}  // namespace

bool CLuaStack::setGlobal_qvBool(const char* path, bool value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvBool(value); });
}
bool CLuaStack::setGlobal_qvScalar(const char* path, float value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvScalar(value); });
}
bool CLuaStack::setGlobal_qvDouble(const char* path, double value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvDouble(value); });
}
bool CLuaStack::setGlobal_qvScalar(const char* path, const float* value) {
    // With a null value the global keeps what it had and the result is false.
    return value && qvLuaSetGlobalValue(m_L, path, [&] { push_qvScalar(*value); });
}
bool CLuaStack::setGlobal_qvScalar(const char* path, const std::atomic<float>& value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvScalar(value.load(std::memory_order_relaxed)); });
}
bool CLuaStack::setGlobal_qvS64(const char* path, qvS64 value) {
    // The value takes the same route as push_qvS64, so just its low 32 bits reach the global.
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvS64(value); });
}
bool CLuaStack::setGlobal_qvU64(const char* path, qvU64 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvU64(value); });
}
bool CLuaStack::setGlobal_qvS32(const char* path, qvS32 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvS32(value); });
}
bool CLuaStack::setGlobal_qvU32(const char* path, qvU32 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvU32(value); });
}
bool CLuaStack::setGlobal_qvS16(const char* path, qvS16 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvS16(value); });
}
bool CLuaStack::setGlobal_qvU16(const char* path, qvU16 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvU16(value); });
}
bool CLuaStack::setGlobal_qvS8(const char* path, qvS8 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvS8(value); });
}
bool CLuaStack::setGlobal_qvU8(const char* path, qvU8 value) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_qvU8(value); });
}
bool CLuaStack::setGlobal_qvText(const char* path, const char* text) {
    // Null is stopped here because push_qvText would turn it into nil, and assigning nil would
    // clear the global instead of leaving it alone.
    return text && qvLuaSetGlobalValue(m_L, path, [&] { push_qvText(text); });
}
bool CLuaStack::setGlobal_wideText(const char* path, const char16_t* text) {
    // Same rule as for narrow text: a null pointer leaves the global untouched, while an empty
    // text is written as an empty wide string.
    return text && qvLuaSetGlobalValue(m_L, path, [&] { push_wideText(text); });
}
bool CLuaStack::setGlobal_widestr(const char* path, const std::u16string& text) {
    return qvLuaSetGlobalValue(m_L, path, [&] { push_widestr(text); });
}

}  // namespace QV
