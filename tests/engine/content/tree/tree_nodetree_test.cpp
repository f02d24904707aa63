// The content node tree: path keys, pages, key collisions, mount priority, multi-source merges, removal
// and folder searches.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/tree/qv_ContentINodeTree.h"
#include "engine/content/tree/qv_ContentSearchResults.h"
#include "engine/files/files_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unordered_map>

using QV::CINodeTree;
using QV::ContentMount;
using QV::ContentNode;

namespace {

// Adds a file at path for a mount, with the offset telling the additions apart.
ContentNode* AddAt(CINodeTree& tree, const char* path, ContentMount* mount, std::uint32_t offset) {
    qvRWSpinLockWriteGuard guard(tree.GetLock());
    std::string folder = path;
    std::string name = path;
    const std::size_t slash = folder.find_last_of("\\/");
    if (slash == std::string::npos) {
        folder.clear();
    } else {
        name = folder.substr(slash + 1);
        folder.erase(slash);
    }
    tree.PushPath(folder.c_str(), true);
    tree.SetCurrentMount(mount);
    ContentNode* node = tree.SetEntry(name.c_str(), offset, offset, offset);
    tree.PopToRoot();
    return node;
}

// A mount record that only carries an order.
struct OrderedMount : ContentMount {
    explicit OrderedMount(std::uint32_t value) {
        order = value;
        name = "order " + std::to_string(value);
    }
};

// Two names without separators whose keys, hashed on from the folder key start, are equal (a birthday
// search over short names). Their own name keys differ, which is how the tree tells them apart.
std::pair<std::string, std::string> CollidingNames(std::uint32_t start) {
    std::unordered_map<std::uint32_t, std::string> seen;
    char name[32];
    for (unsigned i = 0;; ++i) {
        std::snprintf(name, sizeof(name), "p%x", i);
        auto [it, added] = seen.emplace(QV::qv_ContentPathKey(name, start), name);
        if (!added && QV::qv_ContentPathKey(it->second.c_str()) != QV::qv_ContentPathKey(name)) return {it->second, name};
    }
}

}  // namespace

