// hostkeys: the host's remote-control codes for the box runner, one decimal
// code per line, from the host's own key table.
//   hostkeys key NAME     the code of a key name (exit status 1 if unknown)
//   hostkeys type TEXT    the keys a remote user presses to type TEXT into a
//                         text field in edit mode
#include "ehost.h"
#include "ekeys.h"

#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: hostkeys key NAME | hostkeys type TEXT\n");
        return 2;
    }
    if (strcmp(argv[1], "key") == 0) {
        int code = eRCKey::byName(argv[2]);
        if (code < 0) return 1;
        printf("%d\n", code);
        return 0;
    }
    if (strcmp(argv[1], "type") != 0) return 2;
    for (int code : eHost::keysForText(argv[2]))
        printf("%d\n", code);
    return 0;
}
