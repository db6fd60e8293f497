#include "logo.h"

#include <fcntl.h>
#include <unistd.h>

const unsigned char logoPng[] = {
#include "logo_png.inc"
};
const size_t logoPngSize = sizeof logoPng;

void writeLogo() {
    int file = open(logoPath, O_WRONLY | O_CREAT, 0644);
    if (file < 0) return;
    (void)!write(file, logoPng, logoPngSize);
    close(file);
}
