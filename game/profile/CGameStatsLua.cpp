// CGameStats as the menus' Lua object "stats": its registration, its twelve methods and the challenge
// views they hand out (CChallenge::PushToLua).
#include <algorithm>
#include <string>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "game/core/CGameUI.h"
#include "game/profile/CGameStats.h"
#include "game/profile/GameStatsProfile.h"

namespace {

// Only the statistics below this id are listed to scripts; the others are counters of the achievements.
constexpr std::int32_t kQvListedStatIds = 40;

// The cast is unchecked, so every stack handed to these methods has to be a CLuaStack.
QV::CLuaStack& LuaOf(IStack& stack) { return static_cast<QV::CLuaStack&>(stack); }

// Takes the next argument off the stack, so successive calls must follow the script's argument
// order. Afterwards the argument that was second is found at position 1.
std::string TakeText(IStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    return text;
}

}  // namespace

// Pairs the names scripts call with the members that answer. Renaming a string breaks its callers,
// and the null pair at the end marks where the table stops, so new rows go above it.
const QV::LuaClassMethod<CGameStats> CGameStats::kLuaMethods[] = {
    {"add_favourite_stat", &CGameStats::add_favourite_stat},
    {"add_stat", &CGameStats::add_stat},
    {"add_stat_for_player", &CGameStats::add_stat_for_player},
    {"get_stats", &CGameStats::get_stats},
    {"get_stat", &CGameStats::get_stat},
    {"get_challenges", &CGameStats::get_challenges},
    {"get_challenge", &CGameStats::get_challenge},
    {"get_challenge_using_skin", &CGameStats::get_challenge_using_skin},
    {"get_challenge_using_rim", &CGameStats::get_challenge_using_rim},
    {"clear_stats_from_server", &CGameStats::clear_stats_from_server},
    {"dump_all_ticker_text", &CGameStats::dump_all_ticker_text},
    {"check_achievement", &CGameStats::check_achievement},
    {nullptr, nullptr},
};

void CGameStats::BindLua() {
    CGameUI* ui = GameUI_Get();
    QV::CLua* lua = ui ? ui->GetLuaContext() : nullptr;
    // Without a user interface or a Lua context the object is not registered, and the caller gets
    // no sign of it.
    if (!lua) return;
    SetGlobal(*lua, kLuaGlobalName, this);
}

// ---- Recording --------------------------------------------------------------------------------------------

int CGameStats::add_favourite_stat(IStack& stack) {
    const std::string name = TakeText(stack);
    const std::string text = TakeText(stack);
    SetStatText(name, text);
    return 0;
}

int CGameStats::add_stat(IStack& stack) {
    const std::string name = TakeText(stack);
    // The name has already been taken, so position 1 now holds the amount.
    if (!stack.isNumber(1)) {
        // Without an amount there is nothing to record, and nothing to complain of.
        stack.clear();
        return 0;
    }
    qvS32 amount = 0;
    stack.get_qvS32(amount);
    RecordStatByName(name, amount, false);
    return 0;
}

int CGameStats::add_stat_for_player(IStack& stack) {
    // Scripts call it with a player and a statistic; recording for a given player is not offered here.
    stack.clear();
    return 0;
}

int CGameStats::check_achievement(IStack& stack) {
    const std::string name = TakeText(stack);
    // A missing or empty name asks for no check.
    if (!name.empty()) CheckStatAchievements(name);
    return 0;
}

int CGameStats::clear_stats_from_server(IStack& stack) {
    // Stays false if the stack supplies no value, so the platform's achievements are cleared only
    // on an explicit true.
    bool clear = false;
    stack.get_qvBool(clear);
    if (clear) GameStats_ClearPlatformAchievements();
    return 0;
}

int CGameStats::dump_all_ticker_text(IStack&) {
    for (auto& [id, stat] : m_statTable) {
        // The maker is run for its effects and its text is dropped. Rows of the table may have no
        // ticker maker, hence the test before the call.
        if (stat.tickerMaker) (void)stat.tickerMaker(stat);
    }
    return 0;
}

