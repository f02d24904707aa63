// CGameTrackImp: the race's "track" object (Lua class "TrackImp"), the track tool's access to the
// running level.
//
// Threads: the methods run on the thread that calls the game's script context, under its lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

#include <array>
#include <cstdint>

class CGameTrackImp : public QV::CLuaClass<CGameTrackImp> {
public:
    static constexpr const char* kLuaClassName = "TrackImp";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CGameTrackImp> kLuaMethods[];
    // The level's layers, always these five.
    static constexpr std::array<const char*, 5> kLayerNames = {"Level", "Environment", "race01", "race02", "race03"};

    bool IsSupported() const { return m_supported != 0; }
    void SetSupported(bool on) { m_supported = on ? 1 : 0; }

    int querySupport(IStack& stack);
    // Two texts, read and discarded.
    int load(IStack& stack);
    int getLayerNames(IStack& stack);

private:
    std::uint8_t m_supported = 1;
    // left out: the race's track, which the race hands over when the track is built.
};
