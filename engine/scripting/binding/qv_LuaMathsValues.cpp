// The maths value types in scripts: "qvV2", "qvV3", "qvV4", "qvColour", "qvM22" and "qvM34".
//
// Index keys: vectors take 1..n or one letter ("x", "y", "z", "w"; either case), colours 1..4 or "r", "g",
// "b", "a" (read as 0-255; written as 0-255 or 0-1), matrices their rows 1..n or "R1".."Rn" (either case
// of R), handed out as references into the matrix that keep the matrix alive. Operators take the other
// operand with the stack's gets; a number first and a vector second arrives as (marker, number), which
// the operators read as the vector first.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/maths/vector/qv_Vector2.h"
#include "engine/scripting/stack/qv_LuaError.h"
#include "engine/scripting/stack/qv_LuaNumber.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/binding/qv_LuaValueBox.h"
#include "engine/scripting/binding/qv_LuaValueClasses.h"

namespace {

using QV::CLuaStack;

// An unchecked downcast: the IStack handed to these functions has to be a CLuaStack, which gives
// access to the lua_State.
CLuaStack& qvLuaStackOf(IStack& stack) { return static_cast<CLuaStack&>(stack); }

// The value a box designates (a reference to nothing is an invalid reference).
template <class T>
T& qvLuaValue(void* box, IStack& stack) {
    // The target is worked out anew on each call, so a box that refers into another object follows
    // that object's present state.
    T* value = qv_LuaBoxTarget(static_cast<qvLuaValueBox<T>*>(box));
    if (!value) qv_LuaRaiseError(qvLuaStackOf(stack).getState(), "Invalid object reference passed to C++");
    return *value;
}


// Drops the marker of a two-operand call whose first operand was not the value; true when it was there.
bool qvLuaSwapped(IStack& stack, void* box) {
    // For 2 * v the stack is (marker, 2), the marker being a light userdata with the address of
    // v's box. Dropping it puts the 2 in front. For v * 2 the stack holds just the 2. Call this
    // before reading the operand, or the marker is read in its place.
    if (stack.size() > 0 && stack.type(1) == LUA_TLIGHTUSERDATA && stack.isPointer(box, 1)) {
        stack.popFront(1);
        return true;
    }
    return false;
}

// A row of the matrix a box designates now: null once the matrix is gone (a reference into an object
// that died).
template <class M, class Row>
Row* qvLuaMatrixRow(void* owner, std::uint32_t row) {
    M* matrix = qv_LuaBoxTarget(static_cast<qvLuaValueBox<M>*>(owner));
    // The cast relies on Row holding its floats one after another in x, y, z order, just as the
    // matrix row does.
    return matrix ? reinterpret_cast<Row*>(matrix->m[row]) : nullptr;
}

// Pushes a reference to a row of the matrix in box, found through the box on every use and keeping the
// matrix's own Lua value (the receiver) alive: a row of a copy lives as long as the row value, a row of
// a matrix that is itself a reference into an object stops with that object.
template <class M, class Row>
void qvLuaPushRowRef(lua_State* L, void* box, int row, const char* type_name) {
    // The receiver goes on the stack before the call, as the value that the new reference keeps
    // alive. box lies inside that value, so it stays valid for as long as the row reference does.
    qv_LuaValue_PushReceiver(L);
    qv_LuaPushElementRef<Row>(L, &qvLuaMatrixRow<M, Row>, box, static_cast<std::uint32_t>(row), type_name);
}

// ---- Vectors ---------------------------------------------------------------------------------------------

template <class T>
struct QvLuaVector;

// The traits let one set of templates serve the three vector types. kMembers and kLetters have to
// keep the same order, since a key's index is used for both: "y" is index 1 in kLetters and picks
// kMembers[1].
template <>
struct QvLuaVector<qvV2> {
    static constexpr int kCount = 2;
    static constexpr float qvV2::*kMembers[] = {&qvV2::x, &qvV2::y};
    static constexpr const char* kLetters = "xy";
    static constexpr const char* kName = kQvLuaClassV2;
    static constexpr const char* kDivisor = "Invalid operation, qvV2 cannot be divisor";
    // The number of conversions has to match kCount, which selects the arguments passed in
    // qvLuaVecToString.
    static constexpr const char* kFormat = "%0.8f,%0.8f";
    static void Get(IStack& s, qvV2& v) { s.get_qvV2(v); }
};
template <>
struct QvLuaVector<qvV3> {
    static constexpr int kCount = 3;
    static constexpr float qvV3::*kMembers[] = {&qvV3::x, &qvV3::y, &qvV3::z};
    static constexpr const char* kLetters = "xyz";
    static constexpr const char* kName = kQvLuaClassV3;
    static constexpr const char* kDivisor = "Invalid operation, qvV3 cannot be divisor";
    static constexpr const char* kFormat = "%0.8f,%0.8f,%0.8f";
    static void Get(IStack& s, qvV3& v) { s.get_qvV3(v); }
};
template <>
struct QvLuaVector<qvV4> {
    static constexpr int kCount = 4;
    // w is an ordinary fourth component here: adding, scaling and negating a qvV4 change it as
    // well.
    static constexpr float qvV4::*kMembers[] = {&qvV4::x, &qvV4::y, &qvV4::z, &qvV4::w};
    static constexpr const char* kLetters = "xyzw";
    static constexpr const char* kName = kQvLuaClassV4;
    static constexpr const char* kDivisor = "Invalid operation qvV4 cannot be divisor";
    static constexpr const char* kFormat = "%0.8f,%0.8f,%0.8f,%0.8f";
    static void Get(IStack& s, qvV4& v) { s.get_qvV4(v); }
};

// The component a key names (0-based), or -1: a number or numeric string 1..count, or one letter of
// letters in either case. The key is taken from position 1.
int qvLuaComponentKey(IStack& stack, const char* letters, int count) {
    lua_State* L = qvLuaStackOf(stack).getState();
    int component = -1;
    // lua_isnumber also accepts numeric strings, so "2" is handled here and gives component 1.
    // Zero, negative numbers and numbers above count leave -1.
    if (lua_isnumber(L, 1)) {
        const std::int32_t n = qv_LuaNumberToS32(lua_tonumber(L, 1));
        if (n >= 1 && n <= count) component = n - 1;
    } else if (lua_type(L, 1) == LUA_TSTRING) {
        std::size_t length = 0;
        const char* key = lua_tolstring(L, 1, &length);
        if (length == 1) {
            // Adding 32 turns an ASCII capital into its small letter: 'Y' is 89 and 'y' is 121.
            const char letter = static_cast<char>(key[0] >= 'A' && key[0] <= 'Z' ? key[0] + 32 : key[0]);
            for (int i = 0; i < count; ++i) {
                if (letters[i] == letter) component = i;
            }
        }
    }
    // The key is removed for good and bad keys alike, so for an assignment the new value is now at
    // position 1.
    stack.popFront(1);
    return component;
}

// Builds a new value and leaves v alone, so the in-place methods can assign the result back to the
// vector they passed in.
template <class T>
T qvLuaScaled(const T& v, float s) {
    T r{};
    for (auto member : QvLuaVector<T>::kMembers) r.*member = v.*member * s;
    return r;
}

template <class T>
int qvLuaVecIndex(void* box, IStack& stack) {
    T& v = qvLuaValue<T>(box, stack);
    const int c = qvLuaComponentKey(stack, QvLuaVector<T>::kLetters, QvLuaVector<T>::kCount);
    // The error has to leave the function, as c is -1 here and would index in front of kMembers.
    if (c < 0) stack.error("Invalid index");
    stack.push_qvScalar(v.*QvLuaVector<T>::kMembers[c]);
    return 1;
}

// Writes through the box's target, not into a copy. In m.R4.x = 5 the index on m yields a
// reference to row 3, and this call then sets m[3][0] of the matrix itself.
template <class T>
int qvLuaVecNewIndex(void* box, IStack& stack) {
    T& v = qvLuaValue<T>(box, stack);
    const int c = qvLuaComponentKey(stack, QvLuaVector<T>::kLetters, QvLuaVector<T>::kCount);
    if (c < 0) stack.error("Invalid index");
    float value = 0.0f;
    stack.get_qvScalar(value);
    v.*QvLuaVector<T>::kMembers[c] = value;
    return 0;
}

template <class T, bool Subtract>
int qvLuaVecAddSub(void* box, IStack& stack) {
    // self is a copy, and the result is pushed as a new value, so neither operand changes.
    const T self = qvLuaValue<T>(box, stack);
    const bool swapped = qvLuaSwapped(stack, box);
    T other{};
    QvLuaVector<T>::Get(stack, other);
    T r{};
    for (auto member : QvLuaVector<T>::kMembers) {
        // Subtraction has to respect the written order. With self (5, 1) and other (2, 3), self -
        // other gives (3, -2), while the swapped call gives (-3, 2).
        r.*member = Subtract ? (swapped ? other.*member - self.*member : self.*member - other.*member)
                             : self.*member + other.*member;
    }
    qv_LuaPushValueCopy(qvLuaStackOf(stack).getState(), r, QvLuaVector<T>::kName);
    return 1;
}

template <class T>
int qvLuaVecMul(void* box, IStack& stack) {
    const T self = qvLuaValue<T>(box, stack);
    // Only the removal of the marker matters. Scaling gives the same result in either order, so
    // the returned flag is not used.
    qvLuaSwapped(stack, box);
    float s = 0.0f;
    stack.get_qvScalar(s);
    qv_LuaPushValueCopy(qvLuaStackOf(stack).getState(), qvLuaScaled(self, s), QvLuaVector<T>::kName);
    return 1;
}

template <class T>
int qvLuaVecDiv(void* box, IStack& stack) {
    const T self = qvLuaValue<T>(box, stack);
    // v / 2 is allowed, but 2 / v has no meaning and raises the type's own message.
    if (qvLuaSwapped(stack, box)) stack.error("%s", QvLuaVector<T>::kDivisor);
    float s = 0.0f;
    stack.get_qvScalar(s);
    // Multiplies by the reciprocal, and a zero divisor is not rejected: (1, 0, 2) / 0 scales by
    // infinity and gives (inf, NaN, inf).
    qv_LuaPushValueCopy(qvLuaStackOf(stack).getState(), qvLuaScaled(self, 1.0f / s), QvLuaVector<T>::kName);
    return 1;
}

template <class T>
int qvLuaVecUnm(void* box, IStack& stack) {
    // Copied before the stack is cleared, so the result needs nothing that was on it. A zero
    // component becomes -0, which the text form shows with its sign.
    const T self = qvLuaValue<T>(box, stack);
    stack.clear();  // the operator passes the value twice
    qv_LuaPushValueCopy(qvLuaStackOf(stack).getState(), qvLuaScaled(self, -1.0f), QvLuaVector<T>::kName);
    return 1;
}

template <class T>
int qvLuaVecToString(void* box, IStack& stack) {
    const T& v = qvLuaValue<T>(box, stack);
    // (1, 0.5) gives "1.00000000,0.50000000". Very large components can need more room than this,
    // and snprintf then cuts the text at 127 characters.
    char text[128];
    if constexpr (QvLuaVector<T>::kCount == 2) {
        std::snprintf(text, sizeof text, QvLuaVector<T>::kFormat, v.x, v.y);
    } else if constexpr (QvLuaVector<T>::kCount == 3) {
        std::snprintf(text, sizeof text, QvLuaVector<T>::kFormat, v.x, v.y, v.z);
    } else {
        std::snprintf(text, sizeof text, QvLuaVector<T>::kFormat, v.x, v.y, v.z, v.w);
    }
    stack.push_qvText(text);
    return 1;
}

// Scales in place and returns nothing. On a reference, such as a matrix row, it changes the
// matrix.
template <class T>
int qvLuaVecScaleInto(void* box, IStack& stack) {
    T& v = qvLuaValue<T>(box, stack);
    float s = 0.0f;
    stack.get_qvScalar(s);
    v = qvLuaScaled(v, s);
    return 0;
}

template <class T>
int qvLuaVecInvScaleInto(void* box, IStack& stack) {
    T& v = qvLuaValue<T>(box, stack);
    float s = 0.0f;
    stack.get_qvScalar(s);
    // A zero s gives infinities or NaN, as in the division operator.
    v = qvLuaScaled(v, 1.0f / s);
    return 0;
}

template <class T>
float qvLuaLengthSq(const T& v) {
    // The sum runs over every component of the type: (3, 4) gives 25, from which Length returns 5.
    float sum = 0.0f;
    for (auto member : QvLuaVector<T>::kMembers) sum += v.*member * v.*member;
    return sum;
}

template <class T>
int qvLuaVecNormInto(void* box, IStack& stack) {
    T& v = qvLuaValue<T>(box, stack);
    // A zero vector has length 0, so the factor is infinite and each component becomes NaN.
    // Callers that may hold a zero vector have to test the length first.
    v = qvLuaScaled(v, 1.0f / std::sqrt(qvLuaLengthSq(v)));
    return 0;
}

template <class T>
int qvLuaVecLength(void* box, IStack& stack) {
    stack.push_qvScalar(std::sqrt(qvLuaLengthSq(qvLuaValue<T>(box, stack))));
    return 1;
}

template <class T>
int qvLuaVecLengthSq(void* box, IStack& stack) {
    stack.push_qvScalar(qvLuaLengthSq(qvLuaValue<T>(box, stack)));
    return 1;
}

int qvLuaV3Dot(void* box, IStack& stack) {
    const qvV3 self = qvLuaValue<qvV3>(box, stack);
    qvV3 other{};
    stack.get_qvV3(other);
    stack.push_qvScalar(qv_V3_Dot(self, other));
    return 1;
}

// The receiver is the first factor. The order matters, as exchanging the factors of a cross
// product flips the sign of the result.
int qvLuaV3Cross(void* box, IStack& stack) {
    const qvV3 self = qvLuaValue<qvV3>(box, stack);
    qvV3 other{};
    stack.get_qvV3(other);
    stack.push_qvV3(qv_V3_CrossOf(self, other));
    return 1;
}

// ---- Colours ---------------------------------------------------------------------------------------------

constexpr float qvColour::*kQvLuaChannels[] = {&qvColour::r, &qvColour::g, &qvColour::b, &qvColour::a};

int qvLuaColourIndex(void* box, IStack& stack) {
    qvColour& c = qvLuaValue<qvColour>(box, stack);
    const int channel = qvLuaComponentKey(stack, "rgba", 4);
    if (channel < 0) stack.error("Invalid index");
    // Channels are stored as 0-1 and read as 0-255 without rounding: a stored 0.5 reads as 127.5.
    stack.push_qvScalar(c.*kQvLuaChannels[channel] * 255.0f);
    return 1;
}

int qvLuaColourNewIndex(void* box, IStack& stack) {
    qvColour& c = qvLuaValue<qvColour>(box, stack);
    const int channel = qvLuaComponentKey(stack, "rgba", 4);
    if (channel < 0) stack.error("Invalid index");
    float value = 0.0f;
    stack.get_qvScalar(value);
    // Values above 1 are taken as 0-255 and multiplied by about 1/255: 128 is stored as roughly
    // 0.502. A written 1 is stored as it is, so it means full intensity and reads back as 255.
    // Nothing is clamped: 510 is stored as about 2, and negative values stay negative.
    if (value > 1.0f) value *= 0.003921569f;
    c.*kQvLuaChannels[channel] = value;
    return 0;
}

int qvLuaColourToString(void* box, IStack& stack) {
    const qvColour& c = qvLuaValue<qvColour>(box, stack);
    char text[128];
    // Rounds each channel to a whole number padded to three places: (1, 0, 0, 1) gives "255,  0,
    // 0,255".
    std::snprintf(text, sizeof text, "%3.0f,%3.0f,%3.0f,%3.0f", c.r * 255.0f, c.g * 255.0f, c.b * 255.0f,
                  c.a * 255.0f);
    stack.push_qvText(text);
    return 1;
}

// ---- Matrices ---------------------------------------------------------------------------------------------

// The row a key names (0-based): a number 1..rows, or "R<n>" / "r<n>"; a key that is neither a number
// nor a string is read as text (raising the text mismatch). -1 for a bad key.
int qvLuaRowKey(IStack& stack, int rows) {
    lua_State* L = qvLuaStackOf(stack).getState();
    int row = -1;
    // Numeric strings count as numbers here too. This branch pops the key itself, and the text
    // branch takes it with get_qvText, so both leave the assigned row in front for the __newindex
    // handlers.
    if (lua_isnumber(L, 1)) {
        const std::int32_t n = qv_LuaNumberToS32(lua_tonumber(L, 1));
        if (n >= 1 && n <= rows) row = n - 1;
        stack.popFront(1);
        return row;
    }
    const char* key = nullptr;
    stack.get_qvText(key);
    // With four rows "R4" gives 3 and "r2" gives 1, while "R5" and "R12" are refused. The length
    // test allows a single digit, which is enough for these matrices.
    if (std::strlen(key) == 2 && (key[0] == 'R' || key[0] == 'r') && key[1] >= '1' && key[1] < '1' + rows) {
        row = key[1] - '1';
    }
    return row;
}

int qvLuaM34Index(void* box, IStack& stack) {
    qvLuaValue<qvM34>(box, stack);  // a reference to nothing raises here
    const int row = qvLuaRowKey(stack, 4);
    if (row < 0) stack.error("Invalid index for qvM34");
    // Pushes a reference, not a copy, so that a script can change one component of a row in place.
    qvLuaPushRowRef<qvM34, qvV3>(qvLuaStackOf(stack).getState(), box, row, kQvLuaClassV3);
    return 1;
}

// Replaces a whole row. Row 4, index 3, is the translation that the inverse point transform
// subtracts, so assigning m.R4 moves the matrix without touching its rotation.
int qvLuaM34NewIndex(void* box, IStack& stack) {
    qvM34& m = qvLuaValue<qvM34>(box, stack);
    const int row = qvLuaRowKey(stack, 4);
    if (row < 0) stack.error("Invalid index for qvM34");
    qvV3 v{};
    stack.get_qvV3(v);
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    m.m[row][2] = v.z;
    return 0;
}

int qvLuaM34ToString(void* box, IStack& stack) {
    const qvM34& m = qvLuaValue<qvM34>(box, stack);
    // Each row ends with a newline, the last one included. Text beyond 255 characters is cut off.
    char text[256];
    std::snprintf(text, sizeof text, "%0.8f,%0.8f,%0.8f\n%0.8f,%0.8f,%0.8f\n%0.8f,%0.8f,%0.8f\n%0.8f,%0.8f,%0.8f\n",
                  m.m[0][0], m.m[0][1], m.m[0][2], m.m[1][0], m.m[1][1], m.m[1][2], m.m[2][0], m.m[2][1], m.m[2][2],
                  m.m[3][0], m.m[3][1], m.m[3][2]);
    stack.push_qvText(text);
    return 1;
}

int qvLuaM34Multiply(void* box, IStack& stack) {
    const qvM34 self = qvLuaValue<qvM34>(box, stack);
    qvLuaSwapped(stack, box);
    qvM34 other{}, result{};
    stack.get_qvM34(other);
    // The argument goes in front of the receiver: a * b calls qv_M34_Mul with b and then a.
    // "Multiply" uses this same function, so a:Multiply(b) gives the same matrix. Swapping the two
    // would change the result, as matrix products depend on order.
    qv_M34_Mul(&result, other, self);
    stack.push_qvM34(result);
    return 1;
}

// Changes the receiver and returns nothing, unlike Multiply. The argument is read into a local
// copy first, so m:PreMultiply(m) does not read a matrix that is being overwritten.
int qvLuaM34PreMultiply(void* box, IStack& stack) {
    qvM34& m = qvLuaValue<qvM34>(box, stack);
    qvM34 other{};
    stack.get_qvM34(other);
    qv_M34_PreMul(&m, other);
    return 0;
}

int qvLuaM34PostMultiply(void* box, IStack& stack) {
    qvM34& m = qvLuaValue<qvM34>(box, stack);
    qvM34 other{};
    stack.get_qvM34(other);
    qv_M34_PostMul(&m, other);
    return 0;
}

// Points take the translation row into account and directions use only the rotation part. The kInv
// forms go the other way.
enum QvLuaApply { kApplyPoint, kApplyDirection, kInvApplyPoint, kInvApplyDirection };

qvV3 qvLuaApplyM34(const qvM34& m, const qvV3& v, QvLuaApply how) {
    qvV3 r{};
    switch (how) {
    case kApplyPoint: qv_V3_MulM34To(&r, v, m); break;
    case kApplyDirection: qv_V3_MulM34RotationTo(&r, v, m); break;
    case kInvApplyPoint: {
        // The translation is removed before the transposed rotation is applied, which reverses the
        // forward order. With no rotation and row 3 at (10, 0, 0), the point (1, 2, 3) maps to
        // (11, 2, 3), and this step brings it back to (1, 2, 3).
        const qvV3 local = {v.x - m.m[3][0], v.y - m.m[3][1], v.z - m.m[3][2]};
        // The transpose stands in for the inverse, which holds only while the rotation part is
        // orthonormal. With a scaled matrix the inverse forms do not undo the forward ones.
        qv_V3_MulM34RotationTransposedTo(&r, local, m);
        break;
    }
    case kInvApplyDirection: qv_V3_MulM34RotationTransposedTo(&r, v, m); break;
    }
    return r;
}

// How is a template argument so that each kind becomes a function of its own, which the method
// table can hold as a plain pointer. The argument is read as a copy, and the result is a new
// vector.
template <QvLuaApply How>
int qvLuaM34Apply(void* box, IStack& stack) {
    const qvM34& m = qvLuaValue<qvM34>(box, stack);
    qvV3 v{};
    stack.get_qvV3(v);
    stack.push_qvV3(qvLuaApplyM34(m, v, How));
    return 1;
}

// The "Into" forms: the argument vector, taken by reference, receives the result; nil is consumed.
template <class V>
// (qv_Lua_TakeObjectArg for a vector taken by reference.)
V* qvLuaTakeVectorArg(IStack& stack, const char* type_name) {
    if (stack.size() > 0 && stack.isNil(1)) {
        stack.popFront(1);
        return nullptr;
    }
    void* arg = qv_LuaReadBox(qvLuaStackOf(stack), type_name);
    // A reference whose target is gone raises in qvLuaValue, so the null result stands only for a
    // nil argument or no box.
    return arg ? &qvLuaValue<V>(arg, stack) : nullptr;
}

template <QvLuaApply How>
int qvLuaM34ApplyInto(void* box, IStack& stack) {
    const qvM34& m = qvLuaValue<qvM34>(box, stack);
    // The result is complete in a local before it is stored, so the vector may even be a row of
    // the same matrix, as in m:ApplyV3Into(m.R1). A nil argument makes the call do nothing.
    if (qvV3* v = qvLuaTakeVectorArg<qvV3>(stack, kQvLuaClassV3)) *v = qvLuaApplyM34(m, *v, How);
    return 0;
}

int qvLuaM22Index(void* box, IStack& stack) {
    qvLuaValue<qvM22>(box, stack);  // a reference to nothing raises here
    const int row = qvLuaRowKey(stack, 2);
    if (row < 0) stack.error("Invalid index for qvM22");
    // As with qvM34, the row is a live reference. Here it is a qvV2, and the valid keys end at 2
    // or "R2".
    qvLuaPushRowRef<qvM22, qvV2>(qvLuaStackOf(stack).getState(), box, row, kQvLuaClassV2);
    return 1;
}

int qvLuaM22NewIndex(void* box, IStack& stack) {
    qvM22& m = qvLuaValue<qvM22>(box, stack);
    const int row = qvLuaRowKey(stack, 2);
    if (row < 0) stack.error("Invalid index for qvM22");
    qvV2 v{};
    stack.get_qvV2(v);
    // v is read completely before the row is written, so assigning one row of a matrix to another,
    // or to itself, works.
    m.m[row][0] = v.x;
    m.m[row][1] = v.y;
    return 0;
}

int qvLuaM22ToString(void* box, IStack& stack) {
    const qvM22& m = qvLuaValue<qvM22>(box, stack);
    char text[256];
    std::snprintf(text, sizeof text, "%0.8f,%0.8f\n%0.8f,%0.8f\n", m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1]);
    stack.push_qvText(text);
    return 1;
}

