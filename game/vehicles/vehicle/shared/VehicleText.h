// The localised texts the vehicle shows its players (announcements, the stolen car's message).
#pragma once

#include <string>

// The current language's text of the tag; the tag itself, widened, while no string table is loaded.
std::u16string VehicleText_Localise(const char* tag);
// The text with every "%0" replaced by the argument.
std::u16string VehicleText_Substitute(const std::u16string& text, const std::u16string& argument);
