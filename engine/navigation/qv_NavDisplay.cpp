// The navigation map's debug display: its modes and texts, and the display models.
#include "engine/navigation/qv_NavDisplay.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/maths/lump/qv_LumpObject.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cstdio>
#include <vector>

// Builds, shows and removes the debug geometry of a navigation map, and keeps a few timing slots
// beside it. Region and joins models are made on first need, attached hidden below the world root
// and cached in their region; the pool model is cached in the navigation state. Showing flips a
// lump's ACTIVE flag, while removing deletes the lump and clears its slot, so the next request
// builds it anew. Mode, selected region, join filter and palette position are shared through
// qv_NavState_Get. Removal reads the current mode and selection, so the old display must go before
// either changes.
const std::uint32_t kQvNavPalette[kQvNavPaletteSize] = {
    0xFF00FF80u, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFF00u, 0xFFFF69B4u, 0xFFCD69C9u, 0xFF778899u, 0xFF009ACDu,
    0xFF3D9140u, 0xFF698B22u, 0xFFFFC125u, 0xFFD2691Eu, 0xFFFF8000u, 0xFF8000FFu, 0xFF808000u, 0xFF800080u,
    0xFF008080u, 0xFFC0C0C0u, 0xFFA0A0A0u, 0xFF808080u, 0xFF606060u, 0xFF404040u};

