// IStack: the argument and result stack every native function bound to Lua works through.
//
// A bound function takes its arguments from the bottom of the stack (each get reads position 1 and
// removes it, so the next get sees the next argument), pushes its results on the top and returns how
// many it pushed. Errors are raised through error(), which does not return.
//
// Two classes implement the interface: QV::CLuaStack over a Lua state (qv_LuaStack.h) and the menu
// library's data stack, which answers the same operations from recorded animation data. Both override
// every operation in the order declared here, so the order is part of the interface: operations are
// grouped by family (pushes, gets, try-readers, whole-global moves, bool-returning gets and pushes,
// typed global writes, tests, calls and stack shaping), and where an operation has several forms they
// are told apart by their position and, in C++, by their parameter types:
//   - three forms of each scalar read and write: a float reference, a float pointer and an atomic float
//     (a setting shared between threads);
//   - twelve forms of isNumber, one plain and one per number type a caller is about to read (the eighth,
//     the unsigned 32-bit form, is the one method bodies ask before get_qvU32);
//   - two forms of isWidestr.
//
// Positions are Lua positions: 1 is the bottom of the current frame, negative positions count from the
// top. Try-readers take a 0-based argument index n and look at position n + 1. Dotted paths name
// globals ("package.loaded", "scripts.camera_setup").
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/stack/qv_LuaTypes.h"
#include "engine/system/text/qv_String.h"

namespace QV {
class Lump;
class CLuaStack;
}  // namespace QV
class qvImage;
class qvDynSimpleObject;

class IStack {
public:
    // ---- Pushes (each returns the stack) ------------------------------------------------------------
    virtual IStack& push_lightUserData(void* pointer) = 0;
    virtual IStack& push_qvImage(qvImage* image) = 0;
    virtual IStack& push_qvDynObject(qvDynSimpleObject* object) = 0;
    virtual IStack& push_qvLump(QV::Lump* lump) = 0;
    virtual IStack& push_qvM22Ref(qvM22* matrix) = 0;
    virtual IStack& push_qvM22(const qvM22& matrix) = 0;
    virtual IStack& push_qvM34Ref(qvM34* matrix) = 0;
    virtual IStack& push_qvM34(const qvM34& matrix) = 0;
    virtual IStack& push_qvColourRef(qvColour* colour) = 0;
    virtual IStack& push_qvColour(const qvColour& colour) = 0;
    // Two vectors: pair[0] and pair[1].
    virtual IStack& push_qvV3Pair(const qvV3* pair) = 0;
    virtual IStack& push_qvV4Ref(qvV4* vector) = 0;
    virtual IStack& push_qvV4(const qvV4& vector) = 0;
    virtual IStack& push_qvV3Ref(qvV3* vector) = 0;
    virtual IStack& push_qvV3(const qvV3& vector) = 0;
    virtual IStack& push_qvV2Ref(qvV2* vector) = 0;
    virtual IStack& push_qvV2(const qvV2& vector) = 0;
    virtual IStack& push_qvBool(bool value) = 0;
    virtual IStack& push_qvString(const std::string& text) = 0;
    virtual IStack& push_qvString(const QV::SStringRefTemplate<char>& text) = 0;
    virtual IStack& push_widestr(const std::u16string& text) = 0;
    virtual IStack& push_widestr(const QV::SStringRefTemplate<char16_t>& text) = 0;
    virtual IStack& push_wideText(const char16_t* text) = 0;
    virtual IStack& push_qvText(const char* text) = 0;
    virtual IStack& push_qvU8(qvU8 value) = 0;
    virtual IStack& push_qvS8(qvS8 value) = 0;
    virtual IStack& push_qvU16(qvU16 value) = 0;
    virtual IStack& push_qvS16(qvS16 value) = 0;
    virtual IStack& push_qvU32(qvU32 value) = 0;
    virtual IStack& push_qvS32(qvS32 value) = 0;
    virtual IStack& push_qvU64(qvU64 value) = 0;
    virtual IStack& push_qvS64(qvS64 value) = 0;
    virtual IStack& push_qvDouble(double value) = 0;
    virtual IStack& push_qvScalar(float value) = 0;

