// Dynamics labels: the built-in name table and the user registry.
#include "engine/dynamics/labels/qv_DynLabels.h"

#include "engine/dynamics/labels/qv_DynLabelState.h"
#include "engine/system/diag/qv_Assert.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

// An entry's position is its label id ("Steel" is 12, "Wet sand" is 45), so moving or inserting a
// name changes what stored numbers mean. All 46 places must be filled: a missing one would be a
// null pointer, which the strcmp in qv_DynLabel_Find cannot take.
constexpr const char* kQvBuiltInLabels[kQvDynLabelBuiltIns] = {
    "(default label)", "Default",       "SoftWood",       "PaintedSoftWood",
    "HardWood",        "CarpetedFloor", "Plant",          "Flesh",
    "Rubber",          "TextileLoose",  "TextileTaut",    "Gold",
    "Steel",           "Aluminium",     "CarbonFibre",    "FibreGlass",
    "Plastic",         "Glass",         "Perspex",        "Bricks",
    "SmoothConcrete",  "RoughConcrete", "Stone",          "Water",
    "Oil",             "Ice",           "Grease",         "Goop",
    "RoadTarmac",      "RaceTarmac",    "Sand",           "Rock",
    "DirtTrack",       "Mud",           "SoftMud",        "ShortGrass",
    "LongGrass",       "GravelTrap",    "AstroTurf(tm)",  "Soft Tarmac",
    "Stairs",          "Sticky",        "Default medium volume tree", "Metal grid",
    "Shallow water",   "Wet sand",
};

std::map<std::uint16_t, std::string>& QvUserLabels() { return qv_Dynamics_LabelState().user; }

}  // namespace

std::uint16_t qv_DynLabel_Find(const char* name) {
    if (!name) return kQvDynLabelUnknown;
    for (int i = 0; i < kQvDynLabelBuiltIns; ++i) {
        if (std::strcmp(kQvBuiltInLabels[i], name) == 0) return static_cast<std::uint16_t>(i);
    }
    for (const auto& [id, text] : QvUserLabels()) {
        if (text == name) return id;
    }
    return kQvDynLabelUnknown;
}

// The name is not looked up first, so registering it twice gives it two ids, and qv_DynLabel_Find
// then answers the lower one.
std::uint16_t qv_DynLabel_Register(const char* name) {
    auto& user = QvUserLabels();
    if (!name || user.size() >= static_cast<std::size_t>(kQvDynLabelMaxUser)) return 0;
    // The ids are kept in order: the first id that breaks the run from 0x8000 is free.
    std::uint32_t id = kQvDynLabelFirstUser;
    if (!user.empty() && user.begin()->first == kQvDynLabelFirstUser) {
        const std::uint32_t last = user.rbegin()->first;
        // The ids have no gap when their span equals their number: 0x8000 to 0x8002 spans 3 ids
        // for 3 entries, so 0x8003 is next.
        if (last - kQvDynLabelFirstUser + 1 == user.size()) {
            id = last + 1;  // no gap: the common case while data loads
        } else {
            // With 0x8000, 0x8001 and 0x8003 the span is 4 for 3 entries; the walk stops at 0x8003
            // with id at the free 0x8002.
            for (const auto& entry : user) {
                if (entry.first != id) break;
                ++id;
            }
        }
    }
    // At most 32766 entries exist at this point, so the highest id is 0x8000 + 32766 = 0xFFFE and
    // 0xFFFF stays reserved for "unknown".
    QV_ASSERT(id <= 0xFFFEu);
    user.emplace(static_cast<std::uint16_t>(id), name);
    return static_cast<std::uint16_t>(id);
}

std::uint16_t qv_DynLabel_FindOrRegister(const char* name) {
    const std::uint16_t found = qv_DynLabel_Find(name);
    return found != kQvDynLabelUnknown ? found : qv_DynLabel_Register(name);
}

const char* qv_DynLabel_GetName(std::uint16_t label) {
    if (label < kQvDynLabelFirstUser) return label < kQvDynLabelBuiltIns ? kQvBuiltInLabels[label] : nullptr;
    const auto& user = QvUserLabels();
    const auto it = user.find(label);
    // The pointer is into the map's own string: renaming, removing or clearing the label ends its
    // use.
    return it != user.end() ? it->second.c_str() : nullptr;
}

void qv_DynLabel_ClearUser() { QvUserLabels().clear(); }

int qv_DynSubstanceName_Set(std::uint16_t label, const char* name) {
    if (label < kQvDynLabelFirstUser || !name) return 0;
    const auto found = QvUserLabels().find(label);
    if (found != QvUserLabels().end()) found->second = name;
    return 0;
}

int qv_DynSubstanceName_Remove(std::uint16_t label) {
    // The freed id is handed out again by a later registration, so a stored copy of it can come to
    // name something else.
    if (label >= kQvDynLabelFirstUser) QvUserLabels().erase(label);
    return 0;
}

bool qv_DynLabel_FromLine(const char* line, std::uint16_t* out) {
    QV_ASSERT_MSG(out, "qv_DynLabel_FromLine needs its numbers");
    if (!line) return false;
    if (std::isdigit(static_cast<unsigned char>(line[0]))) {
        char* end = nullptr;
        // strtoul sets errno on overflow but does not clear it on success, so an old error would
        // reject a good number.
        errno = 0;
        const unsigned long value = std::strtoul(line, &end, 10);
        if (errno != 0 || value > 0xFFFFu) return false;
        *out = static_cast<std::uint16_t>(value);
        return true;
    }
    std::uint16_t label = qv_DynLabel_Find(line);
    // Finding label 0, "(default label)", is a success; 0 means failure only when it comes from
    // the registration, so that test stays inside this branch.
    if (label == kQvDynLabelUnknown) {
        label = qv_DynLabel_Register(line);
        if (label == 0) return false;  // the user table is full
    }
    *out = label;
    return true;
}
