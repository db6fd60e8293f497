#include "logo.h"

#include "atomicfile.h"

const unsigned char logoPng[] = {
#include "logo_png.inc"
};
const size_t logoPngSize = sizeof logoPng;

void writeLogo() {
    // Written beside the name and renamed over it: whatever stood there (a
    // named pipe that would hold the host, a link that would lead the bytes
    // elsewhere) is replaced, never opened.
    replaceFile(logoPath, eString(reinterpret_cast<const char *>(logoPng), logoPngSize), 0644);
}
