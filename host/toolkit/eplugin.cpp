// Plug-ins: listing the folder, loading one with dlopen, the list window.
#include "eplugin.h"

#include "ehost.h"
#include "elistbox.h"
#include "emainloop.h"
#include "emessagebox.h"
#include "estatusbar.h"
#include "ewindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <libintl.h>

namespace {

// Signature of the plug-in's plugin_exec symbol; run passes it nullptr.
typedef int (*PluginEntry)(void *);

// Cap on the bytes read from plugin_name.
const size_t maxNameBytes = 40;

const char *tr(const char *text) {
    return dcgettext(nullptr, text, LC_MESSAGES);
}

// "PATH: REASON" from the loader's message, which names the file itself
// only sometimes.
eString loadError(const char *path, const char *why, const char *fallback) {
    eString reason = why ? why : fallback;
    eString prefix = eString(path) + ": ";
    // Strips a leading "PATH: " so the path is not doubled. Example: "/p/a.so: undefined symbol x"
    // and "undefined symbol x" both give "/p/a.so: undefined symbol x".
    if (reason.compare(0, prefix.size(), prefix) == 0) reason.erase(0, prefix.size());
    return prefix + reason;
}

eString fileName(const eString &path) {
    size_t slash = path.rfind('/');
    // With no slash, the whole path is the name.
    return slash == eString::npos ? path : eString(path.substr(slash + 1));
}

} // namespace

// Returns full paths of names ending in ".so" and longer than that suffix, sorted. A folder that
// cannot be opened gives an empty list.
std::vector<eString> ePlugins::list(const char *folder) {
    std::vector<eString> found;
    DIR *dir = opendir(folder);
    if (!dir) return found;
    while (dirent *entry = readdir(dir)) {
        eString name = entry->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
            found.push_back(eString(folder) + "/" + name);
    }
    closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

eString ePlugins::displayName(const char *path) {
    eString shown = fileName(path);
    // Clears any earlier loader message.
    dlerror();
    // Lazy binding: only a data symbol is read here, so unresolved functions need not resolve. The
    // file name is kept when loading fails, the symbol is absent, or its first line is empty.
    void *handle = dlopen(path, RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return shown;
    if (const char *name = static_cast<const char *>(dlsym(handle, "plugin_name"))) {
        // Bounded: the symbol may be no string at all.
        eString text(name, strnlen(name, maxNameBytes));
        // Keeps the first line only; npos from find keeps the whole text.
        text = text.substr(0, text.find('\n'));
        if (!text.empty()) shown = text;
    }
    dlclose(handle);
    return shown;
}

// Returns 0 after the plug-in ran, with its return value in *result when given. Otherwise returns
// -1 and sets error, which always starts with "PATH: " as showList relies on.
int ePlugins::run(const char *path, int *result, eString &error) {
    // Clears any pending message, so dlerror below reports this call.
    dlerror();
    // RTLD_NOW: a plug-in that needs a symbol the host lacks fails here, with
    // the loader's reason, instead of in the middle of its windows.
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = loadError(path, dlerror(), "cannot be loaded");
        return -1;
    }
    PluginEntry entry = reinterpret_cast<PluginEntry>(dlsym(handle, "plugin_exec"));
    if (!entry) {
        error = loadError(path, dlerror(), "no plugin_exec");
        dlclose(handle);
        return -1;
    }
    printf("[HOST] starting plug-in %s\n", path);
    // The plug-in runs on this thread; the host waits until it returns.
    int r = entry(nullptr);
    printf("[HOST] plug-in %s returned %d\n", path, r);
    if (result) *result = r;
    dlclose(handle);
    return 0;
}

void ePlugins::showList(const char *folder) {
    std::vector<eString> plugins = list(folder);
    eWindow window;
    window.setText(tr("Plug-ins"));
    window.setName("pluginlist");
    window.cmove(ePoint(180, 130));
    window.cresize(eSize(360, 300));
    // Each entry's key is a heap eString path, handed to the entry as an owned string.
    auto *listbox = new eListBox<eListBoxEntryText>(&window);
    listbox->setName("plugins");
    listbox->move(ePoint(10, 10));
    listbox->resize(eSize(340, 230));
    listbox->setHelpText(tr("Press OK to start the plug-in"));
    for (const eString &p : plugins)
        new eListBoxEntryText(listbox, displayName(p.c_str()), new eString(p), 0, "",
                              eListBoxEntryText::keytypeOwnedString);
    auto *status = new eStatusBar(&window);
    status->move(ePoint(0, 250));
    status->resize(eSize(360, 50));
    if (plugins.empty()) status->setText(tr("No plug-ins found"));
    listbox->selected.connect([&window](eListBoxEntryText *entry) {
        // A null entry closes the list.
        if (!entry) return window.close(0);
        eString path = *static_cast<eString *>(entry->getKey());
        window.hide();
        int result = 0;
        eString error;
        if (run(path.c_str(), &result, error) != 0) {
            printf("[HOST] %s\n", error.c_str());
            // The file on one line, the loader's reason on the next.
            eMessageBox box(path + ":\n" + error.substr(path.size() + 2), tr("Plug-in not loaded"),
                            eMessageBox::btOK | eMessageBox::iconError);
            box.setName("pluginerror");
            box.show();
            box.exec();
            box.hide();
        }
        // After the plug-in the host shows its desktop again.
        window.close(0);
    });
    window.show();
    window.exec();
    window.hide();
}