int qvLuaM22Multiply(void* box, IStack& stack) {
    const qvM22 self = qvLuaValue<qvM22>(box, stack);
    qvLuaSwapped(stack, box);
    qvM22 other{}, result{};
    stack.get_qvM22(other);
    // The same operand order as for qvM34: the argument first, then the receiver.
    qv_M22_Mul(&result, other, self);
    stack.push_qvM22(result);
    return 1;
}

int qvLuaM22PreMultiply(void* box, IStack& stack) {
    qvM22& m = qvLuaValue<qvM22>(box, stack);
    qvM22 other{};
    stack.get_qvM22(other);
    qv_M22_PreMul(&m, other);
    return 0;
}

// Works in place on a copied argument, as PreMultiply does, but combines the two matrices in the
// opposite order.
int qvLuaM22PostMultiply(void* box, IStack& stack) {
    qvM22& m = qvLuaValue<qvM22>(box, stack);
    qvM22 other{};
    stack.get_qvM22(other);
    qv_M22_PostMul(&m, other);
    return 0;
}

// v is passed by value, so the transposed branch may overwrite it without touching the caller's
// vector. The transposed product undoes the plain one only when the matrix is a pure rotation.
qvV2 qvLuaApplyM22(const qvM22& m, qvV2 v, bool transposed) {
    if (transposed) {
        qv_V2_MulM22Transposed(&v, m);
        return v;
    }
    qvV2 r{};
    qv_V2_MulM22To(&r, v, m);
    return r;
}

