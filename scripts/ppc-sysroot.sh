#!/bin/sh
# Builds the libraries the product and its tests link, for the box's CPU
# (32-bit big-endian PowerPC), into SYSROOT: zlib, libpng, FreeType (with
# its cache, without the extras the box does not need), libsigc++ 3.0,
# GoogleTest, and the compression libraries that an image file's squashfs
# part may be packed with (xz, LZO, LZ4, Zstandard; zlib is there already), each
# from Debian's source package
# of the version this PC has
# installed, plus the cross compiler's C and C++ runtime, so that the
# emulator finds everything a program loads under SYSROOT.
#
# The Debian archive this machine uses carries no powerpc packages (it is a
# ports architecture; the mirror's Release file lists the architectures it
# has), so multiarch cannot supply them and they are built from source.
#
# SYSROOT/.sources names the source packages it was built from.
# Done once: SYSROOT/.complete is written last and names what was asked for; a
# sysroot without it, or built from other versions, is thrown away and
# built anew. Installs the cross compiler, the emulator and the tools for
# source packages when they are missing.
# usage: ppc-sysroot.sh SYSROOT [JOBS]
set -eu
[ $# -ge 1 ] || { echo "usage: ppc-sysroot.sh SYSROOT [JOBS]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
src=$(dirname "$here")
sysroot=$1 jobs=${2:-2}
mkdir -p "$sysroot"
sysroot=$(cd "$sysroot" && pwd)
stamp=$sysroot/.complete
work=$sysroot.work
host=powerpc-linux-gnu

sh "$here/install-deps.sh" g++-$host qemu-user-static dpkg-dev locales

# Binary package of this PC -> Debian source package and version to build.
packages="zlib1g-dev libpng-dev libfreetype-dev libsigc++-3.0-dev libgtest-dev liblzma-dev \
liblzo2-dev liblz4-dev libzstd-dev"
recipe=$(for p in $packages; do
    dpkg-query -W -f='${source:Package}=${source:Version}\n' "$p"
done)
recipe="$recipe
toolchain=$(cat "$src/cmake/$host.cmake" "$0" | md5sum | cut -c1-12)"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    exit 0
fi
echo "ppc-sysroot: building the PowerPC libraries in $sysroot"
rm -rf "$sysroot" "$work"
mkdir -p "$sysroot" "$work"

# apt-get source needs the archive's source lists; they are the binary
# ones with deb-src.
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
if ! (cd "$work" && apt-get source --print-uris -qq zlib >/dev/null 2>&1); then
    lists=/etc/apt/sources.list.d
    if [ -f $lists/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' $lists/debian.sources |
            $SUDO tee $lists/multiboot-deb-src.sources >/dev/null
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list |
            $SUDO tee $lists/multiboot-deb-src.list >/dev/null
    fi
    $SUDO apt-get update -qq
fi

# Fetch and unpack, with Debian's patches applied: fetch SOURCE=VERSION.
# When the archive no longer serves the installed version (a newer update
# replaced it), the newest version it does serve is taken: what a fresh
# install of this PC gets. When it serves none (the registry this machine
# reaches lacks some source files), the next Debian release's source is
# taken, through a private apt state that leaves the machine's lists alone;
# apt checks every file it fetches against the release's signed index, and
# when only the upstream tarball arrives it is used without Debian's patches.
next_release=trixie
apt_next() {
    uri=$(sed -n 's/^URIs: *//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
    uri=${uri:-$(sed -n 's/^deb \(\[[^]]*\] \)*\([^ ]*\) .*/\2/p' /etc/apt/sources.list | head -n 1)}
    mkdir -p "$work/apt/lists/partial"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $uri $next_release main" \
        >"$work/apt/sources.list"
    set -- -o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/nonexistent \
        -o Dir::State::Lists="$work/apt/lists"
    [ -f "$work/apt/updated" ] || { apt-get "$@" update -qq >/dev/null && : >"$work/apt/updated"; }
    apt-get "$@" source -qq --download-only "$name" >/dev/null 2>&1 || true
}
fetch() {
    name=${1%%=*}
    (
        cd "$work"
        for want in "$1" $(apt-cache showsrc "$name" | sed -n "s/^Version: /$name=/p" | sort -rV); do
            case " ${tried:-} " in *" $want "*) continue ;; esac
            tried="${tried:-} $want"
            rm -f ./"$name"_*
            apt-get source -qq --download-only "$want" >/dev/null 2>&1 && break
            echo "ppc-sysroot: the archive does not serve $want"
        done
        if ! [ -f "$(ls ./"$name"_*.dsc 2>/dev/null | head -n 1)" ] || ! ls ./"$name"_*.orig.tar.* >/dev/null 2>&1; then
            echo "ppc-sysroot: taking $name from Debian $next_release"
            rm -f ./"$name"_*
            apt_next
        fi
        dsc=$(ls ./"$name"_*.dsc 2>/dev/null | head -n 1)
        if [ -n "$dsc" ] && dpkg-source -x --no-check "$dsc" "$name" >/dev/null 2>&1; then
            echo "${dsc#./}" >>"$sysroot/.sources"
            return 0
        fi
        orig=$(ls ./"$name"_*.orig.tar.* 2>/dev/null | grep -v '\.asc$' | head -n 1)
        [ -n "$orig" ] || { echo "ppc-sysroot: no source of $name can be fetched" >&2; exit 1; }
        echo "ppc-sysroot: $orig without Debian's patches"
        rm -rf "$name" && mkdir "$name" && tar -xf "$orig" -C "$name" --strip-components=1
        echo "${orig#./} (without Debian's patches)" >>"$sysroot/.sources"
    )
}
for s in $recipe; do
    case $s in toolchain=*) ;; *) fetch "$s" ;; esac