namespace {

constexpr std::uint32_t kDisplayFinalise = 0xFFBFu;
constexpr std::uint32_t kVisualisationFinalise = 0xFFFFFFFFu;
// The render bit cleared on display materials, so their data is uploaded afresh.
constexpr std::uint32_t kRenderBit = 0x1;
constexpr std::uint32_t kHighlightFlags = 0x200005u;
constexpr std::uint32_t kFaceFlags = 0x4u;
constexpr std::uint32_t kJoinFlags = 0x100004u;
constexpr std::uint32_t kVisFlags = 0x100000u;
constexpr float kTranslucent = 0.7f;
// How far above the ground each display lies, so that it is not hidden in it.
constexpr float kRegionLift = 0.05f;
constexpr float kVisualisationLift = 0.1f;
// Smaller than kRegionLift, so over the same ground a shown face lies 0.02 beneath a region model.
constexpr float kShowFaceLift = 0.03f;
constexpr float kImplicitJoinHeight = 0.5f;
constexpr float kJoinHeight = 1.0f;
constexpr float kJoinSideFactor = 0.707f;
// Fraction by which a corner moves towards its triangle's centre, which leaves thin gaps that make
// neighbouring triangles tell apart.
constexpr float kVisualisationShrink = 0.005f;
constexpr std::uint32_t kPoolColour = 0xFFFFFF00u;
constexpr std::uint32_t kShowFaceColour = 0xFF00FFFFu;
// Region flag bits and the colours of the visualisation.
constexpr std::uint32_t kFlagRed = 0x1, kFlagGreen = 0x4, kFlagBlue = 0x8;

// Guards the functions below that index the region list with a caller's or the selected number; a
// null map, a negative index and one past the end are all refused.
bool HasRegion(const qvNavMap* map, int region) {
    return map && region >= 0 && static_cast<std::size_t>(region) < map->regions.size();
}

// Showing and removing both ask this, so models put up in a joins mode must be removed while
// showMode still holds such a mode, or the joins and highlights stay behind.
bool ShowsJoins(int mode) { return mode == kQvNavShow_RegionDetailed || mode == 5; }

// Null is accepted, so slots whose model was not built can be passed straight in. The other flag
// bits are kept.
void Show(QV::Lump* lump, bool on) {
    if (!lump) return;
    lump->flags = on ? (lump->flags | QV::Lump::ACTIVE) : (lump->flags & ~QV::Lump::ACTIVE);
}

// Without a world root the lump stays unattached and the caller's pointer is what is left to reach
// it by.
void AttachToRoot(qvNavMap* map, QV::Lump* lump) {
    if (map->worldRoot) map->worldRoot->AttachChild(lump);
}

// A model of the counts with source geometry to fill, or null.
QV::Model* NewModel(const char* name, int vertices, int faces) {
    QV::Model* model = qv_Model_Create(vertices, faces, nullptr, name, 0);
    // The callers write through appData without testing it, so a model lacking it is released here
    // and reported as a failure.
    if (model && !model->appData) {
        qv_Model_Release(model);
        return nullptr;
    }
    return model;
}

// Stores the bare material pointer and takes no reference, so a caller keeps its own reference
// until Wrap has run. The face index must lie below the count given to NewModel; positions are
// written separately.
void SetTriangle(QV::ModelAppData* data, int face, int a, int b, int c, std::uint32_t colour, QV::Material* material) {
    QV::ModelAppFace& f = data->faces[static_cast<std::size_t>(face)];
    f.vertices[0] = a;
    f.vertices[1] = b;
    f.vertices[2] = c;
    f.colours[0] = f.colours[1] = f.colours[2] = colour;
    f.material = material;
}

// A lump carrying the finalised model and the material (the lump takes its own references).
QV::Lump* Wrap(const char* name, QV::Model* model, QV::Material* material, std::uint32_t finalise) {
    // The source geometry must be complete by now, since the model is finalised here and the
    // caller gives up its handle on it.
    qv_Model_Finalise(model, finalise, nullptr);
    auto* lump = new QV::Lump(name);
    lump->SetObject(model);
    if (material) lump->SetMaterial(material);
    // Drops the creator's reference, leaving the lump's. Callers must not touch the model or its
    // appData after Wrap returns.
    qv_Model_Release(model);
    return lump;
}

qvV3 Raised(const qvV3& v, float h) { return {v.x, v.y + h, v.z}; }

// Takes the address of the slot so that it ends up null: qv_Nav_PrepareRegion builds when it finds
// null, and a second delete does nothing.
void DeleteLump(QV::Lump** lump) {
    if (!*lump) return;
    Show(*lump, false);
    delete *lump;
    *lump = nullptr;
}

void DeleteHighlights(qvNavRegion& region) {
    for (qvNavFace& face : region.faces) {
        for (qvNavObstacle* o = face.obstacles; o; o = o->next) DeleteLump(&o->highlight);
    }
}

// Leaves the obstacles' highlightCount alone, unlike qv_Nav_ShowObstacleHighlights.
void ShowHighlights(qvNavRegion& region) {
    for (qvNavFace& face : region.faces) {
        for (qvNavObstacle* o = face.obstacles; o; o = o->next) Show(o->highlight, true);
    }
}

// Jumps to the opposite end instead of taking a remainder: with 5 regions, 5 and 7 both give 0,
// and -1 and -3 both give 4. An empty map turns -1 into -1, so callers test for regions first.
int WrapRegion(const qvNavMap* map, int region) {
    const int count = static_cast<int>(map->regions.size());
    if (region >= count) return 0;
    if (region < 0) return count - 1;
    return region;
}

void ShowEveryRegion(qvNavMap* map) {
    for (int r = 0; r < static_cast<int>(map->regions.size()); ++r) qv_Nav_ShowRegion(map, r);
}

void RemoveEveryRegion(qvNavMap* map) {
    for (int r = 0; r < static_cast<int>(map->regions.size()); ++r) qv_Nav_RemoveRegionModels(map, r);
}

// The edge nodes of one triangle, read through a scratch position.
template <typename Visit>
void ForEachEdgeNode(qvNavMap* map, int region, int face, int triangle, Visit visit) {
    qvNavPosition p;
    qv_Nav_InitPosition(&p);
    p.region = region;
    p.face = face;
    p.triangle = triangle;
    qv_Nav_RefreshPosition(&p, map, false);
    // The list hangs off the scratch position, which is released right after, so visit must copy
    // what it needs and keep no reference to a node.
    for (const qvNavEdge* e = p.edges; e; e = e->next) visit(*e);
    qv_Nav_ReleasePosition(&p);
}

QV::Lump* BuildJoin(const qvNavEdge& e, QV::Material* material) {
    // The marker is a triangular prism along the edge: three corners at either end make 6
    // vertices, and two caps plus three sides of two triangles make 8 faces.
    QV::Model* model = NewModel("Join", 6, 8);
    if (!model) return nullptr;
    // Implicit joins are drawn at half height. The sideways offset below scales with h too, so the
    // marker keeps its proportions.
    const float h = (e.implicit & kQvNavEdgeNode_Implicit) ? kImplicitJoinHeight : kJoinHeight;
    qvV3 along = qv_Nav_EdgeVector(e.end, e.start);
    along.Normalise();
    // along x up.
    const qvV3 o = {-along.z * kJoinSideFactor * h, 0.0f, along.x * kJoinSideFactor * h};
    qvV3 v[6];
    // For other joins the upright side stands on the edge and the slope runs down to the ground
    // beside it. An edge along x with h of 1 has its foot 0.707 away in z. On a sloping edge the
    // offset shrinks, because the unit vector's vertical part is dropped.
    if (e.type != QV_NAV_JOIN_PRECIPICE) {
        v[0] = Raised(e.start, h);
        v[1] = Raised(e.end, h);
        v[2] = {e.start.x + o.x, e.start.y + o.y, e.start.z + o.z};
        v[3] = e.start;
        v[4] = {e.end.x + o.x, e.end.y + o.y, e.end.z + o.z};
        v[5] = e.end;
    } else {
        // A precipice gets the same wedge upside down: the point lies on the edge and the flat
        // side on top. Corners keep their numbering by end, 0, 2, 3 at the start and 1, 4, 5 at
        // the end, so one triangle table serves both shapes.
        v[0] = e.start;
        v[1] = e.end;
        v[2] = Raised({e.start.x + o.x, e.start.y + o.y, e.start.z + o.z}, h);
        v[3] = Raised(e.start, h);
        v[4] = Raised({e.end.x + o.x, e.end.y + o.y, e.end.z + o.z}, h);
        v[5] = Raised(e.end, h);
    }
    QV::ModelAppData* data = model->appData;
    for (int i = 0; i < 6; ++i) data->vertices[static_cast<std::size_t>(i)].position = v[i];
    static constexpr int kTriangles[8][3] = {{0, 2, 3}, {1, 5, 4}, {0, 3, 1}, {1, 3, 5}, {3, 4, 5}, {3, 2, 4}, {0, 1, 2}, {2, 1, 4}};
    // Types 0 to 3 have their own colours; a larger value takes the fallback instead of indexing
    // beyond them.
    const std::uint32_t colour = e.type < 4 ? kQvNavJoinColours[e.type] : kQvNavJoinOtherColour;
    for (int t = 0; t < 8; ++t) SetTriangle(data, t, kTriangles[t][0], kTriangles[t][1], kTriangles[t][2], colour, material);
    return Wrap("Join", model, material, kDisplayFinalise);
}

std::uint32_t VisualisationColour(std::uint32_t flags) {
    std::uint32_t colour;
    // Cover hides the other flags: deep cover is tested first, then shallow, and the three colour
    // bits count just for regions with neither.
    if (flags & kQvNavRegion_DeepCover) {
        colour = 0xFF008080u;
    } else if (flags & kQvNavRegion_ShallowCover) {
        colour = 0xFF000080u;
    } else {
        // The bits mix like light: green with blue gives cyan, and adding red to green gives
        // 0xFFFFFF00, yellow. With none of the three the colour stays 0, alpha included.
        colour = (flags & kFlagGreen) ? ((flags & kFlagBlue) ? 0xFF00FFFFu : 0xFF00FF00u) : ((flags & kFlagBlue) ? 0xFF0000FFu : 0u);
        if (flags & kFlagRed) colour |= 0xFFFF0000u;
    }
    // Clears the top bit of alpha, halving it: 0xFF008080 becomes 0x7F008080.
    return colour & 0x7FFFFFFFu;
}

}  // namespace

