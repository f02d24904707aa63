// The small argument reads and result pushes every script method of the menu library's classes (parts, items,
// menus) is written with: each read takes the next argument, each push first drops the arguments nobody read,
// so a method leaves exactly its results.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"

namespace qv_zorv_args {

// Drops the arguments nobody read, so the call leaves only its results.
inline int Done(IStack& stack, int results = 0) {
    const int extra = stack.size() - results;
    if (extra > 0) stack.popFront(extra);
    return results;
}

inline float Scalar(IStack& stack) {
    float value = 0.0f;
    stack.get_qvScalar(value);
    return value;
}

inline bool Bool(IStack& stack) {
    bool value = false;
    stack.get_qvBool(value);
    return value;
}

inline std::int32_t S32(IStack& stack) {
    qvS32 value = 0;
    stack.get_qvS32(value);
    return value;
}

inline std::uint32_t U32(IStack& stack) {
    qvU32 value = 0;
    stack.get_qvU32(value);
    return value;
}

inline int PushBool(IStack& stack, bool value) {
    Done(stack);
    stack.push_qvBool(value);
    return 1;
}

inline int PushS32(IStack& stack, std::int32_t value) {
    Done(stack);
    stack.push_qvS32(value);
    return 1;
}

// Script methods only ever run on a Lua stack when they need its tables or classes.
inline QV::CLuaStack& Lua(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

// The next argument's text; a nil is taken and gives "" (as nothing does).
inline std::string TextOrNil(IStack& stack) {
    std::string text;
    if (stack.size() >= 1 && !stack.isNil(1)) {
        stack.get_textAsString(text);
    } else if (stack.size() >= 1) {
        stack.popFront(1);
    }
    return text;
}

inline qvV3 V3(IStack& stack) {
    qvV3 value{};
    stack.get_qvV3(value);
    return value;
}

}  // namespace qv_zorv_args
