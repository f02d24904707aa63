// qv_ModelMerge: new models made from the source geometry of a hierarchy of lumps that carry models.
//
//   merging    every model of the hierarchy baked into one model on one new lump, vertex positions in the
//              source lump's space, coincident vertices welded, degenerate faces and unused vertices
//              dropped (the model starts with one vertex at the origin, which no face uses)
//   cells      every face of the hierarchy's plain models cut into a grid of square cells on the
//              horizontal plane: one lump "C<i>-<k>" with one model "M<i>-<k>" per non-empty cell, the lump
//              placed at the cell's centre on the hierarchy's lowest height, under a new root lump
//
// A face goes to the cell that strictly contains its centroid ((c0 + c1 + c2) x 0.3333): a centroid on a
// cell boundary, or at the box's lowest or highest height, belongs to no cell, and faces with two
// coincident corners (within 1e-4) to none either.
//
// Both leave the source hierarchy's lumps and models in place; the splitter rewrites the collected lumps'
// world matrices (relative to the source) and marks them MATRIX_CHANGED. The new lumps and models belong
// to the caller through the returned lump. Work records live on the heap, whatever the hierarchy's size.
//
// Threads: the calling thread; the hierarchy walk is not re-entrant (QV::Lump::FindWithWorldMatrix).
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}

// The finalise passes of a cell's model: all but 0x10 and 0x40.
inline constexpr std::uint32_t kModelCellFinalise = 0x0FFFFFAF;

// A new lump named like the source carrying the merged model (named name, flag as qv_Model_Create's, the
// vertex format when non-zero), or null when no face was gathered or memory ran out (nothing half-built
// is left). The walk passes over inactive lumps and lumps without a model, and ends at the first model
// without source geometry.
QV::Lump* qv_Model_MergeHierarchy(QV::Lump* source, const char* name, int flag, std::uint32_t vertexFormat);
// A new root lump named like the source whose children are the cell lumps (the last cell made first); the
// source itself when it is null or none of its plain models has source geometry, and (logged, no cell
// made) when the cell size is not a positive number (then nothing is touched) or cuts the box into more
// than 2^20 cells.
QV::Lump* qv_Model_SplitIntoCells(QV::Lump* source, float cellSize);