// ---- Materials ---------------------------------------------------------------------------------------------------

QV::Material* qv_Nav_NewDisplayMaterial(const char* name, std::uint32_t flags, float alpha) {
    // The caller holds the new material's first reference; the model builders below release it
    // once their lumps are wrapped.
    auto* material = new QV::Material(name);
    material->SetEffect("Debug_Highlight");
    material->mFlags |= flags;
    material->mState &= ~kRenderBit;
    material->mDiffuseColour[3] = alpha;
    return material;
}

QV::Material* qv_Nav_CreateHighlightMaterial() {
    QV::Material* material = qv_Nav_NewDisplayMaterial("Mr Hilite", kHighlightFlags, 1.0f);
    material->mDiffuseColour[0] = 1.0f;
    material->mDiffuseColour[1] = 0.9607843f;
    material->mDiffuseColour[2] = 0.9333333f;
    return material;
}

// ---- Mode, selection, texts ---------------------------------------------------------------------------------

void qv_Nav_SelectDisplay(qvNavMap* map, int region, int modeRequest, bool keepMode) {
    if (!map) return;
    qvNavState& s = qv_NavState_Get();
    // The old display is taken down first, while showMode and selectedRegion still name what was
    // put up.
    if (s.showMode == kQvNavShow_Pool) {
        Show(s.poolModel, false);
    } else if (s.showMode == kQvNavShow_Region || s.showMode == kQvNavShow_RegionDetailed) {
        qv_Nav_RemoveSelectedRegionModels(map);
    }
    if (!keepMode) {
        // Zero or more asks for that mode, capped at 4, so 9 gives 4. Exactly -1 keeps the mode.
        // Anything lower steps to the next one, and from RegionDetailed or beyond it returns to
        // None.
        if (modeRequest >= 0) {
            s.showMode = std::min(modeRequest, 4);
        } else if (modeRequest < -1) {
            s.showMode = s.showMode >= kQvNavShow_RegionDetailed ? kQvNavShow_None : s.showMode + 1;
        }
    }
    // Without regions there is nothing to select (a wrapped index would be -1).
    if (!map->regions.empty()) s.selectedRegion = WrapRegion(map, region);
    if (s.showMode == kQvNavShow_Pool) {
        Show(s.poolModel, true);
    } else if (s.showMode == kQvNavShow_Region || s.showMode == kQvNavShow_RegionDetailed) {
        qv_Nav_ShowSelectedRegion(map);
    }
}

