// CLuaCameraPlaneSetup: one plane definition of a camera set-up preset: the chase camera's pitch
// (degrees), distance and tilt (degrees) at one end of its zoom range, in the order the script lists them.
//
// Scripts see it as the class "CLuaCameraPlaneSetup": indexing it with any key gives the three numbers,
// assigning a table to any key takes the table's first three values (further values are ignored; anything
// but a table raises "expected table") and tells the set-up manager's listeners. tostring gives the plane
// text "{a, b, c}" and a line end. A plane made by the constructor global belongs to its Lua value and is
// freed with it; planes handed out by a preset stay the preset's.
//
// Threads: the Lua state's lock (scripts) or the main thread.
#pragma once

#include <string>

class IStack;
struct lua_State;

// The class names, one array each: a script value's class tag is the name's address, so every file must
// see the same one.
inline constexpr char kQvLuaClassCameraPlaneSetup[] = "CLuaCameraPlaneSetup";
inline constexpr char kQvLuaClassCameraSetupPreset[] = "CLuaCameraSetupPreset";

class CLuaCameraPlaneSetup {
public:
    static constexpr const char* kLuaTypeName = kQvLuaClassCameraPlaneSetup;

    // Registers the class (its metatable and constructor global) on the state.
    static void LuaRegister(lua_State* L);

    // Takes the value at position 1 as a table (raising "expected table" for anything else, which leaves
    // the numbers as they were) and removes it; the first three values become the numbers.
    void ReadFromStack(IStack& stack);
    // "{", the numbers separated by ", ", "}" (numbers as a stream writes a float by default).
    void AppendText(std::string& out) const;

    float values[3] = {0.0f, 0.0f, 0.0f};
};

// A number as a standard stream writes a float by default (up to six significant digits).
void qv_CameraSetup_AppendNumber(std::string& out, float value);
