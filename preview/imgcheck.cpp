// imgcheck: tells an image builder whether the box installs an image file
// and can start the image: the plug-in's own checks, then the image
// unpacked as the installer unpacks it and looked at as the boot starts it.
//   imgcheck FILE.IMG...
// One line per finding ("FILE: ..."; warnings and faults say so). Exit
// status 0 when the box installs and can start every file; 1 otherwise; 2
// for a wrong command line.
#include "imagecheck.h"
#include "removetree.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    if (argc < 2 || strncmp(argv[1], "--", 2) == 0) {
        fprintf(stderr, "usage: imgcheck FILE.IMG...\n");
        return 2;
    }
    // Each image is unpacked into a private folder, never onto the medium.
    const char *tmp = getenv("TMPDIR");
    std::string work = std::string(tmp && *tmp ? tmp : "/tmp") + "/imgcheck.XXXXXX";
    if (!mkdtemp(&work[0])) {
        fprintf(stderr, "imgcheck: cannot make a private folder in %s: %s\n", work.c_str(),
                strerror(errno));
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<Finding> findings;
        int result = checkImage(argv[i], work, findings);
        for (const Finding &f : findings)
            printf("%s: %s%s\n", argv[i],
                   f.kind == Finding::fault     ? "FAULT: "
                   : f.kind == Finding::warning ? "warning: "
                                                : "",
                   f.text.c_str());
        printf("%s: %s\n", argv[i],
               result == 0 ? "the box installs this image and can start it"
                           : "the box cannot install or start this image");
        if (result != 0) status = 1;
    }
    removeTree(work);
    return status;
}