    // ---- Takes of the first argument (each returns the stack; a mismatch raises) -------------------
    virtual IStack& get_lightUserData(void*& out) = 0;
    virtual IStack& get_qvImage(qvImage*& out) = 0;
    virtual IStack& get_qvDynSimpleObject(qvDynSimpleObject*& out) = 0;
    virtual IStack& get_qvLump(QV::Lump*& out) = 0;
    virtual IStack& get_qvM22(qvM22& out) = 0;
    virtual IStack& get_qvM34(qvM34& out) = 0;
    virtual IStack& get_qvColour(qvColour& out) = 0;
    // Two vectors into pair[0] and pair[1].
    virtual IStack& get_qvV3Pair(qvV3* pair) = 0;
    // Four floats into out[0..3].
    virtual IStack& get_qvV4Plain(float* out) = 0;
    virtual IStack& get_qvV4(qvV4& out) = 0;
    // Three floats into out[0..2].
    virtual IStack& get_qvV3Unaligned(float* out) = 0;
    virtual IStack& get_qvV3(qvV3& out) = 0;
    virtual IStack& get_qvV2(qvV2& out) = 0;
    virtual IStack& get_textAsString(std::string& out) = 0;
    virtual IStack& get_qvString(std::u16string& out) = 0;
    virtual IStack& get_qvStringPtr(std::u16string*& out) = 0;
    virtual IStack& get_widestr(const char16_t*& out) = 0;
    // A copy on the engine heap; the caller frees it with qv_Mem_Free.
    virtual IStack& get_qvTextCopy(char*& out) = 0;
    // A pointer into Lua's string: valid while that Lua value stays reachable.
    virtual IStack& get_qvText(const char*& out) = 0;
    virtual IStack& get_qvBool(bool& out) = 0;
    virtual IStack& get_qvU8(qvU8& out) = 0;
    virtual IStack& get_qvS8(qvS8& out) = 0;
    virtual IStack& get_qvU16(qvU16& out) = 0;
    virtual IStack& get_qvS16(qvS16& out) = 0;
    virtual IStack& get_qvU32(qvU32& out) = 0;
    virtual IStack& get_qvS32(qvS32& out) = 0;
    virtual IStack& get_qvU64(qvU64& out) = 0;
    virtual IStack& get_qvS64(qvS64& out) = 0;
    virtual IStack& get_qvDouble(double& out) = 0;
    virtual IStack& get_qvScalar(float& out) = 0;

