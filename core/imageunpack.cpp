/*
 * Refuses every image as unreadable, with a reason, and unpacks nothing.
 */
#include "imageunpack.h"

int unpackImage(int, int, int, const UnpackProgress &, std::string &why) {
    why = "this build cannot unpack images";
    return unpackUnreadable;
}
