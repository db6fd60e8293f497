# Sourced by the box's scripts.
# A program and the shared libraries it loads, at the host's paths, into a
# root: copy_with_libs PROGRAM ROOT PATH-IN-ROOT
copy_with_libs() {
    mkdir -p "$2$(dirname "$3")"
    cp "$1" "$2$3"
    ldd "$1" 2>/dev/null | awk '/=> \// { print $3 } /^\t\// { print $1 }' | while read -r lib; do
        mkdir -p "$2$(dirname "$lib")"
        [ -e "$2$lib" ] || cp -L "$lib" "$2$lib"
    done
}
