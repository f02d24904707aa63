// CGameTrackImp: the race's "track" object (Lua class "TrackImp"), the track tool's access to the
// running level.
//
// Substances are edited in the physics' substance table. setSubstance, getSubstance, getSurfaceProperty
// and the substance properties find a substance by its exact name in the table's name map; a substance
// without a surface block of its own reads (and setSubstance writes) the block they all share.
// setSurfaceProperty finds a built-in substance by name, letter case ignored ("Invalid substance %s" and
// the default substance for an unknown one), and gives it a block of its own. Property texts are "%.5f".
// An unknown key gives no result and changes nothing.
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
    // Name, the five surface values [, then nine physical values: density, static friction, dynamic
    // friction, restitution, the restitution-above-one flag, the flags byte, the three bumpiness values].
    int setSubstance(IStack& stack);
    // Name: the five surface values, then the nine physical values (the flag as "true" or "false"; zeros
    // and "false" for a name the table lacks).
    int getSubstance(IStack& stack);
    // Name and key ("slip", "frictionMultiplier", "bumpinessMagnitude", "bumpinessWaveLength",
    // "rollingResistance").
    int getSurfaceProperty(IStack& stack);
    // Name, key and value.
    int setSurfaceProperty(IStack& stack);
    // Name and key ("static_friction", "dynamic_friction", "restitution", "bumpiness_magnitude",
    // "bumpiness_wavelength", "bumpiness_irregularity"); nothing for a name the table lacks.
    int getSubstanceProperty(IStack& stack);
    // Name, key and value; nothing for a name the table lacks.
    int setSubstanceProperty(IStack& stack);
    int getLayerNames(IStack& stack);

private:
    std::uint8_t m_supported = 1;
    // left out: the race's track, which the race hands over when the track is built.
};
