// CLuaCameraSetupPreset: the camera tuning for one range of screen aspect ratios: field of view, the
// chase camera's height half-life and default zoom fraction, and up to four plane definitions (the ends
// of the chase camera's zoom range, driving forward and looking back).
//
// Value rules the whole set-up relies on:
// - A copy copies the five numbers and deep-copies every plane definition.
// - An assignment copies the five numbers and adds a deep copy of each plane definition whose kind the
//   destination lacks; a kind the destination already has keeps its own numbers. So reading a list of
//   presets into one working preset lets an entry inherit the planes of earlier entries, and the preset
//   picked for an aspect ratio takes each plane from the first matching preset that has it.
//
// Scripts see it as the class "CLuaCameraSetupPreset": the five number keys (any letter case), and every
// other key as a plane definition of the kind the key names (kind 4 for keys that name none). Every
// assignment tells the set-up manager's listeners (a plane assignment twice: the plane, then the preset).
// A preset made by the constructor global belongs to its Lua value and is freed with it.
//
// Threads: the Lua state's lock (scripts) or the main thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "game/cameras/setup/CLuaCameraPlaneSetup.h"

class IStack;
struct lua_State;

// Plane definition kinds, from the script key (matched exactly).
enum : std::uint32_t {
    kCameraPlaneNearFront = 0,
    kCameraPlaneFarFront = 1,
    kCameraPlaneNearReverse = 2,
    kCameraPlaneFarReverse = 3,
    kCameraPlaneOther = 4,
};

// The kind of a key, and the key written back for a kind ("" for kind 4).
std::uint32_t qv_CameraPlane_KindOf(const char* key);
const char* qv_CameraPlane_NameOf(std::uint32_t kind);

class CLuaCameraSetupPreset {
public:
    static constexpr const char* kLuaTypeName = kQvLuaClassCameraSetupPreset;
    using Planes = std::map<std::uint32_t, std::unique_ptr<CLuaCameraPlaneSetup>>;

    CLuaCameraSetupPreset();
    CLuaCameraSetupPreset(const CLuaCameraSetupPreset& other);
    // The assignment rule above (not a plain copy).
    CLuaCameraSetupPreset& operator=(const CLuaCameraSetupPreset& other);
    ~CLuaCameraSetupPreset();

    static void LuaRegister(lua_State* L);
    // Pushes a reference to the preset (nil for null); it stays its owner's.
    static void Push(lua_State* L, CLuaCameraSetupPreset* preset);

    // preset[key] = value by the script rules: a number key takes a number (a non-number raises the
    // parameter-mismatch error), any other key a new plane read from a table. Takes the value at
    // position 1. Notifies as described above.
    void AssignKey(const char* key, IStack& stack);
    // Reads the value at position 1 into the preset (and removes it): a table applies its string keys
    // in the table's order, a preset object is assigned, anything else changes nothing.
    void ReadFromStack(IStack& stack);

    // Back to a new preset's state: zero numbers, no plane definitions.
    void Clear();
    // The plane of a kind, or null.
    CLuaCameraPlaneSetup* GetPlane(std::uint32_t kind) const;
    const Planes& GetPlanes() const { return m_planes; }
    // Replaces (and frees) the plane of its kind.
    void SetPlane(std::uint32_t kind, std::unique_ptr<CLuaCameraPlaneSetup> plane);

    // The preset text at indent (tab characters), without a trailing line end.
    void AppendText(std::string& out, int indent) const;

    float min_aspect_ratio = 0.0f;
    float max_aspect_ratio = 0.0f;
    float fov = 0.0f;
    float height_half_life = 0.0f;
    float interpolation = 0.0f;

private:
    float* NumberFor(const char* key);

    Planes m_planes;
};
