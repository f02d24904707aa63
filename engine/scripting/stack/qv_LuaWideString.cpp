/*
 * Gives scripts UTF-16 text values: a table of methods and operators works on a small holder that
 * points at a wide string and may own it. The class table ties those methods to the constructor,
 * which fills a holder, and to the release function, which frees what it owns. Methods read their
 * operands from the front of the stack, convert them to UTF-16 and never alter the holder's text.
 * Text results are built in a separate string and pushed as new owning values, so a borrowed text
 * is left untouched.
 */
#include "engine/scripting/stack/qv_LuaWideString.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/text/qv_StringConvert.h"
#include "engine/system/text/qv_UTF8.h"

namespace {

const std::u16string& qvLuaEmptyWide() {
    static const std::u16string empty;
    return empty;
}

// A null holder and a holder without text both read as the shared empty string, so the methods
// need no null test. The reference is valid only as long as the holder's text is.
const std::u16string& qvLuaHolderText(const qvLuaWideBox* holder) {
    return holder && holder->text ? *holder->text : qvLuaEmptyWide();
}

// Releases the text a holder owns (a collected value).
void qvLuaReleaseHolder(void* box) {
    auto* holder = static_cast<qvLuaWideBox*>(box);
    // A borrowing holder has a null owned pointer, so the delete does nothing and the borrowed
    // text survives. Clearing both pointers afterwards makes a second release harmless and a late
    // read empty.
    delete holder->owned;
    holder->owned = nullptr;
    holder->text = nullptr;
}

// Pushes a new "widestr" owning text (nil when the text cannot be allocated).
void qvLuaPushOwned(lua_State* L, std::u16string&& text) {
    std::u16string* owned = nullptr;
    try {
        owned = new std::u16string(std::move(text));
    } catch (const std::bad_alloc&) {
        lua_pushnil(L);
        return;
    }
    // Creating the cell can raise Lua's memory error while only this raw pointer knows the text.
    // Once the box is filled, text and owned are the same pointer and the holder is responsible
    // for it.
    qvLuaCell* cell = nullptr;
    try {
        cell = qv_LuaPushCellWithBox(L, sizeof(qvLuaWideBox), kQvLuaClassWideString);
    } catch (...) {
        delete owned;  // Lua's memory error: the text has no owner yet
        throw;
    }
    *static_cast<qvLuaWideBox*>(cell->box) = {owned, owned};
}

// The constructor: the first argument's text, or an empty value.
void qvLuaWideCreate(IStack& stack, void* box) {
    auto& lua = static_cast<QV::CLuaStack&>(stack);
    auto* holder = static_cast<qvLuaWideBox*>(box);
    *holder = {nullptr, nullptr};
    // Without an argument the holder keeps its null pointers, which read as empty text.
    if (lua.size() == 0) return;
    std::u16string text;
    // The result is not tested: an argument with no text form, such as nil or a table, leaves text
    // empty and the holder then owns an empty string.
    qv_LuaWideArgText(lua.getState(), 1, text);
    lua.popFront(1);
    holder->owned = new std::u16string(std::move(text));
    holder->text = holder->owned;
}

// Drops the marker a two-operand call puts in front of the other operand; true when it was there
// (the holder was the right operand).
bool qvLuaWideSwapped(IStack& stack, const qvLuaWideBox* holder) {
    // The marker is light userdata matched against this holder. Anything else at the front is a
    // real operand and stays for the caller to read.
    if (stack.size() > 0 && stack.type(1) == LUA_TLIGHTUSERDATA && stack.isPointer(holder, 1)) {
        stack.popFront(1);
        return true;
    }
    return false;
}

// The cast is unchecked, so these methods may only be called with a CLuaStack.
lua_State* qvLuaStateOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack).getState(); }

// Reads an optional integer argument; false when there is none.
bool qvLuaOptionalS32(IStack& stack, qvS32& out) {
    if (stack.size() == 0) return false;
    // A nil is consumed as well, so that the next argument moves to the front: sub(nil, 3) has no
    // start but still reads 3 as its end. In that case out keeps the caller's value.
    if (stack.isNil(1)) {
        stack.popFront(1);
        return false;
    }
    stack.get_qvS32(out);
    return true;
}

