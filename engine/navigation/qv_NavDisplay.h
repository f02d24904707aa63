// The navigation map's debug display: translucent models laid over the level that show the whole map,
// one region with its faces, the joins of one region coloured by type, regions coloured by their surface
// flags, region boxes and the triangle under an agent.
//
// Every display model is an ordinary lump carrying a model, attached as the first child of the map's world
// root (or of a parent the caller attaches) and hidden or shown through its ACTIVE flag. The display's
// state (show mode, selected region, join type filter, palette index) is engine-wide and outlives maps
// (qv_NavState.h); a new map resets the palette index and forgets the whole-map model. Region and joins
// models are kept on their region until removed by the mode operations or by qv_Nav_Destroy.
//
// Show modes: 0 none, 1 the whole map ("pool"), 2 one region, 3 one region with its joins; 4 and 5 are
// accepted by some operations as they stand. Join type filter: -1 none, 0-3 one join type, 4 all.
//
// Threads: the game thread; without a map every operation does nothing.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/navigation/qv_NavNodes.h"

#include <cstdint>

namespace QV {
class Lump;
class Material;
}  // namespace QV
struct qvNavMap;

// The palette of region models, one colour per region in build order.
inline constexpr int kQvNavPaletteSize = 22;
extern const std::uint32_t kQvNavPalette[kQvNavPaletteSize];
// The colours of the join types in a joins model, and of anything else.
inline constexpr std::uint32_t kQvNavJoinColours[4] = {0xFF00FF00u, 0xFFFFFFFFu, 0xFF0000FFu, 0xFFFF0000u};
inline constexpr std::uint32_t kQvNavJoinOtherColour = 0xFF696969u;
// What a display lump's flag word and colour carry for the renderer.
inline constexpr std::uint32_t kQvNavDisplayLumpFlag = 0x200;
inline constexpr qvColour kQvNavDisplayLumpColour = {1.0f, 1.0f, 0.0f, 0.2509804f};

// A new material with the effect "Debug_Highlight", the flag bits added, render bit 0x1 cleared and the
// colour's alpha (one reference, the caller's).
QV::Material* qv_Nav_NewDisplayMaterial(const char* name, std::uint32_t flags, float alpha);
// The shared highlight material "Mr Hilite" (engine start-up).
QV::Material* qv_Nav_CreateHighlightMaterial();

// ---- Mode, selection, texts ---------------------------------------------------------------------------------

// The debug commands' operation: hides what the mode shows, takes the mode request unless keepMode (0 or
// more: min(request, 4); below -1: the next mode, 3 and above wrapping to 0; -1: unchanged), selects the
// region (wrapping: at or beyond the count 0, negative count - 1; a map without regions selects nothing)
// and shows what the mode shows.
void qv_Nav_SelectDisplay(qvNavMap* map, int region, int modeRequest, bool keepMode);
// Removes what the mode shows and sets mode 0.
void qv_Nav_DisplayOff(qvNavMap* map);
void qv_Nav_SetShowMode(qvNavMap* map, int mode);
void qv_Nav_CycleShowMode(qvNavMap* map);
// Modes 4 and 5 only: the selected region's models removed, the selection moved by step, shown.
void qv_Nav_StepRegion(qvNavMap* map, int step);
// -1 leaves the filter; below -1 selects 4; 0-4 that value; 5 or more -1.
void qv_Nav_SetJoinType(int type);
int qv_Nav_GetJoinType();
int qv_Nav_GetShowMode();
int qv_Nav_GetSelectedRegion();
const char* qv_Nav_GetShowModeText();
const char* qv_Nav_GetJoinTypeText();

// ---- Regions --------------------------------------------------------------------------------------------------

// Builds what is missing (the joins model only while the filter is not -1) and shows the region model, in
// modes 3 and 5 the joins model and the obstacle highlights too. Nothing for a region the map lacks.
void qv_Nav_ShowRegion(qvNavMap* map, int region);
// Hides and deletes the region model (in modes 3 and 5 the joins model and obstacle highlights too).
void qv_Nav_RemoveRegionModels(qvNavMap* map, int region);
// Builds the region's models without showing them.
void qv_Nav_PrepareRegion(qvNavMap* map, int region);
void qv_Nav_ShowSelectedRegion(qvNavMap* map);
void qv_Nav_RemoveSelectedRegionModels(qvNavMap* map);
void qv_Nav_PrepareSelectedRegion(qvNavMap* map);
// Every model of every region, whatever the mode (the map is going).
void qv_Nav_DeleteAllRegionModels(qvNavMap* map);

// ---- Model builders (each returns its lump, null when nothing could be made) --------------------------------

// "Region faces parent": one "Group faces" child per face, in the region's palette colour; hidden, first child
// of the world root; the palette moves on.
QV::Lump* qv_Nav_BuildRegionModel(qvNavMap* map, int region);
// "Joins": one "Join" child (6 vertices, 8 triangles) per edge node that the filter selects; hidden, first
// child of the world root.
QV::Lump* qv_Nav_BuildJoinsModel(qvNavMap* map, int region);
// "Pool faces": every triangle of the map; hidden, first child of the world root; remembered as the pool
// model. Null for a map without triangles.
QV::Lump* qv_Nav_BuildPoolModel(qvNavMap* map);
// "Nav visualisation": one "region %d" child per region coloured by its flags. Not attached.
QV::Lump* qv_Nav_BuildVisualisation(qvNavMap* map);
// "Nav bounding visualisation": one box "region" per region. Not attached.
QV::Lump* qv_Nav_BuildBoundingVisualisation(qvNavMap* map);
// The position's triangle, shown as the first child of the world root; the caller owns the lump.
QV::Lump* qv_Nav_ShowFace(qvNavMap* map, const qvNavPosition* position);
// A hidden box "Obstacle" over the box, first child of the world root.
QV::Lump* qv_Nav_BuildObstacleBox(const qvBox& box, qvNavMap* map, QV::Material* material);
// Counts and shows the highlights of the position's obstacles (a count of -1 stays hidden).
void qv_Nav_ShowObstacleHighlights(const qvNavPosition* position);

// ---- Timing slots (seconds of the game clock) ------------------------------------------------------------------

void qv_Nav_TimingStart(int slot);
// Adds the seconds since the start to the slot's total.
void qv_Nav_TimingStop(int slot);
double qv_Nav_TimingTotal(int slot);
void qv_Nav_TimingReset(int slot);
