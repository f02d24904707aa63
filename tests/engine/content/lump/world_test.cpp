// Worlds: the per-frame drawable and caster lists with their hiding rules, the world listeners, the
// light filtering of a view and the shadow cascade levels.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/maths/lump/qv_LumpObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv_world_test {

// An object of a render class. As a light it only answers AsLight: the world never reads the light.
class ClassObject : public QV::LumpObject {
public:
    explicit ClassObject(std::int32_t renderClass, bool light = false) : QV::LumpObject(renderClass), m_light(light) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    QV::Light* AsLight() override { return m_light ? reinterpret_cast<QV::Light*>(this) : nullptr; }

private:
    bool m_light;
};

QV::Lump* AddChild(QV::Lump* parent, const char* name, std::int32_t renderClass, std::uint32_t extraFlags = 0,
                   bool active = true) {
    auto* lump = new QV::Lump(name);
    if (renderClass >= 0) {
        auto* object = new ClassObject(renderClass);
        lump->SetObject(object);
        object->Release();
    }
    lump->flags |= extraFlags;
    if (!active) lump->flags &= ~QV::Lump::ACTIVE;
    parent->AppendChild(lump);
    return lump;
}

std::vector<std::string> Names(const std::vector<QV::Lump*>& lumps) {
    std::vector<std::string> out;
    for (const QV::Lump* lump : lumps) out.emplace_back(lump->GetName());
    return out;
}

class Worlds : public ::testing::Test {
protected:
    ~Worlds() override { qv_World_DestroyAll(); }
};

TEST_F(Worlds, TheDrawableListsFollowTheHidingRules) {
    QV::World* world = qv_World_Create("scene", 8);
    QV::Lump* root = world->GetRoot();
    AddChild(root, "plain", 2, QV::kQvWorldLumpCastsShadow);
    AddChild(root, "no-object", -1);
    AddChild(root, "class-0", 0);
    QV::Lump* disabled = AddChild(root, "disabled", 2, 0, false);
    AddChild(disabled, "under-disabled", 2);
    AddChild(disabled, "always-under-disabled", 1, QV::kQvWorldLumpCastsShadow);
    QV::Lump* self = AddChild(root, "self-hidden", 2, QV::kQvWorldLumpSelfHidden);
    AddChild(self, "under-self-hidden", 2);
    QV::Lump* subtree = AddChild(root, "subtree-hidden", 2, QV::kQvWorldLumpSelfHidden | QV::kQvWorldLumpSubtreeHidden);
    QV::Lump* deep = AddChild(subtree, "under-subtree-hidden", 2);
    AddChild(deep, "deeper", 2);
    // The hidden subtree closes when its opener is left: its next sibling is drawn again.
    AddChild(root, "after", 2, QV::kQvWorldLumpCastsShadow);

    world->RefreshDrawables();
    EXPECT_EQ(Names(world->GetDrawables()),
              (std::vector<std::string>{"plain", "always-under-disabled", "under-self-hidden", "after"}));
    EXPECT_EQ(Names(world->GetShadowCasters()), (std::vector<std::string>{"plain", "always-under-disabled", "after"}));

    // Rebuilt, not appended to; and the walk brings world matrices up to date on the way.
    disabled->flags |= QV::Lump::ACTIVE;
    root->SetPosition(qvV3{0, 5, 0});
    world->RefreshDrawables();
    EXPECT_EQ(Names(world->GetDrawables()), (std::vector<std::string>{"plain", "disabled", "under-disabled", "always-under-disabled",
                                                                      "under-self-hidden", "after"}));
    EXPECT_FLOAT_EQ(world->GetDrawables().back()->worldMatrix.m[3][1], 5.0f);
}

class RecordingWorldListener : public QV::WorldListener {
public:
    void OnWorldCreated(QV::World* world) override { events.push_back("created " + world->GetName()); }
    void OnWorldDestroyed(QV::World* world) override { events.push_back("destroyed " + world->GetName()); }
    std::vector<std::string> events;
};

TEST_F(Worlds, ListenersHearEveryWorldMadeAndDestroyed) {
    RecordingWorldListener listener;
    qv_World_AddListener(&listener);
    qv_World_AddListener(&listener);  // once only
    QV::World* menu = qv_World_Create("menu", 4);
    EXPECT_EQ(qv_World_Find("menu"), menu);  // makes "DefaultWorld" first, if it is not there yet
    qv_World_Create("menu", 4);              // replaces the first "menu"
    qv_World_Destroy(qv_World_Find("menu"));
    qv_World_RemoveListener(&listener);
    qv_World_Create("unheard", 4);
    const std::vector<std::string> expected = {"created menu", "created DefaultWorld", "destroyed menu", "created menu",
                                               "destroyed menu"};
    std::vector<std::string> events = listener.events;
    // DefaultWorld may already exist from an earlier test: it is then not announced again.
    if (std::find(events.begin(), events.end(), "created DefaultWorld") == events.end())
        events.insert(events.begin() + 1, "created DefaultWorld");
    EXPECT_EQ(events, expected);
}

TEST_F(Worlds, LightFilteringKeepsModeTwoAndOrdersByKeyThenDistance) {
    QV::World* world = qv_World_Create("lit", 8);
    std::vector<QV::Lump*> lights;
    for (int i = 0; i < 4; ++i) {
        auto* lump = new QV::Lump(("light" + std::to_string(i)).c_str());
        auto* object = new ClassObject(0, true);
        lump->SetObject(object);
        object->Release();
        world->GetRoot()->AppendChild(lump);
        world->AddLight(lump);
        world->AddLight(lump);  // listed once
        lights.push_back(lump);
    }
    ASSERT_EQ(world->GetLights().size(), 4u);
    // Keys: light0 and light2 share key 1, light2 nearer; light1 key 0; light3 is culled by the filter.
    lights[0]->worldMatrix.m[3][0] = 10.0f;
    lights[2]->worldMatrix.m[3][0] = 2.0f;
    struct Data {
        std::vector<QV::Lump*> lights;
    } data{lights};
    auto compact = [](std::vector<QV::Lump*>& list, void* user) -> std::uint32_t {
        QV::Lump* culled = static_cast<Data*>(user)->lights[3];
        std::stable_partition(list.begin(), list.end(), [culled](QV::Lump* l) { return l != culled; });
        return 3;
    };
    auto key = [](QV::Lump* light, void* user) -> std::uint32_t {
        const auto& l = static_cast<Data*>(user)->lights;
        return light == l[1] ? 0u : 1u;
    };

    // Without a registered viewport every light is visible, in list order.
    world->FilterLights(0, compact, key, &data);
    EXPECT_EQ(world->GetVisibleLightCount(), 4u);
    QV::Viewport* viewport = reinterpret_cast<QV::Viewport*>(&data);  // only its address is kept
    world->RegisterViewport(viewport);
    world->RegisterViewport(viewport);
    EXPECT_EQ(world->GetViewports().size(), 1u);
    world->FilterLights(2, compact, key, &data);
    EXPECT_EQ(world->GetVisibleLightCount(), 4u) << "mode 2 changes nothing";
    world->FilterLights(0, compact, key, &data);
    EXPECT_EQ(Names(world->GetVisibleLights()), (std::vector<std::string>{"light1", "light2", "light0"}));
}

TEST(WorldShadows, ShadowLevelsGiveCascadeCounts) {
    const struct {
        int level;
        int cascades;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 5}, {4, 0}, {-1, 0}};
    for (const auto& c : cases) EXPECT_EQ(qv_World_CascadesOfShadowLevel(c.level), c.cascades) << c.level;
}

}  // namespace qv_world_test
