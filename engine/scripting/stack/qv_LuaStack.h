// QV::CLuaStack: the typed stack over a Lua state, the engine's implementation of IStack.
//
// A CLuaStack is one pointer, the lua_State it works on (a thread of a state), and owns nothing: bound
// functions build one on the C stack around their lua_State, use it and drop it. It takes no lock; only
// the thread that holds the state's lock (qv_LuaState.h) may use it.
//
// Value transport (see qv_IStack.h for the order of the operations):
//   - numbers: 8- and 16-bit values push exactly; 32- and 64-bit values push their low 32 bits read as
//     a signed 32-bit integer (4294967295 arrives as -1). Reads accept a number or a numeric string
//     ("0x10", blanks around it), truncate toward zero to a signed 32-bit integer (a NaN or a value out
//     of range gives INT32_MIN, as the x86 conversion does) and keep the low bits of the target width;
//     64-bit targets receive that value sign-extended. Floats are the double narrowed (saturating to
//     an infinity).
//   - texts cross as Lua strings; a number read as text is converted in place ("%.14g").
//   - vectors, colours and matrices travel as boxed values, lumps, dynamics objects and images as
//     handle boxes (qv_LuaValueBox.h); wide strings as "widestr" values (qv_LuaWideString.h).
//   - tables through QV::CLuaTable handles (qv_LuaTable.h).
// A take that finds the wrong value raises " parameter mismatch or too few parameters [expected T]".
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_IStack.h"

namespace QV {

class CDataObject;
template <class T>
class CLuaCollection;
template <class... Ts>
class CLuaTableVariadic;
class CLuaTable;
class CLuaTableIterator;

class CLuaStack : public IStack {
public:
    CLuaStack() = default;
    explicit CLuaStack(lua_State* state) : m_L(state) {}
    CLuaStack(const CLuaStack&) = default;
    CLuaStack& operator=(const CLuaStack&) = default;
    ~CLuaStack() override = default;