done

# With only=TARGET set, just that target is built (no tests or examples).
cmake_build() { # source-dir [cmake options]
    dir=$1
    shift
    nice cmake -S "$dir" -B "$dir/_ppc" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/$host.cmake" \
        -DPPC_SYSROOT="$sysroot" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DCMAKE_INSTALL_LIBDIR=lib -DCMAKE_POSITION_INDEPENDENT_CODE=ON "$@" >"$dir/_ppc.log" 2>&1 ||
        { tail -n 30 "$dir/_ppc.log" >&2; return 1; }
    nice cmake --build "$dir/_ppc" -j "$jobs" ${only:+--target "$only"} >>"$dir/_ppc.log" 2>&1 ||
        { tail -n 30 "$dir/_ppc.log" >&2; return 1; }
    DESTDIR=$sysroot cmake --install "$dir/_ppc" >>"$dir/_ppc.log" 2>&1
}

# The C and C++ runtime of the cross compiler, where the box has them.
mkdir -p "$sysroot/lib" "$sysroot/usr/lib"
cp -a /usr/$host/lib/*.so.* "$sysroot/lib/"
# Its UTF-8 locale, compiled in the box's byte order (the C library rejects
# this PC's files): under the plain "C" locale no text is translated.
mkdir -p "$sysroot/usr/lib/locale/C.utf8"
localedef --big-endian -i C -f UTF-8 "$sysroot/usr/lib/locale/C.utf8"

export PKG_CONFIG_LIBDIR="$sysroot/usr/lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$sysroot"

# Every compile through the compiler cache where there is one: the same
# libraries built again, in any clone (CCACHE_BASEDIR), compile nothing anew.
# CMake takes the launcher from the environment, configure scripts take CC.
cc=$host-gcc
if command -v ccache >/dev/null; then
    cc="ccache $cc"
    export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

# Debian's zlib source lacks files its CMake build wants: its own configure.
echo "ppc-sysroot: zlib"
(
    cd "$work/zlib"
    CROSS_PREFIX=$host- CC="$cc" CFLAGS=-O2 ./configure --prefix=/usr --libdir=/usr/lib >_ppc.log 2>&1 &&
        nice make -j "$jobs" >>_ppc.log 2>&1 && make install DESTDIR="$sysroot" >>_ppc.log 2>&1
) || { tail -n 30 "$work/zlib/_ppc.log" >&2; exit 1; }
rm -f "$sysroot/usr/lib/libz.a"

echo "ppc-sysroot: libpng"
cmake_build "$work/libpng1.6" -DPNG_SHARED=ON -DPNG_STATIC=OFF -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DPNG_HARDWARE_OPTIMIZATIONS=OFF

echo "ppc-sysroot: FreeType"
cmake_build "$work/freetype" -DBUILD_SHARED_LIBS=ON -DFT_REQUIRE_ZLIB=ON -DFT_REQUIRE_PNG=ON \
    -DFT_DISABLE_BZIP2=ON -DFT_DISABLE_HARFBUZZ=ON -DFT_DISABLE_BROTLI=ON

echo "ppc-sysroot: libsigc++"
only=sigc-3.0 cmake_build "$work/libsigc++-3.0"

echo "ppc-sysroot: GoogleTest"
cmake_build "$work/googletest" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON

# A source package with its own configure script: configure_build DIR
# [configure options]; shared libraries only.
configure_build() {
    dir=$1
    shift
    (
        cd "$dir"
        [ -x configure ] || nice autoreconf -fi >_ppc.log 2>&1
        ./configure --host=$host --prefix=/usr --libdir=/usr/lib --disable-static \
            --disable-dependency-tracking "$@" CC="$cc" CFLAGS=-O2 >>_ppc.log 2>&1 &&
            nice make -j "$jobs" >>_ppc.log 2>&1 && make install DESTDIR="$sysroot" >>_ppc.log 2>&1
    ) || { tail -n 30 "$dir/_ppc.log" >&2; return 1; }
    # libtool's archives name the libraries by their paths inside the sysroot.
    rm -f "$sysroot"/usr/lib/*.la
}

echo "ppc-sysroot: xz"
configure_build "$work/xz-utils" --disable-xz --disable-xzdec --disable-lzmadec \
    --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls

# Its configure builds only the static library unless told otherwise.
echo "ppc-sysroot: LZO"
configure_build "$work/lzo2" --enable-shared

echo "ppc-sysroot: LZ4"
cmake_build "$work/lz4/build/cmake" -DBUILD_SHARED_LIBS=ON -DBUILD_STATIC_LIBS=OFF \
    -DLZ4_BUILD_CLI=OFF -DLZ4_BUILD_LEGACY_LZ4C=OFF

echo "ppc-sysroot: Zstandard"
cmake_build "$work/libzstd/build/cmake" -DZSTD_BUILD_SHARED=ON -DZSTD_BUILD_STATIC=OFF \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_LEGACY_SUPPORT=OFF

rm -rf "$work"
printf '%s\n' "$recipe" >"$stamp"
echo "ppc-sysroot: done"
