// qv_TyreGraph: the "TyreGraph" developer display of the tyre model. Up to eight traces of chosen tyre
// and vehicle values scroll, one row per collected step, through a 256 x 256 image named "TyreGraph";
// the console command chooses each trace's value type, colour and range.
//
// The value array handed to the draw step has kQvTyreGraphValues entries: entry 0 carries the step
// length and is never graphed; entry n (1 to 37) is value type n (qv_TyreGraph_TypeName). The collector
// fills entries 1 to 29 from a dynamics vehicle and zeroes 30 to 37 (no tyre model value is kept for
// the "slippage" types), so a trace of those draws a flat line rather than stale memory.
//
// A trace is drawn at x = 255 - int((value - lower) / (upper - lower) x 255): the upper bound is at the
// left edge, the lower at the right. Each step the trace joins its previous column with a run of pixels
// on the cursor row, so a steep change still shows as a line.
//
// Threads: the command runs on whichever thread runs the console line, the collector and draw step on
// the game-update thread; the state (in the dynamics state record) is guarded by its own lock. The image
// is created on the first command and released by the dynamics shut-down (qv_TyreGraph_Shutdown).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/system/locks/qv_Mutex.h"

class qvImage;
struct qvDynVehicle;

inline constexpr int kQvTyreGraphTraces = 8;
inline constexpr int kQvTyreGraphTypes = 37;
inline constexpr int kQvTyreGraphValues = kQvTyreGraphTypes + 1;  // entry 0: the step length
inline constexpr int kQvTyreGraphSize = 256;                      // the image's sides and the row ring

struct qvTyreGraphTrace {
    std::uint32_t colour = 0;  // 0xAARRGGBB
    int type = 0;              // 0 off, else 1 .. 37
    int lastX = 0;
    float upper = 0.0f;
    float lower = 0.0f;
};

// The display's part of the dynamics state record.
struct qvTyreGraphState {
    qvMutex lock;
    qvImage* image QV_GUARDED_BY(lock) = nullptr;  // one reference, or null until the first command
    bool tracesReady QV_GUARDED_BY(lock) = false;
    qvTyreGraphTrace traces[kQvTyreGraphTraces] QV_GUARDED_BY(lock);
    int cursor QV_GUARDED_BY(lock) = 0;            // the row drawn next
    int drawSteps QV_GUARDED_BY(lock) = 0;         // since the last screen draw
    int stepRing[kQvTyreGraphSize] QV_GUARDED_BY(lock) = {};
    int ringIndex QV_GUARDED_BY(lock) = 0;
    qvV3 keptVelocity QV_GUARDED_BY(lock) = {};    // the world velocity of the previous collection
};

inline constexpr const char* kQvTyreGraphName = "TyreGraph";
inline constexpr const char* kQvTyreGraphHelp = "Draws a graph of tyre model data\nTyreGraph <graph_index> <command> <data>\n";

// The console handler of "TyreGraph" (prints through qv_Console_Printf).
int qv_TyreGraph_Command(int argc, char** argv);
// Registers "TyreGraph" (listed, three arguments at most so that "r,g,b" stays one) unless a command of
// that name is already registered; the console's code (0 or 14 when its table is full).
int qv_TyreGraph_RegisterCommand();

// The name of value type 1 .. 37, or null.
const char* qv_TyreGraph_TypeName(int type);
// The default bounds of value type 1 .. 37 (false for another number).
bool qv_TyreGraph_DefaultBounds(int type, float* lower, float* upper);
// A copy of trace 1 .. 8 (false for another index or before the first command).
bool qv_TyreGraph_GetTrace(int index, qvTyreGraphTrace* out);

// Draws one row from the value array (kQvTyreGraphValues entries); nothing without the image.
void qv_TyreGraph_DrawStep(const float values[kQvTyreGraphValues]);
// Gathers the vehicle's values into the array and draws them; nothing without the image.
void qv_TyreGraph_CollectValues(qvDynVehicle* vehicle);
// Files the steps drawn since the last screen draw in the ring, starts counting again and draws the
// image untinted, unscaled and centred on (140, screen height - 140), so that all of it stays on the
// screen, through the 2D drawer; nothing without the image.
void qv_TyreGraph_ScreenDraw();
// The row the next draw step paints.
int qv_TyreGraph_GetCursor();
// The image (null before the first command, or without a graphics device); the display keeps its
// reference.
qvImage* qv_TyreGraph_GetImage();

// Releases the image and forgets the traces (the dynamics shut-down).
void qv_TyreGraph_Shutdown();

// This part of the dynamics record (qv_Dynamics_State() made on first use).
qvTyreGraphState& qv_Dynamics_TyreGraphState();
