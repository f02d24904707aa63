// The event half of the sound layer: the project text and its faults, loading through the file
// callbacks, groups, events with parameters, and layers that play in the event's own group and follow
// their curves.
#include "platform/fmod/qvFmod.h"
#include "platform/fmod/qvFmod_Event.h"
#include "platform/fmod/qvFmod_EventProject.h"
#include "qvFmod_TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using namespace qvFMOD;
using fmodtest::ManualClock;
using fmodtest::MemoryFiles;

namespace {

// Follows event projects from text to sound. The FevText tests hand strings straight to the
// parser, while FmodEventTest stores project text in MemoryFiles, loads it through the file
// callbacks and walks from project to group, event and parameter, checking the resulting channels
// with qvFMOD_Inspect. Files have to be in MemoryFiles before load or start asks for them. This
// shared text names missing.wav, which no test supplies, so that its second layer has nothing to
// play.
const char* const kProject =
    "QVFEV 1\n"
    "# the sample's shape\n"
    "project vehicles\n"
    "group engine_sample\n"
    "event engine_main\n"
    "param rpm 0 8000\n"
    "param load 0 1\n"
    "param speed 0 300\n"
    "layer engine_loop.wav\n"
    "curve pitch rpm 0:0.5 8000:2.0\n"
    "layer missing.wav\n"
    "event engine_idle\n";

// Copies the characters alone, with no terminating zero, so the stored file is exactly as long as
// the text.
std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(FevText, ASmallProjectReadsWhole) {
    detail::FevProject project;
    std::string error;
    ASSERT_TRUE(detail::ParseEventProject(kProject, project, error)) << error;
    EXPECT_EQ(project.name, "vehicles");
    ASSERT_EQ(project.groups.size(), 1u);
    const detail::FevEvent& event = project.groups[0].events[0];
    EXPECT_EQ(event.name, "engine_main");
    ASSERT_EQ(event.parameters.size(), 3u);
    EXPECT_EQ(event.parameters[0].maximum, 8000.0f);
    ASSERT_EQ(event.layers.size(), 2u);
    ASSERT_EQ(event.layers[0].curves.size(), 1u);
    // Halfway along the rpm range the curve is halfway between its two points: 0.5 + (2.0 - 0.5) *
    // 4000 / 8000 = 1.25.
    EXPECT_FLOAT_EQ(event.layers[0].curves[0].At(4000.0f), 1.25f);
    EXPECT_FLOAT_EQ(event.layers[0].curves[0].At(-5.0f), 0.5f) << "held at the ends";
    EXPECT_FLOAT_EQ(event.layers[0].curves[0].At(9000.0f), 2.0f);
}

TEST(FevText, FaultsNameTheirLineAndGiveNoProject) {
    const std::string head = "QVFEV 1\nproject p\n";
    const std::string event = head + "group g\nevent e\n";
    // One character over the limit of 255.
    std::string longName(256, 'n');
    std::string params;
    for (int i = 0; i < 33; ++i) params += "param p" + std::to_string(i) + " 0 1\n";
    std::string points;
    // One point over the limit of 16, with rising positions 0 to 16 so that the count is the fault
    // met.
    for (int i = 0; i < 17; ++i) points += " " + std::to_string(i) + ":1";
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {head + "sound x\n", "fev: line 3: unknown keyword"},
        {head + "event e\n", "fev: line 3: event before group"},
        {head + "group g\nparam p 0 1\n", "fev: line 4: param before event"},
        {event + "param p 0 1\ncurve pitch p 0:1 1:2\n", "fev: line 6: curve before layer"},
        {event + "param p 5 1\n", "fev: line 5: parameter minimum above its maximum"},
        {event + "param p 0 1,5\n", "fev: line 5: a parameter's range is not two numbers"},
        {event + "param p nan 1\n", "fev: line 5: a parameter's range is not two numbers"},
        {head + "group " + longName + "\n", "fev: line 3: group name longer than 255 characters"},
        {event + params, "fev: line 37: more than 32 parameters"},
        {event + "param p 0 1\nlayer a.wav\ncurve pitch p" + points + "\n", "fev: line 7: more than 16 curve points"},
        {head + "group g\ndistance 1 2\n", "fev: line 4: distance before event"},
        {event + "distance 5\n", "fev: line 5: expected distance <min> <max>"},
        {event + "distance 0 10\n", "fev: line 5: distances not 0 < min <= max"},
        {event + "distance 20 10\n", "fev: line 5: distances not 0 < min <= max"},
        {event + "distance near far\n", "fev: line 5: a distance is not two numbers"},
        {"QVFEV 2\n", "fev: line 1: not an event project"},
        {"", "fev: line 1: not an event project"},
    };
    for (const Case& c : cases) {
        detail::FevProject project;
        // A marker that must survive: a failed parse leaves the caller's project as it was.
        project.name = "untouched";
        std::string error;
        EXPECT_FALSE(detail::ParseEventProject(c.text, project, error)) << c.error;
        // rfind with position 0 matches only at the start, so the parser may add detail after the
        // expected words.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        EXPECT_EQ(project.name, "untouched");
    }
}

