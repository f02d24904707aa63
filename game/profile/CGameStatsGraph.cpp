// The statistics manager's credit graph: samples of the local player's credits and kills through a race,
// the race's major events on that time line, and the tot-up screen's scaled tables.
#include <cmath>
#include <cstdlib>

#include <lua.hpp>

#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/profile/CGameStats.h"

namespace {

// A sample a second at most; 60 points across the graph.
constexpr float kQvGraphSamplePeriod = 1.0f;
// Point n of the drawn line runs from 0 to 59, so both factors below multiply n. The last point
// looks 59/60 of the way along the race, short of its end, while it is drawn at 59/59, the full
// width.
constexpr int kQvGraphPoints = 60;
constexpr float kQvGraphPointStep = 0.016666668f;  // 1/60: how far along the race each point looks
constexpr float kQvGraphPointX = 0.016949153f;     // 1/59: where each point is drawn

// Needs the target table on top of the stack. Pushing the number moves the table to -2, and
// lua_setfield pops the number again, so calls can follow one another.
void SetNumber(lua_State* L, const char* field, double value) {
    lua_pushnumber(L, value);
    lua_setfield(L, -2, field);
}

}  // namespace

void CGameStats::ResetGraph() {
    m_graphSamples.clear();
    m_graphEvents.clear();
    // Zero doubles as "no sample yet", which lets the first sample of a race through whatever the
    // time.
    m_lastGraphSampleTime = 0.0f;
}

void CGameStats::SampleGraph(std::int32_t credits, bool force) {
    if (qv_AR_IsPlayingBack()) return;
    const float now = qv_Time_GetGameTime();
    // With the last sample at 12.0 s, a call at 12.4 s is dropped unless forced, and one at 13.0 s
    // is taken.
    if (m_lastGraphSampleTime != 0.0f && now - m_lastGraphSampleTime < kQvGraphSamplePeriod && !force) return;
    m_lastGraphSampleTime = now;
    m_graphSamples.push_back({now, credits, GameSetup_ReadS32(SettingKeys::event_kills())});
}

void CGameStats::AddGraphEvent(std::int32_t type) {
    // The event copies the credits of the newest sample, so there must be one before back() is
    // read.
    if (qv_AR_IsPlayingBack() || m_graphSamples.empty()) return;
    m_graphEvents.push_back({qv_Time_GetGameTime(), type, m_graphSamples.back().value});
}

// On false nothing has been pushed. On true exactly one table is left on the stack. Heights are
// negative, from 0 at the lowest credits up to -height at the highest.
bool CGameStats::PushGraphTotup(lua_State* L, std::int32_t width, std::int32_t height, std::int32_t pedTotal) const {
    if (!L || m_graphSamples.empty()) return false;
    const float t0 = m_graphSamples.front().time;
    const float duration = m_graphSamples.back().time - t0;
    std::int32_t low = m_graphSamples.front().value;
    std::int32_t high = low;
    for (const GraphSample& sample : m_graphSamples) {
        low = std::min(low, sample.value);
        high = std::max(high, sample.value);
    }
    // Makes room for a deep debt. Samples from -500 to 200 give a high of 500 and a range of 1000,
    // so zero becomes 0.5, the share of the height where 0 credits lies. The raised high is also
    // what goes out as max_credits.
    if (std::abs(high) < std::abs(low)) high = std::abs(low);
    const float range = static_cast<float>(high - low);
    const float zero = range != 0.0f ? static_cast<float>(std::abs(low)) / range : 0.0f;
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);

    lua_newtable(L);
    lua_newtable(L);  // credits
    const bool peds = pedTotal != 0;
    if (peds) lua_newtable(L);  // peds
    std::vector<float> heights;
    // The index only moves forward, since the points and the samples both run in time order. In a
    // 120 s race with samples at 59 s and 61 s, point 30 looks at one half, passes the first and
    // takes the second.
    std::size_t i = 0;
    for (int n = 0; n < kQvGraphPoints; ++n) {
        // A race of no length draws its one sample at every point.
        while (i < m_graphSamples.size() && duration > 0.0f &&
               (m_graphSamples[i].time - t0) / duration < static_cast<float>(n) * kQvGraphPointStep)
            ++i;
        if (i >= m_graphSamples.size()) break;
        const float x = static_cast<float>(n) * kQvGraphPointX;
        // With credits from 0 to 1000 and a height of 200, a value of 250 is drawn at -50. Credits
        // that never change have no range to divide by and give a line at half height.
        const float y = range != 0.0f ? static_cast<float>(m_graphSamples[i].value - low) / range * -h : -h * 0.5f;
        heights.push_back(y);
        // The credits table is one deeper when the peds table lies above it. The further -1 below
        // allows for the number just pushed. Each point fills two slots of a flat array: point 0
        // has 1 and 2, point 1 has 3 and 4.
        const int credits = peds ? -2 : -1;
        lua_pushnumber(L, w * x);
        lua_rawseti(L, credits - 1, 2 * n + 1);
        lua_pushnumber(L, y);
        lua_rawseti(L, credits - 1, 2 * n + 2);
        if (peds) {
            const float share = static_cast<float>(m_graphSamples[i].peds) / static_cast<float>(pedTotal);
            lua_pushnumber(L, w * x);
            lua_rawseti(L, -2, 2 * n + 1);
            // Squeezes the share into the space between the zero line and the top. With zero at
            // 0.5, a share of 0.5 lands at 0.75 of the height.
            lua_pushnumber(L, (share * (1.0f - zero) + zero) * -h);
            lua_rawseti(L, -2, 2 * n + 2);
        }
    }
    // The inner tables close in reverse order of creation: peds goes first, past credits into the
    // outer table at -3, which brings credits to the top.
    if (peds) lua_setfield(L, -3, "peds");
    lua_setfield(L, -2, "credits");
    SetNumber(L, "max_credits", high);
    SetNumber(L, "min_credits", low);
    SetNumber(L, "end_credits", m_graphSamples.back().value);
    SetNumber(L, "start_credits", m_graphSamples.front().value);
    SetNumber(L, "max_peds", pedTotal);
    SetNumber(L, "end_peds", m_graphSamples.back().peds);
    lua_newtable(L);
    int k = 1;
    for (const GraphEvent& event : m_graphEvents) {
        const float r = duration > 0.0f ? (event.time - t0) / duration : 0.0f;
        float y = 0.0f;
        if (!heights.empty()) {
            // An event at half the race has p = 29.5, so its height is the mean of points 29 and
            // 30.
            const float p = r * static_cast<float>(kQvGraphPoints - 1);
            std::size_t a = p > 0.0f ? static_cast<std::size_t>(p) : 0;
            std::size_t b = a + 1;
            // An event at or after the last sample would index past the end. Both indices then
            // fall on the last point, so the blend gives its height whatever the fraction.
            if (b >= heights.size()) a = b = heights.size() - 1;
            const float f = p - static_cast<float>(static_cast<std::int32_t>(p));
            y = (1.0f - f) * heights[a] + f * heights[b];
        }
        lua_newtable(L);
        SetNumber(L, "type", event.type);
        SetNumber(L, "x", w * r);
        SetNumber(L, "y", y);
        lua_rawseti(L, -2, k++);
    }
    lua_setfield(L, -2, "major_events");
    IGameApplication* application = IGameApplication::GetInstance();
    const GameSetupData* setup = application ? application->GetGameSetup() : nullptr;
    lua_pushstring(L, setup ? setup->gameType.c_str() : "");
    lua_setfield(L, -2, "game_type");
    return true;
}
