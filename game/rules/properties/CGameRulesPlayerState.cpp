/*
 * Turns a player's recorded properties into the numbers, HUD strings and AI requests that native
 * code asks for. A getter hashes the property's name to a key, looks it up in the player's set and
 * converts the value, with a default when there is none. No result is cached, so a script's write
 * or a rewind shows on the next call. Adding credits goes through the property set's own function,
 * which keeps the history needed for rewinding.
 */
#include "game/rules/properties/CGameRulesPlayerState.h"

#include <cstdio>

#include "engine/system/text/qv_UTF8.h"
#include "game/core/rules/IGameRulesPlayer.h"

namespace {

// Player and ped references (types 51 and 52) count as absent too, since their value member is an
// empty property. The pointer leads into the set's map and dies with the entry.
const CZorvProperty* ValueOf(const RecordedPropertySet& set, const char* name) {
    const RecordedPropertyEntry* entry = set.Find(RecordedProperties_Key(name));
    return entry && entry->type < kRecordedPropertyNoValue ? &entry->value : nullptr;
}

// A text property as wide text: a wide text as it is, a narrow one decoded; false for any other type.
bool ReadText(const CZorvProperty& value, std::u16string* out) {
    switch (value.getType()) {
        case kQvPropertyType_WideText: *out = value.getWideString(); return true;
        case kQvPropertyType_Text: qv_UTF8ToWString(*out, value.getString()); return true;
        // Leaves *out untouched; GetLabelText relies on this for a value of another type.
        default: return false;
    }
}

// ReadText overwrites its target, so the piece is read apart and then appended.
void AppendText(const CZorvProperty& value, std::u16string* text) {
    std::u16string piece;
    if (ReadText(value, &piece)) *text += piece;
}

// " " + the narrow score + " ", when the score is a narrow text.
void AppendScore(const CZorvProperty& value, std::u16string* text) {
    if (value.getType() != kQvPropertyType_Text) return;
    *text += u' ';
    *text += qv_UTF8ToWString(value.getString());
    *text += u' ';
}

std::int32_t ReadS32(const RecordedPropertySet& set, const char* name, std::int32_t absent) {
    const CZorvProperty* value = ValueOf(set, name);
    return value ? value->getS32() : absent;
}

}  // namespace

// Building m_properties also enters it in the global list, so the player takes part in checksums
// and rewinds from here on.
CGameRulesPlayerState::CGameRulesPlayerState(std::int32_t playerId, IGameRulesPlayer* player)
    : m_playerId(playerId), m_player(player), m_properties(playerId, player) {}

std::int32_t CGameRulesPlayerState::GetCredits() const { return ReadS32(m_properties, "credits", 0); }
std::int32_t CGameRulesPlayerState::GetPosition() const { return ReadS32(m_properties, "position", -1); }
std::int32_t CGameRulesPlayerState::GetRank() const { return ReadS32(m_properties, "rank", -1); }

bool CGameRulesPlayerState::IsRaceCompleted() const {
    const CZorvProperty* value = ValueOf(m_properties, "race_completed");
    return value && value->getBool();
}

std::u16string CGameRulesPlayerState::GetStatusText() const {
    std::u16string text;
    const CZorvProperty* label1 = ValueOf(m_properties, "score_label1");
    // The first label gates the whole line. Labels "Lap" and "Pos" with narrow scores "2" and "1"
    // give "Lap 2 Pos 1 ".
    if (!label1) return text;
    AppendText(*label1, &text);
    if (const CZorvProperty* score1 = ValueOf(m_properties, "score1")) AppendScore(*score1, &text);
    if (const CZorvProperty* label2 = ValueOf(m_properties, "score_label2")) AppendText(*label2, &text);
    if (const CZorvProperty* score2 = ValueOf(m_properties, "score2")) AppendScore(*score2, &text);
    return text;
}

void CGameRulesPlayerState::AppendColumnText(std::int32_t column, std::u16string* text) const {
    // The longest name is "score" plus 11 characters for the lowest 32-bit number and the
    // terminator, 17 in all.
    char name[24];
    std::snprintf(name, sizeof name, "score%d", static_cast<int>(column));
    if (const CZorvProperty* value = ValueOf(m_properties, name)) AppendText(*value, text);
}

void CGameRulesPlayerState::GetTerseText(std::u16string* text) const {
    // A caller that reuses one string must clear it first, or an absent value leaves the earlier
    // text there.
    const CZorvProperty* value = ValueOf(m_properties, "terse_score1");
    if (value && value->getType() == kQvPropertyType_Text) qv_UTF8ToWString(*text, value->getString());
}

void CGameRulesPlayerState::GetLabelText(std::int32_t label, std::u16string* text) const {
    const CZorvProperty* value = ValueOf(m_properties, label == 2 ? "score_label2" : "score_label1");
    if (!value) {
        text->clear();
        return;
    }
    ReadText(*value, text);
}

AIBehaviourRequest CGameRulesPlayerState::GetAIBehaviour(std::int32_t request) const {
    const char* prefix = request == 2 ? "ai_behaviour2_" : "ai_behaviour1_";
    // The temporary string lives until the end of the full expression, long enough for ValueOf to
    // hash it.
    const auto name = [prefix](const char* field) { return std::string(prefix) + field; };
    AIBehaviourRequest out;
    const CZorvProperty* type = ValueOf(m_properties, name("type").c_str());
    // Without a type, any position or player id still in the set is ignored.
    if (!type) return out;
    out.type = type->getS32();
    const auto component = [&](const char* field) {
        const CZorvProperty* value = ValueOf(m_properties, name(field).c_str());
        return value ? value->getFloat() : 0.0f;
    };
    out.position = {component("position_x"), component("position_y"), component("position_z")};
    out.playerId = ReadS32(m_properties, name("player_id").c_str(), -1);
    return out;
}

bool PlayerCredits_Add(CGameRulesPlayerState& state, std::int32_t amount, bool allowNegative) {
    return PlayerCredits_Add(state.GetProperties(), amount, allowNegative);
}
