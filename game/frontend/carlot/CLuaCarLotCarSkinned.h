// CLuaCarLotCarSkinned: one paint job of a car-lot car: its name as the vehicle set-up lists it, its
// display and ticker texts and its three preview images (top, side and minimap views).
//
// Images are looked up as "[VEHICLES]\<car>\ui_assets\<car>_<skin><suffix>" among the content's
// textures; a missing one is the same image of the car's default skin at the time the skin is made (the
// car's skins are made in list order, and the set-up lists "default" first when it adds it), or a fixed
// name while the car has no skin yet.
//
// Ownership: made and deleted by its car. Threads: main thread.
#pragma once

#include "engine/scripting/state/qv_LuaWrapRecord.h"

#include <cstdint>
#include <string>

class CLuaCarLotCar;

class CLuaCarLotCarSkinned {
public:
    // The fixed names of a car without any preview image.
    static constexpr const char* kDefaultImage = "default_car_1";
    static constexpr const char* kDefaultTinyImage = "default_side";
    static constexpr const char* kDefaultMinimapImage = "default_car_1_MINIMAP";

    // An empty skin without a car (what a script's constructor makes).
    CLuaCarLotCarSkinned() = default;
    // The skin of the car listed as (name, display key); see the header comment for the images.
    CLuaCarLotCarSkinned(CLuaCarLotCar* car, const std::string& name, const std::string& displayKey);
    ~CLuaCarLotCarSkinned();
    CLuaCarLotCarSkinned(const CLuaCarLotCarSkinned&) = delete;
    CLuaCarLotCarSkinned& operator=(const CLuaCarLotCarSkinned&) = delete;

    const std::string& GetName() const { return m_name; }
    const std::u16string& GetDisplayName() const { return m_displayName; }
    // Empty when the localisation has no ticker for the skin (scripts see nil).
    const std::u16string& GetTickerText() const { return m_tickerText; }
    const std::string& GetImage() const { return m_image; }
    const std::string& GetTinyImage() const { return m_tinyImage; }
    const std::string& GetMinimapImage() const { return m_minimapImage; }
    CLuaCarLotCar* GetCar() const { return m_car; }
    std::uint32_t GetProductId() const { return m_productId; }
    void SetProductId(std::uint32_t id) { m_productId = id; }
    // The states whose scripts hold this object; they stop reaching it when it goes.
    QV::LuaWrapRecord& LuaWraps() { return m_luaWraps; }

private:
    std::string m_name;
    std::u16string m_displayName;
    std::u16string m_tickerText;
    std::string m_image;
    std::string m_tinyImage;
    std::string m_minimapImage;
    CLuaCarLotCar* m_car = nullptr;
    std::uint32_t m_productId = 0;
    QV::LuaWrapRecord m_luaWraps;
};