void qv_Nav_DisplayOff(qvNavMap* map) {
    if (!map) return;
    qvNavState& s = qv_NavState_Get();
    // The two region modes clear the whole map, since qv_Nav_SetShowMode puts up every region in
    // them. Regions without models cost nothing, as DeleteLump ignores null slots.
    switch (s.showMode) {
    case kQvNavShow_Pool: Show(s.poolModel, false); break;
    case 4:
    case 5: qv_Nav_RemoveSelectedRegionModels(map); break;
    case kQvNavShow_Region:
    case kQvNavShow_RegionDetailed: RemoveEveryRegion(map); break;
    default: break;
    }
    // Must follow the removal: with the mode already None, qv_Nav_RemoveRegionModels would skip
    // the joins and highlights.
    s.showMode = kQvNavShow_None;
}

void qv_Nav_SetShowMode(qvNavMap* map, int mode) {
    if (!map) return;
    qvNavState& s = qv_NavState_Get();
    // Leaving a mode hides the pool model but deletes region models. Setting the same mode again
    // therefore rebuilds the regions, which come back in later palette colours.
    switch (s.showMode) {
    case kQvNavShow_Pool: Show(s.poolModel, false); break;
    case 4:
    case 5: qv_Nav_RemoveSelectedRegionModels(map); break;
    case kQvNavShow_Region:
    case kQvNavShow_RegionDetailed: RemoveEveryRegion(map); break;
    default: break;
    }
    // Sits between the two switches on purpose: removal above needs the old mode, and
    // qv_Nav_ShowRegion below reads the new one to decide whether joins appear. A value with no
    // case is stored as it is and displays nothing.
    s.showMode = mode;
    switch (mode) {
    // Nothing appears while poolModel is null; it is filled by qv_Nav_BuildPoolModel and not built
    // on demand here.
    case kQvNavShow_Pool: Show(s.poolModel, true); break;
    case 4:
    case 5: qv_Nav_ShowSelectedRegion(map); break;
    case kQvNavShow_Region:
    case kQvNavShow_RegionDetailed: ShowEveryRegion(map); break;
    default: break;
    }
}

void qv_Nav_CycleShowMode(qvNavMap* map) {
    if (!map) return;
    qvNavState& s = qv_NavState_Get();
    // The cycle closes after RegionDetailed. Modes 4 and 5 drop back to None, with just the
    // selected region's models to remove.
    if (s.showMode >= kQvNavShow_None && s.showMode <= kQvNavShow_Region) {
        qv_Nav_SetShowMode(map, s.showMode + 1);
    } else if (s.showMode == kQvNavShow_RegionDetailed) {
        RemoveEveryRegion(map);
        s.showMode = kQvNavShow_None;
    } else if (s.showMode == 4 || s.showMode == 5) {
        qv_Nav_RemoveSelectedRegionModels(map);
        s.showMode = kQvNavShow_None;
    }
}

void qv_Nav_StepRegion(qvNavMap* map, int step) {
    qvNavState& s = qv_NavState_Get();
    // Stepping is for the two modes that display the selected region alone; elsewhere the call
    // changes nothing.
    if (!map || map->regions.empty() || (s.showMode != 4 && s.showMode != 5)) return;
    qv_Nav_RemoveSelectedRegionModels(map);
    // The old region's models had to go first, since their removal looks up selectedRegion. A step
    // past the end lands on 0 whatever its size: with 10 regions, 8 plus 5 gives 0, not 3.
    s.selectedRegion = WrapRegion(map, s.selectedRegion + step);
    qv_Nav_ShowSelectedRegion(map);
}