template <bool Transposed>
int qvLuaM22Apply(void* box, IStack& stack) {
    const qvM22& m = qvLuaValue<qvM22>(box, stack);
    qvV2 v{};
    stack.get_qvV2(v);
    stack.push_qvV2(qvLuaApplyM22(m, v, Transposed));
    return 1;
}

template <bool Transposed>
int qvLuaM22ApplyInto(void* box, IStack& stack) {
    const qvM22& m = qvLuaValue<qvM22>(box, stack);
    // Reads the old components, computes the new pair, and only then writes it back through the
    // reference.
    if (qvV2* v = qvLuaTakeVectorArg<qvV2>(stack, kQvLuaClassV2)) *v = qvLuaApplyM22(m, *v, Transposed);
    return 0;
}

// ---- Constructors ----------------------------------------------------------------------------------------

template <class T>
void qvLuaCreate(IStack& stack, void* place, const T& fallback) {
    // fallback is used when the constructor has no argument. With arguments, the get for the type
    // reads the components from the stack.
    T value = fallback;
    if (stack.size() > 0) {
        if constexpr (std::is_same_v<T, qvV2>) stack.get_qvV2(value);
        if constexpr (std::is_same_v<T, qvV3>) stack.get_qvV3(value);
        if constexpr (std::is_same_v<T, qvV4>) stack.get_qvV4(value);
        if constexpr (std::is_same_v<T, qvColour>) stack.get_qvColour(value);
        if constexpr (std::is_same_v<T, qvM22>) stack.get_qvM22(value);
        if constexpr (std::is_same_v<T, qvM34>) stack.get_qvM34(value);
    }
    auto* box = static_cast<qvLuaValueBox<T>*>(place);
    box->storage = value;
    // The box points at its own storage, which makes it a value that stands alone. The pointer is
    // right only while the box stays at this address, so a box must not be copied bytewise to
    // another place.
    box->value = &box->storage;
    // With no resolver and no owner, the box is not a reference that has to be looked up through
    // another object.
    box->resolve = nullptr;
    box->owner = nullptr;
    box->position = 0;
    box->replacement = 0;
    box->replacementOf = nullptr;
}