TEST(NodeTree, PathsMeetWhateverTheirCaseAndSeparators) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    ContentNode* node = AddAt(tree, "A/B/c.TXT", &mount, 10);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), node);
    EXPECT_EQ(tree.FindNode("ab\\c.txt", nullptr, nullptr, nullptr), node) << "keys skip separators; last names agree";
    EXPECT_EQ(tree.FindNode("a\\bc.txt", nullptr, nullptr, nullptr), nullptr) << "last names differ";
    EXPECT_EQ(tree.FindNode("a\\b\\d.txt", nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(tree.FindNode("a\\b", nullptr, nullptr, nullptr)->IsFolder());
}

TEST(NodeTree, NodesLiveInPagesOf1024) {
    CINodeTree tree(nullptr);
    qvRWSpinLockWriteGuard guard(tree.GetLock());
    while (tree.GetNodeCount() < 1024) tree.AddChild(("f" + std::to_string(tree.GetNodeCount())).c_str(), QV::kNodeKind_File);
    EXPECT_EQ(tree.GetPageCount(), 1u);
    ContentNode* node1024 = tree.AddChild("f1024", QV::kNodeKind_File);
    EXPECT_EQ(tree.GetPageCount(), 2u);
    EXPECT_EQ(tree.GetNode(1024), node1024);
    EXPECT_EQ(tree.GetNode(1025), nullptr);
}

TEST(NodeTree, CollidingKeysKeepBothNodesAndAStrangerFallsBackToTheFirst) {
    const auto [first, second] = CollidingNames(QV::qv_ContentPathKey("dir\\"));
    const std::string a_path = "dir\\" + first;
    const std::string b_path = "dir\\" + second;
    ASSERT_EQ(QV::qv_ContentPathKey(a_path.c_str()), QV::qv_ContentPathKey(b_path.c_str()));
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    ContentNode* a = AddAt(tree, a_path.c_str(), &mount, 1);
    ContentNode* b = AddAt(tree, b_path.c_str(), &mount, 2);
    ASSERT_NE(a, b);
    EXPECT_EQ(tree.FindNode(a_path.c_str(), nullptr, nullptr, nullptr), a);
    EXPECT_EQ(tree.FindNode(b_path.c_str(), nullptr, nullptr, nullptr), b);
    EXPECT_EQ(AddAt(tree, b_path.c_str(), &mount, 3), b) << "adding the second again finds its own node";
    // The first name with a separator inside: the same key, no record of its own.
    const std::string stranger = "dir\\" + first.substr(0, 1) + "\\" + first.substr(1);
    EXPECT_EQ(tree.FindNode(stranger.c_str(), nullptr, nullptr, nullptr), a);
}

TEST(NodeTree, TheHigherOrderKeepsTheDataAndTheLaterWinsATie) {
    struct Case {
        std::uint32_t firstOrder, secondOrder;
        std::uint32_t expectedOffset;
    };
    const Case cases[] = {{5, 3, 1}, {3, 5, 2}, {4, 4, 2}};
    for (const Case& c : cases) {
        CINodeTree tree(nullptr);
        OrderedMount first(c.firstOrder);
        OrderedMount second(c.secondOrder);
        AddAt(tree, "x\\f.bin", &first, 1);
        ContentNode* node = AddAt(tree, "x\\f.bin", &second, 2);
        EXPECT_EQ(node->offset, c.expectedOffset) << c.firstOrder << " then " << c.secondOrder;
        EXPECT_EQ(node->size, 2u) << "the size comes from the latest addition";
    }
}

TEST(NodeTree, AFileFromTwoSourcesBecomesAMultiSourceEntryHighestOrderFirst) {
    OrderedMount low(2);
    OrderedMount high(7);
    CINodeTree lowTree(nullptr);
    CINodeTree highTree(nullptr);
    AddAt(lowTree, "data\\f.bin", &low, 20);
    AddAt(highTree, "data\\f.bin", &high, 70);
    AddAt(highTree, "data\\only.bin", &high, 71);

    CINodeTree merged(nullptr);
    merged.MergeFrom(lowTree);
    merged.MergeFrom(highTree);
    ContentNode* entry = merged.FindNode("data\\f.bin", nullptr, nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    ASSERT_TRUE(entry->IsMultiSource());
    EXPECT_EQ(entry->alternatives->node->offset, 70u);
    EXPECT_EQ(entry->alternatives->next->node->offset, 20u);
    QV::ContentFileInfo info;
    merged.GetRealFile("data\\f.bin", &info, nullptr, nullptr);
    EXPECT_EQ(info.source, entry->alternatives->node);
    EXPECT_EQ(merged.FindNode("data\\only.bin", nullptr, nullptr, nullptr)->offset, 71u);

    CINodeTree targeted(nullptr);
    targeted.MergeInto("x\\y", highTree, "data");
    EXPECT_NE(targeted.FindNode("x\\y\\only.bin", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(targeted.FindNode("x\\y\\data\\only.bin", nullptr, nullptr, nullptr), nullptr);
}

TEST(NodeTree, RemovedNodesHideTheirSubtreeUntilAddedAgain) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    AddAt(tree, "a\\b\\c.txt", &mount, 1);
    AddAt(tree, "a\\d.txt", &mount, 2);
    tree.Remove("a\\b\\c.txt");
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), nullptr);
    ContentNode* revived = AddAt(tree, "a\\b\\c.txt", &mount, 3);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), revived);

    tree.Remove("a");
    EXPECT_EQ(tree.FindNode("a\\d.txt", nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(tree.FindNode("a\\b\\c.txt", nullptr, nullptr, nullptr), nullptr);
}

TEST(NodeTree, SearchesListMatchesLeaveRemovedNodesOutAndDescendWhenRecursing) {
    CINodeTree tree(nullptr);
    OrderedMount mount(1);
    AddAt(tree, "s\\one.lua", &mount, 1);
    AddAt(tree, "s\\two.LUA", &mount, 2);
    AddAt(tree, "s\\gone.lua", &mount, 3);
    AddAt(tree, "s\\sub\\three.lua", &mount, 4);
    AddAt(tree, "s\\readme.txt", &mount, 5);
    tree.Remove("s\\gone.lua");

    QV::QueryContext keep;
    QV::CSearchResults results;
    tree.Search("s", "*.*", false, results, &keep, nullptr);
    std::string names;
    for (std::size_t i = 0; i < results.GetCount(); ++i) names += std::string(results.GetItem(i).name.CStr()) + ";";
    EXPECT_EQ(names, "s\\one.lua;s\\two.LUA;s\\sub;s\\readme.txt;");

    results.Clear();
    QV::ContentContext strip;
    tree.Search("s", "*.lua", true, results, &strip, nullptr);
    names.clear();
    for (std::size_t i = 0; i < results.GetCount(); ++i) names += std::string(results.GetItem(i).name.CStr()) + ";";
    EXPECT_EQ(names, "s\\one;s\\two;s\\sub\\three;");

    // Files already opened, or not yet: the query kinds.
    tree.FindNode("s\\one.lua", nullptr, nullptr, nullptr)->SetState(QV::kNodeState_Opened);
    for (int kind : {1, 2}) {
        results.Clear();
        keep.SetQueryKind(kind);
        tree.Search("s", "*.lua", false, results, &keep, nullptr);
        const bool hasOne = results.GetCount() > 0 && std::string(results.GetItem(0).name.CStr()) == "s\\one.lua";
        EXPECT_EQ(hasOne, kind == 2) << kind;
    }
}

TEST(SearchResults, OnePathKeepsTheHighestOrderAndEmptyResultsSaySo) {
    OrderedMount five(5);
    OrderedMount three(3);
    ContentNode fromFive;
    fromFive.kind = QV::kNodeKind_File;
    fromFive.mount = &five;
    ContentNode fromThree = fromFive;
    fromThree.mount = &three;
    for (bool fiveFirst : {true, false}) {
        QV::CSearchResults results;
        results.Add(0, "Data\\a.txt", "", fiveFirst ? &fromFive : &fromThree);
        results.Add(1, "data/A.TXT", "", fiveFirst ? &fromThree : &fromFive);
        ASSERT_EQ(results.GetCount(), 1u);
        EXPECT_EQ(results.GetItem(0).source, &fromFive);
    }
    QV::CSearchResults results;
    EXPECT_EQ(results.Add(0, "x", "first", nullptr), 1);
    EXPECT_EQ(results.Add(0, "x", "second", nullptr), 0);
    EXPECT_STREQ(results.GetItem(0).prefix.CStr(), "first");

    qv_files_test::LogCapture log;
    QV::CSearchResults empty;
    empty.PrintToDebugger();
    EXPECT_EQ(log.Count("CSearchResults::PrintToDebugger"), 1);
    EXPECT_EQ(log.Count("\t-- Empty -- "), 1);
}