void qv_Nav_SetJoinType(int type) {
    qvNavState& s = qv_NavState_Get();
    // A request for None is ignored. Values outside the range wrap instead, so one above All gives
    // None and one below None gives All.
    if (type == kQvNavJoinFilter_None) return;
    if (type < kQvNavJoinFilter_None) {
        s.joinType = kQvNavJoinFilter_All;
    } else if (type <= kQvNavJoinFilter_All) {
        // The filter is read when a joins model is built, so a cached model keeps the joins it was
        // made with until it is removed and built again.
        s.joinType = type;
    } else {
        s.joinType = kQvNavJoinFilter_None;
    }
}

int qv_Nav_GetJoinType() { return qv_NavState_Get().joinType; }
int qv_Nav_GetShowMode() { return qv_NavState_Get().showMode; }
int qv_Nav_GetSelectedRegion() { return qv_NavState_Get().selectedRegion; }

const char* qv_Nav_GetShowModeText() {
    switch (qv_NavState_Get().showMode) {
    case kQvNavShow_None: return "SHOW MODE: NONE";
    case kQvNavShow_Pool: return "SHOW MODE: POOL";
    case kQvNavShow_Region: return "SHOW MODE: INDIVIDUAL REGION (F5 to jump to the region under the car - if any)";
    case kQvNavShow_RegionDetailed:
        return "SHOW MODE: INDIVIDUAL REGION DETAILED (F5 to jump to the region under the car - if any)";
    default: return "SHOW MODE: UNKNOWN";
    }
}

const char* qv_Nav_GetJoinTypeText() {
    const qvNavState& s = qv_NavState_Get();
    if (s.showMode != kQvNavShow_RegionDetailed) return "SHOWING JOIN TYPE: NONE";
    // Values 0 to 3 are compared directly with an edge's join type in qv_Nav_BuildJoinsModel, so
    // these texts must follow the numbering of the types.
    switch (s.joinType) {
    case -1: return "SHOWING JOIN TYPE: NONE (F6 to cycle)";
    case 0: return "SHOWING JOIN TYPE: JOIN TO SAME REGION (F6 to cycle)";
    case 1: return "SHOWING JOIN TYPE: JOIN TO NEW REGION (F6 to cycle)";
    case 2: return "SHOWING JOIN TYPE: PRECIPICE JOIN (F6 to cycle)";
    case 3: return "SHOWING JOIN TYPE: BAR JOIN (F6 to cycle)";
    case 4: return "SHOWING JOIN TYPE: ALL JOINS (F6 to cycle)";
    default: return "SHOWING JOIN TYPE: NONE";
    }
}

// ---- Regions --------------------------------------------------------------------------------------------------

void qv_Nav_PrepareRegion(qvNavMap* map, int region) {
    if (!HasRegion(map, region)) return;
    qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
    // Both models are built once and start hidden. A failed build leaves the slot null, so the
    // next call tries again.
    if (!r.regionModel) r.regionModel = qv_Nav_BuildRegionModel(map, region);
    // With the filter at None no joins model is made; a later call under another filter fills the
    // slot.
    if (!r.joinsModel && qv_NavState_Get().joinType != kQvNavJoinFilter_None) r.joinsModel = qv_Nav_BuildJoinsModel(map, region);
}

void qv_Nav_ShowRegion(qvNavMap* map, int region) {
    if (!HasRegion(map, region)) return;
    // Builds what is missing, so the first showing of a region carries the cost of its models and
    // later ones just set a flag.
    qv_Nav_PrepareRegion(map, region);
    qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
    Show(r.regionModel, true);
    if (ShowsJoins(qv_NavState_Get().showMode)) {
        Show(r.joinsModel, true);
        ShowHighlights(r);
    }
}

void qv_Nav_RemoveRegionModels(qvNavMap* map, int region) {
    if (!HasRegion(map, region)) return;
    qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
    DeleteLump(&r.regionModel);
    // Joins and highlights go just in the modes that show them. In other modes a joins model that
    // was prepared stays cached.
    if (ShowsJoins(qv_NavState_Get().showMode)) {
        DeleteLump(&r.joinsModel);
        DeleteHighlights(r);
    }
}

void qv_Nav_ShowSelectedRegion(qvNavMap* map) { qv_Nav_ShowRegion(map, qv_NavState_Get().selectedRegion); }
void qv_Nav_RemoveSelectedRegionModels(qvNavMap* map) { qv_Nav_RemoveRegionModels(map, qv_NavState_Get().selectedRegion); }
void qv_Nav_PrepareSelectedRegion(qvNavMap* map) { qv_Nav_PrepareRegion(map, qv_NavState_Get().selectedRegion); }