void qvLuaCreateV2(IStack& s, void* box) { qvLuaCreate<qvV2>(s, box, {0, 0}); }
void qvLuaCreateV3(IStack& s, void* box) { qvLuaCreate<qvV3>(s, box, {0, 0, 0}); }
// w starts at 1, not 0, when no argument is given.
void qvLuaCreateV4(IStack& s, void* box) { qvLuaCreate<qvV4>(s, box, {0, 0, 0, 1}); }
// Starts as opaque black: alpha is 1, and reads as 255.
void qvLuaCreateColour(IStack& s, void* box) { qvLuaCreate<qvColour>(s, box, {0, 0, 0, 1}); }
// Matrices start as the identity, so a new one leaves vectors unchanged until it is set. The
// shared identity is copied into the box.
void qvLuaCreateM22(IStack& s, void* box) { qvLuaCreate<qvM22>(s, box, *qv_M22_Identity()); }
void qvLuaCreateM34(IStack& s, void* box) { qvLuaCreate<qvM34>(s, box, *qv_M34_Identity()); }

// ---- Method tables ---------------------------------------------------------------------------------------

const QV::LuaMethodEntry kQvLuaV2Methods[] = {
    {"__index", qvLuaVecIndex<qvV2>},       {"__newindex", qvLuaVecNewIndex<qvV2>},
    {"__add", qvLuaVecAddSub<qvV2, false>}, {"__sub", qvLuaVecAddSub<qvV2, true>},
    {"__mul", qvLuaVecMul<qvV2>},           {"__div", qvLuaVecDiv<qvV2>},
    {"__unm", qvLuaVecUnm<qvV2>},           {"__tostring", qvLuaVecToString<qvV2>},
    {"ScaleInto", qvLuaVecScaleInto<qvV2>}, {"NormInto", qvLuaVecNormInto<qvV2>},
    {"Length", qvLuaVecLength<qvV2>},       {"LengthSq", qvLuaVecLengthSq<qvV2>},
    {nullptr, nullptr},
};

