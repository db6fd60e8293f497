/*
 * Defines the work folders' prefix; clearing leftovers does nothing and reports success.
 */
#include "installwork.h"

const char installWorkPrefix[] = ".installing-image.";

int clearInstallLeftovers(const eString &) {
    return 0;
}
