// The crash sounds configuration: the reader's messages (one fixture per message), the tree it builds
// (order, default sub-categories and levels, the category table's rows), the lookup of a strength, the
// merge of a vehicle's file with the default, and playing a level over the no-sound output (rate limit,
// no repeats, the settings that reach the channel, placement) through the catalogue the game audio
// installs for the vehicles.
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"
#include "tests/engine/audio/audio_test_clock.h"

#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/system/time/qv_Time.h"
#include "game/audio/CGameAudio.h"
#include "game/audio/CrashSoundCatalogue.h"
#include "game/audio/CrashSoundsDefinition.h"
#include "game/audio/CrashSoundsXMLHandler.h"
#include "game/vehicles/crushtest/CrushTestController.h"
#include "game/vehicles/damage/CrashSounds.h"

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace crash_sounds_config_test {
namespace {

using qv_test::RunInChild;
using namespace qv_audio_test;

// The name the reader puts in its messages. The XML itself is passed from memory, so no file of
// this name is needed.
constexpr const char* kPath = "test.xml";

// A parsed configuration (released at the end) and what the reader logged.
struct Parsed {
    // Holds the one reference the constructor made. Nodes reached through the root are used only
    // while the Parsed lives; sound groups belong to the audio system and may be kept longer.
    CCrashSoundsDefinition* root = nullptr;
    std::string log;
    int result = 0;
    // The folder is where samples are looked for, and it ends with a slash. It is separate from
    // kPath: a missing sample's message names the folder, the other messages name the path.
    explicit Parsed(const std::string& xml, const std::string& folder = "cars/") {
        // The capture spans the construction and the parse, and its lines are copied before it
        // ends, so the log holds nothing from later lookups.
        qv_test::LogCapture capture;
        root = new CCrashSoundsDefinition(folder);
        result = CrashSounds_ParseInto(root, kPath, xml.data(), xml.size());
        log = qv_test::LogCapture::Lines();
    }
    ~Parsed() { root->Release(); }
    // A copy would release the same reference a second time.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;
};

// Wraps a body in the document element. Tests that need attributes on that element, or a document
// that isn't well formed, write out the whole text instead.
std::string Doc(const std::string& body) { return "<CRASH_SOUND_CONFIG>" + body + "</CRASH_SOUND_CONFIG>"; }

// Counts line ends, so a log of n messages gives n because each message ends its own line, and an
// empty log gives 0.
int CountLines(const std::string& log) {
    int lines = 0;
    for (char c : log) lines += c == '\n';
    return lines;
}

// Many cases expect a second message as a consequence of the first. An element that is refused at
// its start still has an end, and that end finds nothing open. In the first case the category is
// refused, then the sub-category has no category, and then both ends are unmatched, which makes
// four lines.
TEST(CrashSoundsConfig, EveryProblemInsideAFileIsLoggedWithTheFileAndTheElementIgnored) {
    struct Case {
        const char* body;
        // The complete list of messages for the body, since their number is compared with the
        // number of lines logged.
        std::vector<std::string> lines;
    };
    // In the nested case Trailer is refused but its end closes Wasted, so it is Wasted's own end
    // that is unmatched. A sub-category in Metal_Crumpling is reported yet still opened, so its
    // end is silent. 'sideways' and 'odd' collide because unknown types share one number, and
    // level='2' collides with rate='2' because both attributes give the threshold.
    const Case cases[] = {
        {"<CATEGORY name='Bogus'><SUB_CATEGORY type='x'/></CATEGORY>",
         {"Whoa! Couldn't find category Bogus in sound config file test.xml",
          "Whoa! Found a sub-category without a category in sound config file test.xml",
          "Whoa! End sub-category without any start in sound config file test.xml",
          "Whoa! End category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><CATEGORY name='Trailer'></CATEGORY></CATEGORY>",
         {"Whoa! Found a category inside category Wasted in sound config file test.xml",
          "Whoa! End category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'/><CATEGORY name='wasted'/>",
         {"Whoa! Multiple definitions of category Wasted in sound config file test.xml",
          "Whoa! End category without any start in sound config file test.xml"}},
        {"<CATEGORY/>",
         {"Whoa! No 'name' attribute in category in sound config file test.xml",
          "Whoa! End category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><SUB_CATEGORY type='Exploding'><SUB_CATEGORY type='Burning_Ongoing'/>"
         "</SUB_CATEGORY></CATEGORY>",
         {"Whoa! Found a sub-category inside another sub-category in category Wasted in sound config file test.xml",
          "Whoa! End sub-category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><SUB_CATEGORY/></CATEGORY>",
         {"Whoa! No 'type' attribute in sub-category in category Wasted in sound config file test.xml",
          "Whoa! End sub-category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Metal_Crumpling'><SUB_CATEGORY type='any'/></CATEGORY>",
         {"Whoa! Sub-category found in category Metal_Crumpling that wasn't meant to have one in sound config "
          "file test.xml"}},
        {"<CATEGORY name='General_Impact'><SUB_CATEGORY type='sideways'/><SUB_CATEGORY type='odd'/></CATEGORY>",
         {"Whoa! Multiple definitions of the same sub-category in category General_Impact in sound config file "
          "test.xml",
          "Whoa! End sub-category without any start in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><LEVEL level='1'><LEVEL level='2'/></LEVEL></CATEGORY>",
         {"Whoa! Found a level inside another level in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><LEVEL weight='1'/></CATEGORY>",
         {"Whoa! No scalar attribute in level in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><LEVEL level='2'/><LEVEL rate='2'/></CATEGORY>",
         {"Whoa! Multiple definitions of the same level in sound config file test.xml"}},
        {"<LEVEL level='1'/>", {"Whoa! Found a level without a category in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><LEVEL level='loud'/></CATEGORY>",
         {"Whoa! Bad number 'loud' for attribute level in sound config file test.xml"}},
        {"<CATEGORY name='Wasted' volume='half'/>",
         {"Whoa! Bad number 'half' for attribute volume in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><LEVEL level='nan'/></CATEGORY>",
         {"Whoa! Bad number 'nan' for attribute level in sound config file test.xml"}},
        {"<SAMPLE name='boom.wav'/>", {"Whoa! Found a sample (boom.wav) without a category in sound config file test.xml"}},
        {"<CATEGORY name='Wasted'><SAMPLE/></CATEGORY>",
         {"Whoa! No 'name' attribute in sample in category Wasted in sound config file test.xml"}},
        // Without an audio system no buffer can be had: the message names the configuration's folder.
        {"<CATEGORY name='Wasted'><SAMPLE name='boom.wav'/></CATEGORY>",
         {"Cannot find sample boom.wav in sound config file cars/"}},
        {"<WHATEVER/>",
         {"Unexpected start-element found in sound config file test.xml",
          "Unexpected end-element found in sound config file test.xml"}},
    };
    for (const Case& c : cases) {
        // A new tree for each case, since a category left from an earlier body would count as a
        // duplicate.
        Parsed parsed(Doc(c.body));
        EXPECT_EQ(parsed.result, 0) << c.body << ": a problem inside the file never fails the load";
        // The search accepts the messages in any order and the count below rules out extra ones,
        // so together they pin down the whole log.
        for (const std::string& line : c.lines) EXPECT_NE(parsed.log.find(line), std::string::npos) << c.body << "\n" << parsed.log;
        EXPECT_EQ(CountLines(parsed.log), static_cast<int>(c.lines.size())) << c.body << "\n" << parsed.log;
    }
}

// Here the XML itself is at fault: the text ends with two elements open. That is what gives a
// result other than 0, while the well-formed bodies above are loaded with whatever could be used.
TEST(CrashSoundsConfig, AMalformedDocumentFailsTheLoad) {
    Parsed parsed("<CRASH_SOUND_CONFIG><CATEGORY name='Wasted'>");
    EXPECT_NE(parsed.result, 0);
}

TEST(CrashSoundsConfig, TheTreeKeepsLevelsInOrderAndMakesDefaultsForElementsGivenHigherUp) {
    // Element names, attribute names and values are matched in any case. The three frontal levels
    // use different attributes (mass, severity, level) for the same threshold and are given as 5,
    // 1, 3, so the order checked below can't come from the document.
    Parsed parsed(Doc("<category NAME='general_IMPACT'>"
                      "  <Sub_Category Type='FRONTAL'><LEVEL mass='5'/><level severity='1'/><LEVEL level='3'/>"
                      "  </Sub_Category>"
                      "  <SUB_CATEGORY type='unknown'/>"
                      "</category>"
                      "<CATEGORY name='Wasted'><LEVEL level='2'/><SUB_CATEGORY type='Exploding'/></CATEGORY>"
                      "<CATEGORY name='Trailer'><LEVEL level='0'/><SAMPLE name='a.wav'/></CATEGORY>"));
    // Categories are asked for by number: 0 is General_Impact, 9 is Wasted and 20 is Trailer.
    CCrashSoundsCategoryDefinition* impact = parsed.root->GetCategory(0);
    ASSERT_NE(impact, nullptr) << "names in any case";
    EXPECT_EQ(parsed.result, 0);
    ASSERT_EQ(impact->GetSubCategories().size(), 2u);
    // Sub-category numbers count within their category. For General_Impact these tests use 1 for
    // frontal, 2 for rear, 3 for side and 4 for top; -1 is the default one.
    CCrashSoundsSubCategoryDefinition* frontal = impact->GetSubCategories().at(1);
    ASSERT_EQ(frontal->GetLevelCount(), 3u);
    EXPECT_EQ(frontal->GetLevel(0)->GetThreshold(), 1.0f);
    EXPECT_EQ(frontal->GetLevel(1)->GetThreshold(), 3.0f);
    EXPECT_EQ(frontal->GetLevel(2)->GetThreshold(), 5.0f);
    EXPECT_EQ(impact->GetSubCategories().count(-1), 1u) << "an unknown type goes under -1 silently";

    // A LEVEL straight in a category opens the default sub-category, which then refuses a SUB_CATEGORY.
    CCrashSoundsCategoryDefinition* wasted = parsed.root->GetCategory(9);
    ASSERT_NE(wasted, nullptr);
    // One sub-category, not two: Exploding came while the default one was still open and was
    // refused.
    ASSERT_EQ(wasted->GetSubCategories().size(), 1u);
    EXPECT_EQ(wasted->GetSubCategories().begin()->first, -1);
    EXPECT_NE(parsed.log.find("sub-category inside another sub-category in category Wasted"), std::string::npos);

    // A SAMPLE after a closed LEVEL needs a 0.0 level of its own: a duplicate, so the sample is dropped.
    CCrashSoundsCategoryDefinition* trailer = parsed.root->GetCategory(20);
    ASSERT_NE(trailer, nullptr);
    CCrashSoundsSubCategoryDefinition* defaults = trailer->GetSubCategories().at(-1);
    // The level that was written out stays, without the sample. The sample's own level would have
    // had the same threshold, 0.0, and a sub-category holds a threshold once.
    ASSERT_EQ(defaults->GetLevelCount(), 1u);
    EXPECT_EQ(defaults->GetLevel(0)->GetThreshold(), 0.0f);
    EXPECT_NE(parsed.log.find("Multiple definitions of the same level"), std::string::npos);
}

// Looping depends on the category and the sub-category type together, as Puncture and
// Puncture_Ongoing_Loop show, while 2D and the group are the same for both rows of Repairing.
TEST(CrashSoundsConfig, TheCategoryTableSetsLoopingAnd2DPerLevel) {
    struct Case {
        const char* category;
        const char* type;  // null: a level straight in the category
        bool looping;
        bool is2D;
        const char* group;
    };
    // Uncrumpling and Detached_Part_Returning loop although they have no sub-category whose name
    // could say so, and Repairing_Wasted does not, so looping can't be worked out from the word
    // Repairing or from a Loop suffix.
    const Case cases[] = {
        {"Tyre_Damage", "Puncture_Ongoing_Loop", true, false, "cars"},
        {"Tyre_Damage", "Derim_Ongoing_Loop", true, false, "cars"},
        {"Tyre_Damage", "Coming_Off_Ongoing", true, false, "cars"},
        {"Tyre_Damage", "Puncture", false, false, "cars"},
        {"Repairing", "Generic_Loop", true, true, "car_repairs"},
        {"Repairing", "Finished", false, true, "car_repairs"},
        {"Repairing_Uncrumpling", nullptr, true, false, "car_repairs"},
        {"Repairing_Detached_Part_Returning", nullptr, true, false, "car_repairs"},
        {"Repairing_Wasted", nullptr, false, false, "car_repairs"},
        {"Recovering", "Car_loop", true, false, "cars"},
        {"Concussion", "loop", true, false, "cars"},
        {"Concussion", "end", false, false, "cars"},
        {"General_Impact", "rear", false, false, "cars"},
    };
    for (const Case& c : cases) {
        const std::string inner = std::string("<LEVEL level='1'/>");
        const std::string body = std::string("<CATEGORY name='") + c.category + "'>" +
                                 (c.type ? std::string("<SUB_CATEGORY type='") + c.type + "'>" + inner + "</SUB_CATEGORY>"
                                         : inner) +
                                 "</CATEGORY>";
        Parsed parsed(Doc(body));
        // The numbers come from the same names the document uses, so a row stays right if the
        // numbering changes. A null type stands for the default sub-category, -1.
        const std::int32_t number = CCrashSounds_CategoryNumber(c.category);
        qvChannelSettings settings(0);
        bool hasList = false;
        const std::int32_t sub = c.type ? CCrashSounds_SubCategoryNumber(number, c.type, &hasList) : -1;
        // The strength equals the level's threshold, which is enough for the level to be found.
        CCrashSoundsLevelDefinition* level = parsed.root->FindLevel(number, sub, 1.0f, settings);
        ASSERT_NE(level, nullptr) << c.category;
        EXPECT_EQ(level->IsLooping(), c.looping) << c.category << " " << (c.type ? c.type : "");
        EXPECT_EQ(level->IsContinuous(), c.looping);
        EXPECT_EQ(level->Is2D(), c.is2D) << c.category;
        // The name is known from the category number alone. No audio system runs in this test, so
        // no group of that name exists.
        EXPECT_STREQ(CCrashSounds_GroupName(number), c.group) << c.category;
    }
}

TEST(CrashSoundsConfig, AStrengthFindsTheHighestLevelNotAboveIt) {
    Parsed parsed(Doc("<CATEGORY name='General_Impact'><SUB_CATEGORY type='side'>"
                      "<LEVEL level='0'/><LEVEL level='10'/><LEVEL level='50'/></SUB_CATEGORY>"
                      "<SUB_CATEGORY type='top'><LEVEL level='10'/><LEVEL level='50'/></SUB_CATEGORY></CATEGORY>"));
    struct Case {
        // 3 is side, with levels 0, 10 and 50; 4 is top, with levels 10 and 50; 2 is rear, which
        // this document lacks.
        int sub;
        float strength;
        float found;  // < 0: none
    };
    // For side, 49.9 is still below 50 and gives 10, while 1000 gives 50 since the last level has
    // no upper limit. For top, 5 is below the first level and gives none: a strength is not raised
    // to the nearest level. An exact 10 finds level 10.
    const Case cases[] = {{3, 5.0f, 0.0f}, {3, 10.0f, 10.0f}, {3, 49.9f, 10.0f}, {3, 1000.0f, 50.0f},
                          {4, 5.0f, -1.0f}, {4, 10.0f, 10.0f}, {2, 100.0f, -1.0f}};
    for (const Case& c : cases) {
        qvChannelSettings settings(0);
        CCrashSoundsLevelDefinition* level = parsed.root->FindLevel(0, c.sub, c.strength, settings);
        // Negative values are free to mean "none" because the thresholds in this document start at
        // 0.
        if (c.found < 0) {
            EXPECT_EQ(level, nullptr) << c.sub << " " << c.strength;
        } else {
            ASSERT_NE(level, nullptr) << c.sub << " " << c.strength;
            EXPECT_EQ(level->GetThreshold(), c.found) << c.sub << " " << c.strength;
        }
    }
    qvChannelSettings untouched(0);
    EXPECT_EQ(parsed.root->FindLevel(5, -1, 1.0f, untouched), nullptr) << "an absent category";
    // The levels have no samples: the vehicles' question still finds them.
    EXPECT_TRUE(CCrashSounds_HasLevel(parsed.root, 0, 3, 20.0f));
    EXPECT_TRUE(parsed.root->HasSound(0, 3, 20.0f));
    // Top starts at 10, so a strength of 5 has no sound even though the sub-category exists.
    EXPECT_FALSE(CCrashSounds_HasLevel(parsed.root, 0, 4, 5.0f));
}

TEST(CrashSoundsConfig, SettingsStackFromTheConfigurationDownAndTravelInTheVehiclesBlock) {
    // The category sets a volume and a minimum distance, and the sub-category sets the volume
    // again, so one lookup shows both an inherited and a replaced value.
    Parsed parsed(Doc("<CATEGORY name='Wasted' falloff3DMin='4' volume='0.2'><SUB_CATEGORY type='Exploding' "
                      "volume='0.3'><LEVEL level='0'/></SUB_CATEGORY></CATEGORY>"));
    // The document element's attributes are read when it starts, before the category's.
    Parsed withRoot("<CRASH_SOUND_CONFIG falloff3DMax='90' pitch='2'><CATEGORY name='Wasted' pitch='3'>"
                    "<LEVEL level='0'/></CATEGORY></CRASH_SOUND_CONFIG>");
    CrashSoundParameterBlock block;
    // The block is plain bytes to the vehicle. Filled with 0xCD, any field the lookup failed to
    // write would show up as set or as nonsense in the checks on pitch and mode3D.
    std::memset(block.bytes, 0xCD, sizeof block.bytes);  // whatever the vehicle held before
    ASSERT_NE(parsed.root->FindLevel(9, 0, 1.0f, &block), nullptr);
    // Reads the settings back out of the block that FindLevel filled. The pointer is into the
    // block, so the block has to outlive it.
    const qvChannelSettings* settings = CrashSounds_SettingsIn(&block);
    EXPECT_TRUE(settings->cutoff3dMin.has && settings->cutoff3dMin.value == 4.0f);
    EXPECT_TRUE(settings->volume.has && settings->volume.value == 0.3f) << "the nearer node wins";
    // No node gives a pitch, and the record says so through its flag, so that a later stage can
    // tell "not given" from a given value.
    EXPECT_FALSE(settings->pitch.has);
    // -1 means that no node chose a 3D mode; the play test below shows the sound buffer's mode
    // being kept in that case.
    EXPECT_EQ(settings->mode3D, -1);

    // The block is used again on purpose. The first lookup left volume 0.3 in it, and this
    // document gives no volume, so a lookup that merely added to the block would still show one.
    ASSERT_NE(withRoot.root->FindLevel(9, -1, 0.0f, &block), nullptr);
    settings = CrashSounds_SettingsIn(&block);
    EXPECT_TRUE(settings->cutoff3dMax.has && settings->cutoff3dMax.value == 90.0f);
    // The document element says 2 and the category 3; the category is nearer to the level, so 3 is
    // used.
    EXPECT_TRUE(settings->pitch.has && settings->pitch.value == 3.0f);
    EXPECT_FALSE(settings->volume.has) << "a fresh record for every lookup";
}

TEST(CrashSoundsConfig, AVehicleFileTakesWhatItLacksFromTheDefault) {
    Parsed defaults(Doc("<CATEGORY name='General_Impact'>"
                        "<SUB_CATEGORY type='frontal'><LEVEL level='0'/><LEVEL level='10'/></SUB_CATEGORY>"
                        "<SUB_CATEGORY type='rear'><LEVEL level='0'/></SUB_CATEGORY></CATEGORY>"
                        "<CATEGORY name='Wasted'><LEVEL level='0'/></CATEGORY>"));
    // Declared after the defaults, so it is destroyed before them and the shared nodes' first
    // owner is still there when the vehicle's tree lets go.
    Parsed vehicle(Doc("<CATEGORY name='General_Impact'><SUB_CATEGORY type='frontal'><LEVEL level='5'/>"
                       "</SUB_CATEGORY></CATEGORY>"));
    vehicle.root->SetFallback(defaults.root);
    // The pointers are compared, not the contents: the vehicle's tree refers to the default's node
    // and makes no copy.
    EXPECT_EQ(vehicle.root->GetCategory(9), defaults.root->GetCategory(9)) << "a category the vehicle lacks is shared";
    EXPECT_EQ(vehicle.root->GetCategory(0)->GetSubCategories().at(2), defaults.root->GetCategory(0)->GetSubCategories().at(2))
        << "so is a sub-category";
    qvChannelSettings settings(0);
    // The default has a frontal level at 10, which would be the better match for a strength of 20.
    // Finding 5 shows that the vehicle's own sub-category hides the default's completely.
    CCrashSoundsLevelDefinition* frontal = vehicle.root->FindLevel(0, 1, 20.0f, settings);
    ASSERT_NE(frontal, nullptr);
    EXPECT_EQ(frontal->GetThreshold(), 5.0f) << "the vehicle's own sub-category is kept whole";
    // Strength 1 is below the vehicle's first level, 5. The default's level 0 would match it, but
    // the fallback fills in whole categories and sub-categories and no single levels.
    EXPECT_EQ(vehicle.root->FindLevel(0, 1, 1.0f, settings), nullptr) << "levels are never merged";
}

// ---- Playing, over the no-sound output ---------------------------------------------------------------

// Moves the manual clock and the frame clock on in 10 ms frames, with an audio update every 20 ms.
void AdvanceFrames(int ms) {
    // Time passes in rounds of 20 ms, so the length is rounded up: 100 makes five rounds, and 50
    // would make three, or 60 ms.
    for (int done = 0; done < ms; done += 20) {
        // The count is read before the clock moves, so an update made at once is not missed by the
        // wait below.
        const std::uint32_t updates = qv_AudioThread_GetUpdateCount();
        // The frame clock is updated after each 10 ms step, which gives it two even frames per
        // round and no single jump of 20 ms.
        for (int frame = 0; frame < 2; ++frame) {
            g_now.fetch_add(10);
            qv_Time_UpdateFrameClock();
        }
        // The audio thread runs on its own. Waiting for its update here keeps it from falling
        // behind the clock, which would make the number of updates depend on the machine's load.
        WaitUntil([&] { return qv_AudioThread_GetUpdateCount() > updates; });
    }
    Barrier();
}
// Frames until the smoothed frame time is at least ms past `from`.
void AdvanceFrameTimePast(std::int32_t from, std::int32_t ms) {
    while (qv_Time_GetFrameTimeMs() - from < ms) AdvanceFrames(20);
}

// Made before the child starts and destroyed after it has ended, so the files are there for as
// long as the child may read them.
struct SoundFiles {
    qv_test::TempFolder folder;
    // With the closing slash, as the definitions take their folder.
    std::string Folder() const { return folder.Path() + "/"; }
    SoundFiles() {
        const std::string wav = SilentWav(22050, 22050);
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            qv_test::WriteBytes(folder.Path() + "/" + name, std::vector<std::uint8_t>(wav.begin(), wav.end()));
    }
};

// The channel a play just made: the newest in the audio system's list.
qvSoundChannel* NewestChannel() {
    // The lock covers the look at the list and not the channel returned, which comes without a
    // reference. Use it right after a play that succeeded, when the list has a channel at its end
    // and that channel is the one wanted.
    qvAudioSystem* audio = qv_Audio_Get();
    qvLockGuard<qvRecursiveMutex> lock(audio->listLock);
    return audio->channels.back();
}

TEST(CrashSoundsPlay, LevelsKeepTheirGapNeverRepeatASampleAndSetTheChannel) {
    SoundFiles files;
    // The audio system and its clock belong to the whole process, so each test that creates them
    // does so in a child and leaves nothing behind for the next.
    RunInChild([&files] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        // The group is declared before the document is read, because a level takes its group from
        // those that exist.
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("cars", nullptr));
        {
            // Four levels for four situations: two samples at 0, three at 10, none at 20 and one
            // that can't be found at 30. The strengths 5, 15, 25 and 35 below each pick one of
            // them.
            const std::string xml = Doc(
                "<CATEGORY name='General_Impact' falloff3DMin='4'>"
                "<SUB_CATEGORY type='side'><LEVEL level='0'><SAMPLE name='a.wav' pitch='1.7' volume='0.1' "
                "falloff3DMax='70'/><SAMPLE name='b.wav'/></LEVEL>"
                "<LEVEL level='10'><SAMPLE name='a.wav'/><SAMPLE name='b.wav'/><SAMPLE name='c.wav'/></LEVEL>"
                "<LEVEL level='20'/><LEVEL level='30'><SAMPLE name='missing.wav'/></LEVEL></SUB_CATEGORY>"
                "</CATEGORY>");
            qv_test::LogCapture log;
            // Starts with one reference, given back by the Release at the end of this block. Both
            // the tree and the catalogue are gone before the audio system they use is deleted.
            auto* root = new CCrashSoundsDefinition(files.Folder());
            QV_CHILD_CHECK(CrashSounds_ParseInto(root, kPath, xml.data(), xml.size()) == 0);
            QV_CHILD_CHECK(qv_test::LogCapture::Count("Cannot find sample missing.wav in sound config file " +
                                                      files.Folder()) == 1);
            CCrashSoundCatalogue catalogue;
            // FindLevel wants a place for the settings; these calls are made for the level alone.
            qvChannelSettings unused(0);
            auto* two = root->FindLevel(0, 3, 5.0f, unused);
            auto* three = root->FindLevel(0, 3, 15.0f, unused);
            auto* empty = root->FindLevel(0, 3, 25.0f, unused);
            QV_CHILD_CHECK(two && three && empty && two->GetSampleCount() == 2 && three->GetSampleCount() == 3);
            // The level itself stays in the tree, so a strength of 35 finds it and does not fall
            // back to the one at 20.
            QV_CHILD_CHECK(root->FindLevel(0, 3, 35.0f, unused)->GetSampleCount() == 0) << "a missing sample is dropped";
            QV_CHILD_CHECK(two->GetGroup() == qv_Audio_FindSoundGroup("cars"));

            // Plays as a vehicle would: look the level up to fill the block, then pass both to the
            // catalogue. Returns null when the catalogue refuses.
            auto play = [&](CCrashSoundsLevelDefinition* level, const qvV3& at) {
                CrashSoundParameterBlock block;
                // A lookup at exactly the threshold must return the same level, and it leaves in
                // the block the settings that belong to it.
                QV_CHILD_CHECK(root->FindLevel(0, 3, level->GetThreshold(), &block) == level);
                return catalogue.Play(level, nullptr, at, 0.6f, block);
            };
            AdvanceFrames(100);

            // The settings: the caller's volume and pitch 1, the nodes' distances, the world point.
            ICrashSound* first = play(two, qvV3{3, 4, 5});
            QV_CHILD_CHECK(first);
            first->AddRef();  // a holder of its own outlives the channel's end
            qvSoundChannel* channel = NewestChannel();
            QV_CHILD_CHECK(channel->state != kQvSoundChannel_Finished);
            QV_CHILD_CHECK(channel->lastPosition.x == 3 && channel->lastPosition.y == 4 && channel->lastPosition.z == 5);
            // Whichever sample was chosen, the caller's 0.6 and 1 hold: a.wav's own volume of 0.1
            // and pitch of 1.7 don't reach the channel.
            QV_CHILD_CHECK(channel->settings.volume.value == 0.6f && channel->settings.pitch.value == 1.0f);
            QV_CHILD_CHECK(channel->settings.mode3D == 1) << "the buffer's 3D mode stays";
            float minimum = 0, maximum = 0;
            channel->proxy->Get3DMinMaxDistance(&minimum, &maximum);
            // Either sample may come first, so the expected distances depend on the choice. The
            // minimum of 4 comes from the category for both; a.wav has a maximum of its own, 70,
            // while for b.wav no node gives one and 100 remains.
            const bool firstIsA = channel->buffer == two->GetSample(0)->GetBuffer();
            if (firstIsA) QV_CHILD_CHECK(minimum == 4.0f && maximum == 70.0f) << minimum << " " << maximum;
            else QV_CHILD_CHECK(minimum == 4.0f && maximum == 100.0f) << minimum << " " << maximum;

            // The gap: 150 ms later nothing, 250 ms later the next; another level is not held up.
            const std::int32_t started = qv_Time_GetFrameTimeMs();
            AdvanceFrameTimePast(started, 150);
            // The smoothed frame time moves in steps that may overshoot the 150 asked for. This
            // makes sure that the refusal below is really tested inside the gap.
            QV_CHILD_CHECK(qv_Time_GetFrameTimeMs() - started < 200) << qv_Time_GetFrameTimeMs() - started;
            QV_CHILD_CHECK(play(two, qvV3{}) == nullptr);
            // If a refused play counted as a play, a vehicle asking again and again would push the
            // end of the wait ahead of itself and never be heard.
            QV_CHILD_CHECK(two->GetLastPlayTime() == started) << "a refused play changes nothing";
            // The gap is kept per level, so this one plays at the very moment the other is
            // refused.
            QV_CHILD_CHECK(play(three, qvV3{}));

            // Two samples alternate strictly; three never repeat the last.
            std::int32_t last = firstIsA ? 0 : 1;
            // With two samples and no repeats the next index is fixed: after 0 comes 1, and after
            // 1 comes 0, which is 1 - last.
            for (int i = 0; i < 12; ++i) {
                // Waits from the level's own last play, 250 ms being past the gap, so a null
                // result here could not be blamed on the rate limit.
                AdvanceFrameTimePast(two->GetLastPlayTime(), 250);
                QV_CHILD_CHECK(play(two, qvV3{}));
                QV_CHILD_CHECK(two->GetLastSample() == 1 - last) << "play " << i;
                last = two->GetLastSample();
            }
            std::set<std::int32_t> seen;
            // The play of this level during the other's gap already chose a sample, so even the
            // first round has one that it must not repeat.
            std::int32_t previous = three->GetLastSample();
            for (int i = 0; i < 30; ++i) {
                AdvanceFrameTimePast(three->GetLastPlayTime(), 250);
                QV_CHILD_CHECK(play(three, qvV3{}));
                QV_CHILD_CHECK(three->GetLastSample() != previous) << "play " << i;
                previous = three->GetLastSample();
                seen.insert(previous);
            }
            // Not repeating the last sample could also be met by alternating between two of them;
            // the set shows that the third gets its turn.
            QV_CHILD_CHECK(seen.size() == 3);

            // No samples: none, but the level's wait starts.
            QV_CHILD_CHECK(play(empty, qvV3{}) == nullptr);
            // Unlike a play refused inside the gap, this one gets as far as the choice of a
            // sample, so the time is stored although nothing is heard.
            QV_CHILD_CHECK(empty->GetLastPlayTime() == qv_Time_GetFrameTimeMs());

            // Long enough for the first sound to end. The reference taken above keeps the object
            // alive, so it can still be asked.
            StepClock(1200);
            QV_CHILD_CHECK(first->IsFinished());
            first->Release();
            root->Release();
        }
        // The tests that start the manual clock make this call before deleting the audio system;
        // the group test, which leaves the clock alone, does without it.
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// A played sound's audio reference goes with its channel's end; one whose channel never ended (the audio's
// stop of everything at shut-down drops the end callbacks unheard) goes with the catalogue, which lets go
// of its channel too.
TEST(CrashSoundsPlay, ASoundWhoseChannelNeverEndsGoesWithTheCatalogue) {
    SoundFiles files;
    RunInChild([&files] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("cars", nullptr));
        {
            const std::string xml =
                Doc("<CATEGORY name='General_Impact'><SUB_CATEGORY type='side'><LEVEL level='0'>"
                    "<SAMPLE name='a.wav'/></LEVEL></SUB_CATEGORY></CATEGORY>");
            auto* root = new CCrashSoundsDefinition(files.Folder());
            QV_CHILD_CHECK(CrashSounds_ParseInto(root, kPath, xml.data(), xml.size()) == 0);
            qvChannelSettings unused(0);
            auto* level = root->FindLevel(0, 3, 5.0f, unused);
            QV_CHILD_CHECK(level != nullptr);
            CrashSoundParameterBlock block;
            // The block filled here serves both plays below, since they are of the same level with
            // the same settings.
            QV_CHILD_CHECK(root->FindLevel(0, 3, level->GetThreshold(), &block) == level);
            AdvanceFrames(100);
            qvSoundChannel* channel = nullptr;
            std::int32_t references = 0;
            {
                // The catalogue has a block of its own because its destruction is what is tested;
                // the channel pointer and the count are declared outside to be compared
                // afterwards.
                CCrashSoundCatalogue catalogue;
                // One that ends: its hold goes at the end.
                QV_CHILD_CHECK(catalogue.Play(level, nullptr, qvV3{}, 0.6f, block));
                QV_CHILD_CHECK(catalogue.GetAudioHeldCount() == 1);
                // The order matters: the clock carries the channel past its end first, and the
                // update then delivers the news to the catalogue. Until that call the hold would
                // still be counted.
                StepClock(1200);
                qv_Audio_Update();  // where the game hears of ended channels
                QV_CHILD_CHECK(catalogue.GetAudioHeldCount() == 0) << "the channel's end dropped the hold";
                // One that never ends.
                AdvanceFrameTimePast(level->GetLastPlayTime(), 250);
                // A successful play is needed again, hence the wait of 250 ms; inside the gap it
                // would be refused and there would be no second channel.
                QV_CHILD_CHECK(catalogue.Play(level, nullptr, qvV3{}, 0.6f, block));
                channel = NewestChannel();
                qv_SoundChannel_AddRef(channel);  // this test's look at the channel after the catalogue
                qv_Audio_StopAllContent();
                QV_CHILD_CHECK(catalogue.GetAudioHeldCount() == 1) << "the stop dropped the end unheard";
                // Taken while the sound still holds the channel, and including this test's own
                // reference, so the count can drop by one without the channel being freed.
                references = channel->references;
            }
            // Exactly one less: the sound gave up its reference once, neither keeping it nor
            // releasing it twice.
            QV_CHILD_CHECK(channel->references == references - 1) << "the sound let go of its channel";
            qv_SoundChannel_Release(channel);
            root->Release();
        }
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// The repair categories (10 to 18) play in "car_repairs", found without regard to case, and in no group
// while the audio data declares none; the other categories keep "cars".
TEST(CrashSoundsPlay, RepairLevelsTakeTheCarRepairsGroupOnlyWhenItIsDeclared) {
    // No clock is set up because nothing is played: the test asks which group a level was given
    // and stops there.
    RunInChild([] {
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("cars", nullptr));
        // One level from a repair category and one from another, so each round shows the group
        // that changes next to the one that must not.
        const std::string xml = Doc(
            "<CATEGORY name='Repairing'><SUB_CATEGORY type='Finished'><LEVEL level='0'/></SUB_CATEGORY></CATEGORY>"
            "<CATEGORY name='General_Impact'><SUB_CATEGORY type='side'><LEVEL level='0'/></SUB_CATEGORY></CATEGORY>");
        const std::int32_t repairing = CCrashSounds_CategoryNumber("Repairing");
        const std::int32_t impact = CCrashSounds_CategoryNumber("General_Impact");
        bool hasList = false;
        const std::int32_t finished = CCrashSounds_SubCategoryNumber(repairing, "Finished", &hasList);
        const std::int32_t side = CCrashSounds_SubCategoryNumber(impact, "side", &hasList);
        // Reads the document anew at each call, so the answer reflects the groups declared by
        // then. The group pointers may outlive the tree, as the groups are the audio system's.
        const auto groupsOf = [&](qvSoundGroup** repair, qvSoundGroup** other) {
            Parsed parsed(xml);
            qvChannelSettings unused(0);
            CCrashSoundsLevelDefinition* a = parsed.root->FindLevel(repairing, finished, 1.0f, unused);
            CCrashSoundsLevelDefinition* b = parsed.root->FindLevel(impact, side, 1.0f, unused);
            QV_CHILD_CHECK(a && b);
            *repair = a->GetGroup();
            *other = b->GetGroup();
        };
        qvSoundGroup* repair = nullptr;
        qvSoundGroup* other = nullptr;
        QV_CHILD_CHECK(CrashSounds_FindCarRepairsGroup() == nullptr);
        groupsOf(&repair, &other);
        QV_CHILD_CHECK(repair == nullptr) << "no group without a declared one";
        QV_CHILD_CHECK(other == qv_Audio_FindSoundGroup("cars"));

        // Declared with capitals, while the category table's name is "car_repairs", so finding it
        // proves that the case is ignored.
        qvSoundGroup* declared = qv_Audio_CreateSoundGroup("Car_Repairs", nullptr);
        QV_CHILD_CHECK(declared && CrashSounds_FindCarRepairsGroup() == declared);
        groupsOf(&repair, &other);
        QV_CHILD_CHECK(repair == declared);
        QV_CHILD_CHECK(other == qv_Audio_FindSoundGroup("cars"));
        qv_Audio_Delete();
    });
}

TEST(CrashSoundsPlay, TheGameAudioServesTheVehiclesLoads) {
    SoundFiles files;
    // The sample stands straight in its category, so the reader makes the default sub-category and
    // a level at 0.0 for it. That is why HasSound is asked below for sub-category -1 at strength
    // 0.
    const std::string xml = Doc("<CATEGORY name='Wasted'><SAMPLE name='a.wav'/></CATEGORY>");
    qv_test::WriteBytes(files.folder.Path() + "/CrashSoundsConfig_Car.xml",
                        std::vector<std::uint8_t>(xml.begin(), xml.end()));
    // Cut off inside a tag, so the file exists and can be read but its XML can't be parsed.
    const std::string broken = "<CRASH_SOUND_CONFIG><CATEGORY";
    qv_test::WriteBytes(files.folder.Path() + "/Broken.xml", std::vector<std::uint8_t>(broken.begin(), broken.end()));
    RunInChild([&files] {
        StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        QV_CHILD_CHECK(CrashSounds_GetCatalogue() == nullptr);
        {
            // The catalogue is there for exactly as long as this object: none before it, one after
            // its construction, none again after the block.
            CGameAudio game;
            QV_CHILD_CHECK(CrashSounds_GetCatalogue() != nullptr);
            // The name is given without its ending: folder, name and ".xml" together make the path
            // of the file written above.
            ICrashSoundsDefinition* loaded = CrashSoundsDefinition_Load(files.Folder(), "CrashSoundsConfig_Car");
            QV_CHILD_CHECK(loaded);
            QV_CHILD_CHECK(loaded->HasSound(9, -1, 0.0f));
            // Category 1 is not in the file, and the answer is a plain no.
            QV_CHILD_CHECK(!loaded->HasSound(1, -1, 0.0f));
            // The interface has no question for the folder, so the test goes to the concrete
            // class, which is the one the game audio's catalogue makes.
            QV_CHILD_CHECK(static_cast<CCrashSoundsDefinition*>(loaded)->GetFolder() == files.Folder());
            // Given back while the game audio and its catalogue still exist.
            loaded->Release();
            // A file that can't be parsed and a file that isn't there look the same to the caller:
            // null, and nothing to release.
            QV_CHILD_CHECK(CrashSoundsDefinition_Load(files.Folder(), "Broken") == nullptr);
            QV_CHILD_CHECK(CrashSoundsDefinition_Load(files.Folder(), "Absent") == nullptr);
        }
        QV_CHILD_CHECK(CrashSounds_GetCatalogue() == nullptr);
        SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// The developers' switch of the crash-sound diagnostics is the crush test's toggle held with Ctrl: with
// the game audio's catalogue installed it turns the audio's own switch on and off again.
TEST(CrashSoundsDiagnostics, TheCrushTestsCtrlToggleSwitchesTheAudiosDiagnostics) {
    RunInChild([] {
        CCrashSoundCatalogue catalogue;
        // The catalogue is a local object and is installed by address, so it has to be taken out
        // again before this function ends.
        CrashSounds_SetCatalogue(&catalogue);
        CrushTestController controller;
        CrushTest_Construct(&controller, nullptr);
        CrushTestInput ctrl;
        // The actions index the array of presses. The same input is applied twice below and counts
        // as a new press each time, so the second one switches back.
        ctrl.pressed[static_cast<std::size_t>(kCrushTestAction_Toggle)] = true;
        ctrl.leftCtrl = true;
        QV_CHILD_CHECK(!CrashSoundDiagnostics_IsOn()) << "off at start";
        CrushTest_ApplyInput(&controller, ctrl);
        // Both are asked because the switch passes through the installed catalogue: the vehicles'
        // view and the catalogue's own state must agree.
        QV_CHILD_CHECK(CrashSoundDiagnostics_IsOn() && catalogue.AreDiagnosticsOn());
        QV_CHILD_CHECK(!CrushTest_IsOn(&controller)) << "Ctrl leaves the crush test mode alone";
        CrushTest_ApplyInput(&controller, ctrl);
        QV_CHILD_CHECK(!CrashSoundDiagnostics_IsOn());
        CrushTest_Release(&controller);
        // Clears the installed pointer while the catalogue is still alive, so nothing is left
        // pointing at it once it is destroyed.
        CrashSounds_SetCatalogue(nullptr);
    });
}

}  // namespace
}  // namespace crash_sounds_config_test
