// Shared by the tests that load an environment light rig (the track view's, the race's): the content system
// with the sections light files and rigs are found in, and a rig of one light saved as a lump file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/data/light/qv_Light.h"
#include "engine/graphics/data/light/qv_LightFile.h"

namespace levels_test {

// The content system on, finding light files and environment light rigs in its default section.
inline void StartLightRigContent() {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    qv_Light_InstallHooks();
    qv_Content_AddSectionEntry("#LIGHT", "", "Default");
    qv_Content_AddSectionEntry("[ENVIRONMENT_LIGHTS]", "", "Default");
}

// A rig named `name` of one directional light of range 50 (named name + "_sun") under the lump "sun",
// saved with its light file at `path`.
inline void WriteLightRig(const std::string& path, const char* name) {
    QV::Lump root(name);
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    QV::Light* light = QV::qv_Light_Create(1, colour, 50.0f, 10.0f, 20.0f, 1.0f, 0, nullptr, 0, 0, 0.0f, 1.0f, 1.0f);
    light->SetName((std::string(name) + "_sun").c_str());
    auto* holder = new QV::Lump("sun");
    holder->SetObject(light);
    light->Release();
    root.AttachChild(holder);
    ASSERT_EQ(root.SaveFile(path.c_str(), 16, 0), 0);
}

}  // namespace levels_test
