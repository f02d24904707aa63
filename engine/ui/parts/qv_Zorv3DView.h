// What the menu parts that show a 3D world of their own (the scene and the stage) share: the private
// world's lights, which the part owns and puts into the world's light list while it is lit, and the
// drawing of a viewport into a render target borrowed from the renderer's pool for one frame.
//
// Lights: each entry is a light hierarchy the part owns (a file's, a copy of a script's lump, or the
// default point light at (10, 10, -10)). While lit, every light lump of those hierarchies is in the
// world's light list exactly once.
//
// Drawing: the picture is rendered at the viewport's size into a pooled target (a larger one is reused,
// only its used corner shown) and drawn as the part's quad; the target goes back to the pool at once, the
// queued commands holding their own references. Without a fitting target one of the size is requested,
// once, and nothing is drawn until it exists.
//
// Threads: the thread that updates and draws the menus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

class IStack;
class qvImage;
namespace QV {
class Compositor;
class Lump;
class Viewport;
class World;
}  // namespace QV

class CZorv3DLights {
public:
    explicit CZorv3DLights(QV::World* world) : m_world(world) {}
    ~CZorv3DLights() { Remove(); }
    CZorv3DLights(const CZorv3DLights&) = delete;
    CZorv3DLights& operator=(const CZorv3DLights&) = delete;

    // The one white point light at (10, 10, -10) in place of every light.
    void SetDefault();
    // The light hierarchy of the file in place of every light; false (the lights kept) when it does not
    // load.
    bool LoadFile(const char* name);
    // A copy of the lump, named "mipModelLight", in place of every light.
    void CopyLump(const QV::Lump& source);
    // Takes the lights out of the world's list and deletes them.
    void Remove();
    // A script's set_light: a name loads that file's lights, a lump is copied, anything else (or nothing)
    // gives the default light. Takes the call's arguments and returns its results (none).
    int SetFromScript(IStack& stack);
    // Puts every light lump of the hierarchies into the world's list (each once), or takes them out.
    void SetLit(bool lit);
    bool IsLit() const { return m_lit; }
    // Brings the world matrices of the light lumps up to date, so that lights follow their parents.
    void UpdateMatrices();
    const std::vector<QV::Lump*>& GetLights() const { return m_lights; }

private:
    void Replace(QV::Lump* lights);
    void AddToWorld();

    QV::World* m_world;  // not owned
    std::vector<QV::Lump*> m_lights;  // owned
    bool m_lit = true;
};

// Spherical-harmonic light of a private world: the records of a ".shp" file (a file that does not load
// leaves none), or a copy of another world's (nothing when that world is missing); each asks the renderer
// for a light-buffer rebuild. The scale is the renderer's, for every world.
void qv_Zorv3D_LoadSH(QV::World* world, const char* file);
void qv_Zorv3D_CopySH(QV::World* world, const char* fromWorld);
void qv_Zorv3D_SetSHScale(float scale);

// The result of one frame's draw.
enum class Zorv3DDraw { kDrawn, kRequested, kWaiting, kNothing };

// Renders the viewport into a pooled target of width x height pixels and draws its used area as the quad
// of the corners (top-left, top-right, bottom-left, bottom-right) in the colour, through the mask image
// when one is given, into the destination (a mask pass's target, whose space the corners are in; null:
// the list's own). Nothing for a size of 0; without a compositor (no renderer) nothing either.
Zorv3DDraw qv_Zorv3D_DrawViewport(QV::Compositor* compositor, QV::Viewport* viewport, std::uint32_t width, std::uint32_t height,
                                  const qvV2 corners[4], std::uint32_t colour, qvImage* mask = nullptr,
                                  qvImage* destination = nullptr);
// The compositor a part draws from: the given one, else the renderer's (null without a renderer).
QV::Compositor* qv_Zorv3D_Compositor(QV::Compositor* given);
// Sets the camera lump's matrix to look from the position at the point, and its projection.
void qv_Zorv3D_AimCamera(QV::Lump* camera, const qvM34& placed, const qvV3& lookAt, const qvV3& up, bool orthographic,
                         const float orthographicScale[2], float fov);
// The bounded wait's length, for the tests' sake.
inline constexpr int kQvZorv3DTargetWaitRounds = 100;
// The texture coordinates of the used w x h corner of a target of tw x th pixels, in corner order.
void qv_Zorv3D_UsedAreaCoordinates(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, qvV2 out[4]);
// The rotation by degrees about the unit axis through the pivot (row vectors: translation p - p.R); a
// zero-length axis turns about (0, 0, 1).
void qv_Zorv3D_SpinStep(qvM34* out, qvV3 axis, const qvV3& pivot, float degrees);
