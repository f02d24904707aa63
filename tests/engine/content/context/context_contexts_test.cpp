// Content contexts: one shared image part per lump context, independent copies, and the combination of
// own settings with the default context.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/context/qv_DefaultContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/system/log_capture.h"

namespace {

// Puts the default context back as it was.
class DefaultContextGuard {
public:
    DefaultContextGuard() : m_saved(qv_DefaultLumpContext()) {}
    ~DefaultContextGuard() { qv_DefaultLumpContext() = m_saved; }

private:
    QV::LumpContext m_saved;
};

QV::Model* FakeModel(int n) { return reinterpret_cast<QV::Model*>(static_cast<std::uintptr_t>(0x1000 + n)); }
QV::Model* OwnProvider(const char*) { return FakeModel(1); }
QV::Model* DefaultProvider(const char*) { return FakeModel(2); }

}  // namespace

TEST(ContentContexts, ALumpContextHasOneMacroTableAndCopiesAreIndependent) {
    QV::LumpContext context;
    QV::ModelContext& model = context;
    QV::MaterialContext& material = context;
    QV::ImageContext& image = context;
    QV::LightContext& light = context;
    model.SetMacro("[CURRENT_MDL_FOLDER]", "cars");
    EXPECT_STREQ(material.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    EXPECT_STREQ(image.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    EXPECT_EQ(&static_cast<QV::ImageContext&>(light), &image);

    QV::LumpContext copy(context);
    copy.SetMacro("[CURRENT_MDL_FOLDER]", "bikes");
    EXPECT_STREQ(context.GetMacro("[CURRENT_MDL_FOLDER]"), "cars");
    EXPECT_STREQ(copy.GetMacro("[CURRENT_MDL_FOLDER]"), "bikes");

    QV::QueryContext query;
    EXPECT_FALSE(query.GetStripExtension());
    EXPECT_TRUE(QV::ContentContext().GetStripExtension());
}

TEST(ContentContexts, TheCurrentObjectFileFolderLosesItsLeadingSeparatorsOnly) {
    const struct {
        const char* folder;
        const char* value;
    } cases[] = {
        {"\\\\a\\b\\", "a\\b\\"},
        {"/\\/levels\\one", "levels\\one"},
        {"", ""},
        {nullptr, ""},
        {"plain", "plain"},
    };
    for (const auto& c : cases) {
        QV::LumpContext context;
        context.SetCurrentCntFolder(c.folder);
        ASSERT_NE(context.GetMacro("[CURRENT_CNT_FOLDER]"), nullptr) << (c.folder ? c.folder : "null");
        EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), c.value) << (c.folder ? c.folder : "null");
    }
    QV::LumpContext context;
    context.SetCurrentCntFolder("first\\");
    context.SetCurrentCntFolder("second\\");
    EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), "second\\");
    EXPECT_EQ(context.GetMacroTable().GetCount(), 1u);
    QV::LumpContext copy(context);
    copy.SetCurrentCntFolder("copy\\");
    EXPECT_STREQ(context.GetMacro("[CURRENT_CNT_FOLDER]"), "second\\") << "the copied context keeps its own";
    {
        qv_test::LogCapture log;
        copy.SetCurrentCntFolder(std::string(260, 'x').c_str());
        EXPECT_EQ(qv_test::LogCapture::Count("ERROR: can't set [CURRENT_CNT_FOLDER]"), 1);
    }
    EXPECT_STREQ(copy.GetMacro("[CURRENT_CNT_FOLDER]"), "copy\\") << "a folder too long is refused, never cut";
    copy.SetCurrentCntFolder(std::string(259, 'y').c_str());
    EXPECT_EQ(std::string(copy.GetMacro("[CURRENT_CNT_FOLDER]")), std::string(259, 'y'));
}

TEST(ContentContexts, ACopiedCallableOutlivesTheContextItCameFrom) {
    auto original = std::make_unique<QV::LumpContext>();
    int calls = 0;
    original->materialLookup = [&calls](const char*, QV::Material** out) {
        ++calls;
        *out = nullptr;
        return true;
    };
    QV::LumpContext copy(*original);
    original.reset();
    QV::Material* material = nullptr;
    ASSERT_TRUE(copy.GetMaterialLookup());
    EXPECT_TRUE(copy.GetMaterialLookup()("tyre", &material));
    EXPECT_EQ(calls, 1);
}

TEST(ContentContexts, DisableBitsInOwnOrDefaultFlagsHideCallbacks) {
    DefaultContextGuard guard;
    auto lookup = [](const char*, QV::Material**) { return false; };
    qv_Content_SetDefaultMaterialLookup(lookup);
    QV::LumpContext context;
    context.materialLookup = lookup;
    EXPECT_TRUE(context.GetMaterialLookup());

    context.materialFlags = QV::kMaterialFlag_NoLookup;
    EXPECT_FALSE(context.GetMaterialLookup()) << "own disable bit, although both have one";
    context.materialFlags = 0;
    qv_Content_SetDefaultMaterialFlags(QV::kMaterialFlag_NoLookup);
    EXPECT_FALSE(context.GetMaterialLookup()) << "the default's disable bit applies to everyone";
    EXPECT_FALSE(QV::LumpContext().GetMaterialLookup());

    EXPECT_EQ(qv_Content_ExchangeDefaultMaterialFlags(0x5), QV::kMaterialFlag_NoLookup);
    EXPECT_EQ(context.GetMaterialFlags(), 0x5u);
    EXPECT_TRUE(context.HasMaterialFlags(0x4));
    const QV::ModelFlags previous = qv_Content_ExchangeDefaultModelFlags({0x10, 0x2});
    EXPECT_EQ(previous.low, 0u);
    EXPECT_TRUE(context.HasModelFlags(0x10, 0x2));
    EXPECT_FALSE(context.HasModelFlags(0x10, 0x4));
}

TEST(ContentContexts, OwnCallbacksComeFirstAndSomeSlotsNeverFallBack) {
    DefaultContextGuard guard;
    qv_Content_SetDefaultModelProvider(DefaultProvider);
    QV::LumpContext own;
    own.modelProvider = OwnProvider;
    QV::LumpContext without;
    EXPECT_EQ(own.GetModelProvider()(""), FakeModel(1));
    EXPECT_EQ(without.GetModelProvider()(""), FakeModel(2));

    qv_DefaultLumpContext().perLumpCallback = [](QV::Lump*, const char*, const char*, QV::LumpContext&) {};
    EXPECT_FALSE(without.GetPerLumpCallback()) << "no default for the per-lump callable";

    // modelNotify ignores the disable bits; imageTag has no default.
    qv_Content_SetDefaultModelNotify([](const char*, QV::Model*) {});
    without.modelFlags = 0xFFFFFFFFu;
    EXPECT_TRUE(without.GetModelNotify());
    EXPECT_FALSE(without.GetModelProvider());
    qv_DefaultLumpContext().imageTag = 7;
    EXPECT_EQ(without.GetImageTag(), 0);

    qv_Content_SetDefaultLumpFlags(QV::kLumpFlag_NoPostParse);
    qv_Content_SetDefaultLumpPostParse([](QV::Lump*, std::uint32_t, const void*) {});
    EXPECT_FALSE(own.GetLumpPostParse());
    qv_Content_ClearDefaultLumpFlags(QV::kLumpFlag_NoPostParse);
    EXPECT_TRUE(own.GetLumpPostParse());
}