int qvLuaWideSub(void* box, IStack& stack) {
    const std::u16string& text = qvLuaHolderText(static_cast<qvLuaWideBox*>(box));
    const qvS32 n = static_cast<qvS32>(text.size());
    qvS32 i = 0, j = 0;
    const bool has_i = qvLuaOptionalS32(stack, i);
    const bool has_j = qvLuaOptionalS32(stack, j);
    // Turns 1-based, inclusive script positions into 0-based ones, a for the first unit and b for
    // the last, with negative positions counted from the end. For a text of 5 units, sub(2, 4)
    // gives a = 1, b = 3 and 3 units; sub(-3) gives a = 2, b = 5. The 64-bit type keeps extreme
    // positions from overflowing.
    std::int64_t a = 0, b = n;
    if (has_i && i > 0) a = static_cast<std::int64_t>(i) - 1;
    if (has_i && i < 0) a = static_cast<std::int64_t>(i) + n;
    if (has_j && j > 0) b = static_cast<std::int64_t>(j) - 1;
    if (has_j && j < 0) b = static_cast<std::int64_t>(j) + n;
    a = std::max<std::int64_t>(a, 0);
    std::u16string result;
    // substr throws when its start lies beyond the text, so such a start yields an empty value
    // instead. The count is held between 0 and what remains: sub(4, 2) gives b - a + 1 = -1 and so
    // 0 units, while sub(-3) on 5 units gives 4, cut to 3.
    if (a < n) {
        const std::int64_t count = std::min<std::int64_t>(std::max<std::int64_t>(0, b - a + 1), n - a);
        result = text.substr(static_cast<std::size_t>(a), static_cast<std::size_t>(count));
    }
    qvLuaPushOwned(qvLuaStateOf(stack), std::move(result));
    return 1;
}

int qvLuaWideGsub(void* box, IStack& stack) {
    lua_State* L = qvLuaStateOf(stack);
    std::u16string search, replacement;
    const int search_kind = stack.size() > 0 ? stack.type(1) : LUA_TNONE;
    // The search must be a string or a wide string; numbers and booleans are refused here although
    // qv_LuaWideArgText could convert them. The replacement below accepts all of these.
    if ((search_kind != LUA_TSTRING && !qv_LuaToWideBox(L, 1)) || !qv_LuaWideArgText(L, 1, search)) {
        stack.error("widestr:sub - Bad search parameter, expected string.");
    }
    stack.popFront(1);
    if (stack.size() == 0 || !qv_LuaWideArgText(L, 1, replacement)) {
        stack.error("widestr:sub - Bad replacement parameter, expected string, number or bool.");
    }
    stack.popFront(1);
    std::u16string result = qvLuaHolderText(static_cast<qvLuaWideBox*>(box));
    if (!search.empty() && !replacement.empty()) {
        const std::size_t at = result.find(search);
        // Runs once, so replacing "X" by "yy" in "aXbX" gives "ayybX".
        if (at != std::u16string::npos) result.replace(at, search.size(), replacement);
    }
    qvLuaPushOwned(L, std::move(result));
    return 1;
}

int qvLuaWideUpper(void* box, IStack& stack) {
    std::u16string result = qvLuaHolderText(static_cast<qvLuaWideBox*>(box));
    qv_WString_ToUpper(result);
    qvLuaPushOwned(qvLuaStateOf(stack), std::move(result));
    return 1;
}

int qvLuaWideFind(void* box, IStack& stack) {
    lua_State* L = qvLuaStateOf(stack);
    std::u16string search;
    if (stack.size() > 0) qv_LuaWideArgText(L, 1, search);
    stack.popFront(1);
    qvU32 start = 0;
    if (stack.size() > 0) stack.get_qvU32(start);
    const std::u16string& text = qvLuaHolderText(static_cast<qvLuaWideBox*>(box));
    // A start beyond the text finds nothing, and an empty search matches at the start itself. The
    // two results are the first unit and the one past the last: "ca" in "abcabc" gives 2 and 4.
    const std::size_t at = text.find(search, start);
    if (at == std::u16string::npos) {
        stack.return_nil();
        stack.return_nil();
    } else {
        stack.push_qvDouble(static_cast<double>(at));
        stack.push_qvDouble(static_cast<double>(at + search.size()));
    }
    return 2;
}