    // ---- Try-readers (stack unchanged; false when the value cannot be read or out is null) ----------
    virtual bool tryGetGlobal_qvBool(const char* path, bool* out) = 0;
    virtual bool tryGet_qvBool(int n, bool* out) = 0;
    virtual bool tryGetGlobal_qvScalar(const char* path, float& out) = 0;
    virtual bool tryGet_qvScalar(int n, float& out) = 0;
    virtual bool tryGetGlobal_qvDouble(const char* path, double* out) = 0;
    virtual bool tryGet_qvDouble(int n, double* out) = 0;
    virtual bool tryGetGlobal_qvScalar(const char* path, float* out) = 0;
    virtual bool tryGet_qvScalar(int n, float* out) = 0;
    virtual bool tryGetGlobal_qvScalar(const char* path, std::atomic<float>* out) = 0;
    virtual bool tryGet_qvScalar(int n, std::atomic<float>* out) = 0;
    virtual bool tryGetGlobal_qvS64(const char* path, qvS64* out) = 0;
    virtual bool tryGet_qvS64(int n, qvS64* out) = 0;
    virtual bool tryGetGlobal_qvU64(const char* path, qvU64* out) = 0;
    virtual bool tryGet_qvU64(int n, qvU64* out) = 0;
    virtual bool tryGet_qvS32(int n, qvS32* out) = 0;
    virtual bool tryGetGlobal_qvS32(const char* path, qvS32* out) = 0;
    virtual bool tryGet_qvU32(int n, qvU32* out) = 0;
    virtual bool tryGetGlobal_qvS16(const char* path, qvS16* out) = 0;
    virtual bool tryGet_qvS16(int n, qvS16* out) = 0;
    virtual bool tryGetGlobal_qvU16(const char* path, qvU16* out) = 0;
    virtual bool tryGet_qvU16(int n, qvU16* out) = 0;
    virtual bool tryGetGlobal_qvS8(const char* path, qvS8* out) = 0;
    virtual bool tryGet_qvS8(int n, qvS8* out) = 0;
    virtual bool tryGetGlobal_qvU8(const char* path, qvU8* out) = 0;
    virtual bool tryGet_qvU8(int n, qvU8* out) = 0;
    virtual bool tryGetGlobal_qvTextCopy(const char* path, char** out) = 0;
    virtual bool tryGetGlobal_qvText(const char* path, const char** out) = 0;
    virtual bool tryGet_qvTextCopy(int n, char** out) = 0;
    virtual bool tryGet_qvText(int n, const char** out) = 0;
    virtual bool tryGetGlobal_widestr(const char* path, const char16_t** out) = 0;
    virtual bool tryGet_widestr(int n, const char16_t** out) = 0;
    virtual bool tryGetGlobal_qvStringPtr(const char* path, std::u16string** out) = 0;
    virtual bool tryGet_qvStringPtr(int n, std::u16string** out) = 0;
    virtual bool tryGet_lightUserData(int n, void** out) = 0;

    // ---- Whole-global moves ---------------------------------------------------------------------------
    // Pushes the value at the path and makes it the next argument (position 1); true when not nil.
    virtual bool getGlobal(const std::string& path) = 0;
    virtual bool getGlobal(const char* path) = 0;
    // Assigns the first argument to the path and removes it (also for a null path).
    virtual bool setGlobal(const std::string& path) = 0;
    virtual bool setGlobal(const char* path) = 0;

    // ---- Bool-returning takes ---------------------------------------------------------------------------
    virtual bool readArg_qvBool(bool& out) = 0;
    virtual bool readArg_qvScalar(float& out) = 0;
    virtual bool readArg_qvDouble(double& out) = 0;
    virtual bool readArg_qvScalar(float* out) = 0;
    virtual bool readArg_qvScalar(std::atomic<float>& out) = 0;
    virtual bool readArg_qvS64(qvS64& out) = 0;
    virtual bool readArg_qvU64(qvU64& out) = 0;
    virtual bool readArg_qvS32(qvS32& out) = 0;
    virtual bool readArg_qvU32(qvU32& out) = 0;
    virtual bool readArg_qvS16(qvS16& out) = 0;
    virtual bool readArg_qvU16(qvU16& out) = 0;
    virtual bool readArg_qvS8(qvS8& out) = 0;
    virtual bool readArg_qvU8(qvU8& out) = 0;
    virtual bool readArg_qvText(const char*& out) = 0;
    virtual bool readArg_qvText(std::string& out) = 0;
    virtual bool readArg_widestr(const char16_t*& out) = 0;
    virtual bool readArg_qvStringPtr(std::u16string*& out) = 0;
    virtual bool readArg_lightUserData(void*& out) = 0;

