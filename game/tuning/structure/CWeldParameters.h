// CWeldParameters: one weld of a vehicle's car structure: which vertices of the part it holds (by a box,
// by listed vertex positions or by a vertex colour), how weak it is, which other welds break with it and
// which emitters fire when it fails.
//
// Each weld owns one object, built right after the weld's ParameterChunkRunner; the WELD element's text is
// a chunk that sees it as "CWeldParameters". There is no parameter script. The weld set-up reads the
// fields and the two derived values below, and after editing fields directly calls OnChanged itself.
//
// Derived values (OnChanged, after every change):
//   PackedColour   VertexColour as 0xAARRGGBB, each channel x255 truncated without clamping, so a channel
//                  outside 0..1 spills into its neighbours' bits (the vertex data is matched the same way);
//   SelectionMode  4 when either vertex list holds a vertex, else 1 when a corner of Bounds is not the
//                  origin (a NaN counts as not), else 5 when PackedColour is not 0; otherwise unchanged.
//
// Threads: built and scripted on the thread that loads the vehicle's structure; read without locking.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/tuning/CParameterObject.h"
#include "game/tuning/PropertyContainers.h"

// An emitter fired when a weld fails: its name, a vector and a number, as the script gives them.
struct WeldFailureEmitter {
    std::string name;
    qvV3 vector{};
    float value = 0.0f;
    static void Read(IStack& stack, WeldFailureEmitter& out);
};
using QvParamList_WeldEmitter = std::vector<WeldFailureEmitter>;

// How a weld's vertices are chosen.
enum WeldSelectionMode : qvS32 {
    kWeldSelection_NotSet = 0,
    kWeldSelection_Bounds = 1,
    kWeldSelection_VertexList = 4,
    kWeldSelection_VertexColour = 5,
};

class CWeldParameters : public CParameterObject {
public:
    static constexpr const char* kClassName = "CWeldParameters";

    CWeldParameters();
    static const PropertyClassInfo kClassInfo;

    // Bounds and VertexColour have no clear operation: they start here, and the defaults step stores them
    // again, so the first packing never reads an unset colour.
    qvV3 Bounds[2] = {};  // two opposite corners
    QvParamList_V3 CarSpaceVertex;
    QvParamList_V3 PartSpaceVertex;
    qvColour VertexColour{0.0f, 0.0f, 0.0f, 1.0f};
    float Weakness{};  // 0: the weld cannot break
    float AbsoluteLimit{};
    qvS32 ChanceOfFailure{};
    qvS32 Break{};
    QvParamList_Text GangedBreak;  // parts whose welds break with this one
    QvParamList_WeldEmitter WeldFailurePartEmitter;
    QvParamList_WeldEmitter WeldFailurePartnerEmitter;

    // Derived (see above).
    qvS32 SelectionMode = kWeldSelection_NotSet;
    std::uint32_t PackedColour = 0;

    // ---- Native access ---------------------------------------------------------------------------------
    void SetBounds(const qvV3& first, const qvV3& second);
    void AddCarSpaceVertex(const qvV3& vertex) { Append(CarSpaceVertex, vertex); }
    void AddPartSpaceVertex(const qvV3& vertex) { Append(PartSpaceVertex, vertex); }
    int CarSpaceVertexCount() const { return static_cast<int>(CarSpaceVertex.size()); }
    const qvV3& GetCarSpaceVertex(int index) const;
    // Stores the mode without running OnChanged.
    void SetSelectionMode(qvS32 mode) { SelectionMode = mode; }

    // The derived values from the fields (see above). The weld set-up calls it after direct edits.
    void OnChanged() override;

protected:
    void SetDefaults() override;
};

// VertexColour packed as 0xAARRGGBB without clamping (see CWeldParameters). A channel is truncated as the
// x86 conversion does: a NaN or a value beyond the 32-bit range gives 0x80000000 before packing.
std::uint32_t WeldParameters_PackColour(const qvColour& colour);
