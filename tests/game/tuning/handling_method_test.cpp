// The vehicle's handling-parameter methods: the method table, and how each form reaches the vehicle,
// against a recording vehicle, called from Lua the way the vehicle's script class calls them.
#include <cstdio>
#include <string>

#include "engine/scripting/stack/qv_LuaGuard.h"
#include "game/tuning/HandlingMethod.h"
#include "game/tuning/IHandlingParameterHost.h"
#include "tuning_test_support.h"

namespace handling_method_test {

using qv_tuningtest::TuningTest;

// Calls each handling method from Lua and checks what reaches the vehicle. The fixture fills a Lua
// table `car` with one closure per row of kQvHandlingMethods; a call runs CallMethod, which passes
// the row to HandlingMethod_Invoke, which in turn calls the host. Host and recorder append entries
// to one shared string, so a test can compare which calls were made and in which order. Results,
// error text and the host's arrays are checked beside that log. The closures find the host through
// g_host, which the fixture sets before building the table and clears on destruction.
class RecordingRecorder : public IParameterChangeRecorder {
public:
    // The string belongs to the host. Sharing it puts both objects' entries in one order, as in
    // "Forget(24,1,owner) End(24,1) ".
    explicit RecordingRecorder(std::string* log) : m_log(log) {}
    void RecordChange(int kind, int operation, float value, IParameterChangeOwner*) override {
        *m_log += "Record(" + std::to_string(kind) + "," + std::to_string(operation) + "," + std::to_string(value) + ") ";
    }
    // The owner's address differs from run to run, so the entry shows just whether one was passed.
    void ForgetChange(int kind, int operation, IParameterChangeOwner* owner) override {
        *m_log += "Forget(" + std::to_string(kind) + "," + std::to_string(operation) + (owner ? ",owner" : "") + ") ";
    }

private:
    std::string* m_log;
};

// A vehicle that logs what the methods ask of it.
class RecordingHost : public IHandlingParameterHost {
public:
    // The fixed 7 differs from the 3 of GetBaseValue, so a result tells which of the two sources
    // answered.
    int ScriptGetParameter(IStack& stack, int kind) override {
        Log("Get", kind);
        stack.push_qvScalar(7.0f);
        return 1;
    }
    // The argument is read before logging, so a read that raises an error leaves no entry.
    int ScriptSetParameter(IStack& stack, int kind) override {
        float value = 0.0f;
        stack.get_qvScalar(value);
        Log("Set", kind, value);
        return 0;
    }
    int ScriptGetFlagParameter(IStack& stack, int kind) override {
        Log("GetFlag", kind);
        stack.push_qvBool(true);
        return 1;
    }
    int ScriptSetFlagParameter(IStack& stack, int kind) override {
        bool value = false;
        stack.get_qvBool(value);
        Log("SetFlag", kind, value ? 1.0f : 0.0f);
        return 0;
    }
    void ScaleParameter(int kind, IParameterChangeRecorder* recorder, float factor) override {
        // An expected "Scale(113,1.5) " therefore also proves that the recorder handed in is the
        // vehicle's current one; another pointer would log "Scale(other)".
        Log(recorder == current ? "Scale" : "Scale(other)", kind, factor);
    }
    bool EndChange(int kind, int operation, IParameterChangeRecorder* recorder) override {
        // The operation goes through Log's float parameter; %g prints it without decimals, so 1
        // appears as "1".
        Log(recorder == current ? "End" : "End(other)", kind, static_cast<float>(operation));
        return true;
    }
    // Kind 98 is LimitRevs. Its base value 0 must read as false by default, while Immortal's 3
    // must read as true and FrontGrip's 3 as the number 3.
    float GetBaseValue(int kind) const override { return kind == 98 ? 0.0f : 3.0f; }
    bool BaseValuesCaptured() const override { return captured; }
    IParameterChangeRecorder* GetCurrentParameterRecorder() override { return current; }
    // Null means no engine data. The curve and gear forms must then leave the arrays alone.
    float* TorqueCurve() override { return has_engine ? torque : nullptr; }
    float* InverseGearRatios() override { return has_engine ? gears : nullptr; }
    void SetReverseInverseGearRatio(float entry) override { reverse = entry; }

