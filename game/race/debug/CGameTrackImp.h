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
// The effects records (skid colour, tyre particles, dirt, collision) are found by the built-in
// substance's name, letter case ignored (slot 0 for any other name), and made on first use by a setter;
// a getter on a substance without one answers the record's "none" values. The flag man and the splash
// colours are the race's track's; without a track they are read and dropped.
//
// Threads: the methods run on the thread that calls the game's script context, under its lock.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CGameCameraGrip;
class CGameTrack;
class ILevelSetup;

namespace QV {
class Lump;
}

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
    // The level set-up's substance module as the script file it is found as ("#LUASCRIPT", ".LOL"); empty
    // without a set-up or a file.
    int getGlobalSubstanceFile(IStack& stack);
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
    // Name: the skid colour's red, green, blue and alpha (0, 0, 0, 127 without a record).
    int getSubstanceSkidColour(IStack& stack);
    // Name, red, green, blue, alpha (bytes).
    int setSubstanceSkidColour(IStack& stack);
    // Name and key: "RequiredVelocity" (miles per hour) or "SkidScale", numbers; "Effect", "SkidSounds",
    // "DrivingSound", "ScrapeSound" or "ScrapeSoundLarge", names.
    int getSubstanceTyreParticles(IStack& stack);
    // Name, key and value; "RequiredVelocity" also sets the factor derived from it.
    int setSubstanceTyreParticles(IStack& stack);
    // Name and key, exactly "Colour" (red, green, blue, alpha) or "Amount".
    int getSubstanceDirt(IStack& stack);
    // Name, key (letter case ignored) and four numbers cut to integers for "Colour", one for "Amount".
    int setSubstanceDirt(IStack& stack);
    // Name and key: "VehicleForce", "VehicleScrapeVelocity", "DecalForce", "DecalSize" (numbers),
    // "VehicleEffect", "VehicleScrapeEffect", "DecalMaterial" (names).
    int getSubstanceCollision(IStack& stack);
    // Name, key and value; "DecalMaterial" also finds the material.
    int setSubstanceCollision(IStack& stack);
    // Kind (read and not used) and an accessory's name.
    int focusAccessory(IStack& stack);
    // Kind (0 the accessory set-up, 1 the powerup set-up) and names; a name without an entry in that set-up
    // is skipped. Reset: each entry's instance made again, a table from name to entry. Reload: each named
    // entry's type loaded again and every entry of its type made again, a table of the named and the
    // same-type entries; without a named entry every accessory is rebuilt and the set-up itself returned
    // (nil for another kind). Remove: each entry's instance destroyed and the entry taken out of the set-up.
    int resetAccessories(IStack& stack);
    int reloadAccessories(IStack& stack);
    int removeAccessories(IStack& stack);
    int getLayerNames(IStack& stack);
    // The flag man's model on land, in water; his offset (a vector).
    int setFlagManOnLand(IStack& stack);
    int setFlagManInWater(IStack& stack);
    int setFlagManOffset(IStack& stack);
    // Material name, red, green, blue, alpha (0 to 255): the splash colour of the material (the empty
    // name too); an unknown material logs "Could not find splash material %s".
    int setSplashColour(IStack& stack);

    // Where the first player's camera is found (the race's; none until it is given).
    void SetCameraSource(std::function<CGameCameraGrip*()> source) { m_camera = std::move(source); }

    // The race's track, borrowed; null until the race hands it over.
    void SetTrack(CGameTrack* track) { m_track = track; }
    CGameTrack* GetTrack() const { return m_track; }

private:
    ILevelSetup* LevelSetup() const;
    CGameCameraGrip* Camera() const { return m_camera ? m_camera() : nullptr; }
    // The instance lump of the accessory of that name (null when there is none).
    QV::Lump* FindInstance(const std::string& name) const;
    // The name of the accessory the camera inspects (empty when it inspects none of the kind's entries).
    std::string FocusedAccessory(int kind) const;
    // The camera turns to the instance of the name (none when there is none).
    void Focus(const std::string& name);

    std::uint8_t m_supported = 1;
    CGameTrack* m_track = nullptr;
    std::function<CGameCameraGrip*()> m_camera;
};