// Ignores the mode, unlike qv_Nav_RemoveRegionModels, so it also deletes joins models that were
// prepared but not on display. The pool model is not touched.
void qv_Nav_DeleteAllRegionModels(qvNavMap* map) {
    if (!map) return;
    for (qvNavRegion& r : map->regions) {
        DeleteLump(&r.regionModel);
        DeleteLump(&r.joinsModel);
        DeleteHighlights(r);
    }
}

// ---- Model builders -------------------------------------------------------------------------------------------

QV::Lump* qv_Nav_BuildRegionModel(qvNavMap* map, int region) {
    if (!HasRegion(map, region)) return nullptr;
    qvNavState& s = qv_NavState_Get();
    const qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
    // One colour serves the whole region, and the index moves on at the end, so regions built one
    // after another differ until the palette wraps.
    const std::uint32_t colour = kQvNavPalette[s.paletteIndex];
    auto* parent = new QV::Lump("Region faces parent");
    for (int f = 0; f < static_cast<int>(r.faces.size()); ++f) {
        const int count = static_cast<int>(r.faces[static_cast<std::size_t>(f)].triangles.size());
        QV::Material* material = qv_Nav_NewDisplayMaterial("BuildRegionModel", kFaceFlags, kTranslucent);
        // Triangles share no vertices: triangle t owns 3t to 3t + 2, so t of 4 uses 12, 13 and 14.
        QV::Model* model = NewModel("Group faces", 3 * count, count);
        // If a face's model cannot be made, that face is left out and the rest of the region is
        // still built.
        if (model) {
            QV::ModelAppData* data = model->appData;
            for (int t = 0; t < count; ++t) {
                qvV3 v[3];
                const bool fetched = qv_Nav_GetTriangle(map, region, f, t, &v[0], &v[1], &v[2]) != nullptr;
                for (int k = 0; k < 3; ++k) {
                    // A triangle whose vertices cannot be fetched is left empty.
                    data->vertices[static_cast<std::size_t>(3 * t + k)].position = fetched ? Raised(v[k], kRegionLift) : qvV3{};
                }
                SetTriangle(data, t, 3 * t, 3 * t + 1, 3 * t + 2, colour, material);
            }
            parent->AttachChild(Wrap("Group faces", model, material, kDisplayFinalise));
        }
        // Outside the test above, so the builder's reference is dropped whether or not a model was
        // made.
        material->Release();
    }
    s.paletteIndex = (s.paletteIndex + 1) % kQvNavPaletteSize;
    AttachToRoot(map, parent);
    // Built hidden, so preparing a region ahead of time shows nothing; qv_Nav_ShowRegion switches
    // it on.
    Show(parent, false);
    return parent;
}

QV::Lump* qv_Nav_BuildJoinsModel(qvNavMap* map, int region) {
    if (!HasRegion(map, region)) return nullptr;
    const int filter = qv_NavState_Get().joinType;
    QV::Material* material = qv_Nav_NewDisplayMaterial("BuildJoinsModel", kJoinFlags, 1.0f);
    auto* joins = new QV::Lump("Joins");
    const qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
    for (int f = 0; f < static_cast<int>(r.faces.size()); ++f) {
        for (int t = 0; t < static_cast<int>(r.faces[static_cast<std::size_t>(f)].triangles.size()); ++t) {
            ForEachEdgeNode(map, region, f, t, [&](const qvNavEdge& e) {
                // Edges of other types are skipped, unless the filter is All. A region with no
                // match still gets its empty parent, which fills the slot and prevents repeated
                // builds.
                if (filter != kQvNavJoinFilter_All && static_cast<int>(e.type) != filter) return;
                if (QV::Lump* join = BuildJoin(e, material)) joins->AttachChild(join);
            });
        }
    }
    // One material is shared by all the wedges, so it is released after the last of them is
    // wrapped.
    material->Release();
    AttachToRoot(map, joins);
    Show(joins, false);
    return joins;
}

