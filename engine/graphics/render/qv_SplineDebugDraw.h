// A spline drawn as straight debug lines (the spline itself lives with the maths curves, which cannot draw).
#pragma once

namespace QV {
class RenderContext;
class Spline;
}  // namespace QV

// Samples the spline n = floor(debug sample density x total length + 0.5) times: the positions at u = 0,
// 1/n, 2/n, ... (the step added up in single precision) up to (n - 1) / n and at u = 1, drawn as the n
// lines between consecutive points in the spline's colour (its points go through a buffer on the
// temporary memory stack). Nothing for a null spline or when n is 0. Returns 0, or the line drawing's
// error (kQvDebugLinesNoVertexSpace).
int qv_Spline_DrawDebug(QV::RenderContext* context, const QV::Spline* spline);