// Unlike qvV2, this type also has InvScaleInto, Dot and Cross. The null row ends the table and has
// to stay last.
const QV::LuaMethodEntry kQvLuaV3Methods[] = {
    {"__index", qvLuaVecIndex<qvV3>},       {"__newindex", qvLuaVecNewIndex<qvV3>},
    {"__add", qvLuaVecAddSub<qvV3, false>}, {"__sub", qvLuaVecAddSub<qvV3, true>},
    {"__mul", qvLuaVecMul<qvV3>},           {"__div", qvLuaVecDiv<qvV3>},
    {"__unm", qvLuaVecUnm<qvV3>},           {"__tostring", qvLuaVecToString<qvV3>},
    {"ScaleInto", qvLuaVecScaleInto<qvV3>}, {"InvScaleInto", qvLuaVecInvScaleInto<qvV3>},
    {"NormInto", qvLuaVecNormInto<qvV3>},   {"Length", qvLuaVecLength<qvV3>},
    {"LengthSq", qvLuaVecLengthSq<qvV3>},   {"Dot", qvLuaV3Dot},
    {"Cross", qvLuaV3Cross},                {nullptr, nullptr},
};

// NormInto, Length and LengthSq are not offered for this type.
const QV::LuaMethodEntry kQvLuaV4Methods[] = {
    {"__index", qvLuaVecIndex<qvV4>},       {"__newindex", qvLuaVecNewIndex<qvV4>},
    {"__add", qvLuaVecAddSub<qvV4, false>}, {"__sub", qvLuaVecAddSub<qvV4, true>},
    {"__mul", qvLuaVecMul<qvV4>},           {"__div", qvLuaVecDiv<qvV4>},
    {"__unm", qvLuaVecUnm<qvV4>},           {"__tostring", qvLuaVecToString<qvV4>},
    {"ScaleInto", qvLuaVecScaleInto<qvV4>}, {"InvScaleInto", qvLuaVecInvScaleInto<qvV4>},
    {nullptr, nullptr},
};