int qvLuaWideToString(void* box, IStack& stack) {
    const std::string narrow = qv_WStringToString(qvLuaHolderText(static_cast<qvLuaWideBox*>(box)));
    lua_pushlstring(qvLuaStateOf(stack), narrow.data(), narrow.size());
    return 1;
}

int qvLuaWideLen(void* box, IStack& stack) {
    // The length operator passes (value, nil); the value is already taken as the object.
    if (stack.size() == 1 && stack.isNil(1)) stack.popFront(1);
    // Counts code units, so a character stored as a surrogate pair counts as 2.
    stack.push_qvDouble(static_cast<double>(qvLuaHolderText(static_cast<qvLuaWideBox*>(box)).size()));
    return 1;
}

int qvLuaWideConcat(void* box, IStack& stack) {
    auto* holder = static_cast<qvLuaWideBox*>(box);
    lua_State* L = qvLuaStateOf(stack);
    // The marker has to go before the operand is read, or it would be taken for the operand
    // itself. It also decides the order: 12 .. value must put "12" first.
    const bool holder_right = qvLuaWideSwapped(stack, holder);
    std::u16string other;
    // An operand without a text form does not fail the concatenation; the placeholder shows up in
    // the result.
    if (stack.size() == 0 || !qv_LuaWideArgText(L, 1, other)) other = u"**UNKNOWN**";
    stack.popFront(1);
    const std::u16string& mine = qvLuaHolderText(holder);
    std::u16string result = holder_right ? other + mine : mine + other;
    qvLuaPushOwned(L, std::move(result));
    return 1;
}

// The other operand of a comparison (another "widestr"; anything else compares as empty).
std::u16string qvLuaWideOther(IStack& stack) {
    std::u16string other;
    if (const std::u16string* text = stack.size() > 0 ? qv_LuaToWideString(qvLuaStateOf(stack), 1) : nullptr) {
        // Copied before the pop, because the operand may be collected once it has left the stack.
        other = *text;
    }
    stack.popFront(1);
    return other;
}

int qvLuaWideEq(void* box, IStack& stack) {
    const std::u16string other = qvLuaWideOther(stack);
    stack.push_qvBool(qvLuaHolderText(static_cast<qvLuaWideBox*>(box)) == other);
    return 1;
}

int qvLuaWideLe(void* box, IStack& stack) {
    const std::u16string other = qvLuaWideOther(stack);
    // Orders by code unit value, not by language rules, so "Z" comes before "a".
    stack.push_qvBool(qvLuaHolderText(static_cast<qvLuaWideBox*>(box)) <= other);
    return 1;
}

int qvLuaWideLt(void* box, IStack& stack) {
    const std::u16string other = qvLuaWideOther(stack);
    stack.push_qvBool(qvLuaHolderText(static_cast<qvLuaWideBox*>(box)) < other);
    return 1;
}

// Makes one refusing function per message, since a method entry has no room for extra data. The
// messages are named arrays because a string literal cannot be a template argument.
template <const char* Message>
int qvLuaWideRefuse(void*, IStack& stack) {
    qv_LuaRaiseError(qvLuaStateOf(stack), Message);
}

constexpr char kQvWideNewIndex[] = "Attempted new index on string object";
constexpr char kQvWideIndex[] = "Attempted non_numeric index on string object";
constexpr char kQvWideCall[] = "Attempted call on string object";
constexpr char kQvWideAdd[] = "Attempted addition on string object";
constexpr char kQvWideSubtract[] = "Attempted subtract on string object";
constexpr char kQvWideDivide[] = "Attempted division on string object";
constexpr char kQvWideModulo[] = "Attempted modulous on string object";
constexpr char kQvWideMultiply[] = "Attempted multiply on string object";
constexpr char kQvWidePow[] = "Attempted POW on string object";
constexpr char kQvWideUnm[] = "Attempted unary minus on string object";

