// qv_LuaError: how script errors are raised, reported and kept from escaping.
//
// Raising: native code raises a script error with a printf-formatted text of at most 511 characters;
// the current frame is dropped and "\n<text>\n\n" is raised behind the location of the running function
// (empty for a native function, "chunk:line: " for a script function). The raise never returns: Lua
// unwinds the binding as a C++ exception, running destructors on the way to the protected call.
//
// Reporting: a failed protected call is printed through the Lua global "print" and written to the
// diagnostics log as "[lua] <text>".
//
// A script error raised where no protected call waits (native code working on a state directly) would
// end the process in Lua's panic handler. States made by the engine install qv_LuaPanic, which throws
// QV::CLuaPanic with the error text to the native caller instead; no Lua frame lies between the two.
#pragma once

#include <cstdarg>
#include <exception>

#include "engine/scripting/stack/qv_LuaTypes.h"

namespace QV {

// A script error that reached the panic handler, carried to the native code that caused it.
class CLuaPanic : public std::exception {
public:
    explicit CLuaPanic(const char* text) noexcept;
    const char* what() const noexcept override { return m_text; }

private:
    char m_text[512];
};

}  // namespace QV

// Raises "\n<formatted text>\n\n" as described above. Never returns.
[[noreturn]] void qv_LuaRaiseErrorV(lua_State* L, const char* format, va_list args);
[[noreturn]] void qv_LuaRaiseErrorF(lua_State* L, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The message raised as it stands (never read as a format).
[[noreturn]] void qv_LuaRaiseError(lua_State* L, const char* message);

// Calls the global "print" with the text (nil for null) and logs "[lua] <text>". The look-up and the
// call are protected: a failing or missing print changes nothing else.
void qv_LuaPrint(lua_State* L, const char* text);
// Reports the error value on the top through qv_LuaPrint (a number in its text form, anything but a
// string or number as "(error object is not a string)") and removes it. A nil is left in place and
// nothing is printed.
void qv_LuaReportError(lua_State* L);

// The panic handler of engine states (throws QV::CLuaPanic).
int qv_LuaPanic(lua_State* L);
