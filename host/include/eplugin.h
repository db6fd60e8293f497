// Plug-ins: shared objects in the host's plug-in folder, each exporting
//   extern "C" int plugin_exec(void *context);
// and, for the list, optionally its name (see displayName).
// The host loads the chosen one, calls plugin_exec, and unloads it after it
// returns. Plug-ins link none of the toolkit: its symbols (and libsigc++'s)
// come from the host process.
#pragma once

#include "estring.h"

#include <vector>

namespace ePlugins {

// The ".so" files of a folder, sorted by name, as full paths.
std::vector<eString> list(const char *folder);

// The name the list shows: the text a plug-in exports as
//   extern "C" const char plugin_name[];
// (its first line, at most 40 bytes), else the file's name.
eString displayName(const char *path);

// Loads the plug-in and runs its plugin_exec. 0 when it ran (its return
// value in *result), -1 when the file cannot be loaded or lacks
// plugin_exec; then `error` names the file and the loader's reason.
int run(const char *path, int *result, eString &error);

// The host's plug-in list window: lists the folder, runs the chosen
// plug-in, shows a message box when one cannot be loaded. Returns when the
// user leaves the list or the main loop quits.
void showList(const char *folder);

} // namespace ePlugins