// "sub" cuts text while "__sub" is the minus operator. The tostring and len pairs share a
// function, so the method and the operator form agree. The table is handed on without a count and
// closes with a null pair.
const QV::LuaMethodEntry kQvLuaWideMethods[] = {
    {"sub", qvLuaWideSub},
    {"gsub", qvLuaWideGsub},
    {"upper", qvLuaWideUpper},
    {"find", qvLuaWideFind},
    {"tostring", qvLuaWideToString},
    {"len", qvLuaWideLen},
    {"__tostring", qvLuaWideToString},
    {"__len", qvLuaWideLen},
    {"__concat", qvLuaWideConcat},
    {"__eq", qvLuaWideEq},
    {"__le", qvLuaWideLe},
    {"__lt", qvLuaWideLt},
    {"__newindex", qvLuaWideRefuse<kQvWideNewIndex>},
    {"__index", qvLuaWideRefuse<kQvWideIndex>},
    {"__call", qvLuaWideRefuse<kQvWideCall>},
    {"__add", qvLuaWideRefuse<kQvWideAdd>},
    {"__sub", qvLuaWideRefuse<kQvWideSubtract>},
    {"__div", qvLuaWideRefuse<kQvWideDivide>},
    {"__mod", qvLuaWideRefuse<kQvWideModulo>},
    {"__mul", qvLuaWideRefuse<kQvWideMultiply>},
    {"__pow", qvLuaWideRefuse<kQvWidePow>},
    {"__unm", qvLuaWideRefuse<kQvWideUnm>},
    {nullptr, nullptr},
};

}  // namespace

const QV::LuaValueType kQvLuaWideStringType = {kQvLuaClassWideString, kQvLuaWideMethods, sizeof(qvLuaWideBox),
                                               qvLuaWideCreate, qvLuaReleaseHolder};

void qv_LuaPushWideString(lua_State* L, const char16_t* text, std::size_t length) {
    std::u16string copy;
    try {
        // A null text becomes an empty value whatever length says. The explicit length keeps zero
        // units inside the text.
        copy.assign(text ? text : u"", text ? length : 0);
    } catch (const std::bad_alloc&) {
        lua_pushnil(L);
        return;
    }
    qvLuaPushOwned(L, std::move(copy));
}

// The null owned pointer marks the text as borrowed, so releasing the value frees nothing. The
// const_cast only fits the field's type; the methods here do not write through it.
void qv_LuaPushWideBorrowed(lua_State* L, const std::u16string* text) {
    qvLuaCell* cell = qv_LuaPushCellWithBox(L, sizeof(qvLuaWideBox), kQvLuaClassWideString);
    *static_cast<qvLuaWideBox*>(cell->box) = {const_cast<std::u16string*>(text), nullptr};
}

qvLuaWideBox* qv_LuaToWideBox(lua_State* L, int index) {
    qvLuaCell* cell = qv_LuaToCellOf(L, index, kQvLuaClassWideString);
    return cell ? static_cast<qvLuaWideBox*>(cell->box) : nullptr;
}

const std::u16string* qv_LuaToWideString(lua_State* L, int index) {
    qvLuaCell* cell = qv_LuaToCellOf(L, index, kQvLuaClassWideString);
    if (!cell) return nullptr;
    // Points at the holder's own string, so it must not be used after the value is released.
    return &qvLuaHolderText(static_cast<qvLuaWideBox*>(cell->box));
}

bool qv_LuaWideArgText(lua_State* L, int index, std::u16string& out) {
    // Switches on the exact type because Lua's own string test also accepts numbers, which need
    // the integer form below. When false is returned, out is unchanged, and callers rely on that
    // to keep their empty default.
    switch (lua_type(L, index)) {
    case LUA_TSTRING:
        qv_UTF8ToWString(out, lua_tostring(L, index));
        return true;
    case LUA_TNUMBER: {
        // The longest result, "-2147483648", needs 11 characters and the terminator.
        char digits[16];
        std::snprintf(digits, sizeof digits, "%d", static_cast<int>(qv_LuaNumberToS32(lua_tonumber(L, index))));
        qv_CStrToWString(out, digits);
        return true;
    }
    case LUA_TBOOLEAN:
        out = lua_toboolean(L, index) ? u"true" : u"false";
        return true;
    case LUA_TUSERDATA:
        if (const std::u16string* text = qv_LuaToWideString(L, index)) {
            out = *text;
            return true;
        }
        return false;
    default:
        return false;
    }
}
