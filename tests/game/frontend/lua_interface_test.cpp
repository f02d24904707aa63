// The front end's platform interface: the error texts' keys, the session log line of each kind of value,
// the confirmation flows' call-backs into the scripts, and the answers without platform services.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "game/core/CGameUI.h"
#include "game/core/core_test_support.h"
#include "game/frontend/network/CLuaInterface.h"
#include "game/profile/CProfileManager.h"

namespace {

// A profile manager that answers every access question with the test's choice, and counts them.
class AnsweringProfiles : public PlayerProfile::CManager {
public:
    // Counts the question before deciding whether to answer it, so online also includes one that
    // is still held. An immediate answer arrives while the asking call is still running, so the
    // whole flow is over when the script's call returns. Keeping the call-back instead lets a test
    // look at the state in between.
    void RequestOnlineAccess(const AccessCallback& callback) override {
        ++online;
        if (hold)
            held = callback;
        else
            callback(allow ? 1 : 0);
    }
    // Ignores hold: a session start is answered at once, with 1 for allowed and 0 for refused.
    void RequestMultiplayerAccess(const AccessCallback& callback) override {
        ++sessionStarts;
        callback(allow ? 1 : 0);
    }
    // Read at the moment of the question. A held question is answered by the test with a value of
    // its own, so this flag plays no part there.
    bool allow = true;
    bool hold = false;  // keep the question open until the test answers held
    // Room for one question only: a second held one would replace the first, whose asker would
    // then go unanswered.
    AccessCallback held;
    int online = 0;
    int sessionStarts = 0;
};

TEST(LuaInterfaceTexts, CodesPickTheirKeys) {
    // The flag says whether the script's value was a number at all. The last row pairs false with
    // 169 and still expects the generic text, so the code must not be looked at before the flag.
    const struct {
        bool number;
        std::uint32_t code;
        const char* error;  // null: no result
        const char* title;
    } cases[] = {
        {true, 136, "FE_JOIN_LOBBY_ERROR_NO_LONGER_AVAILABLE", "UI_FE_NETWORK_ERROR_UCASE"},
        {true, 146, "FE_LOBBY_JOIN_ERROR_JOIN_FAILURE", "UI_FE_NETWORK_ERROR_UCASE"},
        {true, 169, nullptr, nullptr},
        {true, 197, "FE_LOBBY_JOIN_ERROR_FULL", "UI_FE_NETWORK_ERROR_UCASE"},
        {true, 199, "FE_JOIN_LOBBY_ERROR_GAME_IN_PROGRESS", "UI_FE_ERROR_UCASE"},
        {true, 204, "FE_LOBBY_ZAD_MISMATCH", "UI_FE_NETWORK_ERROR_UCASE"},
        {true, 205, "FE_LOBBY_JOIN_ERROR_NO_PUBLIC_SLOTS", "UI_FE_NETWORK_ERROR_UCASE"},
        {true, 7, "FE_JOIN_LOBBY_ERROR_GENERIC", "UI_FE_NETWORK_ERROR_UCASE"},
        {false, 169, "FE_JOIN_LOBBY_ERROR_GENERIC", "UI_FE_NETWORK_ERROR_UCASE"},
    };
    for (const auto& c : cases) {
        const char* error = CLuaInterface::NetworkErrorKey(c.number, c.code);
        const char* title = CLuaInterface::ErrorTitleKey(c.number, c.code);
        EXPECT_EQ(error ? std::string(error) : "<none>", c.error ? c.error : "<none>") << c.code;
        EXPECT_EQ(title ? std::string(title) : "<none>", c.title ? c.title : "<none>") << c.code;
    }
    // Both pairs go and nothing else does, so the two spaces that stood around them remain side by
    // side.
    EXPECT_EQ(CLuaInterface::RemoveBraces(u"Press {}{} to go on"), u"Press  to go on");
    // The inner pair at index 1 is removed, which leaves "{}". The search resumes at index 1,
    // where only "}" remains, so the pair that has just formed survives.
    EXPECT_EQ(CLuaInterface::RemoveBraces(u"{{}}"), u"{}") << "the search goes on from the removal's place";
}

class LuaInterface : public ::testing::Test {
protected:
    // The menus have to run before the chunk can, as it executes in their script state. Putting
    // the table into package.loaded makes a later require of call_backs return these recorders.
    // Each one looks up the global calls when it runs, so a test may start over by assigning a new
    // table.
    void SetUp() override {
        core_test::StartMenus(ui, application);
        application.profileManager = &profiles;
        face.Register(&application);
        ASSERT_EQ(Run(R"(
            calls = {}
            call_backs = {}
            for _, name in ipairs({'show_leaderboards', 'create_multiplayer', 'join_multiplayer',
                                   'start_multiplayer', 'reset_emergency_exit'}) do
                call_backs[name] = function() calls[#calls + 1] = name end
            end
            package.loaded.call_backs = call_backs
        )"), "");
    }
    std::string Run(const std::string& chunk) { return core_test::MenusRun(ui, chunk); }
    // The chunk has to leave its answer in the global result, which is what comes back as text.
    std::string Result(const std::string& chunk) { return core_test::MenusResult(ui, chunk); }

    // Holds plain pointers to the profiles below. Members are destroyed in reverse order, so the
    // interface goes first and the application last.
    core_test::TestApplication application;
    CGameUI ui;
    AnsweringProfiles profiles;
    CLuaInterface face;
};

TEST_F(LuaInterface, ConfirmedFlowsCallTheirCallBackAndARefusedSessionStartResetsTheExit) {
    // The answers come at once, so the order of the recorded names is simply the order of the
    // calls.
    EXPECT_EQ(Result("interface:show_leaderboards() interface:create_multiplayer() interface:join_multiplayer() "
                     "interface:start_multiplayer() result = table.concat(calls, ',')"),
              "show_leaderboards,create_multiplayer,join_multiplayer,start_multiplayer");
    // Three flows ask for online access; starting a session asks the multiplayer question instead
    // and leaves this count alone.
    EXPECT_EQ(profiles.online, 3);
    EXPECT_EQ(profiles.sessionStarts, 1);
    profiles.allow = false;
    // Two refusals leave one entry: the session start falls back to resetting the exit, while the
    // leaderboards call nothing.
    EXPECT_EQ(Result("calls = {} interface:start_multiplayer() interface:show_leaderboards() "
                     "result = table.concat(calls, ',')"),
              "reset_emergency_exit");
}

// Input stays locked on every device slot while a question is open, and every lock is given back with the
// answer, whatever it is.
TEST_F(LuaInterface, AnOpenQuestionLocksEverySlotUntilItIsAnswered) {
    qv_Control_LockDevice(3);  // a lock of someone else's stays
    // Taken after the extra lock, so slot 3 starts one higher than it was and the checks below
    // measure only what the question adds.
    std::vector<std::int32_t> before;
    for (int slot = 0; slot < kQvControlSlots; ++slot) before.push_back(qv_Control_GetDeviceLockCount(slot));
    profiles.hold = true;
    for (const bool allow : {true, false}) {
        ASSERT_EQ(Run("calls = {} interface:join_multiplayer()"), "");
        ASSERT_TRUE(profiles.held);
        for (int slot = 0; slot < kQvControlSlots; ++slot) EXPECT_EQ(qv_Control_GetDeviceLockCount(slot), before[slot] + 1) << slot;
        // Copied and cleared before the call, so that the check for a held question in the second
        // turn can only pass if that turn asked again.
        const PlayerProfile::CManager::AccessCallback answer = profiles.held;
        profiles.held = nullptr;
        answer(allow ? 1 : 0);
        for (int slot = 0; slot < kQvControlSlots; ++slot) EXPECT_EQ(qv_Control_GetDeviceLockCount(slot), before[slot]) << slot;
        // A refusal runs no call-back here, which leaves the joined list empty.
        EXPECT_EQ(Result("result = table.concat(calls, ',')"), allow ? "join_multiplayer" : "") << allow;
    }
    // Gives back the test's own lock. A count of exactly 0 shows that both turns released as many
    // as they took on this slot.
    qv_Control_UnlockDevice(3);
    EXPECT_EQ(qv_Control_GetDeviceLockCount(3), 0);
}

TEST_F(LuaInterface, EveryValueBecomesOneSessionLogLine) {
    EXPECT_EQ(Run("interface:write_session_log(nil) interface:write_session_log(false) interface:write_session_log(12) "
                  "interface:write_session_log('text')"),
              "");
    const std::vector<std::string> expected = {"nil", "false", "12", "text"};
    // Guards the step back by four from the end, which would be undefined on a shorter list. Only
    // the tail is compared, as other lines may have been logged earlier.
    ASSERT_GE(application.lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(application.lines.end() - 4, application.lines.end()), expected);
}

TEST_F(LuaInterface, AnswersWithoutPlatformServicesAndTextsWithoutResults) {
    // select('#') counts the returned values and so tells no result from a nil one. Code 169
    // returns nothing, while nil is no number and gets the generic text, hence one value.
    EXPECT_EQ(Result(R"(
        assert(select('#', interface:translate_network_error(169)) == 0, 'no value, not nil')
        assert(select('#', interface:get_error_title(169)) == 0)
        assert(select('#', interface:translate_network_error(nil)) == 1)
        assert(interface:is_online() == false and interface:is_logged_in() == false)
        assert(interface:get_user_id() == 0)
        interface:open_achievements() interface:open_browser('https://example.invalid') interface:show_help()
        interface:show_player_info(5) interface:initialise_party_status() interface:enable_voice_chat(true)
        result = 'ok'
    )"), "ok");
    // Called with a dot the method gets no object, and that has to end in a script error.
    EXPECT_NE(Run("interface.is_online()").find("Attempt to call null object"), std::string::npos);
}

}  // namespace
