// The names an installation uses on the medium, as every program that
// writes or reads them knows them: the plug-in, which makes the work folder
// and copies the parts into it, the installer's program, which unpacks and
// swaps the image in and writes the log, and the PC tools that do the same
// on a stick in a PC. Written down here once, so that none of them has to
// take paths apart to find the others' files.
#pragma once

namespace installlayout {

// The work folders in "fwpro" start with this; the catalogue leaves them
// out. One is made fresh for each installation:
// ".installing-image." NAME "." and a token of `tokenLength` letters and
// digits, so that a leftover that cannot be removed never stands in the
// way of the next installation of the same image.
constexpr char workPrefix[] = ".installing-image.";
constexpr unsigned tokenLength = 8;

// In the work folder: the image file's two parts as the plug-in cut them,
constexpr char cramfsPart[] = "cramfs.img";
constexpr char squashfsPart[] = "squashfs.img";
// the image being unpacked and the one it replaces while they swap,
constexpr char newRoot[] = "root";
constexpr char oldRoot[] = "old";
// the file whose lock says that an installation is using the folder (held
// from the folder's making to the installer program's end),
constexpr char lock[] = "lock";
// and the installation's log while it is written.
constexpr char logDraft[] = "log";

// The log of the last installation, at the medium's top.
constexpr char log[] = "instimg.log";
// What the installers of earlier versions left at the medium's top.
constexpr char legacyPrefix[] = ".instimg.";

} // namespace installlayout
