// qv_DynBinaryBlocks: the compact binary form of the shape and form blocks, which the record-file writer
// emits instead of text when its text flag is clear. Little-endian, no padding:
//
//   shape   label name, zero-terminated ("unnamed_shape" for a label without a name; a missing shape
//           writes "(no_shape)" and its terminator only); form count (int32); the forms, in list order
//   form    kind (int32); the kind's values in the order of the text form:
//             1 AlignedCuboid       minimum, maximum                         (vectors: three float32)
//             2 Polyhedron, 4 Polygon   point count (int32), the points
//             3 WireFrame           point count, points, edge count (int32), edges (two uint16 each)
//             5 Sphere              centre, radius (float32)
//             6 TicTac              first end, second end, radius
//             7 Cuboid              local minimum, local maximum, the four placement rows
//             8 AlignedHalfSpace    axis (int32, 0 XPlus .. 5 ZMinus), offset (float32)
//             9 HalfSpace           the plane: normal x, y, z and offset (four float32)
//            10 RoundedPolyhedron   rounding radius (float32), point count, points
//             0 Null, 11 CrushableCuboid: no values
//           then the trailer of the form's own fields: substance (int32), collision group bits
//           (uint16), excluded groups (uint16), disabled (uint8).
//   A missing form writes kind 0 and a zero trailer.
//
// The reader takes only a shape without forms (a label that names an empty shape); a shape that carries
// forms is refused with 216, since the binary form is for tools that rebuild the forms themselves.
//
// Writers answer the bytes written, or -1 when the room runs out (nothing is written past it).
// Threads: any; the label table is read without a lock (see qv_DynLabels.h).
#pragma once

#include <cstddef>
#include <cstdint>

struct qvShape;
struct qvForm;

// The flag word of the block writers and readers: bit 0 selects the text form, bit 1 allows the binary
// reader.
inline constexpr int kQvDynIOText = 0x1;
inline constexpr int kQvDynIOBinary = 0x2;
// The bytes of a form's trailer.
inline constexpr int kQvDynFormTrailerBytes = 9;

int qv_DynIO_WriteFormBinary(const qvForm* form, char* buffer, int room);
int qv_DynIO_WriteShapeBinary(char* buffer, int room, const qvShape* shape);
// The text form (kQvDynIOText) or the binary form, by the flag word.
int qv_DynIO_WriteFormAs(const qvForm* form, int flags, char* buffer, int room);
int qv_DynIO_WriteShapeAs(char* buffer, int room, const qvShape* shape, int flags);
// Without kQvDynIOBinary in flags: -1. Otherwise 0 with *out a new empty shape carrying the label (null for
// "(no_shape)"); 216 (*out null) for a label without its terminator, a missing count or a count above 0;
// 14 when the shape cannot be made. *used (optional) receives the bytes taken.
int qv_DynIO_ReadShapeBinary(const void* data, std::size_t size, int flags, qvShape** out, std::size_t* used = nullptr);
