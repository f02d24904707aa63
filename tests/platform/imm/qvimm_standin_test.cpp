// The input-method stand-ins: the manager's library and its reads, and the text services' advices,
// elements and reference counts.
#include "platform/imm/qvImm_Ime.h"
#include "platform/imm/qvImm_TextServices.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class ImmStandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        qvImm_Reset();
        qvTsf_Reset();
    }
    // Runs even when an ASSERT leaves a test body early, so changed settings do not reach later
    // tests in the same program.
    void TearDown() override {
        qvImm_Reset();
        qvTsf_Reset();
    }
};

TEST_F(ImmStandInTest, TheLibraryIsFoundByNameAndOffersItsFunctionsByName) {
    qvImmModule* module = qvImm_LoadLibrary("IMM32.DLL");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(qvImm_GetLibraryLoads(), 1);
    // The lookup must give the very function that direct callers use, hence the comparison of
    // addresses.
    EXPECT_EQ(qvImm_GetProcAddress(module, "ImmGetContext"), reinterpret_cast<qvImmProc>(&qvImm_GetContext));
    EXPECT_EQ(qvImm_GetProcAddress(module, "ImmLockIMCC"), nullptr);  // private records are not offered
    // The switch takes effect on a module that is already loaded: the same lookup succeeded two
    // checks earlier.
    qvImm_SetFunctionMissing("ImmGetContext", true);
    EXPECT_EQ(qvImm_GetProcAddress(module, "ImmGetContext"), nullptr);
    qvImm_FreeLibrary(module);
    EXPECT_EQ(qvImm_GetLibraryLoads(), 0);
    EXPECT_EQ(qvImm_LoadLibrary("user32.dll"), nullptr);
    qvImm_SetLibraryPresent(false);
    EXPECT_EQ(qvImm_LoadLibrary("imm32.dll"), nullptr);
}

TEST_F(ImmStandInTest, CompositionReadsAnswerTheSizeCopyAtMostTheBufferAndReportErrors) {
    qvImm_SetComposition(u"abcd", {1, 2}, 3);
    // Sizes are in bytes, not characters: four UTF-16 units of two bytes make 8. A null buffer of
    // length 0 asks for the size alone.
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_COMPSTR, nullptr, 0), 8);
    char16_t text[3] = {};
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_COMPSTR, text, 4), 4);
    // Four bytes hold two units and the count covers no terminator, so the string is built with an
    // explicit length.
    EXPECT_EQ(std::u16string(text, 2), u"ab");
    // Filled with 9 so that a 0 written by the read differs from a byte left untouched. One byte
    // per character gives 4, although the buffer holds 8.
    std::uint8_t attributes[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_COMPATTR, attributes, 8), 4);
    EXPECT_EQ(attributes[1], 2);
    EXPECT_EQ(attributes[3], 0);  // attributes not given read 0
    // The cursor position comes back as the return value itself, not as a size.
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_CURSORPOS, nullptr, 0), 3);
    qvImm_SetReadAnswer(QVIMM_GCS_COMPSTR, QVIMM_ERROR_GENERAL);
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_COMPSTR, text, 4), QVIMM_ERROR_GENERAL);
    // Only the composition string was given a forced answer, so this error comes from the zero
    // context.
    EXPECT_EQ(qvImm_GetCompositionStringW(0, QVIMM_GCS_CURSORPOS, nullptr, 0), QVIMM_ERROR_GENERAL);
    // A window associated with no context has none; the association can be given back.
    qvWinHWND window = reinterpret_cast<qvWinHWND>(std::uintptr_t{42});
    // Associating returns the context the window had before, which is what a caller keeps to
    // restore it.
    EXPECT_EQ(qvImm_AssociateContext(window, 0), QVIMM_DEFAULT_CONTEXT);
    EXPECT_EQ(qvImm_GetContext(window), 0u);
    EXPECT_EQ(qvImm_AssociateContext(window, QVIMM_DEFAULT_CONTEXT), 0u);
    // Both layouts share the low word 0x0411, so the high word must decide the answer.
    EXPECT_TRUE(qvImm_IsIME(0xE0010411));
    EXPECT_FALSE(qvImm_IsIME(0x04110411));
}

