// PedLumpPool: giving ped pieces (rag-doll limbs, detached limbs) back to the shared lump pool. A piece is
// taken out of the scene at once and queued; the ped manager returns the queue to the pool between steps
// (CPedManager::ReleasePooledLumps), so that nothing still walking the scene this step meets a recycled lump.
//
// Threads: the game-update thread.
#pragma once

namespace QV {
class Lump;
}

// The first direct child of body whose tag (the byte above the group byte) is tag: its dynamic body back
// to its pool entry (not while a replay plays back), its spatial entry dropped; pieces of the ped-piece
// group below it lose their spatial entries and add their tag bits, other children are detached; then
// the piece is detached and queued. 1 << tag plus those bits; 0 when no child has the tag.
unsigned PedLumpPool_ReleasePiece(QV::Lump* body, int tag);
// The same for one piece, its dynamic body left as it is; the previous head of the queue (null when the
// queue was empty or there is no shared pool, in which case the piece is only detached).
QV::Lump* PedLumpPool_Release(QV::Lump* piece);
// A lump's piece tag.
int PedLump_GetTag(const QV::Lump* lump);
// Whether the body carries its limb pieces as jointed children (a rag-doll: flag 0x8000).
bool PedLump_HasPieces(const QV::Lump* body);
