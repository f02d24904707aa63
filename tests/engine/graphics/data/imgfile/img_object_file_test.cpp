// The object-file writer's images: with save flag 8 every image of the hierarchy's materials (old-style
// layers and bound textures) is written once beside the object file, under its own file name.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/content/model/qv_Material.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/image/qv_Image.h"
#include "engine/graphics/data/image/qv_ImageFlags.h"
#include "engine/graphics/data/image/qv_ImageFormat.h"
#include "engine/graphics/data/image/qv_ImageMaps.h"
#include "engine/graphics/data/imgfile/qv_ImgFile.h"
#include "tests/engine/files/files_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ImgObjectFile, SavingAHierarchyWithFlagEightWritesItsMaterialsImages) {
    qv_File_Init();
    qv_ImageMaps_Open();
    qvLumpHooks& hooks = qv_Lump_GetHooks();
    const auto saved = hooks.imageSave;
    hooks.imageSave = qv_Img_SaveForObjectFile;
    qv_files_test::TempFolder dir;
    qvImage* bricks = qv_Image_Create(4, 4, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "textures\\Bricks", nullptr);
    qvImage* stones = qv_Image_Create(8, 2, QV_IMAGE_8888, kQvImageCreate_CpuOnly, "Stones", nullptr);
    ASSERT_NE(bricks, nullptr);
    ASSERT_NE(stones, nullptr);
    auto* wall = new QV::Material("wall");
    wall->GetLayers().emplace_back();
    wall->GetLayers().back().SetImage(bricks);
    wall->SetTextureSlot(3, stones);
    auto* floor = new QV::Material("floor");
    floor->GetLayers().emplace_back();
    floor->GetLayers().back().SetImage(bricks);  // shared: written once
    {
        QV::Lump root("root");
        auto* a = new QV::Lump("a");
        auto* b = new QV::Lump("b");
        a->SetMaterial(wall);
        b->SetMaterial(floor);
        root.AppendChild(a);
        root.AppendChild(b);
        const std::string scene = dir / "scene";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 0, 0), 0);
        EXPECT_FALSE(qv_FileExists((dir / "Bricks.img").c_str())) << "only with the images save flag";
        ASSERT_EQ(root.SaveFile(scene.c_str(), 8, 0), 0);
        for (const char* file : {"Bricks.img", "Stones.img"}) {
            qvImgHeader header{};
            EXPECT_EQ(qv_Img_ReadHeaderFromFile((dir / file).c_str(), &header), 0) << file;
        }
        qvImgHeader header{};
        ASSERT_EQ(qv_Img_ReadHeaderFromFile((dir / "Stones.img").c_str(), &header), 0);
        EXPECT_EQ(header.width, 8);
        EXPECT_EQ(header.height, 2);
    }
    qv_Material_Release(wall);
    qv_Material_Release(floor);
    qv_Image_Release(bricks);
    qv_Image_Release(stones);
    hooks.imageSave = saved;
}

}  // namespace
