// qv_Clipboard: plain text onto the system clipboard, for the tools that copy a report there (the assert
// dialog's and the script debugger's "Copy Info"). The post-processing and visibility code owns it in the
// data's descriptions; it sits here because the debugging tools below it use it.
//
// Threads: any thread; the clipboard is opened by one owner at a time.
#pragma once

// Opens the clipboard, empties it and puts the text on it as plain text; false when the clipboard cannot
// be opened or the text cannot be stored (it is closed again either way). Null text puts an empty text.
bool qv_Clipboard_SetText(const char* text);