    // The trailing space separates entries and is part of the expected text. Callers without a
    // value log 0, as in "Get(24,0) ".
    void Log(const char* what, int kind, float value = 0.0f) {
        char text[64];
        std::snprintf(text, sizeof text, "%s(%d,%g) ", what, kind, value);
        log += text;
    }

    std::string log;
    bool captured = false;
    bool has_engine = true;
    IParameterChangeRecorder* current = nullptr;
    float torque[kQvTorqueCurveEntries] = {};
    // Stored as inverses. Starting at 1 makes an untouched gear read back as ratio 1 and keeps the
    // reading from dividing by zero.
    float gears[kQvForwardGears] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    float reverse = 0.0f;
};

RecordingHost* g_host = nullptr;

// The vehicle class binding's view of a method: self first, then the method's arguments; the result
// count must match what is left on the stack.
int CallMethod(lua_State* L) {
    // Upvalue 1 is the row index that the fixture bound to this closure, so one C function serves
    // the whole table.
    const auto& row = kQvHandlingMethods[static_cast<std::size_t>(lua_tointeger(L, lua_upvalueindex(1)))];
    QV::CLuaStack stack(L);
    // Drops self so that the methods see just their arguments: car:SetFrontGrip(2) arrives as
    // (car, 2) and goes on as (2).
    lua_remove(L, 1);
    const int count = HandlingMethod_Invoke(*g_host, stack, row.kind, row.value, row.form);
    // Catches a form that leaves arguments behind or declares the wrong number of results.
    // SetTorqueCurve(2, 5, 6) without an engine passes because it declares 3 and leaves three
    // values.
    if (count != lua_gettop(L)) stack.error("call parameter mismatch - too many or too few a parameter count declared");
    return count;
}

class HandlingMethods : public TuningTest {
protected:
    HandlingMethods() : recorder(&host.log) {
        g_host = &host;
        QV::CStack stack(Lua());
        lua_State* L = stack.getState();
        lua_newtable(L);
        for (std::size_t i = 0; i < kQvHandlingMethods.size(); ++i) {
            lua_pushinteger(L, static_cast<lua_Integer>(i));
            // Pops the index and keeps it as the closure's upvalue 1, leaving the table on top for
            // lua_setfield at -2.
            lua_pushcclosure(L, &qv_LuaGuard<&CallMethod>, 1);
            lua_setfield(L, -2, kQvHandlingMethods[i].name);
        }
        // Pops the table, so the constructor leaves the Lua stack balanced.
        lua_setglobal(L, "car");
    }
    ~HandlingMethods() override { g_host = nullptr; }
    // Runs a call; the host's log (errors appended).
    std::string Call(const std::string& text) {
        // Results are compared whole, so entries of an earlier call must go first.
        host.log.clear();
        const std::string printed = Run(text);
        return host.log + printed;
    }

