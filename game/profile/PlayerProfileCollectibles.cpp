/*
 * Files collected skins, rims and totems in the profile's data tree and answers whether one is
 * there. Skins and rims share one path, differing only in the section name: the car's key, then
 * the item's key, with the item's original text as the value. Totems are a plain list of numbers
 * that grows at its end. The section getters create what is absent, so even a query can add empty
 * sections to the profile.
 */
#include "game/profile/PlayerProfileCollectibles.h"

#include "engine/scripting/data/qv_DataObject.h"
#include "game/profile/CTutorialProgress.h"
#include "game/profile/PlayerProfileKeys.h"

namespace {

constexpr const char* kCollectibles = "collectibles";
constexpr const char* kSkins = "skins_v2";
constexpr const char* kRims = "rims_v2";
constexpr const char* kHiddenTotems = "hidden_totems";

// Adding and looking up must both build keys here; a raw name containing blanks would miss the
// node it was filed under.
std::string KeyName(const std::string& name) {
    std::string key;
    PlayerProfile_MakeKeyName(name, key);
    return key;
}

QV::CDataObject& Kind(QV::CDataObject& playerNode, const std::string& kind) {
    return *playerNode.FindNamed(kCollectibles, true)->FindNamed(kind, true);
}

void AddCollectible(QV::CDataObject& playerNode, const char* kind, const std::string& car, const std::string& item) {
    // An item named "red stripe" is stored under red_stripe with the text "red stripe". Adding it
    // again rewrites the same node, so there are no duplicates; names that differ only in blank or
    // underscore share one node, and the last text stays.
    Kind(playerNode, kind).FindNamed(KeyName(car), true)->FindNamed(KeyName(item), true)->SetString(item);
}

}  // namespace

void PlayerProfile_AddSkin(QV::CDataObject& playerNode, const std::string& car, const std::string& item) {
    AddCollectible(playerNode, kSkins, car, item);
}

void PlayerProfile_AddRims(QV::CDataObject& playerNode, const std::string& car, const std::string& item) {
    AddCollectible(playerNode, kRims, car, item);
}

bool PlayerProfile_HasCollectible(QV::CDataObject& playerNode, const std::string& kind, const std::string& car,
                                  const std::string& item) {
    QV::CDataObject* items = Kind(playerNode, kind).FindNamed(KeyName(car), false);
    // Existence of the item's node is what counts; its stored text is not compared.
    return items && items->FindNamed(KeyName(item), false);
}

bool PlayerProfile_HasSkin(QV::CDataObject& playerNode, const std::string& car, const std::string& item) {
    return PlayerProfile_HasCollectible(playerNode, kSkins, car, item);
}

bool PlayerProfile_HasRims(QV::CDataObject& playerNode, const std::string& car, const std::string& item) {
    return PlayerProfile_HasCollectible(playerNode, kRims, car, item);
}

QV::CDataObject& PlayerProfile_GetSkinsSection(QV::CDataObject& playerNode) { return Kind(playerNode, kSkins); }
QV::CDataObject& PlayerProfile_GetRimsSection(QV::CDataObject& playerNode) { return Kind(playerNode, kRims); }

QV::CDataObject* PlayerProfile_AddHiddenTotem(QV::CDataObject& playerNode, int number) {
    // The number is not checked against the list, so collecting the same totem twice gives two
    // elements.
    QV::CDataObject* element = PlayerProfile_AppendElement(PlayerProfile_GetHiddenTotems(playerNode));
    if (element) element->SetInt(number);
    return element;
}

QV::CDataObject& PlayerProfile_GetHiddenTotems(QV::CDataObject& playerNode) {
    return *playerNode.FindNamed(kCollectibles, true)->FindNamed(kHiddenTotems, true);
}

std::vector<int> PlayerProfile_ListHiddenTotems(QV::CDataObject& playerNode) {
    std::vector<int> numbers;
    // Runs over the whole element vector, index 0 included, so a number stored there would be
    // listed too.
    for (const auto& element : PlayerProfile_GetHiddenTotems(playerNode).GetListedChildren()) {
        // A slot of the vector may hold no element.
        if (!element) continue;
        switch (element->GetType()) {
            case QV::CDataObject::kBool:
            case QV::CDataObject::kInt:
                numbers.push_back(element->GetInt());
                break;
            case QV::CDataObject::kDouble:
                // The cast cuts towards zero: 3.9 gives 3 and -3.9 gives -3.
                numbers.push_back(static_cast<int>(element->GetDouble()));
                break;
            // Texts and tables are passed over, not read as 0, so the result can be shorter than
            // the list.
            default:
                break;
        }
    }
    return numbers;
}
