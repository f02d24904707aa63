// Occlusion culling: the settings and their script face, the tome record (loading through the content
// system, its description, refused tomes), the object keys and the matching of lumps to tome objects, the
// occlusion filter's queries and culling, and tome-set switching.
#include "engine/graphics/render/occlusion/qv_CaptureFilterUmbra.h"
#include "engine/graphics/render/occlusion/qv_OcclusionSettings.h"
#include "engine/graphics/render/occlusion/qv_OcclusionState.h"
#include "engine/graphics/render/occlusion/qv_UmbraTome.h"

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/render/qv_View.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "platform/occlusion/qvOcc_Tome.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace qv_occlusion_test {

// A model-like object (it answers GetModel with a stand-in pointer) of render class 2.
class BoxObject : public QV::LumpObject {
public:
    explicit BoxObject(const char* name) : QV::LumpObject(2), m_name(name) {}
    void Serialise(QV::Lump*, QV::LumpWriter&) override {}
    // The pointer only has to be non-null, so that the object counts as having a model. It must
    // never be dereferenced, as no Model stands behind it.
    QV::Model* GetModel() override { return reinterpret_cast<QV::Model*>(this); }
    const char* GetName() override { return m_name.c_str(); }

private:
    std::string m_name;
};

// Notes the name of each lump handed over, in order. The lock allows captures from several
// threads; tests read the list without it, once CaptureScene has returned.
class RecordingTarget : public QV::CaptureTarget {
public:
    void Capture(QV::Lump* lump, std::uint32_t) override {
        std::lock_guard<std::mutex> hold(lock);
        captured.emplace_back(lump->GetName());
    }
    std::mutex lock;
    std::vector<std::string> captured;
};

// Builds a lump with a box object at the given place and hangs it under the parent. The tests
// never delete the returned pointer. The bounds are given directly in world space, so they agree
// with the matrix only while the parent stands at the origin unrotated, as the roots here do.
QV::Lump* AddBox(QV::Lump* parent, const char* name, const qvV3& at, float half = 1.0f) {
    auto* lump = new QV::Lump(name);
    auto* object = new BoxObject("box_model");
    lump->SetObject(object);
    // Gives back the creating reference, leaving the object to the one the lump holds.
    object->Release();
    qvM34 m;
    qv_M34_SetIdentity(&m);
    m.m[3][0] = at.x;
    m.m[3][1] = at.y;
    m.m[3][2] = at.z;
    lump->SetMatrix(m);
    parent->AppendChild(lump);
    // The child's world matrix builds on its parent's, so a parent that is out of date has to be
    // brought up to date first.
    if (parent->flags & QV::Lump::WORLD_DIRTY) parent->UpdateWorldMatrix();
    lump->UpdateWorldMatrix();
    // Written after the matrix update, so that the box the test asked for is what stands at the
    // end.
    lump->worldBounds = qvBox{{at.x - half, at.y - half, at.z - half}, {at.x + half, at.y + half, at.z + half}};
    return lump;
}

// One tome object per lump, keyed as the engine keys them (duplicates counted up from 42).
std::vector<std::uint8_t> TomeFor(const std::vector<QV::Lump*>& lumps, const std::vector<int>& instances) {
    // The two lists run in parallel, so instances needs at least as many entries as lumps. A
    // lump's position in the list becomes its tome object index, the number GetObjectLumps and
    // GetVisibleObjects work with.
    qvOccTomeContents contents;
    for (std::size_t i = 0; i < lumps.size(); ++i) {
        const qvBox& b = lumps[i]->worldBounds;
        qvOccTomeObject object;
        object.box = qvOccBox{{b.min.x, b.min.y, b.min.z}, {b.max.x, b.max.y, b.max.z}};
        object.keys.push_back(QV::qv_Occlusion_ObjectKey(lumps[i], instances[i]));
        contents.objects.push_back(object);
    }
    // A single cluster covers the whole test space. The camera at the origin and the boxes placed
    // by these tests lie well inside its 100 units each way.
    contents.clusters.push_back(qvOccBox{{-100, -100, -100}, {100, 100, 100}});
    contents.bounds = contents.clusters[0];
    return qvOcc_WriteTome(contents);
}

