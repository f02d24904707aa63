// Test-only parameter classes: CTestParams has one property of every codec kind, a change hook that
// calls a typed setter and counts its runs, and a parameter script; COtherParams is a second class.
#pragma once

#include <array>
#include <string>

#include "game/tuning/PropertyContainers.h"
#include "game/tuning/PropertyDeclare.h"

class CTestParams : public CParameterObject {
public:
    CTestParams() : CParameterObject(kClassInfo) { Construct(); }
    static const PropertyClassInfo kClassInfo;
    static const PropertyNameTable kModes;

    float Speed{};
    float F{};
    qvS32 Count{};
    qvU32 Units{};
    bool Enabled{};
    std::string Label;
    std::u16string Title;
    qvV2 Offset{};
    qvV3 COM{};
    qvV3 Span[2]{};
    qvColour Tint{};
    std::array<float, 3> Triple{};
    qvS32 Mode{};
    QvParamList_Float L;
    QvParamList_Text Names;
    QvParamMap_S32_S32 M;
    QvParamMap_Float_Float FM;
    QvParamMap_Text_Float T;
    QvParamSet_S32 S;

    float Doubled{};  // not a property: Speed * 2, kept by the change hook through a typed setter
    int hook_runs = 0;
    int defaults_runs = 0;

    void SetTriple(float a, float b, float c) { Set(Triple, {a, b, c}); }

protected:
    void OnChanged() override {
        ++hook_runs;
        Set(Doubled, Speed * 2.0f);
    }
    void SetDefaults() override {
        ++defaults_runs;
        SetTriple(4.0f, 5.0f, 6.0f);
    }
};

class COtherParams : public CParameterObject {
public:
    COtherParams() : CParameterObject(kClassInfo) { Construct(); }
    static const PropertyClassInfo kClassInfo;

    float Speed{};
};
