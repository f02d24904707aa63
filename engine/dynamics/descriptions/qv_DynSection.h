// qv_DynSection: the "[DYNAMICS]" sections of accessory descriptions. Each section turns one lump of a
// template hierarchy into a rigid body; the writer prints a live body's section back, and the rewriter
// replaces every section of a script by freshly written ones while keeping the entries it does not know.
//
// A section is a run of entries ("<tag>" lines, tags compared in any case, at most 29 characters) each
// followed by its value lines, up to the next "[" header or "}":
//
//   lump_name name     mass f              moments v           distribution f     centre_of_mass v
//   shape block        solid               inf_mass            inf_mi             ignore_world
//   double_omega_limit group n             ignore_group n      world_joint block  child_joint block
//   axis_spring f v    angular_damper f    substance n         linear_acceleration v
//   angular_acceleration v                 ignore_gravity      breakable class...  collision class...
//   dyn_delegate class...                  stop_sinking_into_ground               drivable_on
//   part_of_world      buoyant f v         buoyancy_relative_to_com               sphere_rolling_resistance f
//
// "density" and unknown tags are ignored by the reader. The writer keeps the format's mixture of "\n" and
// "\r\n" line ends, which tools that read these files rely on.
//
// Class names in "breakable", "collision" and "dyn_delegate" come from data: only classes registered with
// the class factory are made (qv_DynCreation.h). A section whose body would have no mass (no "mass" and not
// "solid") is a data fault: it is logged and refused, and nothing is created.
//
// Threads: the loading thread; no lock of its own.
#pragma once

struct qvScript;
namespace QV {
class Lump;
}

// The longest tag an entry may have.
inline constexpr int kQvDynTagMax = 29;
// The rewriter's first text buffer; it grows when the sections need more.
inline constexpr int kQvDynRewriteBuffer = 32768;

// The body made from the section after the script's cursor (just past a "[DYNAMICS]" header) on the named
// lump of the hierarchy under root (the root without "lump_name"). Null when the lump is not found, the
// body has no mass, the body cannot be made or a joint block is malformed (the body then stays on its
// lump). context is handed to the created add-ons' Initialise unchanged.
QV::Lump* qv_DynIO_ReadDynamicsSection(qvScript* script, QV::Lump* root, void* context = nullptr);
// The section of the lump's body: the characters written, or -1 when the room ran out (nothing is written
// past it). 0 for a lump without a body.
int qv_DynIO_WriteDynamicsSection(char* buffer, int room, QV::Lump* lump);
// Replaces every "[DYNAMICS]" section of the script by the sections of the bodies under root, keeping the
// entries with unknown tags right after their lump's new section; sections of lumps that no longer exist are
// removed. True when the new text was appended; false leaves the script unchanged.
bool qv_DynIO_RewriteDynamicsSections(qvScript* script, QV::Lump* root);
// True when the line's entry tag is one of the 30 tags the writer knows.
bool qv_DynIO_IsKnownTag(const char* line);
