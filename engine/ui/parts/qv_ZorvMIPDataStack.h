// CZorvMIPDataStack: the argument stack of a data player's current instruction, so that a part method
// written for scripts runs unchanged when an animation instruction drives it.
//
// The reads method bodies use for numbers and texts (get_qvText, get_qvBool, get_qvU8, get_qvU32,
// get_qvS32, get_qvScalar) each consume the instruction's next argument; size and isNil count the arguments
// left, and the unsigned 32-bit isNumber tells a number from a text. Every other operation is inert: pushes
// and results go nowhere, questions answer yes, calls answer nothing. A method body's script error cannot
// return to it (the interface's error never returns): it leaves the method as a DroppedError, which the
// code that runs instructions through the stack catches and drops.
//
// Threads: the thread that updates the player's part.
#pragma once

#include "engine/scripting/stack/qv_IStack.h"

#include <stdexcept>

// A pointer is all this header needs. The player's header in turn forward-declares this class and
// holds it by unique_ptr, so neither header includes the other.
class CZorvMIPDataPlayer;

// Overrides that do nothing still have to give an answer a method body can carry on with:
// chainable calls return this stack, yes/no calls mostly return true, and calls that yield a count
// or a reference return 0. The overrides declared without a body here are the ones with code in
// the .cpp file; among them are the ones that reach the player.
class CZorvMIPDataStack : public IStack {
public:
    // A method's script error while an instruction drove it.
    class DroppedError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Takes a player that must be live for as long as the stack is used: the pointer is stored
    // without a test and the reads go straight through it.
    explicit CZorvMIPDataStack(CZorvMIPDataPlayer* player) : m_player(player) {}
    // A copy would share the player's cursor, so a read through one stack would use up an argument
    // of the other.
    CZorvMIPDataStack(const CZorvMIPDataStack&) = delete;
    CZorvMIPDataStack& operator=(const CZorvMIPDataStack&) = delete;
    ~CZorvMIPDataStack() override = default;

