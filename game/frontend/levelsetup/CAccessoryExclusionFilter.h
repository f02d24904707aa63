// CAccessoryExclusionFilter: which of a level's placements a race loads. A race of the name "all" loads
// every placement; otherwise a placement whose type (lower-cased) is among the excluded accessory names,
// or whose layer (lower-cased) is among the race rules' excluded layers, stays out, and a layer whose name
// begins with "race" belongs to the race of that name alone (compared without regard to case); every other
// layer belongs to every race.
#pragma once

#include <set>
#include <string>

class CAccessoryExclusionFilter {
public:
    // The sets hold lower-cased names; both are borrowed for the filter's life.
    CAccessoryExclusionFilter(const std::string& raceName, const std::set<std::string>& excludedTypes,
                              const std::set<std::string>& excludedLayers)
        : m_raceName(raceName), m_excludedTypes(excludedTypes), m_excludedLayers(excludedLayers) {}

    bool Accepts(const std::string& typeName, const std::string& layer) const;

private:
    std::string m_raceName;
    const std::set<std::string>& m_excludedTypes;
    const std::set<std::string>& m_excludedLayers;
};
