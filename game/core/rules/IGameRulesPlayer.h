// IGameRulesPlayer: a race player as the game rules (the race's Lua rules and the native code that serves
// them) see it. The players sit above the rules, so the rules reach a player only through this face,
// which lives in the lowest game library; CGamePlayer implements it. Its first four operations are those
// of IGameRulesProperties (the owner face of the player's recorded property set), which a player forwards
// to the current race.
//
// The operations are in slot order. Announcements, sounds, the count-down and the checkpoint display act
// only for the local human player; for every other player they do nothing. Other texts name some of them
// differently: Reposition is "Respawn", IsPlacementClear "IsPositionClear", FixVehicle "InstantRepair",
// GetNumber "GetId", AnnounceText / AnnounceLocTag "HudMessageLocalised" / "HudMessage", AnnounceTimeAward
// "HudAwardTime", AdjustCredits "AwardCredits", SetRulesResult "SetEndGameMessage", HasCompletedRace
// "IsRaceCompleted", SetCheckpointDisplayState "SetCheckpointState", DeactivatePowerups "DropAllPowerups",
// SetRulesTexts "SetStatusPanePendingAnimation", NoteInteraction "NoteVehicleInteraction", GetDriverGender
// "IsBoy": one operation each, under these names.
//
// Threads: the race update thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/core/rules/IGameRules.h"

class CVehicle;

// An announcement the rules hand a player: the localised text of the tag, shown with the kind, one
// argument and the tag text the announcer keeps with it.
struct RulesAnnouncement {
    const char* tag = "";
    int kind = 0;
    int argument = 0;
    const char* tagText = "";
};

class IGameRulesPlayer : public IGameRulesProperties {
public:
    virtual CVehicle* GetVehicle() = 0;                                         // 4
    virtual void SetRulesResult(int value) = 0;                                  // 5
    virtual void AnnounceWithTag(const RulesAnnouncement& announcement) = 0;     // 6
    virtual void AnnounceText(const std::u16string& text, int kind) = 0;         // 7
    virtual void AnnounceLocTag(const char* tag, int kind) = 0;                  // 8
    virtual void AnnounceTimeAward(float seconds) = 0;                           // 9
    virtual void AdjustCredits(int amount) = 0;                                  // 10
    // Places the vehicle at the placement (null: the start grid's first slot) raised by height; respawn
    // also tells the attachments and charges a human outside a network race the respawn cost.
    virtual void Reposition(const qvM34* placement, float height, bool respawn) = 0;  // 11
    virtual bool IsPlacementClear(const qvM34& placement, float height) = 0;     // 12
    virtual void FixVehicle() = 0;                                               // 13
    virtual int GetNumber() const = 0;                                           // 14
    virtual bool IsAI(bool withCops) const = 0;                                  // 15
    virtual bool IsCop() const = 0;                                              // 16
    virtual bool IsPassive() const = 0;                                          // 17
    virtual bool IsLocalHuman() const = 0;                                       // 18
    virtual bool GetNetworkPlayerFlag() const = 0;                               // 19
    virtual void SetTimeout(float seconds) = 0;                                  // 20
    virtual void GetName(std::u16string* out) const = 0;                         // 21
    virtual void GetDisplayName(std::u16string* out) const = 0;                  // 22
    virtual void ShowCountDown(float value) = 0;                                 // 23
    virtual void HideCountDown() = 0;                                            // 24
    virtual void PlaySound(const char* name, int slot) = 0;                      // 25
    virtual void PlaySoundAlone(const char* name, int slot) = 0;                 // 26
    virtual void SetCheckpointDisplayState(int index, int state) = 0;            // 27
    virtual void CelebrateWin() = 0;                                             // 28
    virtual bool HasCompletedRace() const = 0;                                   // 29
    virtual void SetRaceCompleted(bool completed) = 0;                           // 30
    virtual void DeactivatePowerups(bool persistentKinds) = 0;                   // 31
    virtual void SetRulesTexts(const std::string& a, const std::string& b) = 0;  // 32
    virtual void NoteInteraction() = 0;                                          // 33
    virtual bool GetDriverGender() = 0;                                          // 34
};