// ---- The statistics' rows ---------------------------------------------------------------------------------

int CGameStats::get_stats(IStack& stack) {
    // Declared first so that its scope covers the whole walk and every row maker called in it.
    const StatMenuLock lock;
    QV::CLuaTable list(LuaOf(stack));
    for (auto& [id, stat] : m_statTable) {
        // Stopping here rather than skipping is right only while the table is walked in ascending
        // id, as no listed statistic may follow an unlisted one.
        if (id >= kQvListedStatIds) break;
        if (stat.rowMaker) stat.rowMaker(list, stat);
    }
    LuaOf(stack).push_CLuaTable(list);
    return 1;
}

int CGameStats::get_stat(IStack& stack) {
    const std::string name = TakeText(stack);
    const StatMenuLock lock;
    for (auto& [id, stat] : m_statTable) {
        // A name that exists only at 40 or above, such as "won_mp" with id 43, is therefore not
        // found. For names used twice, such as "favourite_vehicle" with ids 5 and 69, the lower
        // one answers.
        if (id >= kQvListedStatIds) break;
        if (stat.name != name) continue;
        QV::CLuaTable list(LuaOf(stack));
        // A statistic without a row maker still answers with an empty table. An unknown name
        // instead returns no value at all, where get_challenge returns nil.
        if (stat.rowMaker) stat.rowMaker(list, stat);
        LuaOf(stack).push_CLuaTable(list);
        return 1;
    }
    return 0;
}

// ---- Challenges ---------------------------------------------------------------------------------------

int CGameStats::get_challenges(IStack& stack) {
    const StatMenuLock lock;
    QV::CLuaTable list(LuaOf(stack));
    // Headers and challenges share one flat, 1-based list. Categories 0, 0, 2 give five rows:
    // header, two challenges, header, one challenge.
    int row = 1;
    bool first = true;
    std::int32_t category = 0;
    for (auto& [id, challenge] : m_challenges) {
        // A header is written at each change of category, so challenges of one category have to be
        // neighbours to share one. The flag is needed because category starts at 0 and would
        // otherwise swallow the header of a leading category 0.
        if (first || challenge.GetCategory() != category) {
            first = false;
            category = challenge.GetCategory();
            QV::CLuaTable header(LuaOf(stack));
            header["group"] = true;
            // Guards the index into the names. A category outside them still gets its header, with
            // an empty text.
            const bool named = category >= 0 && category < static_cast<std::int32_t>(m_challengeCategories.size());
            header["text"] = named ? m_challengeCategories[category].c_str() : u"";
            list[row++] = header;
        }
        QV::CLuaTable view(LuaOf(stack));
        challenge.PushToLua(view);
        list[row++] = view;
    }
    LuaOf(stack).push_CLuaTable(list);
    return 1;
}

int CGameStats::get_challenge(IStack& stack) {
    const std::string name = TakeText(stack);
    const StatMenuLock lock;
    for (auto& [id, challenge] : m_challenges) {
        if (challenge.GetName() != name) continue;
        QV::CLuaTable view(LuaOf(stack));
        challenge.PushToLua(view);
        LuaOf(stack).push_CLuaTable(view);
        return 1;
    }
    // An unknown name gives an explicit nil, so the script receives one value in either case.
    stack.return_nil();
    return 1;
}

int CGameStats::get_challenge_using_skin(IStack& stack) {
    const std::string vehicle = TakeText(stack);
    const std::string paint = TakeText(stack);
    std::string result;
    for (const auto& [id, challenge] : m_challenges) {
        for (const SkinReward& skin : challenge.GetSkinRewards()) {
            if (skin.vehicle == vehicle && skin.paint == paint) {
                result = challenge.GetName();
                // Leaves only this challenge's rewards, and the outer walk goes on. If several
                // challenges grant the same paint, the last one names the result. With no match an
                // empty string is pushed, not nil.
                break;
            }
        }
    }
    stack.push_qvString(result);
    return 1;
}

