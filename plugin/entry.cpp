// The host starts the plug-in here.
#include "eskin.h"
#include "flashmount.h"
#include "kx_main.h"
#include "logo.h"
#include "shared.h"

#include <unistd.h>

extern "C" __attribute__((visibility("default"))) int plugin_exec(void *) {
    fd = eSkin::getActive()->queryValue("fontsize", 20);
    writeLogo();
    {
        // The flash's own copy of the configuration, whichever image runs.
        FlashMount flash;
        cfg.load();
    }
    {
        kx_main main;
        main.show();
        main.exec();
        main.hide();
        unlink(logoPath);
    }
    return 0;
}
