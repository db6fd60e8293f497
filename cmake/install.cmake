# What ships, laid out at the box's own paths: install with the prefix "/"
# (make install / make install-ppc DESTDIR=DIR). The emulated box is
# assembled from the same install.
set(BOX_PLUGIN_DIR var/tuxbox/plugins CACHE STRING "Where the GUI host finds its plug-ins, below /")

install(TARGETS pickstart RUNTIME DESTINATION bin)
# The installer's programs (the unpack and its progress on the screens) live
# in the flash, beside what the plug-in installs there: the firmware's own
# root has no room for them. One list for the install and the shipped
# target below, so that what is installed is always built.
set(BOX_INSTALLER_PROGRAMS imgunpack instprogress)
install(TARGETS ${BOX_INSTALLER_PROGRAMS} RUNTIME DESTINATION var/bin)
if(TARGET kestrix)
    # The library under its soname's name, plus the link kestrix.so that the
    # host loads.
    install(TARGETS kestrix LIBRARY DESTINATION ${BOX_PLUGIN_DIR})
endif()
install(FILES box/skins/fallback/blank.skin box/skins/fallback/blank.png
        DESTINATION share/tuxbox/enigma/boot)

# Only what ships and what it needs (`cmake --build DIR --target shipped`):
# no tests, fuzz targets, stand-ins or PC tools. make dist builds this.
add_custom_target(shipped)
add_dependencies(shipped pickstart ${BOX_INSTALLER_PROGRAMS})
if(TARGET kestrix)
    add_dependencies(shipped kestrix)
endif()

# What make demo runs: what ships, the box's stand-ins and tools, the GUI
# host with its test plug-in and catalogue, and the contact sheet of the
# skins; none of the tests, whose build takes most of a full one.
add_custom_target(demo-box)
add_dependencies(demo-box shipped menuswitch boxdev boxshot hostkeys guihost testplugin skinsheet)
if(TARGET host_catalogue)
    add_dependencies(demo-box host_catalogue)
endif()
