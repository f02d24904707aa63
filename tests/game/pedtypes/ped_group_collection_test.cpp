// The group collection: versions replacing one another, types joining groups through their categories,
// the resolving of entries, and the weighted draw through nested groups.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "game/pedtypes/CPedGroups.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/pedtypes/IPedRandom.h"

#include "tests/support/system/log_capture.h"

namespace ped_group_collection_test {

// Hands out the given 15-bit values in turn, then 0.
class ScriptedRandom : public IPedRandom {
public:
    explicit ScriptedRandom(std::deque<std::uint32_t> values) : m_values(std::move(values)) {}
    // Calls are counted even after the values have run out, so steps tells how many draws the code
    // under test made. The 0 given from then on picks the start of the weight range.
    std::uint32_t Step() override {
        ++steps;
        if (m_values.empty()) return 0;
        const std::uint32_t value = m_values.front();
        m_values.pop_front();
        return value;
    }
    int steps = 0;

private:
    std::deque<std::uint32_t> m_values;
};

// The generator the manager's one follows, for draws over many values.
class LinearRandom : public IPedRandom {
public:
    // A linear congruential step whose multiplication wraps at 32 bits. Bits 16 to 30 are
    // returned, which gives 0 to 32767, and the fixed seed makes each run draw the same sequence.
    std::uint32_t Step() override {
        m_seed = m_seed * 214013u + 2531011u;
        return (m_seed >> 16) & 0x7FFFu;
    }

private:
    std::uint32_t m_seed = 12345;
};

CLuaTypeWeightDef Entry(const char* name, float weight, bool group = false) {
    CLuaTypeWeightDef entry;
    entry.Name = name;
    entry.Weight = weight;
    entry.IsGroup = group;
    return entry;
}

// Each category pair names a group that the type asks to join and its weight there; LinkTypes
// later turns the pairs into group entries.
std::unique_ptr<CPedTypeDefinition> Definition(const char* name,
                                               std::vector<std::pair<const char*, float>> categories = {}) {
    auto definition = std::make_unique<CPedTypeDefinition>();
    definition->Name = name;
    for (const auto& [group, weight] : categories) {
        CLuaCategoryWeight category;
        category.Group = group;
        category.Weight = weight;
        definition->Category.Append(category);
    }
    return definition;
}

std::string Pick(const CPedGroups& groups, const char* name, std::deque<std::uint32_t> values, int depth = 2) {
    ScriptedRandom random(std::move(values));
    std::string typeName;
    if (!groups.Find(name)->PickTypeName(random, groups, typeName, depth)) return "<none>";
    return typeName;
}

TEST(PedGroupCollection, TheGreaterVersionWinsInEitherOrderAndTheFirstOnATie) {
    struct Case {
        float first, second;
        const char* kept;  // which of the two stays
    };
    // A later group replaces the earlier one only if its version is strictly greater; with 1 and 1
    // the first stays.
    for (const Case& c : {Case{1, 2, "second"}, Case{2, 1, "first"}, Case{1, 1, "first"}}) {
        CPedGroups groups;
        CPedGroup& a = groups.AddPending("peds.groups.city");
        a.Version = c.first;
        a.Group.Append(Entry("FIRST", 1));
        // Gives a second, separate group although the name is the same; the two are only weighed
        // against each other by CommitPending.
        CPedGroup& b = groups.AddPending("peds.groups.city");
        b.Version = c.second;
        b.Group.Append(Entry("SECOND", 1));
        groups.CommitPending();
        EXPECT_EQ(groups.PendingCount(), 0u);
        ASSERT_EQ(groups.Size(), 1u);
        CPedGroup* city = groups.Find("City");
        ASSERT_NE(city, nullptr);
        EXPECT_EQ(city->Group[0].Name, std::string(c.kept) == "first" ? "FIRST" : "SECOND")
            << c.first << " then " << c.second;
        // The loser is still alive for its script's table.
        EXPECT_EQ(a.Name, "CITY");
        EXPECT_EQ(b.Name, "CITY");
    }
}

TEST(PedGroupCollection, ModuleNamesGiveUpperCaseGroupsFoundInAnyCase) {
    CPedGroups groups;
    // The group name is what follows the last dot, in upper case: "peds.groups.market_day" becomes
    // MARKET_DAY, and "plain", which has no dot, is taken whole.
    groups.AddPending("peds.groups.market_day");
    groups.AddPending("plain");
    groups.AddPending("peds.groups.");
    groups.CommitPending();
    EXPECT_NE(groups.Find("MARKET_DAY"), nullptr);
    EXPECT_EQ(groups.Find("Market_Day"), groups.Find("market_day"));
    EXPECT_NE(groups.Find("plain"), nullptr);
    EXPECT_NE(groups.Find(""), nullptr) << "a name ending in a dot names the empty group";
    EXPECT_EQ(groups.Find("city"), nullptr);
}

TEST(PedGroupCollection, CategoriesJoinGroupsAndMissingTargetsAreDropped) {
    CPedGroups groups;
    // The reference is used again after the commit and after both links, so the group must stay at
    // the same address throughout.
    CPedGroup& town = groups.AddPending("peds.groups.town");
    town.Group.Append(Entry("walker", 2));
    town.Group.Append(Entry("ghost", 5));           // no such type
    town.Group.Append(Entry("nowhere", 1, true));   // no such group
    // This entry survives only if the categories have created their groups before unresolved
    // entries are dropped; in the other order it would be removed along with "nowhere".
    town.Group.Append(Entry("drivers", 4, true));   // made by a category below
    groups.CommitPending();
    PedTypeList definitions;
    definitions.push_back(Definition("Walker"));
    // Joins two groups: drivers, where the weight 0 is raised to 1, and town, where it weighs 3.
    definitions.push_back(Definition("cabbie", {{"drivers", 0}, {"town", 3}}));
    // "Drivers" and "drivers" lead to the same group, which therefore ends up with two entries.
    definitions.push_back(Definition("bus_man", {{"Drivers", 2}}));
    groups.LinkTypes(definitions);

    CPedGroup* drivers = groups.Find("DRIVERS");
    ASSERT_NE(drivers, nullptr) << "a category makes the group no module declared";
    ASSERT_EQ(drivers->Group.Size(), 2u);
    EXPECT_EQ(drivers->Group[0].Name, "CABBIE");
    EXPECT_EQ(drivers->Group[0].Weight, 1.0f) << "a category weight of 0 counts as 1";
    EXPECT_FALSE(drivers->Group[0].IsGroup);
    EXPECT_EQ(drivers->Group[1].Name, "BUS_MAN");
    // 1 for CABBIE plus 2 for BUS_MAN.
    EXPECT_EQ(drivers->TotalWeight, 3.0f);

    ASSERT_EQ(town.Group.Size(), 3u);
    EXPECT_EQ(town.Group[0].Name, "walker") << "a type is found without regard to case";
    EXPECT_EQ(town.Group[1].Name, "drivers");
    EXPECT_EQ(town.Group[2].Name, "CABBIE");
    // 2 for walker, 4 for drivers and 3 for CABBIE. The dropped ghost and nowhere no longer count;
    // with their 5 and 1 the total would be 15.
    EXPECT_EQ(town.TotalWeight, 9.0f);

    // Linking again neither repeats entries nor counts the weights twice.
    groups.LinkTypes(definitions);
    EXPECT_EQ(town.Group.Size(), 3u);
    EXPECT_EQ(town.TotalWeight, 9.0f);
}

TEST(PedGroupCollection, ADrawFollowsTheWeights) {
    CPedGroups groups;
    CPedGroup& city = groups.AddPending("city");
    // With weights 1 and 3 the total is 4: A covers draws from 0 up to 1, and B those from 1 up to
    // 4.
    city.Group.Append(Entry("A", 1));
    city.Group.Append(Entry("B", 3));
    groups.CommitPending();
    PedTypeList definitions;
    definitions.push_back(Definition("A"));
    definitions.push_back(Definition("B"));
    groups.LinkTypes(definitions);
    EXPECT_EQ(Pick(groups, "city", {0}), "A");
    EXPECT_EQ(Pick(groups, "city", {8191}), "A") << "a = 3.99999988 x 8191 / 32767 < 1";
    // One step further the product is just above 1 (about 4 x 8192 / 32767 = 1.00003), so the draw
    // crosses into B.
    EXPECT_EQ(Pick(groups, "city", {8192}), "B");
    // The factor is slightly below the total of 4, so even the highest random value gives a draw
    // under 4 and an entry is found.
    EXPECT_EQ(Pick(groups, "city", {32767}), "B") << "the largest draw stays inside the last entry";
}

TEST(PedGroupCollection, ZeroWeightsDrawOnlyWithSameWeights) {
    for (bool same : {true, false}) {
        CPedGroups groups;
        CPedGroup& pair = groups.AddPending("pair");
        pair.SameWeights = same;
        pair.Group.Append(Entry("A", 0));
        pair.Group.Append(Entry("B", 0));
        groups.CommitPending();
        PedTypeList definitions;
        definitions.push_back(Definition("A"));
        definitions.push_back(Definition("B"));
        groups.LinkTypes(definitions);
        qv_test::LogCapture log;
        // With a total weight of 0 no entry can be reached. The draw fails and logs the group by
        // its upper-case name, although the group does hold two entries.
        if (!same) {
            EXPECT_EQ(Pick(groups, "pair", {100}), "<none>");
            EXPECT_EQ(log.Count("Ped group  PAIR was empty - nothing could be spawned"), 1);
            continue;
        }
        // SameWeights ignores the stored zeros and gives both entries an equal chance. Scripted
        // values would not show the spread, so a real sequence is used.
        LinearRandom random;
        int a = 0;
        for (int i = 0; i < 4000; ++i) {
            std::string name;
            ASSERT_TRUE(pair.PickTypeName(random, groups, name, 2));
            if (name == "A") ++a;
        }
        // An even split of 4000 draws has a standard deviation of about 32, so 150 is a wide
        // margin; the fixed seed also keeps the count the same from run to run.
        EXPECT_NEAR(a, 2000, 150);
    }
}

TEST(PedGroupCollection, NestingReachesTwoGroupsDeep) {
    CPedGroups groups;
    groups.AddPending("x").Group.Append(Entry("Y", 1, true));
    groups.AddPending("y").Group.Append(Entry("Z", 1, true));
    // Both entries of Z weigh 1, so a random value of 0 picks walker and 32767 picks the group W.
    // The tests below steer with that.
    CPedGroup& z = groups.AddPending("z");
    z.Group.Append(Entry("walker", 1));
    z.Group.Append(Entry("W", 1, true));
    groups.AddPending("w").Group.Append(Entry("walker", 1));
    groups.CommitPending();
    PedTypeList definitions;
    definitions.push_back(Definition("walker"));
    groups.LinkTypes(definitions);

    qv_test::LogCapture log;
    EXPECT_EQ(Pick(groups, "x", {0, 0, 0}), "walker") << "X -> Y -> Z -> a type";
    // With depth 2, two further groups may be entered from the starting one. The third value picks
    // W inside Z, which would be the third, so the whole draw fails instead of trying another
    // entry.
    EXPECT_EQ(Pick(groups, "x", {0, 0, 32767}), "<none>") << "X -> Y -> Z -> W is one group too many";
    EXPECT_EQ(log.Count("Too many ped groups within groups called"), 1);
    // Starting at Y, Z and W are the two groups allowed, so the same entry that failed from X now
    // leads to a type.
    EXPECT_EQ(Pick(groups, "y", {0, 32767, 0}), "walker") << "from Y, W is still within reach";
    ScriptedRandom random({0, 0, 0});
    std::string name;
    EXPECT_TRUE(groups.Find("x")->PickTypeName(random, groups, name, 2));
    // X and Y hold a single entry each and still use up a random value, so the number of steps
    // depends only on the groups entered.
    EXPECT_EQ(random.steps, 3) << "one step per group passed";
}

}  // namespace ped_group_collection_test
