// Fuzzes the crash sounds file reader with arbitrary bytes, parsed from memory as the loader parses a
// file (no audio system: every sample is refused and logged). Properties checked: the reader never
// crashes; every sub-category's levels stay in strictly ascending threshold order; every category sits in
// the slot of its own number; the configuration and all it holds are released cleanly.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/qv_FuzzSupport.h"
#include "game/audio/CrashSoundsDefinition.h"
#include "game/audio/CrashSoundsXMLHandler.h"

namespace {

std::vector<std::string> QvFuzzCrashSoundsSeeds() {
    return {
        "<CRASH_SOUND_CONFIG volume='0.5'><CATEGORY name='General_Impact' falloff3DMin='4'>"
        "<SUB_CATEGORY type='frontal'><LEVEL level='5'/><LEVEL mass='1'><SAMPLE name='a.wav'/></LEVEL>"
        "</SUB_CATEGORY><LEVEL rate='3'/><SAMPLE name='b.wav'/></CATEGORY>"
        "<category NAME='wasted'><sub_category TYPE='Burning_Ongoing'/></category></CRASH_SOUND_CONFIG>",
        "<CRASH_SOUND_CONFIG><CATEGORY name='Bogus'><SUB_CATEGORY type='x'/><LEVEL level='nan'/></CATEGORY>"
        "<SAMPLE/><LEVEL/><CATEGORY/></CRASH_SOUND_CONFIG>",
        "<CRASH_SOUND_CONFIG><CATEGORY name='Tyre_Damage'><LEVEL level='1e30'/><LEVEL level='-1e30'/>"
        "<LEVEL severity='x'/></CATEGORY><CATEGORY name='Tyre_Damage'/></CRASH",
        // Faults the XML reader finds only while it reports the document: events went out before them.
        "<?xml version='1.0' encoding='UTF-8'?>\n<CRASH_SOUND_CONFIG xmlns:p='u' xmlns:q='u'><!--c-->"
        "<CATEGORY name='General_Impact'><![CDATA[x]]>t &amp; &#x41;<LEVEL level='2' p:a='1' q:a='2'/>"
        "</CATEGORY><CATEGORY name='a' name='b'/>]]></CRASH_SOUND_CONFIG>",
        "<CRASH_SOUND_CONFIG><CATEGORY name='a&lt;'><x:y/></CATEGORY></CRASH_SOUND_CONFIG>",
        // A DTD and another encoding: the other parser.
        "<?xml version='1.0' encoding='ISO-8859-1'?><!DOCTYPE C [<!ENTITY e 'General_Impact'>]>"
        "<CRASH_SOUND_CONFIG><CATEGORY name='&e;'>\xE9</CATEGORY></CRASH_SOUND_CONFIG>",
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    qv_fuzz::WriteSeedsIfAsked(QvFuzzCrashSoundsSeeds());
    // The faults of an input are logged (the XML layer's and the reader's): in a fuzzing run, to no file.
    qv_fuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 18) return 0;
    auto* root = new CCrashSoundsDefinition("fuzz/");
    CrashSounds_ParseInto(root, "fuzz.xml", reinterpret_cast<const char*>(data), size);
    for (std::int32_t number = 0; number < kCrashSoundsCategoryCount; ++number) {
        const CCrashSoundsCategoryDefinition* category = root->GetCategory(number);
        if (!category) continue;
        if (category->GetNumber() != number) qv_fuzz::Fail("a category in another number's slot");
        for (const auto& entry : category->GetSubCategories()) {
            const CCrashSoundsSubCategoryDefinition* sub = entry.second;
            for (std::size_t i = 1; i < sub->GetLevelCount(); ++i) {
                if (!(sub->GetLevel(i - 1)->GetThreshold() < sub->GetLevel(i)->GetThreshold()))
                    qv_fuzz::Fail("levels out of order or repeated");
            }
        }
    }
    root->Release();
    return 0;
}