    // ---- Bool-returning pushes ----------------------------------------------------------------------------
    virtual bool return_qvBool(bool value) = 0;
    virtual bool return_qvScalar(float value) = 0;
    virtual bool return_qvDouble(double value) = 0;
    virtual bool return_qvScalar(const float* value) = 0;
    virtual bool return_qvScalar(const std::atomic<float>& value) = 0;
    virtual bool return_qvS64(qvS64 value) = 0;
    virtual bool return_qvU64(qvU64 value) = 0;
    virtual bool return_qvS32(qvS32 value) = 0;
    virtual bool return_qvU32(qvU32 value) = 0;
    virtual bool return_qvS16(qvS16 value) = 0;
    virtual bool return_qvU16(qvU16 value) = 0;
    virtual bool return_qvS8(qvS8 value) = 0;
    virtual bool return_qvU8(qvU8 value) = 0;
    virtual bool return_qvText(const char* text) = 0;
    virtual bool return_wideText(const char16_t* text) = 0;
    virtual bool return_widestr(const std::u16string& text) = 0;
    // Takes the first argument as a localisation tag and pushes its text (false: missing or empty tag).
    virtual bool push_qvStringFromLocTag() = 0;
    virtual bool push_localisedString(const std::u16string& tag) = 0;
    virtual bool push_qvStringFromLocTagText(const char* tag) = 0;
    virtual bool return_lightUserData(void* pointer) = 0;
    virtual bool return_newTable() = 0;
    virtual bool return_nil() = 0;

    // ---- Typed global writes (false, nothing pushed, for a null path) -----------------------------------
    virtual bool setGlobal_qvBool(const char* path, bool value) = 0;
    virtual bool setGlobal_qvScalar(const char* path, float value) = 0;
    virtual bool setGlobal_qvDouble(const char* path, double value) = 0;
    virtual bool setGlobal_qvScalar(const char* path, const float* value) = 0;
    virtual bool setGlobal_qvScalar(const char* path, const std::atomic<float>& value) = 0;
    virtual bool setGlobal_qvS64(const char* path, qvS64 value) = 0;
    virtual bool setGlobal_qvU64(const char* path, qvU64 value) = 0;
    virtual bool setGlobal_qvS32(const char* path, qvS32 value) = 0;
    virtual bool setGlobal_qvU32(const char* path, qvU32 value) = 0;
    virtual bool setGlobal_qvS16(const char* path, qvS16 value) = 0;
    virtual bool setGlobal_qvU16(const char* path, qvU16 value) = 0;
    virtual bool setGlobal_qvS8(const char* path, qvS8 value) = 0;
    virtual bool setGlobal_qvU8(const char* path, qvU8 value) = 0;
    virtual bool setGlobal_qvText(const char* path, const char* text) = 0;
    virtual bool setGlobal_wideText(const char* path, const char16_t* text) = 0;
    virtual bool setGlobal_widestr(const char* path, const std::u16string& text) = 0;