// The content system over a temporary folder whose "Umbra" folder is "[UMBRA_TOME]"; the settings made.
class Occlusion : public ::testing::Test {
protected:
    void SetUp() override {
        qv_File_Init();
        qv_Content_Init(1);
        qv_Content_SetEnabled(true);
        ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
        qv_Content_AddSectionEntry("[UMBRA_TOME]", "Umbra", "Umbra");
        qv_OcclusionSettings_Create();
        // Single-threaded queries need no job system, so only the test of split queries has to
        // start one.
        qv_Occlusion_SetMode(QV::kQvOcclusionAllSingleThreaded);
        qv_Occlusion_SetLiveUpdate(true);
    }
    // Mode and live update outlast the fixture, so they are set to fixed values here whatever the
    // test chose. One test deletes the settings itself, so the deletion has to tolerate a record
    // that is already gone.
    void TearDown() override {
        qv_OcclusionSettings_Delete();
        qv_Occlusion_SetMode(QV::kQvOcclusionAllMultiThreaded);
        qv_Occlusion_SetLiveUpdate(true);
        qv_Content_SetEnabled(false);
        qv_Content_Shutdown();
    }
    void WriteTome(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(dir / "Umbra");
        std::ofstream out(dir / (std::string("Umbra/") + name + ".tome"), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // The file is closed before the trees are rebuilt, so its bytes are out of the stream's
        // buffer by the time the content system looks. Without the rebuild a tome written after
        // SetUp would not be listed.
        out.close();
        qv_Content_RebuildTrees();
    }
    // A 64 x 64 view at the origin looking down +z.
    static std::unique_ptr<QV::Graphics::View> ForwardView() {
        auto view = std::make_unique<QV::Graphics::View>(nullptr, static_cast<qvImage*>(nullptr), nullptr);
        // Row-vector projection with the near plane at 1 and the far plane at 100. w becomes z,
        // and depth is (z - 1) x 100/99 / z, giving 0 at z = 1 and 1 at z = 100. With unit scale
        // in x and y the view spans 90 degrees, so at z = 10 it reaches from -10 to 10.
        qvM44 projection{};
        projection.m[0][0] = 1.0f;
        projection.m[1][1] = 1.0f;
        projection.m[2][2] = 100.0f / 99.0f;
        projection.m[2][3] = 1.0f;
        projection.m[3][2] = -100.0f / 99.0f;
        qvM34 camera;
        qv_M34_SetIdentity(&camera);
        view->SetCamera(projection, camera);
        view->SetViewport(0, 0, 64, 64);
        return view;
    }

    qv_files_test::TempFolder dir;
};

// ---- Settings ------------------------------------------------------------------------------------------------

TEST_F(Occlusion, SettingsAccessorsDeriveTheirDistancesAndFallBackWithoutARecord) {
    qv_OcclusionSettings_SetShadowCullingPercentage(50);
    // Distances are derived from percentages, each over its own range: 50 percent gives 100 for
    // shadows, while 0 percent for lights still leaves 10.
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetShadowCullingDistance(), 100.0f);
    qv_OcclusionSettings_SetLightCullingPercentage(0);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetLightCullingDistance(), 10.0f);
    qv_OcclusionSettings_SetContribution(12, 40, 7.5f);
    // The percentage was set along with 12 and reads back for 7 too, whereas the minimum
    // contribution is asked for 12 itself.
    EXPECT_EQ(qv_OcclusionSettings_GetContributionPercentage(7), 40);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetMinimumContribution(12), 7.5f);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetSmallestContribution(), 7.5f);
    // Until a tome set is chosen the path macro holds this placeholder, which the tome path then
    // expands to.
    EXPECT_EQ(qv_Content_GetMacro("$TOME_SET$"), "NO_DATA");

    // Without a record the getters answer with fixed values: culling method 1, distances and
    // threshold 0, and a minimum contribution of 100. The 50 percent and the 7.5 set above must
    // not show through.
    qv_OcclusionSettings_Delete();
    EXPECT_EQ(qv_OcclusionSettings_GetShadowCullingMethod(), 1);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetShadowCullingDistance(), 0.0f);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetStaticCullingDistance(), 0.0f);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetMinimumContribution(3), 100.0f);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetThreshold(3), 0.0f);
}

