/*
 * Hangs, takes off and places one borrowed lump, checking its pointers first, so that an empty
 * holder, a null parent or a lump hanging nowhere leaves everything as it was.
 */
#include "game/vehicles/attachments/CWheelLumpHolder.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Matrix.h"

void CWheelLumpHolder::AttachTo(QV::Lump* parent) {
    if (m_lump && parent) parent->AttachChild(m_lump);
}

void CWheelLumpHolder::Detach() {
    if (m_lump && m_lump->parent) m_lump->Detach();
}

void CWheelLumpHolder::Place(const qvM34* transform) {
    if (!m_lump) return;
    if (!transform) {
        m_lump->SetMatrix(m_base);
        return;
    }
    qvM34 m;
    qv_M34_Mul(&m, *transform, m_base);
    m_lump->SetMatrix(m);
}