    // ---- Tests and conversions (the stack keeps its values) ---------------------------------------------
    virtual bool isBool(int position) = 0;
    // A number, or a string that converts to one.
    virtual bool isNumber(int position) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvU8>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvS8>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvU16>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvS16>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<float>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<double>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvU32>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvS32>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvU64>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<qvS64>) = 0;
    virtual bool isNumber(int position, QV::LuaForm<bool>) = 0;
    // A string or a number.
    virtual bool isString(int position) = 0;
    virtual bool isWidestr(int position) = 0;
    virtual bool isWidestr(int position, QV::LuaForm<std::u16string>) = 0;
    // The Lua type code; -1 beyond the top.
    virtual int type(int position) = 0;
    virtual bool isNil(int position) = 0;
    virtual bool isTable(int position) = 0;
    // A userdata of the class, or an instance wrapper of it.
    virtual bool isClass(const char* class_name, int position) = 0;
    // The value's userdata address is pointer (any other value counts as a null address).
    virtual bool isPointer(const void* pointer, int position) = 0;
    virtual bool isNonNullPointer(int position) = 0;
    // out = the global tostring of the value (empty when that is not a string or number).
    virtual void toString(std::string& out, int position) = 0;
    // "true"/"false", a string's characters, a number's text (converted in place); else null.
    virtual const char* toText(int position) = 0;
    // Field key of the table at position 1, which is then removed: the field ends on the top.
    virtual IStack& getArgField(int key) = 0;
    virtual IStack& getArgField(const char* key) = 0;
    // Field key of the table at position 1, moved to position 1 (the table stays above it).
    virtual IStack& peekArgField(int key) = 0;
    virtual IStack& peekArgField(const char* key) = 0;
    // Length of the top value: string length, table border, userdata size, else 0.
    virtual int length() = 0;
    virtual bool hasMetaField(const char* name, int position) = 0;
    // Writes the value as Lua constructor text.
    virtual bool valueToText(std::ostream& out, int position) = 0;
    virtual std::vector<std::string>& tableKeys(std::vector<std::string>& keys) = 0;
    // Pushes the value's metatable and moves it to position 1 (nothing when it has none).
    virtual IStack& getMetatable(int position) = 0;

    // ---- Calls, references, globals, stack shaping, errors and debugging --------------------------------
    virtual IStack& callRefChained(int reference) = 0;
    virtual IStack& callGlobalChained(const char* path) = 0;
    virtual int callModuleFunction(const char* module_path, const char* function_name) = 0;
    virtual int callGlobal(const char* path) = 0;
    // Calls the top value with every other value of the frame as its arguments, in protected mode;
    // returns the number of results (0 after a failure, which is reported and clears the frame).
    virtual int call() = 0;
    virtual int callRef(int reference) = 0;
    // Takes the function on the top into a counted engine reference (0 for anything else).
    virtual int createRef() = 0;
    virtual int refModuleFunction(const char* module_path, const char* function_name) = 0;
    virtual int refGlobal(const char* path) = 0;
    virtual void releaseRef(int reference) = 0;
    virtual bool hasModuleFunction(const char* module_path, const char* field_name) = 0;
    virtual IStack& pushGlobal(const char* path) = 0;
    virtual IStack& setGlobalFromTop(const char* path) = 0;
    virtual void unregisterObject(const void* object) = 0;
    virtual void clearGlobal(const char* path) = 0;
    virtual void collectGarbage() = 0;
    virtual void setGlobalAt(int n) = 0;
    virtual void getGlobalAt(int n) = 0;
    virtual void moveFrom(QV::CLuaStack& other, int n) = 0;
    virtual void duplicateArgs(int n) = 0;
    virtual void copyFrom(QV::CLuaStack& other, int n) = 0;
    virtual void insertTopAt(int position, int n) = 0;
    virtual void rotateToBottom(int n) = 0;
    virtual void concat(int n) = 0;
    virtual void popFront(int n) = 0;
    virtual void clear() = 0;
    virtual int size() = 0;
    // Raises a script error: the frame is cleared and "\n<text>\n\n" raised behind the location of the
    // running function. Never returns. Text from outside is passed as an argument ("%s"), never as format.
    [[noreturn, gnu::format(printf, 2, 3)]] virtual void error(const char* format, ...) = 0;
    [[noreturn]] virtual void errorV(const char* format, va_list args) = 0;
    virtual void dumpStack() = 0;
    virtual void debugBreak() = 0;
    virtual void traceLocation() = 0;
    virtual void printTraceback() = 0;
    virtual int memoryUsed() = 0;
    virtual lua_State* getMainState() = 0;

    virtual ~IStack() = default;
};

// A bound object's function may be reached as object:f(...) (the object comes first) or object.f(...):
// when the value at position 1 is the object itself, it is removed, so the arguments start at 1 either
// way, and the result is true; otherwise the stack is left alone. A null object never matches (every
// value that is not a userdata has a null address).
inline bool qv_Lua_TakeSelf(const void* object, IStack& stack) {
    if (!object || !stack.isPointer(object, 1)) return false;
    stack.popFront(1);
    return true;
}
