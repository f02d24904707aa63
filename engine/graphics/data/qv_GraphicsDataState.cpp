// The graphics data library's state record.
#include "engine/graphics/data/qv_GraphicsDataState.h"

#include "engine/graphics/data/loading/qv_ImageDecode.h"
#include "engine/graphics/data/loading/qv_ImageLoad.h"
#include "engine/graphics/data/loading/qv_ImageReload.h"
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/system/records/qv_ProcessState.h"

// The 2D and image parts call these functions through pointers, so they need not include the frame
// and loading headers. Setting them in the constructor means that no caller can reach a part
// before its slots are filled.
qvGraphicsDataState::qvGraphicsDataState() {
    draw2d.runFrame = &qv_Graphics_FrameUpdate;
    // These slots belong to the images' part; the record's own loading member is a separate part.
    images.loading.waitReadyOnDestroy = &qv_Image_WaitReadyOnDestroy;
    images.loading.waitUntilLoaded = &qv_Image_WaitUntilLoaded;
    images.loading.requestDecodeStop = &qv_ImageDecode_RequestStop;
}

qvGraphicsDataState& qv_GraphicsData_State() { return qv_ProcessState_Static<qvGraphicsDataState>(); }

// The accessors all go through qv_GraphicsData_State, so whichever is called first makes the whole
// record, not just its own part.
qv2DQueueState& qv_GraphicsData_2DQueueState() { return qv_GraphicsData_State().draw2d; }
qvImagesState& qv_GraphicsData_ImagesState() { return qv_GraphicsData_State().images; }
qvImageLoadingState& qv_GraphicsData_LoadingState() { return qv_GraphicsData_State().loading; }
qvMaterialsState& qv_GraphicsData_MaterialsState() { return qv_GraphicsData_State().materials; }
qvFontsState& qv_GraphicsData_FontsState() { return qv_GraphicsData_State().fonts; }
qvLightLibraryState& qv_GraphicsData_LightLibraryState() { return qv_GraphicsData_State().lights; }
qvMoviesState& qv_GraphicsData_MoviesState() { return qv_GraphicsData_State().movies; }
qvMousePointerState& qv_GraphicsData_PointerState() { return qv_GraphicsData_State().pointer; }
qvPostponedQueues& qv_GraphicsData_PostponedQueues() { return qv_GraphicsData_State().postponed; }
