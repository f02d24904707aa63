/*
 * Judges one placement by a chain of early returns: the race name "all" wins over both exclusion
 * sets, and the sets win over the match of a race layer.
 */
#include "game/frontend/levelsetup/CAccessoryExclusionFilter.h"

#include <algorithm>
#include <cctype>
#include <strings.h>

namespace {

std::string LowerExclusionName(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The prefix of the layers that hold one race's accessories.
constexpr const char* kQvRaceLayerPrefix = "race";

}  // namespace

bool CAccessoryExclusionFilter::Accepts(const std::string& typeName, const std::string& layer) const {
    if (strcasecmp(m_raceName.c_str(), "all") == 0) return true;
    if (m_excludedTypes.count(LowerExclusionName(typeName))) return false;
    const std::string lowerLayer = LowerExclusionName(layer);
    if (m_excludedLayers.count(lowerLayer)) return false;
    // A layer shorter than four letters never equals the prefix, so "rac" counts as shared;
    // "Race2" is refused to the race "race1".
    if (lowerLayer.compare(0, 4, kQvRaceLayerPrefix) == 0) return strcasecmp(layer.c_str(), m_raceName.c_str()) == 0;
    return true;
}
