// qv_InputPCControllers: the PC device layer's DirectInput game controllers (pads of other makes, wheels,
// joysticks): finding them during the controller enumeration, setting each one up, reading it once a frame
// into the common channels, recording its sticks' rest positions, and releasing it when it is lost.
//
// A controller that DirectInput lists but that is really an XInput pad is left to the XInput reader: the
// system's device list names such products with "IG_", and the product's vendor and product ids are
// compared with the first 32 bits of DirectInput's product identifier ((product << 16) | vendor).
//
// The read maps the raw state (axes -32768..32767) onto the channels through a fixed layout chosen by
// the vendor and product word, with a generic layout for every other product. Each stick axis is the
// layout's value (negated where the layout says) minus its rest position when one was recorded, over
// 32767, through the record's dead zones; the d-pad comes from a hat, from buttons 12-15 or from axes
// as the layout says; then the d-pad axes and the single buttons ramp, and repeat and edges follow.
//
// A poll that fails keeps last frame's values with every down bit released; input lost to another
// application is acquired again at the next poll. A controller whose data format was refused stays in
// the table without channels (free kind, active bit) and is never read.
//
// Threads: main thread only. Releasing a device takes the graphics lock that start-up installed.
#pragma once

#include "engine/input/qv_InputDevice.h"

// The vendor and product words of the controllers that have a fixed layout.
inline constexpr std::uint32_t kQvPadZTrigger1 = 0x028E045Eu;
inline constexpr std::uint32_t kQvPadZTrigger2 = 0x02A1045Eu;
inline constexpr std::uint32_t kQvPadZTrigger3 = 0x0719045Eu;
inline constexpr std::uint32_t kQvPadButtonDpad = 0x00010B43u;
inline constexpr std::uint32_t kQvPadAnalogueTriggers = 0x05C4054Cu;
inline constexpr std::uint32_t kQvPadAxisDpad = 0x4003047Du;
inline constexpr std::uint32_t kQvPadShoulderButtons = 0x45160738u;
inline constexpr std::uint32_t kQvPadCardinalHat = 0x88660925u;
inline constexpr std::uint32_t kQvWheel1 = 0xC29A046Du;
inline constexpr std::uint32_t kQvWheel2 = 0xC29B046Du;

// The listing callback of the controller enumeration: skips XInput products and controllers already in
// the table, stops once 16 records are taken, otherwise creates the device into the next record and
// counts it (a device that cannot be created is skipped). Answers QVDIENUM_CONTINUE or QVDIENUM_STOP.
int qv_InputPC_OnControllerFound(const qvDIDeviceInstance& instance, void* context);
// Whether the system's device list names the product as an XInput pad. Any failure on the way: false.
bool qv_InputPC_IsXInputProduct(const qvGUID& product);
// Sets up a record that holds a DirectInput controller (records without one are left alone): rates,
// product word and name, the joystick data format, exclusive foreground access, every axis given the
// range -32768..32767 and its name kept, capabilities. The first step that fails ends the set-up.
void qv_InputPC_SetUpController(QV::InputDeviceRecord& record);
// The read of a record with a DirectInput controller (qv_InputPC_PollDevice calls it).
void qv_InputPC_PollController(QV::InputDeviceRecord& record);
// Records the sticks' current positions of the controller in the record slot as their rest positions
// (XInput pads, keyboard and mouse: nothing).
void qv_Input_CalibrateDevice(int slot);
// The controller in the record slot is no longer attached (no controller there: false).
bool qv_Input_IsControllerDetached(int slot);
// Frees the axis names; a record with a device becomes free and its device is let go, under the graphics
// lock.
void qv_InputPC_ReleaseController(QV::InputDeviceRecord& record);
