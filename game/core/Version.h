// The game's build number and version texts, as the session log, the platform services, the front end
// and the race show them.
#pragma once

#include <string>

inline constexpr const char* kQvBuildNumber = "9902";
inline constexpr const char* kQvBuildDate = "17/01/2018";

// "v1.0.0." followed by the build number; made once, kept for the life of the process.
const std::string& GetBuildNumberText();
// Five lines, each ended by a line feed: "Version info", the build number, the two empty component
// builds and the build date.
const std::string& GetVersionInfoText();
