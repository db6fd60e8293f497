// The host starts the plug-in here.
#include "eskin.h"
#include "flashmount.h"
#include "installwork.h"
#include "kx_main.h"
#include "logo.h"
#include "shared.h"

#include <unistd.h>

// The name the host's plug-in list shows for this file.
extern "C" __attribute__((visibility("default"))) const char plugin_name[] = "Kestrix";

extern "C" __attribute__((visibility("default"))) int plugin_exec(void *) {
    fd = eSkin::getActive()->queryValue("fontsize", 20);
    writeLogo();
    {
        // The flash's own copy of the configuration, whichever image runs.
        FlashMount flash;
        cfg.load();
    }
    // An installation cut short (the power went while the installer ran)
    // left its work folder and maybe the image it was replacing moved aside:
    // the image goes back and the rest goes, before any window lists images.
    // What cannot be removed stays aside, in no installation's way; but a
    // file system that refuses to remove what it lists is damaged, and only
    // its owner can have it checked.
    if (!cfg.mountpoint.empty() && clearInstallLeftovers(cfg.mountpoint) == leftoversKept)
        msgerror(_("A folder that an interrupted installation left on the medium cannot be "
                   "removed: the medium may have errors. Check it on a PC. Images can still be "
                   "installed."));
    {
        kx_main main;
        main.show();
        main.exec();
        main.hide();
        unlink(logoPath);
    }
    return 0;
}