    IStack& push_lightUserData(void* pointer) override;
    IStack& push_qvImage(qvImage* image) override;
    IStack& push_qvDynObject(qvDynSimpleObject* object) override;
    IStack& push_qvLump(QV::Lump* lump) override;
    IStack& push_qvM22Ref(qvM22* matrix) override;
    IStack& push_qvM22(const qvM22& matrix) override;
    IStack& push_qvM34Ref(qvM34* matrix) override;
    IStack& push_qvM34(const qvM34& matrix) override;
    IStack& push_qvColourRef(qvColour* colour) override;
    IStack& push_qvColour(const qvColour& colour) override;
    IStack& push_qvV3Pair(const qvV3* pair) override;
    IStack& push_qvV4Ref(qvV4* vector) override;
    IStack& push_qvV4(const qvV4& vector) override;
    IStack& push_qvV3Ref(qvV3* vector) override;
    IStack& push_qvV3(const qvV3& vector) override;
    IStack& push_qvV2Ref(qvV2* vector) override;
    IStack& push_qvV2(const qvV2& vector) override;
    IStack& push_qvBool(bool value) override;
    IStack& push_qvString(const std::string& text) override;
    IStack& push_qvString(const QV::SStringRefTemplate<char>& text) override;
    IStack& push_widestr(const std::u16string& text) override;
    IStack& push_widestr(const QV::SStringRefTemplate<char16_t>& text) override;
    IStack& push_wideText(const char16_t* text) override;
    IStack& push_qvText(const char* text) override;
    IStack& push_qvU8(qvU8 value) override;
    IStack& push_qvS8(qvS8 value) override;
    IStack& push_qvU16(qvU16 value) override;
    IStack& push_qvS16(qvS16 value) override;
    IStack& push_qvU32(qvU32 value) override;
    IStack& push_qvS32(qvS32 value) override;
    IStack& push_qvU64(qvU64 value) override;
    IStack& push_qvS64(qvS64 value) override;
    IStack& push_qvDouble(double value) override;
    IStack& push_qvScalar(float value) override;
    IStack& get_lightUserData(void*& out) override;
    IStack& get_qvImage(qvImage*& out) override;
    IStack& get_qvDynSimpleObject(qvDynSimpleObject*& out) override;
    IStack& get_qvLump(QV::Lump*& out) override;
    IStack& get_qvM22(qvM22& out) override;
    IStack& get_qvM34(qvM34& out) override;
    IStack& get_qvColour(qvColour& out) override;
    IStack& get_qvV3Pair(qvV3* pair) override;
    IStack& get_qvV4Plain(float* out) override;
    IStack& get_qvV4(qvV4& out) override;
    IStack& get_qvV3Unaligned(float* out) override;
    IStack& get_qvV3(qvV3& out) override;
    IStack& get_qvV2(qvV2& out) override;
    IStack& get_textAsString(std::string& out) override;
    IStack& get_qvString(std::u16string& out) override;
    IStack& get_qvStringPtr(std::u16string*& out) override;
    IStack& get_widestr(const char16_t*& out) override;
    IStack& get_qvTextCopy(char*& out) override;
    IStack& get_qvText(const char*& out) override;
    IStack& get_qvBool(bool& out) override;
    IStack& get_qvU8(qvU8& out) override;
    IStack& get_qvS8(qvS8& out) override;
    IStack& get_qvU16(qvU16& out) override;
    IStack& get_qvS16(qvS16& out) override;
    IStack& get_qvU32(qvU32& out) override;
    IStack& get_qvS32(qvS32& out) override;
    IStack& get_qvU64(qvU64& out) override;
    IStack& get_qvS64(qvS64& out) override;
    IStack& get_qvDouble(double& out) override;
    IStack& get_qvScalar(float& out) override;
    bool tryGetGlobal_qvBool(const char* path, bool* out) override;
    bool tryGet_qvBool(int n, bool* out) override;
    bool tryGetGlobal_qvScalar(const char* path, float& out) override;
    bool tryGet_qvScalar(int n, float& out) override;
    bool tryGetGlobal_qvDouble(const char* path, double* out) override;
    bool tryGet_qvDouble(int n, double* out) override;
    bool tryGetGlobal_qvScalar(const char* path, float* out) override;
    bool tryGet_qvScalar(int n, float* out) override;
    bool tryGetGlobal_qvScalar(const char* path, std::atomic<float>* out) override;
    bool tryGet_qvScalar(int n, std::atomic<float>* out) override;
    bool tryGetGlobal_qvS64(const char* path, qvS64* out) override;
    bool tryGet_qvS64(int n, qvS64* out) override;
    bool tryGetGlobal_qvU64(const char* path, qvU64* out) override;
    bool tryGet_qvU64(int n, qvU64* out) override;
    bool tryGet_qvS32(int n, qvS32* out) override;
    bool tryGetGlobal_qvS32(const char* path, qvS32* out) override;
    bool tryGet_qvU32(int n, qvU32* out) override;
    bool tryGetGlobal_qvS16(const char* path, qvS16* out) override;
    bool tryGet_qvS16(int n, qvS16* out) override;
    bool tryGetGlobal_qvU16(const char* path, qvU16* out) override;
    bool tryGet_qvU16(int n, qvU16* out) override;
    bool tryGetGlobal_qvS8(const char* path, qvS8* out) override;
    bool tryGet_qvS8(int n, qvS8* out) override;
    bool tryGetGlobal_qvU8(const char* path, qvU8* out) override;
    bool tryGet_qvU8(int n, qvU8* out) override;
    bool tryGetGlobal_qvTextCopy(const char* path, char** out) override;
    bool tryGetGlobal_qvText(const char* path, const char** out) override;
    bool tryGet_qvTextCopy(int n, char** out) override;
    bool tryGet_qvText(int n, const char** out) override;
    bool tryGetGlobal_widestr(const char* path, const char16_t** out) override;
    bool tryGet_widestr(int n, const char16_t** out) override;
    bool tryGetGlobal_qvStringPtr(const char* path, std::u16string** out) override;
    bool tryGet_qvStringPtr(int n, std::u16string** out) override;
    bool tryGet_lightUserData(int n, void** out) override;
    bool getGlobal(const std::string& path) override;
    bool getGlobal(const char* path) override;
    bool setGlobal(const std::string& path) override;
    bool setGlobal(const char* path) override;
    bool readArg_qvBool(bool& out) override;
    bool readArg_qvScalar(float& out) override;
    bool readArg_qvDouble(double& out) override;
    bool readArg_qvScalar(float* out) override;
    bool readArg_qvScalar(std::atomic<float>& out) override;
    bool readArg_qvS64(qvS64& out) override;
    bool readArg_qvU64(qvU64& out) override;
    bool readArg_qvS32(qvS32& out) override;
    bool readArg_qvU32(qvU32& out) override;
    bool readArg_qvS16(qvS16& out) override;
    bool readArg_qvU16(qvU16& out) override;
    bool readArg_qvS8(qvS8& out) override;
    bool readArg_qvU8(qvU8& out) override;
    bool readArg_qvText(const char*& out) override;
    bool readArg_qvText(std::string& out) override;
    bool readArg_widestr(const char16_t*& out) override;
    bool readArg_qvStringPtr(std::u16string*& out) override;
    bool readArg_lightUserData(void*& out) override;
    bool return_qvBool(bool value) override;
    bool return_qvScalar(float value) override;
    bool return_qvDouble(double value) override;
    bool return_qvScalar(const float* value) override;
    bool return_qvScalar(const std::atomic<float>& value) override;
    bool return_qvS64(qvS64 value) override;
    bool return_qvU64(qvU64 value) override;
    bool return_qvS32(qvS32 value) override;
    bool return_qvU32(qvU32 value) override;
    bool return_qvS16(qvS16 value) override;
    bool return_qvU16(qvU16 value) override;
    bool return_qvS8(qvS8 value) override;
    bool return_qvU8(qvU8 value) override;
    bool return_qvText(const char* text) override;
    bool return_wideText(const char16_t* text) override;
    bool return_widestr(const std::u16string& text) override;
    bool push_qvStringFromLocTag() override;
    bool push_localisedString(const std::u16string& tag) override;
    bool push_qvStringFromLocTagText(const char* tag) override;
    bool return_lightUserData(void* pointer) override;
    bool return_newTable() override;
    bool return_nil() override;
    bool setGlobal_qvBool(const char* path, bool value) override;
    bool setGlobal_qvScalar(const char* path, float value) override;
    bool setGlobal_qvDouble(const char* path, double value) override;
    bool setGlobal_qvScalar(const char* path, const float* value) override;
    bool setGlobal_qvScalar(const char* path, const std::atomic<float>& value) override;
    bool setGlobal_qvS64(const char* path, qvS64 value) override;
    bool setGlobal_qvU64(const char* path, qvU64 value) override;
    bool setGlobal_qvS32(const char* path, qvS32 value) override;
    bool setGlobal_qvU32(const char* path, qvU32 value) override;
    bool setGlobal_qvS16(const char* path, qvS16 value) override;
    bool setGlobal_qvU16(const char* path, qvU16 value) override;
    bool setGlobal_qvS8(const char* path, qvS8 value) override;
    bool setGlobal_qvU8(const char* path, qvU8 value) override;
    bool setGlobal_qvText(const char* path, const char* text) override;
    bool setGlobal_wideText(const char* path, const char16_t* text) override;
    bool setGlobal_widestr(const char* path, const std::u16string& text) override;
    bool isBool(int position) override;
    bool isNumber(int position) override;
    bool isNumber(int position, QV::LuaForm<qvU8>) override;
    bool isNumber(int position, QV::LuaForm<qvS8>) override;
    bool isNumber(int position, QV::LuaForm<qvU16>) override;
    bool isNumber(int position, QV::LuaForm<qvS16>) override;
    bool isNumber(int position, QV::LuaForm<float>) override;
    bool isNumber(int position, QV::LuaForm<double>) override;
    bool isNumber(int position, QV::LuaForm<qvU32>) override;
    bool isNumber(int position, QV::LuaForm<qvS32>) override;
    bool isNumber(int position, QV::LuaForm<qvU64>) override;
    bool isNumber(int position, QV::LuaForm<qvS64>) override;
    bool isNumber(int position, QV::LuaForm<bool>) override;
    bool isString(int position) override;
    bool isWidestr(int position) override;
    bool isWidestr(int position, QV::LuaForm<std::u16string>) override;
    int type(int position) override;
    bool isNil(int position) override;
    bool isTable(int position) override;
    bool isClass(const char* class_name, int position) override;
    bool isPointer(const void* pointer, int position) override;
    bool isNonNullPointer(int position) override;
    void toString(std::string& out, int position) override;
    const char* toText(int position) override;
    IStack& getArgField(int key) override;
    IStack& getArgField(const char* key) override;
    IStack& peekArgField(int key) override;
    IStack& peekArgField(const char* key) override;
    int length() override;
    bool hasMetaField(const char* name, int position) override;
    bool valueToText(std::ostream& out, int position) override;
    std::vector<std::string>& tableKeys(std::vector<std::string>& keys) override;
    IStack& getMetatable(int position) override;
    IStack& callRefChained(int reference) override;
    IStack& callGlobalChained(const char* path) override;
    int callModuleFunction(const char* module_path, const char* function_name) override;
    int callGlobal(const char* path) override;
    int call() override;
    int callRef(int reference) override;
    int createRef() override;
    int refModuleFunction(const char* module_path, const char* function_name) override;
    int refGlobal(const char* path) override;
    void releaseRef(int reference) override;
    bool hasModuleFunction(const char* module_path, const char* field_name) override;
    IStack& pushGlobal(const char* path) override;
    IStack& setGlobalFromTop(const char* path) override;
    void unregisterObject(const void* object) override;
    void clearGlobal(const char* path) override;
    void collectGarbage() override;
    void setGlobalAt(int n) override;
    void getGlobalAt(int n) override;
    void moveFrom(QV::CLuaStack& other, int n) override;
    void duplicateArgs(int n) override;
    void copyFrom(QV::CLuaStack& other, int n) override;
    void insertTopAt(int position, int n) override;
    void rotateToBottom(int n) override;
    void concat(int n) override;
    void popFront(int n) override;
    void clear() override;
    int size() override;
    [[noreturn, gnu::format(printf, 2, 3)]] void error(const char* format, ...) override;
    [[noreturn]] void errorV(const char* format, va_list args) override;
    void dumpStack() override;
    void debugBreak() override;
    void traceLocation() override;
    void printTraceback() override;
    int memoryUsed() override;
    lua_State* getMainState() override;