TEST_F(Occlusion, TheSetupScriptWritesAndReadsTheRecordThroughItsTable) {
    QV::CLua lua;
    lua.registerFunction("umbra_setup", qv_OcclusionSettings_ScriptFunction);
    // The table writes through to the settings record. 'Plane' with a capital still leaves 'plane'
    // to be read back, and a name the record does not know is dropped, so reading it gives nil
    // although 3 was assigned.
    ASSERT_EQ(lua.parseStream("c = {} umbra_setup(c)\n"
                              "c.shadow_split_culling_method = 'plane' a = c.shadow_split_culling_method\n"
                              "c.shadow_split_culling_method = 'Plane' b = c.shadow_split_culling_method\n"
                              "c.tome = 'second' c.camera_translation_uncertainty = 2.5 c.unknown = 3\n"
                              "t = c.tome u = c.camera_translation_uncertainty\n"),
              0);
    EXPECT_EQ(qv_OcclusionSettings_GetShadowCullingMethod(), 1);
    EXPECT_FLOAT_EQ(qv_OcclusionSettings_GetCameraTranslationUncertainty(), 2.5f);
    EXPECT_EQ(qv_OcclusionSettings_GetTomeSet(), "second");
    // Choosing a set through the script also moves the content macro, so the next tome load looks
    // for the new name.
    EXPECT_EQ(qv_Content_GetMacro("$TOME_SET$"), "second");
    // A failing Lua assert raises an error, so a status of 0 means that all five comparisons held.
    ASSERT_EQ(lua.parseStream("assert(a == 'plane' and b == 'plane' and t == 'second' and u == 2.5 and c.unknown == nil)"), 0);
    EXPECT_EQ(lua.getLastStatus(), 0);
}

// ---- Tomes and keys ------------------------------------------------------------------------------------------

