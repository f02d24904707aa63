// Profile setting accessors: typed reads and writes of single named values in the player profile's data
// trees (the options tree of a profile, the tree of its current save slot), one accessor per setting and
// direction, generated from ProfileSettingNames.def:
//
//   bool PlayerProfile_GetMusicEnabled(QV::CDataObject& options);
//   void ProfileSlot_SetDifficulty(QV::CDataObject& slot, std::int32_t value);
//
// A setting is the root's child of that name, created (an empty table node) by the first lookup, read or
// write. A setter always replaces the node's type and value. A getter converts what is stored:
//   bool:  bool as stored; integer non-zero; double not equal to 0; else false (a tree holds no NaN)
//   int:   bool 0 or 1; integer; double truncated toward zero; else 0
//   float: bool 1 or 0; integer converted; double narrowed; else 0
//   text:  the node's text, whatever its type (empty for a node never set as text)
//
// Threads: a tree belongs to the thread that uses it (the main thread for the profile).
#pragma once

#include <cstdint>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"

// A profile's section of a name (a vehicle's settings): the root's child of that name, made when missing
// with create; null without it, and for a name that would address another node (one holding "." or "[").
QV::CDataObject* PlayerProfile_GetSection(QV::CDataObject& root, const char* name, bool create);
// The node of a setting, made when missing.
QV::CDataObject& ProfileSetting_Node(QV::CDataObject& root, const char* name);
bool ProfileSetting_GetBool(QV::CDataObject& root, const char* name);
std::int32_t ProfileSetting_GetInt(QV::CDataObject& root, const char* name);
// An integer setting with a range (the volumes): the stored number truncated toward zero and held to
// [lowest, highest]. A profile edited by hand may hold any number; one outside the range is replaced in
// the tree by the value read, so the next save keeps that.
std::int32_t ProfileSetting_GetIntInRange(QV::CDataObject& root, const char* name, std::int32_t lowest, std::int32_t highest);
float ProfileSetting_GetFloat(QV::CDataObject& root, const char* name);
std::string ProfileSetting_GetText(QV::CDataObject& root, const char* name);
void ProfileSetting_SetBool(QV::CDataObject& root, const char* name, bool value);
void ProfileSetting_SetInt(QV::CDataObject& root, const char* name, std::int32_t value);
void ProfileSetting_SetFloat(QV::CDataObject& root, const char* name, float value);
// A null text stores the empty text.
void ProfileSetting_SetText(QV::CDataObject& root, const char* name, const char* value);

using ProfileSettingValue_Bool = bool;
using ProfileSettingValue_Int = std::int32_t;
using ProfileSettingValue_Float = float;
using ProfileSettingValue_Text = std::string;
using ProfileSettingArg_Bool = bool;
using ProfileSettingArg_Int = std::int32_t;
using ProfileSettingArg_Float = float;
using ProfileSettingArg_Text = const char*;

#define QV_PROFILE_GETTER_RW(prefix, Name, Kind) ProfileSettingValue_##Kind prefix##_Get##Name(QV::CDataObject& root);
#define QV_PROFILE_GETTER_RO(prefix, Name, Kind) QV_PROFILE_GETTER_RW(prefix, Name, Kind)
#define QV_PROFILE_GETTER_WO(prefix, Name, Kind)
#define QV_PROFILE_SETTER_RW(prefix, Name, Kind) \
    void prefix##_Set##Name(QV::CDataObject& root, ProfileSettingArg_##Kind value);
#define QV_PROFILE_SETTER_WO(prefix, Name, Kind) QV_PROFILE_SETTER_RW(prefix, Name, Kind)
#define QV_PROFILE_SETTER_RO(prefix, Name, Kind)
#define QV_PROFILE_SETTING(prefix, Name, name, Kind, Access) \
    QV_PROFILE_GETTER_##Access(prefix, Name, Kind) QV_PROFILE_SETTER_##Access(prefix, Name, Kind)
#include "game/core/settings/ProfileSettingNames.def"
#undef QV_PROFILE_SETTING
#undef QV_PROFILE_GETTER_RW
#undef QV_PROFILE_GETTER_RO
#undef QV_PROFILE_GETTER_WO
#undef QV_PROFILE_SETTER_RW
#undef QV_PROFILE_SETTER_WO
#undef QV_PROFILE_SETTER_RO
