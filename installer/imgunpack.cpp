// The installer's program (see unpackrun.h): started by the firmware's
// installer script while the GUI host is down.
#include "unpackrun.h"

#include <csignal>

int main(int argc, char **argv) {
    // Whoever reads the progress may go away: the installation goes on.
    signal(SIGPIPE, SIG_IGN);
    return runImgunpack(argc, argv, stdout, stderr);
}
