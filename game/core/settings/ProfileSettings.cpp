/*
 * Gives typed access to single named values in a profile's data tree. The generic getters and
 * setters all go through ProfileSetting_Node, which finds or makes the root's child of the name,
 * so even a read can add a node to the tree. The macros at the end then expand the settings list
 * into one named accessor per setting and allowed direction, each a thin call to the generic
 * function of its kind.
 */
#include "game/core/settings/ProfileSettings.h"

#include <algorithm>
#include <cmath>
#include <cstring>

QV::CDataObject* PlayerProfile_GetSection(QV::CDataObject& root, const char* name, bool create) {
    // Section names come from data files; a path separator in one must not reach another part of the
    // profile.
    if (!name || !*name || std::strpbrk(name, ".[") != nullptr) return nullptr;
    // With create false a missing section gives null, so callers must test the result, unlike that
    // of ProfileSetting_Node.
    return root.FindPath(name, create);
}

QV::CDataObject& ProfileSetting_Node(QV::CDataObject& root, const char* name) {
    // A name without dots or elements always resolves, so the lookup never fails here.
    return *root.FindPath(name, true);
}

bool ProfileSetting_GetBool(QV::CDataObject& root, const char* name) { return ProfileSetting_Node(root, name).GetBool(); }

std::int32_t ProfileSetting_GetInt(QV::CDataObject& root, const char* name) {
    return ProfileSetting_Node(root, name).GetInt();
}

std::int32_t ProfileSetting_GetIntInRange(QV::CDataObject& root, const char* name, std::int32_t lowest, std::int32_t highest) {
    QV::CDataObject& node = ProfileSetting_Node(root, name);
    // Held in double before the conversion: a number past the 32-bit range must not wrap to its other end.
    const double stored = node.GetDouble();
    // std::clamp needs lowest <= highest. With a range of 0 to 100, a stored 250 gives 100 and
    // 50.7 gives 50.
    const double held = std::clamp(std::trunc(stored), static_cast<double>(lowest), static_cast<double>(highest));
    const auto value = static_cast<std::int32_t>(held);
    // The test uses the untruncated number: 100.5 against a highest of 100 is rewritten as 100,
    // while 50.7 stays in the tree as it is. A table node, such as one the lookup just made, is
    // left alone, since SetInt would replace its type.
    if (!(stored >= lowest && stored <= highest) && node.GetType() != QV::CDataObject::kTable) node.SetInt(value);
    return value;
}

float ProfileSetting_GetFloat(QV::CDataObject& root, const char* name) {
    return static_cast<float>(ProfileSetting_Node(root, name).GetDouble());
}

std::string ProfileSetting_GetText(QV::CDataObject& root, const char* name) {
    return ProfileSetting_Node(root, name).GetString();
}

void ProfileSetting_SetBool(QV::CDataObject& root, const char* name, bool value) {
    ProfileSetting_Node(root, name).SetBool(value);
}

void ProfileSetting_SetInt(QV::CDataObject& root, const char* name, std::int32_t value) {
    ProfileSetting_Node(root, name).SetInt(value);
}

void ProfileSetting_SetFloat(QV::CDataObject& root, const char* name, float value) {
    ProfileSetting_Node(root, name).SetDouble(value);
}

void ProfileSetting_SetText(QV::CDataObject& root, const char* name, const char* value) {
    ProfileSetting_Node(root, name).SetText(value);
}

// Kind is pasted into the value type and the generic getter's name, so each kind in the list needs
// both a ProfileSettingValue_ alias and a ProfileSetting_Get function.
#define QV_PROFILE_GETTER_RW(prefix, Name, name, Kind) \
    ProfileSettingValue_##Kind prefix##_Get##Name(QV::CDataObject& root) { return ProfileSetting_Get##Kind(root, name); }
#define QV_PROFILE_GETTER_RO(prefix, Name, name, Kind) QV_PROFILE_GETTER_RW(prefix, Name, name, Kind)
#define QV_PROFILE_GETTER_WO(prefix, Name, name, Kind)
#define QV_PROFILE_SETTER_RW(prefix, Name, name, Kind)                                \
    void prefix##_Set##Name(QV::CDataObject& root, ProfileSettingArg_##Kind value) { \
        ProfileSetting_Set##Kind(root, name, value);                                 \
    }
#define QV_PROFILE_SETTER_WO(prefix, Name, name, Kind) QV_PROFILE_SETTER_RW(prefix, Name, name, Kind)
// Expands to nothing, so calling a setter for a read-only setting fails to compile.
#define QV_PROFILE_SETTER_RO(prefix, Name, name, Kind)
#define QV_PROFILE_SETTING(prefix, Name, name, Kind, Access) \
    QV_PROFILE_GETTER_##Access(prefix, Name, name, Kind) QV_PROFILE_SETTER_##Access(prefix, Name, name, Kind)
#include "game/core/settings/ProfileSettingNames.def"
#undef QV_PROFILE_SETTING
#undef QV_PROFILE_GETTER_RW
#undef QV_PROFILE_GETTER_RO
#undef QV_PROFILE_GETTER_WO
#undef QV_PROFILE_SETTER_RW
#undef QV_PROFILE_SETTER_WO
#undef QV_PROFILE_SETTER_RO
