// CGameTrackAccessoryTypes: the track's catalogue of accessory types, loaded on demand from the folders
// "[ACCESSORIES]\<type name>" the first time a placement names them, and kept until the race ends or the
// accessories are reloaded.
//
// A type that failed to load is remembered as null, so later placements of it cost nothing and get no
// instance. A reload keeps the replaced type referenced (RetiredTypes) until everything is released, as
// instances of it may still stand in the level.
//
// Loading a type also prepares it for the level: its pool entries' insertions are recorded for the replay,
// the track hears its instances come to life and go back to the pool, it gets the standard accessory
// behaviour unless its description names another, and its template lumps are marked for the renderer
// (kQvTemplateMark and the category).
//
// Threads: the race's set-up steps and the game-update thread, one at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

// The folder every accessory type lives under.
inline constexpr const char* kQvAccessoriesFolder = "[ACCESSORIES]\\";
// The custom type a type without one of its own gets.
inline constexpr const char* kQvStandardAccessoryClass = "StandardAccessory";
// Pool entry flag: the entries' insertions into the level are recorded.
inline constexpr std::uint32_t kQvAccessoryEntryRecorded = 0x40000;
// Lump flag of every template lump whose root is static (no body, or a body that takes no pool entry).
inline constexpr std::uint32_t kQvTemplateMark = 0x4000000;
// The template category of the renderer: 4 for the special templates (root group 64), 1 for the others.
inline constexpr std::uint8_t kQvTemplateCategorySpecial = 4;
inline constexpr std::uint8_t kQvTemplateCategoryNormal = 1;
inline constexpr std::uint8_t kQvSpecialTemplateGroup = 64;

class CGameTrackAccessoryType : public qvDynAccessoryType {
public:
    CGameTrackAccessoryType() = default;
    ~CGameTrackAccessoryType() override = default;
};

class CGameTrackAccessoryTypes : public qvIDynAccessoryActivation {
public:
    CGameTrackAccessoryTypes() = default;
    // Releases every type.
    ~CGameTrackAccessoryTypes() override;
    CGameTrackAccessoryTypes(const CGameTrackAccessoryTypes&) = delete;
    CGameTrackAccessoryTypes& operator=(const CGameTrackAccessoryTypes&) = delete;

    // The type of the name: the one already known (null when it failed) unless reload is set, in which case
    // the known one retires and the type is loaded again. A failing load logs "Could not load accessory
    // <name>" and remembers null. An empty name, or one that would leave the accessories folder, is refused
    // (logged) and gives null without being remembered.
    CGameTrackAccessoryType* Load(const std::string& typeName, bool reload);
    // The known type of the name (null when it is unknown or failed); nothing is loaded.
    CGameTrackAccessoryType* Find(const std::string& typeName) const;
    // Releases every type, retired ones too, and forgets them.
    void ReleaseAll();

    // The activation hooks do nothing here: the track keeps up with activity through the type's callbacks.
    void OnActivate(QV::Lump* lump, QV::Lump* argument) override { (void)lump, (void)argument; }
    void OnDeactivate(QV::Lump* lump) override { (void)lump; }

    const std::map<std::string, CGameTrackAccessoryType*>& GetTypes() const { return m_types; }
    const std::vector<CGameTrackAccessoryType*>& GetRetiredTypes() const { return m_retired; }
    // How many times a type's description was read from its folder (loads attempted).
    int GetLoadCount() const { return m_loadCount; }

private:
    void PrepareLoaded(CGameTrackAccessoryType* type);

    std::map<std::string, CGameTrackAccessoryType*> m_types;
    std::vector<CGameTrackAccessoryType*> m_retired;
    int m_loadCount = 0;
};

