// The input layer's readers for the fly camera (engine/debugging sits below the input layer, so the
// step reads its controls through readers installed here): a control held is an input action down on
// any device, or a key down; the mouse movement is the mouse pointer's motion of the frame, which asks
// for the cursor to be recentred. The lump readers give the camera lump's local matrix (read, and written
// through QV::Lump::SetMatrix) and the look-at target's world position.
//
// Start-up installs them; shut-down removes them. Main thread only.
#pragma once

void qv_Input_InstallFlyCameraReaders();
void qv_Input_RemoveFlyCameraReaders();