class FmodEventTest : public ::testing::Test {
protected:
    // The file callbacks and the output are chosen between creating the event system and its init.
    // The no-sound output still mixes, so the tests need no audio hardware.
    void SetUp() override {
        fmodtest::ResetLayer();
        ASSERT_EQ(EventSystem_Create(&events), kResultOk);
        events->getSystemObject(&system);
        MemoryFiles::Install(system);
        system->setOutput(kOutputNoSound);
        ASSERT_EQ(events->init(32, 0, nullptr, 0), kResultOk);
        MemoryFiles::files["engine_loop.wav"] = fmodtest::SilentWav(22050, 22050);
        MemoryFiles::files["vehicles.fev"] = Bytes(kProject);
    }
    void TearDown() override {
        if (events) events->release();
        qvFMOD_ResetSwitches();
    }
    EventSystem* events = nullptr;
    // Obtained from events and released with it, so TearDown does not release it separately.
    System* system = nullptr;
};

TEST_F(FmodEventTest, ProjectsLoadOnceThroughTheCallbacksAndHandOutTheirGroups) {
    EventProject* project = nullptr;
    ASSERT_EQ(events->load("vehicles.fev", nullptr, &project), kResultOk);
    // Shows that the bytes came through the installed callbacks.
    EXPECT_GE(MemoryFiles::reads, 1);
    char* name = nullptr;
    project->getInfo(nullptr, &name);
    EXPECT_STREQ(name, "vehicles");
    int groups = 0;
    project->getNumGroups(&groups);
    EXPECT_EQ(groups, 1);
    EventProject* again = nullptr;
    // A project that is still loaded is refused, not handed out a second time.
    EXPECT_EQ(events->load("vehicles.fev", nullptr, &again), kResultAlreadyLoaded);
    EventProject* byIndex = nullptr;
    ASSERT_EQ(events->getProjectByIndex(0, &byIndex), kResultOk);
    EXPECT_EQ(byIndex, project);

    MemoryFiles::files["bad.fev"] = Bytes("RIFF....");
    // After this the pointer is stale. The failed load that follows has to overwrite it with null,
    // which is checked next.
    project->release();
    EXPECT_EQ(events->load("bad.fev", nullptr, &project), kResultFormat);
    EXPECT_EQ(project, nullptr);
    // The load returns only a general format error; the parser's own message, with its line, is
    // kept for getLastError.
    EXPECT_EQ(events->getLastError().rfind("fev: line 1:", 0), 0u) << events->getLastError();
    EXPECT_EQ(events->load("nothing.fev", nullptr, &project), kResultFileNotFound);
}

TEST_F(FmodEventTest, EventsPlayTheirLayersInTheirOwnGroupAndFollowTheirCurves) {
    EventProject* project = nullptr;
    ASSERT_EQ(events->load("vehicles.fev", nullptr, &project), kResultOk);
    EventGroup* group = nullptr;
    ASSERT_EQ(project->getGroupByIndex(0, true, &group), kResultOk);
    Event* event = nullptr;
    EXPECT_EQ(group->getEvent("nothing", 0, &event), kResultEventNotFound);
    EXPECT_EQ(event, nullptr);
    ASSERT_EQ(group->getEvent("engine_main", 0, &event), kResultOk);
    int count = 0;
    event->getNumParameters(&count);
    ASSERT_EQ(count, 3);
    EventParameter* rpm = nullptr;
    ASSERT_EQ(event->getParameterByIndex(0, &rpm), kResultOk);
    float low = -1, high = -1;
    rpm->getRange(&low, &high);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 8000.0f);
    EventParameter* none = nullptr;
    // Three parameters have indexes 0 to 2, so 3 is the first one past the end.
    EXPECT_NE(event->getParameterByIndex(3, &none), kResultOk);
    EXPECT_EQ(none, nullptr);

    ASSERT_EQ(event->start(), kResultOk);
    EXPECT_TRUE(event->IsPlaying());
    std::vector<Event::LayerState> layers = event->Layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_TRUE(layers[0].hasSound && layers[0].playing);
    EXPECT_FALSE(layers[1].hasSound || layers[1].playing) << "a layer whose file is missing stays silent";
    rpm->setValue(4000.0f);
    // The new value reaches the layer's pitch without an update in between.
    EXPECT_FLOAT_EQ(event->Layers()[0].pitchFactor, 1.25f);

    ChannelGroup* eventGroup = nullptr;
    event->getChannelGroup(&eventGroup);
    const qvFMODInspect inspect = qvFMOD_Inspect(system);
    // Two layers but one channel: the layer without a sound takes none.
    ASSERT_EQ(inspect.channels.size(), 1u);
    EXPECT_EQ(inspect.channels[0].group, "engine_main");
    // The pitch factor scales the sound's own rate: 22050 * 1.25 = 27562.5.
    EXPECT_FLOAT_EQ(inspect.channels[0].frequency, 22050.0f * 1.25f);
    bool found = false;
    // found stays false both when the group is absent and when it has another parent.
    for (const auto& g : inspect.groups)
        if (g.name == "engine_main") found = g.parent == "master";
    EXPECT_TRUE(found) << "the event's group sits under the master category";

    Event* byPath = nullptr;
    EXPECT_EQ(events->getEvent("vehicles/engine_sample/engine_idle", 0, &byPath), kResultOk);
    EXPECT_NE(byPath, nullptr);
    Event* tooLong = nullptr;
    // The path is 23 + 240 = 263 characters long, and is answered like any unknown event.
    EXPECT_EQ(events->getEvent(("vehicles/engine_sample/" + std::string(240, 'x')).c_str(), 0, &tooLong),
              kResultEventNotFound);
    // The channels are gone as soon as this returns, with no update needed.
    event->release(false, true);
    EXPECT_TRUE(qvFMOD_Inspect(system).channels.empty());
}

