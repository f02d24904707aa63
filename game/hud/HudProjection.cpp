/*
 * Projects world points into a player's view and reads the menu scale, giving default results when
 * the graphics or menus are absent.
 */
#include "game/hud/HudProjection.h"

#include "engine/content/lump/qv_Viewport.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"

HudProjection Hud_ProjectToView(int view, const qvV3& point) {
    HudProjection result;
    IGameApplication* application = IGameApplication::GetInstance();
    const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (!graphics) return result;
    float out[4] = {};
    graphics->ProjectToView(out, view, &point);
    const QV::Viewport* viewport = graphics->GetView(view);
    // Nothing has been copied yet, so a missing view gives width and height 0 even though the
    // projection ran.
    if (!viewport) return result;
    result.x = out[0];
    result.y = out[1];
    // The depth comes from the fourth component; the third is left out.
    result.w = out[3];
    result.width = static_cast<std::int32_t>(viewport->GetWidth());
    result.height = static_cast<std::int32_t>(viewport->GetHeight());
    return result;
}

HudLayoutScale Hud_GetLayoutScale() {
    CGameUI* ui = GameUI_Get();
    QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr;
    // The empty braces take the struct's defaults, a scale of 1 by 1.
    if (!wrapper) return {};
    const CZorvScreenRegion region = wrapper->GetScreenRegion();
    return {region.m[0], region.m[3]};
}
