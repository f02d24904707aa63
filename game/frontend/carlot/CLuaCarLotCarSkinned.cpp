#include "game/frontend/carlot/CLuaCarLotCarSkinned.h"

#include "game/frontend/carlot/CLuaCarLotCar.h"
#include "game/frontend/carlot/CarLotProfile.h"

namespace {

// One preview image: its file suffix, the default skin's image it falls back on, and the fixed name
// used while the car has no skin.
struct PreviewImage {
    const char* suffix;
    const std::string& (CLuaCarLotCarSkinned::*fallback)() const;
    const char* fixedName;
};

const PreviewImage kQvPreviewImages[] = {
    {"_top", &CLuaCarLotCarSkinned::GetImage, CLuaCarLotCarSkinned::kDefaultImage},
    {"_side", &CLuaCarLotCarSkinned::GetTinyImage, CLuaCarLotCarSkinned::kDefaultTinyImage},
    {"_minimap", &CLuaCarLotCarSkinned::GetMinimapImage, CLuaCarLotCarSkinned::kDefaultMinimapImage},
};

}  // namespace

CLuaCarLotCarSkinned::~CLuaCarLotCarSkinned() { m_luaWraps.ReleaseAll(this); }

CLuaCarLotCarSkinned::CLuaCarLotCarSkinned(CLuaCarLotCar* car, const std::string& name, const std::string& displayKey)
    : m_name(name), m_displayName(CarLot_Localise(displayKey)), m_car(car) {
    const std::string carName = car ? car->GetName() : std::string();
    const std::string folder = "[VEHICLES]\\" + carName + "\\ui_assets\\";
    const std::string stem = carName + "_" + name;
    // The car's default skin as it stands now: only skins made before this one count.
    const CLuaCarLotCarSkinned* fallback = car ? car->GetDefaultSkin() : nullptr;
    std::string* images[] = {&m_image, &m_tinyImage, &m_minimapImage};
    for (std::size_t i = 0; i < std::size(kQvPreviewImages); ++i) {
        const PreviewImage& preview = kQvPreviewImages[i];
        const std::string candidate = folder + stem + preview.suffix;
        if (CarLot_HasImage(candidate)) {
            *images[i] = candidate;
        } else if (fallback) {
            *images[i] = (fallback->*preview.fallback)();
        } else {
            *images[i] = preview.fixedName;
        }
    }
    m_tickerText = CarLot_LocaliseIfPresent("FE_SKIN_" + name + "_TICKER", car ? car->GetVehicleName() : u"");
}
