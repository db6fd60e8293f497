# Sourced by the box's scripts.
# A program and the shared libraries it loads, at the host's paths, into a
# root: copy_with_libs PROGRAM ROOT PATH-IN-ROOT
# Our own libraries (from the build tree, found through the program's run
# path) also go to the root's /lib: a build tree under /tmp would otherwise
# lie in the box's RAM folder, which every power-up empties, and the loader
# falls back to /lib when the run path is not there.
copy_with_libs() {
    mkdir -p "$2$(dirname "$3")"
    [ "$1" -ef "$2$3" ] || cp "$1" "$2$3"
    ldd "$1" 2>/dev/null | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
        mkdir -p "$2$(dirname "$lib")"
        [ -e "$2$lib" ] || cp -L "$lib" "$2$lib"
        case $lib in
        /lib/* | /lib64/* | /usr/lib/* | /usr/lib64/*) ;;
        *) mkdir -p "$2/lib" && cp -L "$lib" "$2/lib/" ;;
        esac
    done
}

# The compression libraries that core/imagefile/codeclibs.cpp opens by soname.
CODEC_LIBS="liblzma.so.5 liblzo2.so.2 liblz4.so.1 libzstd.so.1"