// An event plays 2D until its mode property asks for 3D; then its layers play at the event's place,
// kept from before the switch, and fade over the project's distances for it (inverse: full within the
// first, min/d beyond it); asking for 2D again plays it whole wherever it is.
TEST_F(FmodEventTest, AnEventAskedForThreeDPlaysAtItsPlaceAndFadesOverItsDistances) {
    MemoryFiles::files["sine.wav"] = fmodtest::FullScaleSineWav();
    MemoryFiles::files["placed.fev"] = Bytes("QVFEV 1\nproject placed\ngroup g\nevent e\ndistance 10 100\nlayer sine.wav\n");
    EventProject* project = nullptr;
    ASSERT_EQ(events->load("placed.fev", nullptr, &project), kResultOk);
    Event* event = nullptr;
    ASSERT_EQ(events->getEvent("placed/g/e", 0, &event), kResultOk);
    const Vector far{0.0f, 0.0f, 40.0f};
    // Set while the event is still 2D and not yet started; the place has to be remembered for the
    // later switch.
    event->set3DAttributes(&far, nullptr, nullptr);
    ASSERT_EQ(event->start(), kResultOk);
    system->setCapture(true);
    // The largest positive 16-bit sample, scaled to a float.
    const float full = 32767.0f / 32768.0f;
    // Moves the clock by two steps of 20 ms and measures only the second. The first capture is
    // thrown away, since it can hold sound mixed before the latest change.
    auto mixPeak = [&] {
        ManualClock::now += 20;
        system->update();
        system->takeCapture();
        ManualClock::now += 20;
        system->update();
        float peak = 0.0f;
        for (float sample : system->takeCapture()) peak = std::max(peak, std::fabs(sample));
        return peak;
    };
    // Relies on the event's single channel being the first; at() throws if nothing is playing,
    // which fails the test.
    auto mode = [&] { return qvFMOD_Inspect(system).channels.at(0).mode; };
    EXPECT_NEAR(mixPeak(), full, 1e-4f) << "2D: the place is not heard";
    EXPECT_FALSE(mode() & kMode3D);

    // Applies to the layer already playing; there is no restart before the checks.
    ASSERT_EQ(event->setPropertyByIndex(kEventPropertyMode, int(kMode3D), true), kResultOk);
    EXPECT_TRUE(mode() & kMode3D);
    EXPECT_FLOAT_EQ(qvFMOD_Inspect(system).channels.at(0).position.z, 40.0f);
    // At 40 with a first distance of 10 the gain is 10 / 40, a quarter of the full peak.
    EXPECT_NEAR(mixPeak(), full * 10.0f / 40.0f, 1e-4f);
    // Closer than the first distance of 10, where the plain ratio 10 / 5 would double the level;
    // the gain is held at one.
    const Vector near{0.0f, 0.0f, 5.0f};
    event->set3DAttributes(&near, nullptr, nullptr);
    EXPECT_NEAR(mixPeak(), full, 1e-4f) << "within the first distance";
    event->start();  // a restart keeps the mode and the place
    EXPECT_TRUE(mode() & kMode3D);
    EXPECT_FLOAT_EQ(qvFMOD_Inspect(system).channels.at(0).position.z, 5.0f);

    ASSERT_EQ(event->setPropertyByIndex(kEventPropertyMode, int(kMode2D), true), kResultOk);
    // Back at 40, where 3D gave a quarter, so a full peak shows that distance no longer counts.
    event->set3DAttributes(&far, nullptr, nullptr);
    EXPECT_FALSE(mode() & kMode3D);
    EXPECT_NEAR(mixPeak(), full, 1e-4f);
    event->release(false, true);
}

}  // namespace
