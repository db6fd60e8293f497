# The CPU the programs are built for may not be this PC's (a cross build).
# Then box-emulator in the build tree runs one of them here:
#   build-ppc/box-emulator build-ppc/bin/boxshot tv ROOT OUT.png
# The tests and the emulated box start our programs through it; in a build
# for this PC it is not there and they start them directly. box-cpu.env
# tells the emulated box's assembly the emulator and where the libraries
# built for the box's CPU are (the first root the toolchain searches), and
# the library folder its dynamic loader calls "$LIB".
set(BOX_EMULATOR "")
if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(BOX_EMULATOR ${CMAKE_BINARY_DIR}/box-emulator)
    list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
    file(WRITE ${BOX_EMULATOR} "#!/bin/sh\nexec \"${emulator}\" \"$@\"\n")
    file(CHMOD ${BOX_EMULATOR} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 program)
    list(GET CMAKE_FIND_ROOT_PATH 0 libs)
    file(WRITE ${CMAKE_BINARY_DIR}/box-cpu.env
         "BOX_EMULATOR='${program}'\nBOX_LIBS='${libs}'\nBOX_LIB='lib/${CMAKE_LIBRARY_ARCHITECTURE}'\n")
else()
    file(REMOVE ${CMAKE_BINARY_DIR}/box-emulator ${CMAKE_BINARY_DIR}/box-cpu.env)
endif()