// Colours have no arithmetic operators; scripts work on them channel by channel.
const QV::LuaMethodEntry kQvLuaColourMethods[] = {
    {"__index", qvLuaColourIndex},
    {"__newindex", qvLuaColourNewIndex},
    {"__tostring", qvLuaColourToString},
    {nullptr, nullptr},
};

// In the names, "V" marks the direction forms, "Inv" the inverse forms and "Into" those that
// overwrite their argument. Each name has to be paired with the matching QvLuaApply value.
const QV::LuaMethodEntry kQvLuaM34Methods[] = {
    {"__index", qvLuaM34Index},
    {"__newindex", qvLuaM34NewIndex},
    {"__tostring", qvLuaM34ToString},
    {"__mul", qvLuaM34Multiply},
    {"Multiply", qvLuaM34Multiply},
    {"PreMultiply", qvLuaM34PreMultiply},
    {"PostMultiply", qvLuaM34PostMultiply},
    {"ApplyV3", qvLuaM34Apply<kApplyPoint>},
    {"VApplyV3", qvLuaM34Apply<kApplyDirection>},
    {"InvApplyV3", qvLuaM34Apply<kInvApplyPoint>},
    {"InvVApplyV3", qvLuaM34Apply<kInvApplyDirection>},
    {"ApplyV3Into", qvLuaM34ApplyInto<kApplyPoint>},
    {"VApplyV3Into", qvLuaM34ApplyInto<kApplyDirection>},
    {"InvApplyV3Into", qvLuaM34ApplyInto<kInvApplyPoint>},
    {"InvVApplyV3Into", qvLuaM34ApplyInto<kInvApplyDirection>},
    {nullptr, nullptr},
};

