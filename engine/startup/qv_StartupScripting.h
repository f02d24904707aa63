// The scripting layer's link to the content system: scripts are found and listed through the content
// system, which sits above the scripting library, so start-up installs these adapters as its hooks.
#pragma once

// Installs the script file hooks (content look-ups confined to the content tree) and the active-data
// service's script-state hooks. Call before the active-data service is made.
void qv_Startup_InstallScriptHooks();
// Removes the hooks (after the active-data service is gone).
void qv_Startup_RemoveScriptHooks();
