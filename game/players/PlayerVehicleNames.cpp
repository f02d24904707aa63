/*
 * Tests a name before it can become part of a path, and reports a refusal to the session log if an
 * application exists.
 */
#include "game/players/PlayerVehicleNames.h"

#include "game/core/IGameApplication.h"

bool Players_IsValidVehicleName(const std::string& name) {
    if (name.empty() || name.size() > kPlayerVehicleNameMax) return false;
    if (name.find_first_of("\\/:") != std::string::npos) return false;
    if (name.find('\0') != std::string::npos) return false;
    // Two dots in a row are refused anywhere: "car..b" fails, "car.b" passes.
    return name.find("..") == std::string::npos;
}

bool Players_AcceptVehicleName(const std::string& name) {
    if (Players_IsValidVehicleName(name)) return true;
    if (IGameApplication* application = IGameApplication::GetInstance()) {
        // The name goes into the log as text: control characters stay out of the line.
        std::string shown;
        // Without the cast, bytes from 0x80 up would be negative where char is signed and become
        // '?' too.
        for (char c : name) shown += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        const std::string line = "Refused vehicle name '" + shown + "'";
        application->SessionLog(line.c_str(), true, false);
    }
    return false;
}
