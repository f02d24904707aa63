// ShapeDiagnostic: debug lumps that show a vehicle's collision shape (the forms of one collision group) or its
// driver boxes, drawn with the translucent material "shape_diagnostic.MTL" on top of the vehicle. The
// vehicle switches them through its shape diagnostic mode.
//
// Ownership: at most one diagnostic lump, owned here until it is hidden or replaced (every show first removes
// the previous one); it hangs under the target lump, the vehicle's scene lump. A show that fails part-way
// leaves no lump behind.
//
// Threads: the game-update thread.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
class Material;
}  // namespace QV
class CCarStructure;

// The driver box shape: the nine points of a box (corners 0-7 and point 8) as 14 triangles, the face 0-1-3-2
// replaced by a pyramid toward point 8 so that the shape shows which way the box points.
inline constexpr int kShapeDiagnosticBoxPoints = 9;
inline constexpr int kShapeDiagnosticBoxTriangles = 14;
extern const int kShapeDiagnosticBoxFaces[kShapeDiagnosticBoxTriangles][3];

class ShapeDiagnostic {
public:
    explicit ShapeDiagnostic(QV::Lump* target = nullptr) : targetLump(target) {}
    ~ShapeDiagnostic();
    ShapeDiagnostic(const ShapeDiagnostic&) = delete;
    ShapeDiagnostic& operator=(const ShapeDiagnostic&) = delete;

    // Shows the forms of the target lump's collision shape whose group is 0 or the given one (and that are
    // not disabled). Nothing without a target lump, a body or a shape.
    void ShowCollisionShape(std::uint16_t group);
    // Shows every driver box of the structure; false (nothing left behind) without a target lump, without
    // driver boxes, when the first box has other than nine points, or when the material or a model cannot
    // be made.
    bool ShowDriverBoxes(const CCarStructure* structure);
    // Removes the diagnostic lump.
    void Hide();

    QV::Lump* targetLump;
    QV::Lump* diagnosticLump = nullptr;

private:
    void RemoveLump();
};

// The diagnostic material with its adjustments (drawn on both sides no more, half opaque), one reference
// for the caller; null when it cannot be loaded.
QV::Material* ShapeDiagnostic_LoadMaterial();