    // Must stay declared before recorder, whose initialiser takes the address of host.log; members
    // are constructed in declaration order.
    RecordingHost host;
    RecordingRecorder recorder;
};

TEST(HandlingTable, ParametersAndTheirMethods) {
    int flags = 0;
    for (const HandlingParameter& parameter : kQvHandlingParameters) flags += parameter.value == HandlingValue::kFlag;
    EXPECT_EQ(flags, 6);  // LimitRevs and five flags
    // Counts rows whose whole name is a prefix plus the given name, with or without "Default".
    // Whole matches keep ReversePowerMulitplier's rows out of the PowerMultiplier count, and the
    // name must be spelled exactly as in the table.
    auto count_for = [](std::string_view name) {
        int count = 0;
        for (const HandlingMethodRow& row : kQvHandlingMethods) {
            const std::string_view method = row.Name();
            for (std::string_view prefix : {"Get", "Set", "Unset", "Scale", "Unscale"}) {
                if (method == std::string(prefix) + std::string(name) ||
                    method == std::string(prefix) + std::string(name) + "Default") {
                    ++count;
                }
            }
        }
        return count;
    };
    EXPECT_EQ(count_for("LimitRevs"), 4);
    // A flag has Get, GetDefault, Set and Unset; scaling a flag has no method.
    EXPECT_EQ(count_for("Invulnerable"), 4);
    // Get, GetDefault and Set: the curve can't be unset or scaled.
    EXPECT_EQ(count_for("TorqueCurve"), 3);
    EXPECT_EQ(count_for("GearRatios"), 3);
    EXPECT_EQ(count_for("PowerMultiplier"), 6);
    EXPECT_EQ(count_for("ReversePowerMulitplier"), 6);
    for (const char* name : {"ScaleLimitRevs", "UnscaleInvulnerable", "ScaleWallClimber", "UnsetTorqueCurve"}) {
        for (const HandlingMethodRow& row : kQvHandlingMethods) EXPECT_NE(row.Name(), name);
    }
    // Pins the table's order: a row inserted or removed before this one fails here.
    EXPECT_EQ(kQvHandlingMethods[28].Name(), "ScaleFrontGrip");
}

TEST_F(HandlingMethods, EachFormReachesTheVehicle) {
    // With a recorder and captured base values no form takes its fallback; the next test covers
    // the opposite state.
    host.current = &recorder;
    host.captured = true;
    struct Case {
        const char* call;
        const char* log;
        const char* results;
    };
    // Unset passes operation 1 and Unscale operation 2, both forgetting the change before ending
    // it. The surplus 7 and 8 given to Unset must be dropped, or CallMethod's count check would
    // fail. Numeric and flag defaults come from the base value, so they log nothing.
    const Case cases[] = {
        {"car:GetFrontGrip()", "Get(24,0) ", "7"},
        {"car:GetInvulnerable()", "GetFlag(114,0) ", "true"},
        {"car:GetLimitRevs()", "GetFlag(98,0) ", "true"},
        {"car:GetFrontGripDefault()", "", "3"},
        {"car:GetLimitRevsDefault()", "", "false"},
        {"car:GetImmortalDefault()", "", "true"},
        {"car:GetTorqueCurveDefault()", "", ""},
        {"car:GetGearRatiosDefault()", "", ""},
        {"car:SetFrontGrip(2)", "Set(24,2) ", ""},
        {"car:SetInvulnerable(true)", "SetFlag(114,1) ", ""},
        {"car:ScaleMass(1.5)", "Scale(113,1.5) ", ""},
        {"car:UnsetFrontGrip(7, 8)", "Forget(24,1,owner) End(24,1) ", ""},
        {"car:UnscaleFrontGrip()", "Forget(24,2,owner) End(24,2) ", ""},
        {"car:UnsetInvulnerable()", "Forget(114,1,owner) End(114,1) ", ""},
    };
    for (const Case& c : cases) {
        // Each case runs twice, once for its log and once for its results, so a case must give the
        // same outcome when repeated.
        EXPECT_EQ(Call(c.call), c.log) << c.call;
        host.log.clear();
        EXPECT_EQ(Eval(c.call), c.results) << c.call;
    }
}

TEST_F(HandlingMethods, WithoutARecorderOrCaptureTheFormsFallBack) {
    // Without captured base values the numeric default falls back to the current value, read
    // through the vehicle.
    EXPECT_EQ(Call("car:GetFrontGripDefault()"), "Get(24,0) ");
    EXPECT_EQ(Call("car:GetInvulnerableDefault()"), "");
    // Without a recorder, scaling, unsetting and unscaling do not reach the vehicle, and no error
    // is raised.
    EXPECT_EQ(Call("car:ScaleBrakeForce(2)"), "");
    EXPECT_EQ(Call("car:UnsetFrontGrip(7, 8)"), "");
    EXPECT_EQ(Call("car:UnscaleBrakeForce()"), "");
    EXPECT_EQ(Call("car:SetFrontGrip(500)"), "Set(24,500) ");
}

TEST_F(HandlingMethods, BadArgumentsRecordNothing) {
    host.current = &recorder;
    const std::string log = Call("car:SetInvulnerable({})");
    EXPECT_NE(log.find("[expected qvBool]"), std::string::npos) << log;
    EXPECT_EQ(log.find("SetFlag"), std::string::npos);
    EXPECT_NE(Call("car:ScaleFrontGrip('x')").find("[expected qvScalar]"), std::string::npos);
    // Still the log of the Call above, since the log is cleared at the start of a Call and not at
    // its end.
    EXPECT_EQ(host.log.find("Scale"), std::string::npos);
    // The count promises two ratios but one follows. The gear stays 1 instead of becoming 0.25, so
    // arguments are read in full before storing.
    EXPECT_NE(Call("car:SetGearRatios(2, 4)").find("[expected qvScalar]"), std::string::npos);
    EXPECT_EQ(host.gears[0], 1.0f);
    // A zero or non-finite ratio would be an infinite or poisoned gear: refused, nothing stored.
    for (const char* call : {"car:SetGearRatios(2, 4, 0)", "car:SetGearRatios(1, 0/0)", "car:SetGearRatios(1, 1/0)"}) {
        EXPECT_NE(Call(call).find("has no usable ratio"), std::string::npos) << call;
        // In the first call 4 is usable, yet gear 0 does not become 0.25: one bad ratio refuses
        // the whole list.
        EXPECT_EQ(host.gears[0], 1.0f) << call;
        EXPECT_EQ(host.gears[1], 1.0f) << call;
    }
    // A negative count zeroes the torque curve like a count of 0; it stores no gear ratio, and the reverse
    // gear still mirrors the first.
    for (float& entry : host.torque) entry = 9.0f;
    EXPECT_EQ(Call("car:SetTorqueCurve(-1)"), "");
    EXPECT_EQ(host.torque[0], 0.0f);
    EXPECT_EQ(host.torque[19], 0.0f);
    // A marker value: the -1 checked below, minus gear 0, must have been written by the call.
    host.reverse = 5.0f;
    EXPECT_EQ(Call("car:SetGearRatios(-3)"), "");
    EXPECT_EQ(host.gears[0], 1.0f);
    EXPECT_EQ(host.reverse, -1.0f);
    for (float& entry : host.torque) entry = 9.0f;
    EXPECT_NE(Call("car:SetTorqueCurve(2, 5, 0/0)").find("is not a number"), std::string::npos);
    // The valid 5 before the NaN is not stored either, so a failed call leaves the old curve
    // whole.
    EXPECT_EQ(host.torque[0], 9.0f);
}

TEST_F(HandlingMethods, TorqueCurveAndGearRatiosUseTheEngineData) {
    for (float& entry : host.torque) entry = 9.0f;
    // The count is 3 but two values follow. Unlike a short gear list this is accepted, and the
    // entries without a value become 0, up to the last at index 19.
    EXPECT_EQ(Call("car:SetTorqueCurve(3, 100, 200)"), "");
    EXPECT_EQ(host.torque[0], 100.0f);
    EXPECT_EQ(host.torque[1], 200.0f);
    EXPECT_EQ(host.torque[2], 0.0f);
    EXPECT_EQ(host.torque[19], 0.0f);
    // The entry count 20 comes first, then the 20 entries.
    EXPECT_EQ(Eval("select('#', car:GetTorqueCurve())"), "21");
    EXPECT_EQ(Eval("car:GetTorqueCurve()"), "20,100,200,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0");
    EXPECT_EQ(Call("car:SetTorqueCurve(0)"), "");
    EXPECT_EQ(host.torque[0], 0.0f);

    // Ratios are stored inverted: 4 becomes 0.25 and 2 becomes 0.5. Gears beyond the count keep
    // their value, and reverse is minus the first entry, -0.25.
    EXPECT_EQ(Call("car:SetGearRatios(2, 4.0, 2.0)"), "");
    EXPECT_EQ(host.gears[0], 0.25f);
    EXPECT_EQ(host.gears[1], 0.5f);
    EXPECT_EQ(host.gears[2], 1.0f);
    EXPECT_EQ(host.reverse, -0.25f);
    // Reading inverts again, so 0.25 gives 4. The leading 10 counts the forward gears; reverse is
    // not among them.
    EXPECT_EQ(Eval("car:GetGearRatios()"), "10,4,2,1,1,1,1,1,1,1,1");
    // Ratios beyond the tenth are ignored, not left behind for the count check.
    EXPECT_EQ(Call("car:SetGearRatios(12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12)"), "");
    // The tenth ratio is 10, stored as 1/10.
    EXPECT_EQ(host.gears[9], 0.1f);

    // A vehicle without engine data: Set hands its arguments back, Get returns nothing.
    host.has_engine = false;
    EXPECT_EQ(Eval("car:SetTorqueCurve(2, 5, 6)"), "2,5,6");
    EXPECT_EQ(Eval("car:GetGearRatios()"), "");
}

}  // namespace handling_method_test