    // ---- Table transport (qv_LuaTable.cpp) ------------------------------------------------------------
    // Pushes the table the handle holds (nil when it holds none, or for a null handle).
    CLuaStack& push_CLuaTable(const CLuaTable& table);
    CLuaStack& push_CLuaTable(const CLuaTable* table);
    // Takes the first argument into the handle; anything but a table is removed and "expected table"
    // raised.
    CLuaStack& get_CLuaTable(CLuaTable& table);
    CLuaStack& operator>>(CLuaTable& table) { return get_CLuaTable(table); }
    // Pushes the element's value (raw read).
    CLuaStack& push_CLuaTableElement(const CLuaTableIterator& element);

    // ---- Collections (qv_LuaCollection.h) ------------------------------------------------------------------
    // Takes the first argument into the collection: a table replaces its items, anything else fills them.
    template <class T>
    CLuaStack& get_CLuaCollection(CLuaCollection<T>& collection);
    // Takes the first argument into the variadic table when it is a table (qv_LuaVariadicTable.h).
    template <class... Ts>
    CLuaStack& get_CLuaTableVariadic(CLuaTableVariadic<Ts...>& table);

    // ---- Data objects (qv_DataObject.cpp) ----------------------------------------------------------------
    // Pushes a new Lua table made of a table node (nil for any other node).
    CLuaStack& push_CDataObject(const CDataObject& node);
    // Takes a table argument into the node (added under it); anything else is removed and nothing read.
    CLuaStack& get_CDataObject(CDataObject& node);

    // ---- Non-virtual conveniences ---------------------------------------------------------------------
    // The readers behind the typed global try-readers.
    bool tryGetGlobalInt(const char* path, qvS32& out);
    bool tryGetGlobalIntTo(const char* path, qvS32* out);
    bool tryGetGlobalDouble(const char* path, double& out);
    bool getGlobalPathNV(const char* path);
    bool setGlobalInt(const char* path, qvS32 value);
    bool setGlobalDouble(const char* path, double value);
    // Removes position 1 when the stack is not empty.
    void popFirst();
    lua_State* getState() const { return m_L; }
    void setState(lua_State* state) { m_L = state; }
    // Reports the error value on the top (qv_LuaReportError) when report is true.
    void reportErrorIf(bool report);
    void printText(const char* text);

private:
    // Raises the parameter-mismatch error naming the expected type.
    [[noreturn]] void mismatch(const char* expected);
    // Reads the first argument with a try-reader, raises on failure, removes it.
    template <class T>
    void takeNumber(T& out, const char* expected);

protected:
    lua_State* m_L = nullptr;
};

}  // namespace QV

// Records the main thread of a new state, which getMainState answers for every thread of it.
void qv_LuaRememberMainThread(lua_State* main);