int CGameStats::get_challenge_using_rim(IStack& stack) {
    const std::string vehicle = TakeText(stack);
    const std::string rims = TakeText(stack);
    std::string result;
    // Works as the skin lookup does: vehicle and rims must both match, and a later challenge
    // replaces an earlier result.
    for (const auto& [id, challenge] : m_challenges) {
        for (const RimReward& rim : challenge.GetRimRewards()) {
            if (rim.vehicle == vehicle && rim.rims == rims) {
                result = challenge.GetName();
                break;
            }
        }
    }
    stack.push_qvString(result);
    return 1;
}

// Expects ascending targets. With targets 10, 50, 100 and progress 30, the first row is completed,
// the second is in progress at (30 - 10) / (50 - 10) = 0.5, the third keeps its default state, and
// the current target is 50.
ChallengeView Challenge_BuildView(const std::vector<std::int32_t>& targets, std::int32_t progress) {
    ChallengeView view;
    std::int32_t previous = 0;
    for (const std::int32_t target : targets) {
        ChallengeViewRow row;
        if (progress >= target) {
            row.state = kChallengeRowCompleted;
        } else if (progress >= previous) {
            row.state = kChallengeRowInProgress;
            // Reached only when previous <= progress < target, so the divisor is above zero even
            // if the list repeats a target.
            row.progress = (static_cast<float>(progress) - static_cast<float>(previous)) /
                           (static_cast<float>(target) - static_cast<float>(previous));
            view.currentTarget = target;
        }
        view.rows.push_back(row);
        previous = target;
    }
    if (!targets.empty()) {
        // -1 means no row was in progress, as when every target is met; the last target is then
        // shown. Progress is capped as well: 130 against a last target of 100 becomes 100.
        if (view.currentTarget == -1) view.currentTarget = targets.back();
        progress = std::min(progress, targets.back());
    }
    view.progress = progress;
    return view;
}

void CChallenge::PushToLua(QV::CLuaTable& table) {
    // get_challenges and get_challenge already hold this lock when they call here, so it has to
    // allow nesting.
    const StatMenuLock lock;
    // A challenge without targets is simply done or not done and goes out as type 1, with a text
    // for its value. One with targets goes out as type 0 with a row for each.
    if (m_targets.empty()) {
        table["type"] = static_cast<qvS32>(1);
        // Only a progress of exactly 1 selects the complete text; without an owner the value is
        // empty.
        const std::u16string& value = m_owner ? (m_progress == 1 ? m_owner->GetCompleteText() : m_owner->GetIncompleteText())
                                              : std::u16string();
        table["value"] = value.c_str();
        table["ticker_message"] = m_infoText.c_str();
    } else {
        const ChallengeView view = Challenge_BuildView(m_targets, m_progress);
        QV::CLuaStack lua(table.GetState());
        for (std::size_t i = 0; i < view.rows.size(); ++i) {
            QV::CLuaTable row(lua);
            row["state"] = static_cast<qvS32>(view.rows[i].state);
            if (view.rows[i].state == kChallengeRowInProgress) row["progress"] = view.rows[i].progress;
            const std::vector<std::u16string>* labels = m_owner ? &m_owner->GetLevelLabels() : nullptr;
            // The owner may have fewer labels than there are targets; the rows beyond them get an
            // empty text.
            row["text"] = labels && i < labels->size() ? (*labels)[i].c_str() : u"";
            table[static_cast<int>(i) + 1] = row;
        }
        // The shown progress never passes the last target, and neither does the stored one from now on.
        m_progress = view.progress;
        // The ticker names the target now being worked on. For targets 10, 50, 100 and progress 30
        // it is filled with 50, and the value below reads "30 / 50".
        const std::u16string ticker = GameStats_Fill(m_infoText, GameStats_Decimal(view.currentTarget));
        table["ticker_message"] = ticker.c_str();
        const std::string value = std::to_string(view.progress) + " / " + std::to_string(view.currentTarget);
        table["value"] = value.c_str();
        table["type"] = static_cast<qvS32>(0);
    }
    table["text"] = m_displayName.c_str();
}
