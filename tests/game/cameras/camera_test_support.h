// What the camera tests share: a Lua state with the camera set-up's modules given as source, a
// listener that counts data-change notices, and a recording double of the graphics views.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Viewport.h"
#include "engine/scripting/binding/qv_AccessorValue.h"
#include "engine/scripting/lua_test_support.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/core/CDataChangeNotifier.h"

namespace camera_test {

class CountingListener : public IDataChangeListener {
public:
    void OnDataChanged(int reason) override {
        ++count;
        reasons.push_back(reason);
    }
    int count = 0;
    std::vector<int> reasons;
};

// One post-process write: the name, the tag and the value as text.
struct PostWrite {
    std::string name;
    std::int32_t tag;
    std::string value;
    bool operator==(const PostWrite& other) const {
        return name == other.name && tag == other.tag && value == other.value;
    }
};

inline std::ostream& operator<<(std::ostream& out, const PostWrite& write) {
    return out << write.name << "/" << write.tag << "/" << write.value;
}

// The value as text: floats as written by a stream, vectors as their components, "empty" for none.
inline std::string ValueText(const qvAccessorValue& value) {
    std::ostringstream text;
    switch (value.tag()) {
    case qvAccessorValue::kEmpty:
        return "empty";
    case qvAccessorValue::kBool:
        return value.payload() ? "true" : "false";
    case qvAccessorValue::kInt:
        return std::to_string(static_cast<std::int32_t>(value.payload()));
    case qvAccessorValue::kFloat:
        text << value.AsFloat();
        return text.str();
    case qvAccessorValue::kText:
        return value.GetString();
    default: {
        const auto* floats = static_cast<const float*>(value.GetData());
        for (std::uint32_t i = 0; i < value.GetSize() / 4; ++i) text << (i ? " " : "") << floats[i];
        return text.str();
    }
    }
}

// The first view: a viewport, a post-process store that records every write, a view distance and the
// last screen transform.
class ViewsDouble : public ICameraViews {
public:
    QV::Viewport* GetFirstViewport() override { return viewport; }
    bool HasPostProcess() override { return post; }
    void GetPostProcessValue(const char* name, qvAccessorValue* out) override {
        const auto found = store.find(name);
        if (found == store.end()) {
            out->SetEmpty();
        } else {
            *out = found->second;
        }
    }
    void SetPostProcessValue(const char* name, const qvAccessorValue& value) override {
        store[name] = value;
        writes.push_back({name, value.tag(), ValueText(value)});
    }
    float GetViewDistance() override { return viewDistance; }
    void SetViewDistance(float distance) override { viewDistance = distance; }
    void SetScreenTransform(const qvM34& transform) override {
        screen = transform;
        ++screenWrites;
    }

    QV::Viewport* viewport = nullptr;
    bool post = true;
    std::map<std::string, qvAccessorValue> store;
    std::vector<PostWrite> writes;
    float viewDistance = 0.0f;
    qvM34 screen{};
    int screenWrites = 0;
};

// Resets the cameras' record around each test.
class CamerasStateGuard {
public:
    CamerasStateGuard() { qv_Cameras_ResetState(); }
    ~CamerasStateGuard() { qv_Cameras_ResetState(); }
};

// A Lua test with a second state for the menus; "require" on either finds modules given as source
// (package.preload).
class CameraLuaTest : public qv_luatest::LuaTest {
protected:
    CameraLuaTest() { luaL_openlibs(ui.GetOwnedState()); }
    // A module of the game state / the menus' state.
    void SetModule(const std::string& name, const std::string& source) {
        ASSERT_EQ(Run("package.preload['" + name + "'] = function(...) " + source + "\nend"), "");
    }
    void SetUiModule(const std::string& name, const std::string& source) {
        ASSERT_EQ(RunUi("package.preload['" + name + "'] = function(...) " + source + "\nend"), "");
    }
    std::string RunUi(const std::string& chunk) { return qv_luatest::RunIn(ui.getState(), chunk); }
    std::string EvalUi(const std::string& expression) { return qv_luatest::EvalIn(ui.getState(), expression); }

    CamerasStateGuard guard;
    QV::CLuaState ui;
};

}  // namespace camera_test