// A sink that answers only for the UI-element interface, counting its references.
class ElementSink final : public qvITfUIElementSink {
public:
    qvHRESULT QueryInterface(const qvGUID& iid, void** out) override {
        if (!out) return QVTSF_E_INVALIDARG;
        *out = nullptr;
        if (!(iid == QVTSF_IID_ITfUIElementSink) && !(iid == QVTSF_IID_IUnknown)) return QVTSF_E_NOINTERFACE;
        *out = static_cast<qvITfUIElementSink*>(this);
        // The caller receives a reference of its own and must release it.
        AddRef();
        return QVTSF_S_OK;
    }
    std::uint32_t AddRef() override { return ++references; }
    // Never deletes, because the sink lives on the test's stack.
    std::uint32_t Release() override { return --references; }
    qvHRESULT BeginUIElement(std::uint32_t element, bool* show) override {
        begun.push_back(element);
        *show = false;
        return QVTSF_S_OK;
    }
    qvHRESULT UpdateUIElement(std::uint32_t) override { return QVTSF_S_OK; }
    qvHRESULT EndUIElement(std::uint32_t) override { return QVTSF_S_OK; }

    // Starts at 1 for the test's own hold; anything above that belongs to the manager.
    std::uint32_t references = 1;
    std::vector<std::uint32_t> begun;
};

TEST_F(ImmStandInTest, AdvisesHoldTheAnsweredInterfaceAndElementsLiveByTheirReferences) {
    qvTfThreadMgr* manager = nullptr;
    ASSERT_EQ(qvTsf_CreateThreadMgr(&manager), QVTSF_S_OK);
    ElementSink sink;
    std::uint32_t cookie = 0;
    // Asked for an interface it does not answer to, the advice is refused and holds nothing.
    EXPECT_EQ(manager->AdviseSink(QVTSF_IID_ITfInputProcessorProfileActivationSink, &sink, &cookie), QVTSF_E_NOINTERFACE);
    EXPECT_EQ(cookie, QVTSF_INVALID_COOKIE);
    EXPECT_EQ(sink.references, 1u);
    ASSERT_EQ(manager->AdviseSink(QVTSF_IID_ITfUIElementSink, &sink, &cookie), QVTSF_S_OK);
    EXPECT_EQ(sink.references, 2u);

    qvTfCandidateListUIElement list;
    list.candidates = {u"a", u"b"};
    const std::uint32_t element = qvTsf_AddCandidateList(list);
    // The sink sets show to false, and that answer comes back through this call.
    EXPECT_FALSE(qvTsf_BeginUIElement(element));
    EXPECT_EQ(sink.begun, std::vector<std::uint32_t>{element});
    qvTfUIElement* held = nullptr;
    ASSERT_EQ(manager->GetUIElement(element, &held), QVTSF_S_OK);
    // Gone from the framework, the element lives on in the caller's reference.
    qvTsf_RemoveElement(element);
    // Starts non-null, so the null expected below must have been written by the failing lookup.
    qvTfUIElement* again = held;
    EXPECT_EQ(manager->GetUIElement(element, &again), QVTSF_E_INVALIDARG);
    EXPECT_EQ(again, nullptr);
    ASSERT_NE(held->AsCandidateList(), nullptr);
    EXPECT_EQ(held->AsCandidateList()->candidates.size(), 2u);
    EXPECT_EQ(held->AsReadingInformation(), nullptr);
    // The framework's reference is already gone, so this is the last one and held must not be used
    // afterwards.
    EXPECT_EQ(held->Release(), 0u);

    EXPECT_EQ(manager->UnadviseSink(cookie), QVTSF_S_OK);
    EXPECT_EQ(sink.references, 1u);
    // A cookie is good for one removal; the second attempt is refused.
    EXPECT_EQ(manager->UnadviseSink(cookie), QVTSF_E_INVALIDARG);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 1);
    EXPECT_EQ(manager->Release(), 0u);
    EXPECT_EQ(qvTsf_GetLiveThreadManagers(), 0);
    qvTsf_SetAvailable(false);
    EXPECT_EQ(qvTsf_CreateThreadMgr(&manager), QVTSF_E_FAIL);
    // The earlier release left a stale pointer here, so the refused creation must have cleared it.
    EXPECT_EQ(manager, nullptr);
}

}  // namespace
