// qv_MatrixPrint: developer aids for matrices: printing to standard output, formatting rows, and
// putting a qvM34 on the clipboard as source lines that can be pasted into code.
//
//   print      "matrix.row[<r>]  %+03.3f\t%+03.3f\t%+03.3f\n" per row (rows 0-2, and 3 for a qvM34)
//   clipboard  "matrix.row[<r>].v[<e>] = %ff;\n" per element, twelve lines
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

void qv_M33_Print(const qvM33& m);
void qv_M34_Print(const qvM34& m);
// Format each row ("%f %f %f") into a scratch line that goes nowhere; return line plus the number of
// rows.
int qv_M33_FormatRows(const qvM33& m, int line);
int qv_M34_FormatRows(const qvM34& m, int line);
// Puts the matrix on the clipboard (owned by the game window) without emptying it first: non-zero on
// success, 0 when the clipboard cannot be opened.
int qv_M34_CopyToClipboard(const qvM34& m);