// The plain and "V" names share one function, because a qvM22 has no translation row and so points
// and directions transform alike. The "Inv" names use the transposed product.
const QV::LuaMethodEntry kQvLuaM22Methods[] = {
    {"__index", qvLuaM22Index},
    {"__newindex", qvLuaM22NewIndex},
    {"__tostring", qvLuaM22ToString},
    {"__mul", qvLuaM22Multiply},
    {"Multiply", qvLuaM22Multiply},
    {"PreMultiply", qvLuaM22PreMultiply},
    {"PostMultiply", qvLuaM22PostMultiply},
    {"ApplyV2", qvLuaM22Apply<false>},
    {"VApplyV2", qvLuaM22Apply<false>},
    {"InvApplyV2", qvLuaM22Apply<true>},
    {"InvVApplyV2", qvLuaM22Apply<true>},
    {"ApplyV2Into", qvLuaM22ApplyInto<false>},
    {"VApplyV2Into", qvLuaM22ApplyInto<false>},
    {"InvApplyV2Into", qvLuaM22ApplyInto<true>},
    {"InvVApplyV2Into", qvLuaM22ApplyInto<true>},
    {nullptr, nullptr},
};

}  // namespace

// The size and the create function have to name the same type, since the create function fills in
// a qvLuaValueBox of that type in the memory it is given. This holds for the entries below as
// well.
const QV::LuaValueType kQvLuaV2Type = {kQvLuaClassV2, kQvLuaV2Methods, sizeof(qvLuaValueBox<qvV2>), qvLuaCreateV2,
                                       nullptr};
// Defined outside the anonymous namespace because qv_LuaRegisterValueClasses names these objects
// as template arguments, while the method tables stay private to this source.
const QV::LuaValueType kQvLuaV3Type = {kQvLuaClassV3, kQvLuaV3Methods, sizeof(qvLuaValueBox<qvV3>), qvLuaCreateV3,
                                       nullptr};
const QV::LuaValueType kQvLuaV4Type = {kQvLuaClassV4, kQvLuaV4Methods, sizeof(qvLuaValueBox<qvV4>), qvLuaCreateV4,
                                       nullptr};
const QV::LuaValueType kQvLuaColourType = {kQvLuaClassColour, kQvLuaColourMethods, sizeof(qvLuaValueBox<qvColour>),
                                           qvLuaCreateColour, nullptr};
const QV::LuaValueType kQvLuaM22Type = {kQvLuaClassM22, kQvLuaM22Methods, sizeof(qvLuaValueBox<qvM22>), qvLuaCreateM22,
                                        nullptr};
const QV::LuaValueType kQvLuaM34Type = {kQvLuaClassM34, kQvLuaM34Methods, sizeof(qvLuaValueBox<qvM34>), qvLuaCreateM34,
                                        nullptr};