QV::Lump* qv_Nav_BuildPoolModel(qvNavMap* map) {
    if (!map) return nullptr;
    // The model's size is fixed at creation, so the triangles are counted first; the loops below
    // must visit the same ones.
    int total = 0;
    for (const qvNavRegion& r : map->regions) {
        for (const qvNavFace& f : r.faces) total += static_cast<int>(f.triangles.size());
    }
    if (total == 0) return nullptr;
    QV::Model* model = NewModel("Pool faces", 3 * total, total);
    if (!model) return nullptr;
    QV::Material* material = qv_Nav_NewDisplayMaterial("BuildModelFromPool", kJoinFlags, kTranslucent);
    QV::ModelAppData* data = model->appData;
    int n = 0;
    for (int region = 0; region < static_cast<int>(map->regions.size()); ++region) {
        const qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
        for (int f = 0; f < static_cast<int>(r.faces.size()); ++f) {
            // n runs on across faces and regions while t restarts, and it advances even when the
            // vertices cannot be fetched, so later triangles keep their slots.
            for (int t = 0; t < static_cast<int>(r.faces[static_cast<std::size_t>(f)].triangles.size()); ++t, ++n) {
                qvV3 v[3];
                const bool fetched = qv_Nav_GetTriangle(map, region, f, t, &v[0], &v[1], &v[2]) != nullptr;
                for (int k = 0; k < 3; ++k) {
                    data->vertices[static_cast<std::size_t>(3 * n + k)].position = fetched ? Raised(v[k], kRegionLift) : qvV3{};
                }
                SetTriangle(data, n, 3 * n, 3 * n + 1, 3 * n + 2, kPoolColour, material);
            }
        }
    }
    QV::Lump* lump = Wrap("Pool faces", model, material, kDisplayFinalise);
    material->Release();
    AttachToRoot(map, lump);
    Show(lump, false);
    // The state remembers the lump, which is how the mode switches find it to show and hide.
    qv_NavState_Get().poolModel = lump;
    return lump;
}

// Reads the source models directly, because the triangles are shrunk in model space before the
// transform. The result is neither attached to the world root nor cached, so the caller must place
// it and dispose of it.
QV::Lump* qv_Nav_BuildVisualisation(qvNavMap* map) {
    if (!map) return nullptr;
    auto* parent = new QV::Lump("Nav visualisation");
    QV::Material* material = qv_Nav_NewDisplayMaterial("nav vis", kVisFlags, kTranslucent);
    for (int region = 0; region < static_cast<int>(map->regions.size()); ++region) {
        const qvNavRegion& r = map->regions[static_cast<std::size_t>(region)];
        int count = 0;
        for (const qvNavFace& f : r.faces) count += static_cast<int>(f.triangles.size());
        QV::Model* model = NewModel("region", 3 * count, count);
        if (!model) continue;
        const std::uint32_t colour = VisualisationColour(r.flags);
        QV::ModelAppData* data = model->appData;
        int n = 0;
        for (const qvNavFace& f : r.faces) {
            const QV::Lump* source = f.sourceIndex < map->sources.size() ? map->sources[f.sourceIndex].lump : nullptr;
            const QV::Model* sourceModel = source && source->object ? source->object->AsModel() : nullptr;
            qvM34 matrix;
            QV::Lump::GetRelativeMatrix(&matrix, source, map->worldRoot);
            // Raises the translation row, so the lift acts along the world root's y axis however
            // the source itself is turned.
            matrix.m[3][1] += kVisualisationLift;
            for (const qvNavTriangle& t : f.triangles) {
                // The mask strips the bits that modelTriangle carries besides the index.
                const int index = static_cast<int>(t.modelTriangle & kQvNavTriangle_IndexMask);
                qvV3 v[3] = {};
                // A missing model or an index beyond its faces leaves the three corners at zero;
                // the triangle still takes its slot, so n stays in step with the count.
                if (sourceModel && index < qv_Model_GetFaceCount(sourceModel)) {
                    qv_Model_GetTriangleVertices(sourceModel, index, &v[0], &v[1], &v[2]);
                    const qvV3 c = {(v[0].x + v[1].x + v[2].x) / 3.0f, (v[0].y + v[1].y + v[2].y) / 3.0f,
                                    (v[0].z + v[1].z + v[2].z) / 3.0f};
                    // The centre was worked out beforehand, so overwriting a corner does not shift
                    // the target of the next. A corner at x of 10 with the centre at 4 moves to
                    // 9.97.
                    for (qvV3& p : v) {
                        const qvV3 pulled = {(1.0f - kVisualisationShrink) * p.x + kVisualisationShrink * c.x,
                                             (1.0f - kVisualisationShrink) * p.y + kVisualisationShrink * c.y,
                                             (1.0f - kVisualisationShrink) * p.z + kVisualisationShrink * c.z};
                        qv_V3_MulM34To(&p, pulled, matrix);
                    }
                }
                for (int k = 0; k < 3; ++k) data->vertices[static_cast<std::size_t>(3 * n + k)].position = v[k];
                SetTriangle(data, n, 3 * n, 3 * n + 1, 3 * n + 2, colour, material);
                ++n;
            }
        }
        char name[32];
        std::snprintf(name, sizeof name, "region %d", region);
        QV::Lump* lump = Wrap(name, model, material, kVisualisationFinalise);
        lump->flags |= kQvNavDisplayLumpFlag;
        lump->SetColour(kQvNavDisplayLumpColour);
        parent->AttachChild(lump);
    }
    material->Release();
    return parent;
}

