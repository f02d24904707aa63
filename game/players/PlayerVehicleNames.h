// PlayerVehicleNames: the vehicle, paint and wheel names a player may be made with.
//
// Such names come from the game set-up, from a network peer's player data and from the "PlayerManager"
// script commands, and become content paths ("[Vehicles]\" + name + ...) and scripts that run
// ("[Vehicles]\<name>\setup"). A name that is empty, longer than 63 characters, or holds "\", "/", ":" or
// ".." could reach outside the vehicles folder, and is refused with the session-log line
// "Refused vehicle name '<name>'".
#pragma once

#include <string>

// The longest name accepted.
inline constexpr std::size_t kPlayerVehicleNameMax = 63;

bool Players_IsValidVehicleName(const std::string& name);
// The same, writing the session-log line for a refused name.
bool Players_AcceptVehicleName(const std::string& name);
