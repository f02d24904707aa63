// The content file record: its one-line description and time comparison.
#include "engine/content/tree/qv_ContentFileInfo.h"
#include "engine/content/tree/qv_ContentNode.h"

#include <gtest/gtest.h>

#include <string>

TEST(ContentFileInfo, DescriptionsNameKindContainerAndTime) {
    QV::ContentFileInfo missing;
    EXPECT_EQ(missing.Describe(), "File not found.");

    QV::ContentFileInfo loose("Data\\a.txt", nullptr);
    loose.found = true;
    loose.tree = 2;
    const std::string name = "Data\\a.txt" + std::string(70, ' ');
    EXPECT_EQ(loose.Describe(), "\t" + name + "\tt2:o-1 loose\t" + std::string(40, ' ') + "\t00:00 01\\01\\1601");

    QV::ContentMount mount;
    mount.name = "zad\\ui.zad";
    mount.kind = QV::kMountKind_Zad;
    mount.order = 7;
    mount.preloaded = 1;
    QV::ContentNode node;
    node.kind = QV::kNodeKind_File;
    node.mount = &mount;
    // 2021-03-04 05:06 UTC.
    node.time = (1614834360ull + 11644473600ull) * 10000000ull;
    QV::ContentFileInfo cached("ui\\a.png", &node);
    cached.found = true;
    cached.prefix = "ui";
    const std::string text = cached.Describe();
    EXPECT_NE(text.find("\tt0:o7 archive ( memory cached )\tzad\\ui.zad" + std::string(30, ' ') + "\t"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 16), "05:06 04\\03\\2021");
    EXPECT_EQ(text.substr(0, 3), "ui\t");

    QV::ContentNode folder;
    folder.kind = QV::kNodeKind_Folder;
    QV::ContentFileInfo directory("ui", &folder);
    directory.found = true;
    EXPECT_NE(directory.Describe().find("directory\t[content system]"), std::string::npos);
}

TEST(ContentFileInfo, NewerMeansStrictlyLater) {
    QV::ContentFileInfo a;
    QV::ContentFileInfo b;
    a.SetWriteTime(0x100000000ull);
    b.SetWriteTime(0x100000000ull);
    EXPECT_FALSE(a.IsNewerThan(b));
    EXPECT_FALSE(b.IsNewerThan(a));
    b.SetWriteTime(0xFFFFFFFFull);
    EXPECT_TRUE(a.IsNewerThan(b)) << "high words count first";
    QV::ContentFileInfo copy(a);
    EXPECT_EQ(copy.GetWriteTime(), a.GetWriteTime());
}
