// CLuaOpponent: one computer-driven opponent of the next race as the lobby menu shows it, a read-only record
// of the car's display name and the name of its lobby image. The game set-up state owns the records; the
// script objects that show them own nothing ("__gc" does nothing).
//
// Threads: main thread, inside a script call with the menus' Lua state locked.
#pragma once

#include <string>

#include "engine/scripting/binding/qv_LuaClass.h"

class IStack;

class CLuaOpponent : public QV::CLuaClass<CLuaOpponent> {
public:
    static constexpr const char* kLuaClassName = "CLuaOpponent";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CLuaOpponent> kLuaMethods[];
    // The display name of a car the car lot does not know.
    static constexpr const char16_t* kUnknownCarName = u"BadlyNamedCar";
    // The image of a car without a lobby image of its own; the prefix of those that have one.
    static constexpr const char* kPlaceholderImage = "car_placeholder";
    static constexpr const char* kLobbyImagePrefix = "car_lobby_image_";

    CLuaOpponent() = default;
    CLuaOpponent(std::u16string name, std::string imagePath) : m_name(std::move(name)), m_imagePath(std::move(imagePath)) {}

    const std::u16string& GetName() const { return m_name; }
    const std::string& GetCarImagePath() const { return m_imagePath; }

    int get_name(IStack& stack);
    int get_car_image_path(IStack& stack);
    int to_string(IStack& stack);
    int collect(IStack& stack);

private:
    std::u16string m_name;
    std::string m_imagePath;
};
