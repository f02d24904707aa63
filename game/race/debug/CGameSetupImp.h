// CGameSetupImp: the race's "setup" object (Lua class "SetupImp"): the content paths of the game, the
// level and the vehicles, for tool and debug scripts.
//
// Paths of scripts are found under "#LUASCRIPT" with the extension "LOL"; names come from scripts, so
// one that climbs out of the content root finds nothing.
//
// Threads: the methods run on the thread that calls the game's script context, under its lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

#include <cstdint>
#include <string>

class CGameSetupImp : public QV::CLuaClass<CGameSetupImp> {
public:
    static constexpr const char* kLuaClassName = "SetupImp";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGameSetupImp> kLuaMethods[];
    static constexpr const char* kSetupPath = "Data_Core\\Setup";
    static constexpr const char* kDefaultModule = "level";

    // The support flag (set at construction; the race clears it once it is set up).
    bool IsSupported() const { return m_supported != 0; }
    void SetSupported(bool on) { m_supported = on ? 1 : 0; }

    // The paths the methods answer.
    static std::string ContentPathOf(const std::string& name);
    static std::string LevelPath();
    static std::string ModulePathOf(const std::string& name);

    int querySupport(IStack& stack);
    // The root folder of the current content source.
    int getGamePath(IStack& stack);
    // [name: a string, default "level"]: the folder of the named script.
    int getContentPath(IStack& stack);
    int getSetupPath(IStack& stack);
    // The data path of the first player's vehicle, or empty text.
    int getCarPath(IStack& stack);
    // The level folder: the level script's path without "\level." and what follows, and no leading "\".
    int getLevelPath(IStack& stack);
    // [name: a string, default "level"]: the named script's dotted module name, relative to the data folder.
    int getModulePath(IStack& stack);

private:
    std::uint8_t m_supported = 1;
};