    // The pushes keep nothing: no pointer is stored, no value copied, and size() stays as it was.
    // They return the stack so that a chain such as push_qvScalar(x).push_qvScalar(y) in a getter
    // still runs to its end.
    IStack& push_lightUserData(void*) override { return *this; }
    IStack& push_qvImage(qvImage*) override { return *this; }
    IStack& push_qvDynObject(qvDynSimpleObject*) override { return *this; }
    IStack& push_qvLump(QV::Lump*) override { return *this; }
    IStack& push_qvM22Ref(qvM22*) override { return *this; }
    IStack& push_qvM22(const qvM22&) override { return *this; }
    IStack& push_qvM34Ref(qvM34*) override { return *this; }
    IStack& push_qvM34(const qvM34&) override { return *this; }
    IStack& push_qvColourRef(qvColour*) override { return *this; }
    IStack& push_qvColour(const qvColour&) override { return *this; }
    IStack& push_qvV3Pair(const qvV3*) override { return *this; }
    IStack& push_qvV4Ref(qvV4*) override { return *this; }
    IStack& push_qvV4(const qvV4&) override { return *this; }
    IStack& push_qvV3Ref(qvV3*) override { return *this; }
    IStack& push_qvV3(const qvV3&) override { return *this; }
    IStack& push_qvV2Ref(qvV2*) override { return *this; }
    IStack& push_qvV2(const qvV2&) override { return *this; }
    IStack& push_qvBool(bool) override { return *this; }
    IStack& push_qvString(const std::string&) override { return *this; }
    IStack& push_qvString(const QV::SStringRefTemplate<char>&) override { return *this; }
    IStack& push_widestr(const std::u16string&) override { return *this; }
    IStack& push_widestr(const QV::SStringRefTemplate<char16_t>&) override { return *this; }
    IStack& push_wideText(const char16_t*) override { return *this; }
    IStack& push_qvText(const char*) override { return *this; }
    IStack& push_qvU8(qvU8) override { return *this; }
    IStack& push_qvS8(qvS8) override { return *this; }
    IStack& push_qvU16(qvU16) override { return *this; }
    IStack& push_qvS16(qvS16) override { return *this; }
    IStack& push_qvU32(qvU32) override { return *this; }
    IStack& push_qvS32(qvS32) override { return *this; }
    IStack& push_qvU64(qvU64) override { return *this; }
    IStack& push_qvS64(qvS64) override { return *this; }
    IStack& push_qvDouble(double) override { return *this; }
    IStack& push_qvScalar(float) override { return *this; }
    // These reads neither write the caller's variable nor move the player's cursor. An
    // instruction's arguments are strings, numbers and transition kinds, so it has no form for
    // images, matrices, colours or vectors. A method that uses such a read carries on with
    // whatever its variable held before the call, which therefore has to be initialised.
    IStack& get_lightUserData(void*&) override { return *this; }
    IStack& get_qvImage(qvImage*&) override { return *this; }
    IStack& get_qvDynSimpleObject(qvDynSimpleObject*&) override { return *this; }
    IStack& get_qvLump(QV::Lump*&) override { return *this; }
    IStack& get_qvM22(qvM22&) override { return *this; }
    IStack& get_qvM34(qvM34&) override { return *this; }
    IStack& get_qvColour(qvColour&) override { return *this; }
    IStack& get_qvV3Pair(qvV3*) override { return *this; }
    IStack& get_qvV4Plain(float*) override { return *this; }
    IStack& get_qvV4(qvV4&) override { return *this; }
    IStack& get_qvV3Unaligned(float*) override { return *this; }
    IStack& get_qvV3(qvV3&) override { return *this; }
    IStack& get_qvV2(qvV2&) override { return *this; }
    IStack& get_textAsString(std::string&) override { return *this; }
    IStack& get_qvString(std::u16string&) override { return *this; }
    IStack& get_qvStringPtr(std::u16string*&) override { return *this; }
    IStack& get_widestr(const char16_t*&) override { return *this; }
    IStack& get_qvTextCopy(char*&) override { return *this; }
    // From here to get_qvU8 the reads do consume: two calls in a row return two successive
    // arguments, not the same one twice.
    IStack& get_qvText(const char*& out) override;
    IStack& get_qvBool(bool& out) override;
    IStack& get_qvU8(qvU8& out) override;
    // The 8-bit signed, 16-bit, 64-bit and double reads are inert, unlike their neighbours. A
    // method meant to be driven by instructions has to take its numbers through get_qvU8,
    // get_qvU32, get_qvS32 or get_qvScalar.
    IStack& get_qvS8(qvS8&) override { return *this; }
    IStack& get_qvU16(qvU16&) override { return *this; }
    IStack& get_qvS16(qvS16&) override { return *this; }
    IStack& get_qvU32(qvU32& out) override;
    IStack& get_qvS32(qvS32& out) override;
    IStack& get_qvU64(qvU64&) override { return *this; }
    IStack& get_qvS64(qvS64&) override { return *this; }
    IStack& get_qvDouble(double&) override { return *this; }
    IStack& get_qvScalar(float& out) override;
    // True from the tryGet family does not mean that a value was written: the out parameter is
    // left alone, and no argument is consumed. A caller's default therefore survives the call, as
    // in float t = 1.0f; tryGet_qvScalar(1, t), after which t is still 1.
    bool tryGetGlobal_qvBool(const char*, bool*) override { return true; }
    bool tryGet_qvBool(int, bool*) override { return true; }
    bool tryGetGlobal_qvScalar(const char*, float&) override { return true; }
    bool tryGet_qvScalar(int, float&) override { return true; }
    bool tryGetGlobal_qvDouble(const char*, double*) override { return true; }
    bool tryGet_qvDouble(int, double*) override { return true; }
    bool tryGetGlobal_qvScalar(const char*, float*) override { return true; }
    bool tryGet_qvScalar(int, float*) override { return true; }
    bool tryGetGlobal_qvScalar(const char*, std::atomic<float>*) override { return true; }
    bool tryGet_qvScalar(int, std::atomic<float>*) override { return true; }
    bool tryGetGlobal_qvS64(const char*, qvS64*) override { return true; }
    bool tryGet_qvS64(int, qvS64*) override { return true; }
    bool tryGetGlobal_qvU64(const char*, qvU64*) override { return true; }
    bool tryGet_qvU64(int, qvU64*) override { return true; }
    bool tryGet_qvS32(int, qvS32*) override { return true; }
    bool tryGetGlobal_qvS32(const char*, qvS32*) override { return true; }
    bool tryGet_qvU32(int, qvU32*) override { return true; }
    bool tryGetGlobal_qvS16(const char*, qvS16*) override { return true; }
    bool tryGet_qvS16(int, qvS16*) override { return true; }
    bool tryGetGlobal_qvU16(const char*, qvU16*) override { return true; }
    bool tryGet_qvU16(int, qvU16*) override { return true; }
    bool tryGetGlobal_qvS8(const char*, qvS8*) override { return true; }
    bool tryGet_qvS8(int, qvS8*) override { return true; }
    bool tryGetGlobal_qvU8(const char*, qvU8*) override { return true; }
    bool tryGet_qvU8(int, qvU8*) override { return true; }
    bool tryGetGlobal_qvTextCopy(const char*, char**) override { return true; }
    bool tryGetGlobal_qvText(const char*, const char**) override { return true; }
    bool tryGet_qvTextCopy(int, char**) override { return true; }
    bool tryGet_qvText(int, const char**) override { return true; }
    bool tryGetGlobal_widestr(const char*, const char16_t**) override { return true; }
    bool tryGet_widestr(int, const char16_t**) override { return true; }
    bool tryGetGlobal_qvStringPtr(const char*, std::u16string**) override { return true; }
    bool tryGet_qvStringPtr(int, std::u16string**) override { return true; }
    bool tryGet_lightUserData(int, void**) override { return true; }
    // No globals exist behind this stack. getGlobal answers true without pushing a value, so
    // size() does not grow after it, and setGlobal answers true without taking one off.
    bool getGlobal(const std::string&) override { return true; }
    bool getGlobal(const char*) override { return true; }
    bool setGlobal(const std::string&) override { return true; }
    bool setGlobal(const char*) override { return true; }
    // The readArg family is inert for all its types, including float, bool and text, for which the
    // get family does consume. Swapping get_qvScalar for readArg_qvScalar in a method would thus
    // make it lose its argument when an instruction drives it.
    bool readArg_qvBool(bool&) override { return true; }
    bool readArg_qvScalar(float&) override { return true; }
    bool readArg_qvDouble(double&) override { return true; }
    bool readArg_qvScalar(float*) override { return true; }
    bool readArg_qvScalar(std::atomic<float>&) override { return true; }
    bool readArg_qvS64(qvS64&) override { return true; }
    bool readArg_qvU64(qvU64&) override { return true; }
    bool readArg_qvS32(qvS32&) override { return true; }
    bool readArg_qvU32(qvU32&) override { return true; }
    bool readArg_qvS16(qvS16&) override { return true; }
    bool readArg_qvU16(qvU16&) override { return true; }
    bool readArg_qvS8(qvS8&) override { return true; }
    bool readArg_qvU8(qvU8&) override { return true; }
    bool readArg_qvText(const char*&) override { return true; }
    bool readArg_qvText(std::string&) override { return true; }
    bool readArg_widestr(const char16_t*&) override { return true; }
    bool readArg_qvStringPtr(std::u16string*&) override { return true; }
    bool readArg_lightUserData(void*&) override { return true; }
    // A method's result is dropped here, since an instruction has nowhere to put it. True lets a
    // body that ends in a return_ call finish as usual.
    bool return_qvBool(bool) override { return true; }
    bool return_qvScalar(float) override { return true; }
    bool return_qvDouble(double) override { return true; }
    bool return_qvScalar(const float*) override { return true; }
    bool return_qvScalar(const std::atomic<float>&) override { return true; }
    bool return_qvS64(qvS64) override { return true; }
    bool return_qvU64(qvU64) override { return true; }
    bool return_qvS32(qvS32) override { return true; }
    bool return_qvU32(qvU32) override { return true; }
    bool return_qvS16(qvS16) override { return true; }
    bool return_qvU16(qvU16) override { return true; }
    bool return_qvS8(qvS8) override { return true; }
    bool return_qvU8(qvU8) override { return true; }
    bool return_qvText(const char*) override { return true; }
    bool return_wideText(const char16_t*) override { return true; }
    bool return_widestr(const std::u16string&) override { return true; }
    // Unlike the other pushes, these answer with a bool and cannot be chained. No text is looked
    // up.
    bool push_qvStringFromLocTag() override { return true; }
    bool push_localisedString(const std::u16string&) override { return true; }
    bool push_qvStringFromLocTagText(const char*) override { return true; }
    bool return_lightUserData(void*) override { return true; }
    bool return_newTable() override { return true; }
    bool return_nil() override { return true; }
    // Named globals are not written, whatever the type; the true answer merely keeps the calling
    // method on its normal path.
    bool setGlobal_qvBool(const char*, bool) override { return true; }
    bool setGlobal_qvScalar(const char*, float) override { return true; }
    bool setGlobal_qvDouble(const char*, double) override { return true; }
    bool setGlobal_qvScalar(const char*, const float*) override { return true; }
    bool setGlobal_qvScalar(const char*, const std::atomic<float>&) override { return true; }
    bool setGlobal_qvS64(const char*, qvS64) override { return true; }
    bool setGlobal_qvU64(const char*, qvU64) override { return true; }
    bool setGlobal_qvS32(const char*, qvS32) override { return true; }
    bool setGlobal_qvU32(const char*, qvU32) override { return true; }
    bool setGlobal_qvS16(const char*, qvS16) override { return true; }
    bool setGlobal_qvU16(const char*, qvU16) override { return true; }
    bool setGlobal_qvS8(const char*, qvS8) override { return true; }
    bool setGlobal_qvU8(const char*, qvU8) override { return true; }
    bool setGlobal_qvText(const char*, const char*) override { return true; }
    bool setGlobal_wideText(const char*, const char16_t*) override { return true; }
    bool setGlobal_widestr(const char*, const std::u16string&) override { return true; }
    // The type questions answer yes without looking at the argument, so a method that checks its
    // parameters first goes on to read them. The yes is no proof of type: for one and the same
    // argument isBool, isString and isTable are all true.
    bool isBool(int) override { return true; }
    bool isNumber(int) override { return true; }
    bool isNumber(int, QV::LuaForm<qvU8>) override { return true; }
    bool isNumber(int, QV::LuaForm<qvS8>) override { return true; }
    bool isNumber(int, QV::LuaForm<qvU16>) override { return true; }
    bool isNumber(int, QV::LuaForm<qvS16>) override { return true; }
    bool isNumber(int, QV::LuaForm<float>) override { return true; }
    bool isNumber(int, QV::LuaForm<double>) override { return true; }
    // The one number test that asks the player. It concerns the next unread argument whatever
    // position is passed, so it must come before the read it is meant to guide; after that read it
    // already speaks of the following argument.
    bool isNumber(int position, QV::LuaForm<qvU32> form) override;
    bool isNumber(int, QV::LuaForm<qvS32>) override { return true; }
    bool isNumber(int, QV::LuaForm<qvU64>) override { return true; }
    bool isNumber(int, QV::LuaForm<qvS64>) override { return true; }
    bool isNumber(int, QV::LuaForm<bool>) override { return true; }
    // Also true for a number. A method that accepts either a text or a number has to decide by the
    // qvU32 form of isNumber, not by this.
    bool isString(int) override { return true; }
    bool isWidestr(int) override { return true; }
    bool isWidestr(int, QV::LuaForm<std::u16string>) override { return true; }
    // Gives -1 for any position, which is Lua's code for no value (LUA_TNONE). A switch on the
    // type therefore takes its default branch, even where isString or isNumber say yes.
    int type(int position) override;
    // True once the arguments have run out, whatever the position. With two arguments, isNil(2) is
    // false before the first read and still false after it, and turns true after the second.
    bool isNil(int position) override;
    bool isTable(int) override { return true; }
    bool isClass(const char*, int) override { return true; }
    bool isPointer(const void*, int) override { return true; }
    bool isNonNullPointer(int) override { return true; }
    // Empties the caller's string instead of leaving old text in it, and reads no argument.
    void toString(std::string& out, int position) override;
    // An empty text rather than null, so the result can be used as a C string without a test.
    const char* toText(int position) override;
    // Nothing is pushed for a field, so a read chained after getArgField takes the instruction's
    // next argument, not a table's member.
    IStack& getArgField(int) override { return *this; }
    IStack& getArgField(const char*) override { return *this; }
    IStack& peekArgField(int) override { return *this; }
    IStack& peekArgField(const char*) override { return *this; }
    // Not the argument count: that is size().
    int length() override { return 0; }
    // This question and valueToText below answer no, against the yes of the type questions;
    // valueToText writes nothing to the stream.
    bool hasMetaField(const char*, int) override { return false; }
    bool valueToText(std::ostream&, int) override { return false; }
    // Clears the caller's list and returns that same list, so a loop over the keys runs zero
    // times.
    std::vector<std::string>& tableKeys(std::vector<std::string>& keys) override;
    IStack& getMetatable(int) override { return *this; }
    // No script function runs through any of the call methods. The chained forms return the stack
    // and the others 0, and arguments pushed for the call are already gone.
    IStack& callRefChained(int) override { return *this; }
    IStack& callGlobalChained(const char*) override { return *this; }
    int callModuleFunction(const char*, const char*) override { return 0; }
    int callGlobal(const char*) override { return 0; }
    int call() override { return 0; }
    int callRef(int) override { return 0; }
    // References are plain zeros with nothing behind them, so releaseRef has nothing to free and a
    // method that pairs the two stays balanced.
    int createRef() override { return 0; }
    int refModuleFunction(const char*, const char*) override { return 0; }
    int refGlobal(const char*) override { return 0; }
    void releaseRef(int) override {}
    // Answers yes although callModuleFunction runs nothing, so a method that tests before it calls
    // takes the calling branch and gets 0.
    bool hasModuleFunction(const char*, const char*) override { return true; }
    IStack& pushGlobal(const char*) override { return *this; }
    IStack& setGlobalFromTop(const char*) override { return *this; }
    // Unregistering does nothing, so a part method that drops an object through this stack leaves
    // Lua's own record of it unchanged.
    void unregisterObject(const void*) override {}
    void clearGlobal(const char*) override {}
    void collectGarbage() override {}
    void setGlobalAt(int) override {}
    void getGlobalAt(int) override {}
    // Neither this stack nor the Lua stack passed in is changed by moveFrom or copyFrom.
    void moveFrom(QV::CLuaStack&, int) override {}
    void duplicateArgs(int) override {}
    void copyFrom(QV::CLuaStack&, int) override {}
    void insertTopAt(int, int) override {}
    void rotateToBottom(int) override {}
    void concat(int) override {}
    // Removing arguments does not advance the cursor: with three arguments left, popFront(3) still
    // leaves size() at 3. Arguments are used up by reading them, and the same goes for clear
    // below.
    void popFront(int) override {}
    void clear() override {}
    // Falls by one with each consuming read and is not below 0. A loop such as while (stack.size()
    // > 0) ends only if its body uses one of the consuming reads; with an inert one the count
    // would stand still.
    int size() override;
    // The format attribute counts the hidden this as argument 1, hence format is 2 and the
    // variable arguments start at 3. As the function is declared noreturn it has to leave by
    // throwing, and code after a call to it may be dropped by the compiler.
    [[noreturn, gnu::format(printf, 2, 3)]] void error(const char* format, ...) override;
    [[noreturn]] void errorV(const char* format, va_list args) override;
    void dumpStack() override {}
    void debugBreak() override {}
    void traceLocation() override {}
    void printTraceback() override {}
    int memoryUsed() override { return 0; }
    // Null, because no Lua state stands behind this stack. Code that wants to use the Lua API
    // directly must test for it.
    lua_State* getMainState() override { return nullptr; }

private:
    // The player owns this stack through its unique_ptr, so the pointer stays valid for as long as
    // the stack is held there.
    CZorvMIPDataPlayer* m_player;  // not owned
};
