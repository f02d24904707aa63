// The camera type table: settings names and text keys.
#include "game/cameras/grip/CameraTypes.h"

namespace {

struct CameraTypeRow {
    const char* settingsName;
    const char* textKey;
};

// Indexed by camera type; type 12 has no mount, type 15 stands for the player's own.
constexpr CameraTypeRow kQvCameraTypes[] = {
    {"main_chase", "UI_DEV_CAMERA_CHASE"},
    {"floating_dolly", "UI_DEV_CAMERA_FLOATING"},
    {"bumper", "UI_DEV_CAMERA_BUMPER"},
    {"in_car", "UI_DEV_CAMERA_IN_CAR"},
    {"point", "UI_DEV_CAMERA_INSPECTION"},
    {"panning", "UI_CAMERA_PANNING"},
    {"action", "UI_CAMERA_ACTION"},
    {"placeable", "UI_CAMERA_PLACEABLE"},
    {"ped_inspection", "UI_DEV_CAMERA_PED_INSPECTION"},
    {"ped_overhead", "UI_DEV_CAMERA_PED_OVERHEAD_INSPECTION"},
    {"ped_floating", "UI_DEV_CAMERA_PED_FLOATING"},
    {"fixed_dolly", "UI_DEV_CAMERA_FIXED"},
    {nullptr, nullptr},
    {"lump_inspection", "UI_DEV_CAMERA_LUMP_INSPECTION"},
    {"win_chase", "UI_DEV_CAMERA_WIN"},
};
// Rows are found by position alone, so the count must match the slots. Swapped rows would still
// pass: keep the order of the type constants.
static_assert(sizeof(kQvCameraTypes) / sizeof(kQvCameraTypes[0]) == kCameraMountSlots);

}  // namespace

// Null has two sources: a type outside 0..14, such as the player type (15) or the unset value, and
// row 12, whose entries are null.
const char* qv_CameraType_SettingsName(int type) {
    return type >= 0 && type < kCameraMountSlots ? kQvCameraTypes[type].settingsName : nullptr;
}

// The same range check guards the array, so callers may pass a type that has no row but must
// expect null.
const char* qv_CameraType_TextKey(int type) {
    return type >= 0 && type < kCameraMountSlots ? kQvCameraTypes[type].textKey : nullptr;
}
