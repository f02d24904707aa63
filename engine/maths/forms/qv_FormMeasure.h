// qv_FormMeasure: measures of collision forms and shapes: volume and centre of volume (mass properties),
// the interval along a direction, the nearest feature to a point, walks around the faces of a hull, the
// merging of nearly parallel faces, and checksums with an optional description for finding where two
// copies differ.
//
// Faces of a hull are not stored as vertex lists: a face is found from its plane and the edge table by
// walking from the vertex nearest the plane to the neighbour nearest it, until the walk comes back.
// Volumes and centres cut the hull into pyramids with their apex at point 0.
//
// Everything assumes current derived data and keeps no state.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/text/qv_String.h"

// The longest face walk.
inline constexpr int kQvMaxFaceLoop = 512;

// ---- Volumes and centres --------------------------------------------------------------------------

// Volume by kind: boxes and Cuboids their extents, Polyhedron and RoundedPolyhedron their hull (the
// rounding shell not counted), WireFrame and Polygon 0, Sphere 4/3·π·r³, TicTac π·r²·L plus one sphere.
// Half-spaces and unknown kinds raise "Unknown shape" (title "Shape volume") and give 0.
float qv_Form_Volume(const qvForm& form);
// The sum over the forms, at most the volume of the shape's bounds; 0 for null.
float qv_Shape_Volume(const qvShape* shape);
// Volume of a hull by pyramids from point 0 (0 without planes).
float qv_Poly_Volume(const qvPolyhedron& hull);
// Centre of volume: the pyramids' for Polyhedron and RoundedPolyhedron (unless the hull is flat, of no
// volume), else the centre of the bounds; half-spaces give the origin.
void qv_Form_Centre(qvV3* out, const qvForm& form);
// Σ volume·centre / Σ volume over all forms of the list; the middle of the shape's bounds when the
// forms have no volume.
void qv_Shape_Centre(qvV3* out, const qvShape& shape);

// ---- Face walks ------------------------------------------------------------------------------------

// The next point of a walk around a face: of the edge neighbours of current other than previous (−1:
// none), the one with the smallest value (the first of equals); point 0 when there is none.
int qv_Poly_NextFaceVertex(const qvPolyhedron& hull, const float* values, int current, int previous);
// The points around the face in walk order (at most kQvMaxFaceLoop, and never more than the hull's
// points); returns their count.
int qv_Poly_FaceLoop(int* out, const qvPolyhedron& hull, int face);
int qv_Poly_FaceVertexCount(const qvPolyhedron& hull, int face);

// ---- Intervals and features ----------------------------------------------------------------------------

// The interval of the form along the direction: hulls by their points (widened by the rounding), the
// other bounded kinds by their bounds; half-spaces leave it empty (+3.4028235e38 .. −3.4028235e38).
void qv_Form_ExtentAlong(float* min, float* max, const qvV3& dir, const qvForm& form);
// The union over the shape's forms.
void qv_Shape_ExtentAlong(float* min, float* max, const qvShape& shape, const qvV3& dir);
// The edge (and, for hulls, the two faces) nearest the point: 0 when found, 30 when none qualifies, 69
// for kinds other than AlignedCuboid, Polyhedron and RoundedPolyhedron.
int qv_Form_NearestFeature(int* edge, int* face1, int* face2, const qvForm& form, const qvV3& p);

// ---- Merging nearly parallel faces -------------------------------------------------------------------

// Repeatedly moves the points of the two faces (of a Polyhedron or RoundedPolyhedron) whose normals
// are closest, within angle degrees, onto one plane and rebuilds the hull, until no pair is left or ten
// rebuilds fail to lower the face count. True when any pair was merged.
bool qv_Form_MergeParallelFaces(qvForm* form, float angle);
// The same on every form; the bounds again when any changed.
bool qv_Shape_MergeParallelFaces(qvShape* shape, float angle);

// ---- Checksums ---------------------------------------------------------------------------------------

// 32-bit FNV-1 (h = h·16777619 XOR byte) from the seed over the form's kind, substance and groups and
// its kind's parameters and derived data, little-endian byte by byte. Labels and names are not part of
// it. With a stream, the form's description is written ("F<label> t=... FH:<hex> "); the stream is
// left in hexadecimal.
std::uint32_t qv_Form_Checksum(const qvForm& form, std::ostream* stream, std::uint32_t seed);
// The forms in list order (each seeded with the previous value), then the bounds and the flags; the
// description ("... FFH:.. CB:.. FLGS:..") is appended to out when given. A null shape gives the seed.
std::uint32_t qv_Shape_Checksum(const qvShape* shape, QV::SStringTemplate<char>* out, std::uint32_t seed);