TEST_F(Occlusion, TomesLoadDescribeAndRefuseAsTheKitSays) {
    qv_test::LogCapture log;
    std::vector<std::string> trace;
    // The sink receives the trace vector through its user pointer, because a plain callback cannot
    // capture it.
    qv_VisibilityTrace_SetSink([](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
                               &trace);
    QV::UmbraTome tome;
    EXPECT_EQ(QV::UmbraTome::Load(QV::kQvTomePath, &tome), QV::kQvTomeNotFound);
    // A missing file is logged with its unexpanded path and also with the macro's value, which
    // tells the reader which set was wanted.
    EXPECT_EQ(log.Count("UmbraTome::Load could not find file [UMBRA_TOME]\\$TOME_SET$"), 1);
    EXPECT_EQ(log.Count("$TOME_SET$=NO_DATA"), 1);

    QV::Lump root("root");
    QV::Lump* a = AddBox(&root, "a", {0, 0, 10});
    WriteTome("good", TomeFor({a}, {42}));
    std::vector<std::uint8_t> bad = TomeFor({a}, {42});
    // The same valid tome with only its first byte changed, so the refusal can come from nothing
    // else.
    bad[0] = 'X';
    WriteTome("bad", bad);

    qv_OcclusionSettings_SetTomeSet("good");
    ASSERT_EQ(QV::UmbraTome::Load(QV::kQvTomePath, &tome), 0);
    ASSERT_GE(trace.size(), 5u);
    // The description is framed by rulers of 38 dashes: a title at index 1, the status at 2,
    // details after that and a closing ruler.
    EXPECT_EQ(trace[0], std::string(38, '-'));
    EXPECT_EQ(trace[1].rfind("Umbra Tome : ", 0), 0u);
    EXPECT_EQ(trace[2], "STATUS_OK             The Tome is ok");
    EXPECT_NE(std::find(trace.begin(), trace.end(), "Object Count                   1"), trace.end());
    EXPECT_EQ(trace.back(), std::string(38, '-'));
    EXPECT_EQ(QV::UmbraTome::Release(&tome), 0);
    // The first release clears the handle, so a second one reports that there is none instead of
    // freeing it again.
    EXPECT_EQ(QV::UmbraTome::Release(&tome), QV::kQvTomeNoHandle);

    trace.clear();
    qv_OcclusionSettings_SetTomeSet("bad");
    EXPECT_EQ(QV::UmbraTome::Load(QV::kQvTomePath, &tome), QV::kQvTomeBadFormat);
    EXPECT_EQ(tome.handle, nullptr) << "a refused tome is not kept";
    ASSERT_GE(trace.size(), 3u);
    // The description is traced for a refused tome too, with the reason in the status line.
    EXPECT_EQ(trace[2].rfind("STATUS_CORRUPT", 0), 0u);
    // The trace vector is local to this test, so the sink must be taken away before it goes out of
    // scope.
    qv_VisibilityTrace_SetSink(nullptr, nullptr);
}

TEST_F(Occlusion, ObjectKeysWriteTinyValuesAsZeroAndCountDuplicatesInTreeOrder) {
    QV::Lump root("root");
    QV::Lump* lump = AddBox(&root, "rock", {0, 0, 0});
    qvM34 m;
    qv_M34_SetIdentity(&m);
    // Printed plainly with one decimal, this would become "-0.0" and change the key. Tiny values
    // are therefore written as 0.0, and rounding noise cannot break a match.
    m.m[3][0] = -0.00000001f;
    m.m[3][1] = 2.25f;
    lump->SetMatrix(m);
    // The text is lump name, model name, instance number, then the four matrix rows, each after an
    // underscore. Values take one decimal with nothing between them, so 2.25 appears as 2.2.
    // Objects whose places differ by less than the key shows share the rest of the text, and only
    // the instance number separates them.
    EXPECT_EQ(QV::qv_Occlusion_ObjectKeyText(lump, 42), "rock_box_model_42_1.00.00.0_0.01.00.0_0.00.01.0_0.02.20.0");
    EXPECT_EQ(QV::qv_Occlusion_HashKeyText(""), 0x811c9dc5u);

    // Two identical instances are told apart by 42 and 43; a key nobody has stays null.
    QV::Lump level("level");
    QV::Lump* first = AddBox(&level, "twin", {0, 0, 10});
    QV::Lump* second = AddBox(&level, "twin", {0, 0, 10});
    // Hangs under the other root, so its tome object finds no lump when only the level is
    // searched.
    QV::Lump* absent = AddBox(&root, "elsewhere", {5, 0, 10});
    WriteTome("twins", TomeFor({first, second, absent}, {42, 43, 42}));
    qv_OcclusionSettings_SetTomeSet("twins");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    // Matching needs both the tome's keys and a tree, so the root is set once the tome has loaded.
    filter.SetRoot(&level);
    EXPECT_EQ(filter.GetObjectLumps(0), std::vector<QV::Lump*>{first});
    EXPECT_EQ(filter.GetObjectLumps(1), std::vector<QV::Lump*>{second});
    // The unmatched object keeps its slot with a null entry, so indices still agree with the tome.
    // Users of the list must expect null.
    EXPECT_EQ(filter.GetObjectLumps(2), std::vector<QV::Lump*>{nullptr});
    EXPECT_TRUE(first->flags & QV::kQvLumpTomeObject);
    EXPECT_TRUE(second->flags & QV::kQvLumpTomeObject);
    EXPECT_FALSE(absent->flags & QV::kQvLumpTomeObject);
}

// ---- The filter ----------------------------------------------------------------------------------------------

TEST_F(Occlusion, StaticObjectsAreCapturedOnlyAfterTheirViewsQueryRan) {
    QV::Lump level("level");
    QV::Lump* ahead = AddBox(&level, "ahead", {0, 0, 10}, 3.0f);
    QV::Lump* behind = AddBox(&level, "behind", {0, 0, -10}, 3.0f);
    WriteTome("pair", TomeFor({ahead, behind}, {42, 42}));
    qv_OcclusionSettings_SetTomeSet("pair");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    filter.SetRoot(&level);
    auto view = ForwardView();
    QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(*view, 0);

    RecordingTarget before;
    // The empty list means no dynamic lumps are offered, so whatever is captured comes from the
    // tome's objects.
    filter.CaptureScene(request, {}, before);
    EXPECT_TRUE(before.captured.empty()) << "a view seen the first time has no query yet";
    // Runs the visibility query for the request's view and keeps the result under that view.
    // CaptureScene only reads it, so Preprocess has to come first.
    filter.Preprocess(request);
    EXPECT_EQ(filter.GetLastSingleQueries(), 1u);
    RecordingTarget after;
    filter.CaptureScene(request, {}, after);
    EXPECT_EQ(after.captured, std::vector<std::string>{"ahead"});

    // Paused, the last query stands while the camera turns round.
    qv_Occlusion_SetLiveUpdate(false);
    qvM34 turned;
    qv_M34_SetIdentity(&turned);
    // Negating both x and z is a half turn about the Y axis, which swaps what is ahead and behind
    // without mirroring the view.
    turned.m[0][0] = -1.0f;
    turned.m[2][2] = -1.0f;
    qvM44 projection = view->GetProjection();
    view->SetCamera(projection, turned);
    // The request was made before the turn and is used again. Once live update is back on, the
    // result changes from object 0 to object 1, so the query follows the view's present camera.
    filter.Preprocess(request);
    EXPECT_EQ(filter.GetVisibleObjects(view.get()), std::vector<std::uint32_t>{0});
    qv_Occlusion_SetLiveUpdate(true);
    filter.Preprocess(request);
    EXPECT_EQ(filter.GetVisibleObjects(view.get()), std::vector<std::uint32_t>{1});
}

TEST_F(Occlusion, SplitQueriesRunAsSixteenJobsAndOneCombineAndListEachObjectOnce) {
    QV::Lump level("level");
    std::vector<QV::Lump*> lumps;
    std::vector<int> instances;
    for (int i = 0; i < 40; ++i) {
        // The boxes lie between x = -3 and 3 and from z = 19 to 60, well inside the 90 degree
        // view, so all 40 must be found.
        lumps.push_back(AddBox(&level, ("box" + std::to_string(i)).c_str(), {static_cast<float>(i % 5) - 2, 0, 20.0f + i}, 1.0f));
        instances.push_back(42);
    }
    WriteTome("many", TomeFor(lumps, instances));
    qv_OcclusionSettings_SetTomeSet("many");
    qv_Jobs_Init(2, 0);
    {
        // The inner scope destroys the filter before the job system shuts down.
        QV::CaptureFilter_Umbra filter;
        ASSERT_EQ(filter.LoadTome(), 0);
        // No root is set in this test: visible objects are tome indices and need no matched lumps.
        auto view = ForwardView();
        const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(*view, 0);
        qv_Occlusion_SetMode(QV::kQvOcclusionAllMultiThreaded);
        filter.Preprocess(request);
        EXPECT_EQ(filter.GetLastQueryJobs(), 16u);
        EXPECT_EQ(filter.GetLastCombineJobs(), 1u);
        std::vector<std::uint32_t> visible = filter.GetVisibleObjects(view.get());
        // Jobs may finish in any order, so the indices are sorted before comparing. A size of
        // exactly 40 then proves that an object found by several jobs is listed once.
        std::sort(visible.begin(), visible.end());
        ASSERT_EQ(visible.size(), 40u);
        for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(visible[i], i);
        // Preprocess must hand back the workers it borrowed, or later frames would run short of
        // them.
        EXPECT_EQ(filter.GetWorkersInUse(), 0u);
        qv_Occlusion_SetMode(QV::kQvOcclusionAllSingleThreaded);
        filter.Preprocess(request);
        EXPECT_EQ(filter.GetLastQueryJobs(), 0u);
        EXPECT_EQ(filter.GetLastSingleQueries(), 1u);
    }
    qv_Jobs_Shutdown();
}

TEST_F(Occlusion, DynamicObjectsAreTestedByBoxOnlyWhenTheyAreNotTomeObjects) {
    QV::Lump level("level");
    QV::Lump* staticBox = AddBox(&level, "static", {0, 0, 10}, 3.0f);
    WriteTome("one", TomeFor({staticBox}, {42}));
    qv_OcclusionSettings_SetTomeSet("one");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    filter.SetRoot(&level);
    // A separate tree that the filter never searches, so its lumps carry no tome flag and count as
    // dynamic.
    QV::Lump world("world");
    QV::Lump* car = AddBox(&world, "car", {0, 0, 12}, 3.0f);
    QV::Lump* broken = AddBox(&world, "broken", {0, 0, 12}, 3.0f);
    // A bound that is not a number makes comparisons false, so such a box has to be caught before
    // the visibility test, and the lump is left out.
    broken->worldBounds.min.x = std::nanf("");
    QV::Lump* far = AddBox(&world, "behind", {0, 0, -12}, 3.0f);
    auto view = ForwardView();
    const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(*view, 0);
    filter.Preprocess(request);
    // With only the dynamic part switched on, the static box must stay out even though it stands
    // in view and is offered in the list.
    qv_Occlusion_SetMode(QV::kQvOcclusionDynamic | QV::kQvOcclusionSingleThreaded);
    RecordingTarget target;
    // A marker value, so that a stamp written to a lump that was not captured would show.
    for (QV::Lump* lump : {staticBox, car, broken, far}) lump->visitFrame = 0xDEADu;
    filter.CaptureScene(request, {staticBox, car, broken, far}, target);
    EXPECT_EQ(target.captured, std::vector<std::string>{"car"});
    // Only what was handed over carries the frame's stamp.
    EXPECT_EQ(car->visitFrame, qv_System_GetFrameCount());
    for (QV::Lump* lump : {staticBox, broken, far}) EXPECT_EQ(lump->visitFrame, 0xDEADu) << lump->GetName();
    EXPECT_EQ(filter.GetStatistics().Get(0, QV::UmbraStatistics::kNotFinite), 1u);
    // The car, the broken lump and the one behind are counted; the broken one also appears under
    // not finite.
    EXPECT_EQ(filter.GetStatistics().Get(0, QV::UmbraStatistics::kTested), 3u) << "the tome object is never tested";

    float weight = 0.0f;
    // The result is 2 for a box wholly in view, 1 for one crossing the edge and 0 for one out of
    // sight. At z = 9 the view reaches from -9 to 9, so a box starting at x = -50 crosses its
    // side.
    EXPECT_EQ(filter.TestBox(qvBox{{-1, -1, 9}, {1, 1, 11}}, request, &weight), 2);
    EXPECT_GT(weight, 0.0f);
    EXPECT_EQ(filter.TestBox(qvBox{{-50, -1, 9}, {1, 1, 11}}, request, &weight), 1);
    EXPECT_EQ(filter.TestBox(qvBox{{-1, -1, -11}, {1, 1, -9}}, request, &weight), 0);
    auto unseen = ForwardView();
    // The same box that gave 2 gives 0 here, because this view never had a query. A caller cannot
    // tell that from being hidden.
    EXPECT_EQ(filter.TestBox(qvBox{{-1, -1, 9}, {1, 1, 11}}, QV::qv_CaptureRequest_FromView(*unseen, 0), &weight), 0);
}

// A dynamic object is left out as too small when its share of the view's picture falls under the
// minimum contribution (100 pixels by default) over the picture's pixels. The picture is the view's own,
// or the larger one the view stands in for: a copy of a player's view drawn small culls as the screen does.
TEST_F(Occlusion, DynamicObjectsTooSmallForThePictureTheViewStandsForAreLeftOut) {
    QV::Lump level("level");
    QV::Lump* staticBox = AddBox(&level, "static", {0, 0, -50}, 1.0f);
    WriteTome("lone", TomeFor({staticBox}, {42}));
    qv_OcclusionSettings_SetTomeSet("lone");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    filter.SetRoot(&level);
    QV::Lump world("world");
    // A car some way ahead: a small share of the picture.
    QV::Lump* car = AddBox(&world, "car", {0, 0, 40}, 1.0f);
    qv_Occlusion_SetMode(QV::kQvOcclusionDynamic | QV::kQvOcclusionSingleThreaded);
    const struct {
        std::uint32_t width, height;
        bool captured;
    } cases[] = {
        {0, 0, true},        // no picture size: nothing is culled by size
        {16, 16, false},     // 256 pixels: the car covers less than 100 of them
        {1920, 1080, true},  // the screen's: the car covers well over 100 pixels
    };
    for (const auto& c : cases) {
        // Each case gets a new view and thus a query of its own, so no result carries over from
        // the size before.
        auto view = ForwardView();
        view->SetCullingSize(c.width, c.height);
        const QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(*view, 0);
        filter.Preprocess(request);
        RecordingTarget target;
        filter.CaptureScene(request, {car}, target);
        EXPECT_EQ(!target.captured.empty(), c.captured) << c.width << " x " << c.height;
        // The third case expects 0 after the second counted 1, so the statistics must start afresh
        // for each pass.
        EXPECT_EQ(filter.GetStatistics().Get(0, QV::UmbraStatistics::kTooSmall), c.captured ? 0u : 1u) << c.width << " x " << c.height;
    }
}

TEST_F(Occlusion, CasterFilteringLeavesListsAloneForNoDistanceAndHandlesTenViews) {
    QV::Lump level("level");
    QV::Lump* caster = AddBox(&level, "caster", {0, 0, 10}, 3.0f);
    WriteTome("casters", TomeFor({caster}, {42}));
    qv_OcclusionSettings_SetTomeSet("casters");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    filter.SetRoot(&level);
    auto view = ForwardView();
    QV::CaptureRequest request = QV::qv_CaptureRequest_FromView(*view, 1);
    std::vector<QV::Lump*> lists[12];
    // Each list starts with just the root. It is both input and output: filtering replaces the
    // root with the casters found beneath it.
    for (auto& list : lists) list = {&level};
    // So small a distance counts as none. The filter then has nothing to sweep along and must
    // leave the lists as they are.
    request.distance = 1e-8f;
    filter.FilterCasterLumps(request, {}, lists, 12);
    for (const auto& list : lists) EXPECT_EQ(list, std::vector<QV::Lump*>{&level});
    request.distance = 100.0f;
    // Preprocess is never called here, so caster filtering does not depend on a stored query.
    filter.FilterCasterLumps(request, {}, lists, 12);
    for (int j = 0; j < 10; ++j) EXPECT_EQ(lists[j], std::vector<QV::Lump*>{caster}) << j;
    EXPECT_EQ(lists[10], std::vector<QV::Lump*>{&level}) << "views past the tenth are not touched";
}

TEST(OcclusionArea, TheSilhouetteOfEachRegionGivesTheBoxOutline) {
    int corners[6];
    // 21 sets bits 0, 2 and 4, one direction from each opposite pair. The viewer then sees three
    // faces, whose outline has six corners.
    ASSERT_EQ(QV::qv_Occlusion_SilhouetteOf(21, corners), 6);
    EXPECT_EQ(std::vector<int>(corners, corners + 6), (std::vector<int>{2, 1, 5, 4, 7, 3}));
    EXPECT_EQ(QV::qv_Occlusion_SilhouetteOf(3, corners), 0) << "opposite directions at once";
    // 44 sets bits 2, 3 and 5; bits 2 and 3 are opposite each other, so no region exists and no
    // outline is given.
    EXPECT_EQ(QV::qv_Occlusion_SilhouetteOf(44, corners), 0);
    // Looking straight down -z with an orthographic identity projection: the outline is the box's face.
    qvM34 viewMatrix;
    qv_M34_SetIdentity(&viewMatrix);
    viewMatrix.m[2][2] = -1.0f;
    qvM44 identity{};
    for (int i = 0; i < 4; ++i) identity.m[i][i] = 1.0f;
    // Only the face counts: 0.5 x 0.25 = 0.125. The depth of 3 adds nothing under an orthographic
    // view.
    EXPECT_FLOAT_EQ(QV::qv_Occlusion_ProjectedBoxArea(qvBox{{0, 0, 0}, {0.5f, 0.25f, 3}}, viewMatrix, identity), 0.125f);
}

// ---- Switching -----------------------------------------------------------------------------------------------

TEST(OcclusionDebugView, TheCommandStepsThroughTheViewsFromWhateverFlagIsSet) {
    struct Step {
        std::uint32_t from;
        std::uint32_t flags;
        const char* name;
    };
    // The kit's views carry the drawing bit 0x400, the engine's own (0x1000 and up) do not; a flag that no
    // view shares starts again at the first view after "none".
    for (const Step& step : {Step{0x0, 0x1000, "QV Active Lumps"}, Step{0x4000, 0x500, "Umbra::Query::DEBUGFLAG_VISIBLE_VOLUME"},
                             Step{0x500, 0x600, "Umbra::Query::DEBUGFLAG_VIEW_FRUSTUM"},
                             Step{0x600, 0x480, "Umbra::Query::DEBUGFLAG_OBJECT_BOUNDS"},
                             Step{0x420, 0x0, "Umbra::Query::NONE"}, Step{0x800, 0x1000, "QV Active Lumps"},
                             Step{0x1400, 0x2000, "QV Active light AABB"}}) {
        // Each step starts from a flag set by hand, so the command has to find its place from the
        // flag alone. 0x1400 is the 0x1000 view with the drawing bit added and still steps on to
        // 0x2000, while 0x420 is the last view and wraps to none.
        qv_Occlusion_SetDebugFlag(step.from);
        qv_Occlusion_CycleDebugView();
        EXPECT_EQ(qv_Occlusion_GetDebugFlag(), step.flags) << std::hex << step.from;
        EXPECT_STREQ(qv_Occlusion_GetDebugViewName(), step.name) << std::hex << step.from;
    }
    // The flag outlives the test, so it goes back to none.
    qv_Occlusion_SetDebugFlag(0);
}

TEST_F(Occlusion, TheNextTomeSetFollowsInNameOrderAndWrapsRound) {
    std::string next;
    EXPECT_FALSE(qv_Occlusion_NextTomeSet("a", &next)) << "no tome files";
    QV::Lump root("root");
    // The bytes are the same in all the files, as only the file names decide the order.
    const std::vector<std::uint8_t> bytes = TomeFor({AddBox(&root, "x", {0, 0, 10})}, {42});
    WriteTome("a", bytes);
    ASSERT_TRUE(qv_Occlusion_NextTomeSet("a", &next));
    EXPECT_EQ(next, "a") << "one file switches to itself";
    WriteTome("c", bytes);
    WriteTome("B", bytes);
    const struct {
        const char* current;
        const char* next;
    } cases[] = {{"c", "a"}, {"a", "B"}, {"b", "c"}, {"NO_DATA", "a"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(qv_Occlusion_NextTomeSet(c.current, &next));
        EXPECT_EQ(next, c.next) << c.current;
    }
}

TEST_F(Occlusion, AReloadedTomeClearsTheOldMatchesAndMatchesTheRootAgain) {
    QV::Lump level("level");
    QV::Lump* a = AddBox(&level, "a", {0, 0, 10});
    QV::Lump* b = AddBox(&level, "b", {0, 0, 20});
    WriteTome("first", TomeFor({a}, {42}));
    WriteTome("second", TomeFor({b}, {42}));
    qv_OcclusionSettings_SetTomeSet("first");
    QV::CaptureFilter_Umbra filter;
    ASSERT_EQ(filter.LoadTome(), 0);
    filter.SetRoot(&level);
    ASSERT_TRUE(a->flags & QV::kQvLumpTomeObject);
    qv_OcclusionSettings_SetTomeSet("second");
    // The filter remembers its root, so SetRoot is not called again. Index 0 now means the second
    // tome's object, and a has to lose its flag or it would no longer be treated as dynamic.
    ASSERT_TRUE(filter.ReloadTome());
    EXPECT_FALSE(a->flags & QV::kQvLumpTomeObject);
    EXPECT_TRUE(b->flags & QV::kQvLumpTomeObject);
    EXPECT_EQ(filter.GetObjectLumps(0), std::vector<QV::Lump*>{b});
    qv_OcclusionSettings_SetTomeSet("missing");
    EXPECT_FALSE(filter.ReloadTome()) << "a failed reload keeps the tome it has";
    EXPECT_TRUE(filter.HasTome());
}

}  // namespace qv_occlusion_test
