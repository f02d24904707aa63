// CWheelLumpHolder: one lump of a wheel (a lump set's parent lump) with its base matrix, the matrix its
// first model came with from its file. The wheel hangs the lump under its hub or wheel lump and places it
// from the base matrix each frame.
//
// Ownership: the holder only points at the lump; the lump set that made it owns it. Threads: the thread
// that sets the vehicle up and poses it.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}  // namespace QV

class CWheelLumpHolder {
public:
    void Hold(QV::Lump* lump) { m_lump = lump; }
    QV::Lump* GetLump() const { return m_lump; }
    const qvM34& GetBaseMatrix() const { return m_base; }
    void SetBaseMatrix(const qvM34& matrix) { m_base = matrix; }

    // Hangs the lump under the parent; nothing unless both exist.
    void AttachTo(QV::Lump* parent);
    // Takes the lump off whatever it hangs under.
    void Detach();
    // The lump's matrix becomes the base matrix or, given a transform, the transform followed by the base
    // matrix. Nothing without a lump.
    void Place(const qvM34* transform);

private:
    QV::Lump* m_lump = nullptr;
    qvM34 m_base{};
};