QV::Lump* qv_Nav_BuildBoundingVisualisation(qvNavMap* map) {
    if (!map) return nullptr;
    auto* parent = new QV::Lump("Nav bounding visualisation");
    QV::Material* material = qv_Nav_NewDisplayMaterial("nav bounding vis", kVisFlags, kTranslucent);
    for (const qvNavRegion& r : map->regions) {
        // A box that cannot be created is skipped. The stored region box is used as it is, without
        // a lift.
        if (QV::Lump* box = QV::Lump::CreateBox("region", r.box, 0, material)) parent->AttachChild(box);
    }
    material->Release();
    // The flag and colour go on the parent here, whereas qv_Nav_BuildVisualisation puts them on
    // the region lumps.
    parent->flags |= kQvNavDisplayLumpFlag;
    parent->SetColour(kQvNavDisplayLumpColour);
    return parent;
}

// Copies the position's three vertices, so later moves of the position do not affect the lump. It
// is shown at once and cached nowhere: the caller must keep the pointer to remove it.
QV::Lump* qv_Nav_ShowFace(qvNavMap* map, const qvNavPosition* position) {
    if (!map || !position) return nullptr;
    QV::Model* model = NewModel("qv_Nav_ShowFace", 3, 1);
    if (!model) return nullptr;
    QV::Material* material = qv_Nav_NewDisplayMaterial("qv_Nav_ShowFace", kFaceFlags, 1.0f);
    for (int k = 0; k < 3; ++k) model->appData->vertices[static_cast<std::size_t>(k)].position = Raised(position->vertices[k], kShowFaceLift);
    SetTriangle(model->appData, 0, 0, 1, 2, kShowFaceColour, material);
    QV::Lump* lump = Wrap("qv_Nav_ShowFace", model, material, kDisplayFinalise);
    material->Release();
    AttachToRoot(map, lump);
    Show(lump, true);
    return lump;
}

QV::Lump* qv_Nav_BuildObstacleBox(const qvBox& box, qvNavMap* map, QV::Material* material) {
    if (!map) return nullptr;
    QV::Lump* lump = QV::Lump::CreateBox("Obstacle", box, 0, material);
    if (!lump) return nullptr;
    AttachToRoot(map, lump);
    // Starts hidden; the caller keeps the returned pointer and decides when to show it.
    Show(lump, false);
    return lump;
}

void qv_Nav_ShowObstacleHighlights(const qvNavPosition* position) {
    if (!position) return;
    for (const qvNavObstacleRef* ref = position->obstacles; ref; ref = ref->next) {
        qvNavObstacle* o = ref->obstacle;
        if (!o->highlight) continue;
        // The count rises even when nothing is shown. From 0 it becomes 1 and the highlight goes
        // on; from -1 it becomes 0 and the highlight is left as it was.
        const std::int32_t before = o->highlightCount++;
        if (before != -1) Show(o->highlight, true);
    }
}

// ---- Timing slots ------------------------------------------------------------------------------------------------

namespace {
// Game time in seconds, so 1500 ms reads as 1.5; spans shorter than the millisecond clock's step
// may measure as zero.
double Now() { return static_cast<double>(qv_Time_GetGameTimeMs()) * 0.001; }
bool SlotOk(int slot) { return slot >= 0 && slot < kQvNavTimingSlots; }
}  // namespace

void qv_Nav_TimingStart(int slot) {
    if (SlotOk(slot)) qv_NavState_Get().timingStart[slot] = Now();
}

void qv_Nav_TimingStop(int slot) {
    if (!SlotOk(slot)) return;
    qvNavState& s = qv_NavState_Get();
    // Spans add up: 0.25 s and then 0.5 s give 0.75. The start time is not cleared, so a second
    // stop without a new start counts the first span again.
    s.timingTotal[slot] += Now() - s.timingStart[slot];
}

double qv_Nav_TimingTotal(int slot) { return SlotOk(slot) ? qv_NavState_Get().timingTotal[slot] : 0.0; }

void qv_Nav_TimingReset(int slot) {
    // Clears the total but not the start time, so a measurement under way still adds its full span
    // when stopped.
    if (SlotOk(slot)) qv_NavState_Get().timingTotal[slot] = 0.0;
}
