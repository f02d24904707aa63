// Key names of the profile's data tree.
#include "game/profile/PlayerProfileKeys.h"

void PlayerProfile_MakeKeyName(const std::string& source, std::string& destination) {
    if (&source != &destination) destination = source;
    for (std::size_t at = destination.find(' ', 1); at != std::string::npos; at = destination.find(' ', at + 1)) {
        destination[at] = '_';
    }
}
