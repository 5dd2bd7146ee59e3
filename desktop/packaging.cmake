# cpack -G DEB in the build folder: tavik_VERSION_ARCH.deb, its library
# dependencies found by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavik)
set(CPACK_PACKAGE_VENDOR Velmar)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "player for Standard MIDI Files")
set(CPACK_PACKAGE_DESCRIPTION "Tavik plays Standard MIDI Files (formats 0 and 1) through a built-in
software synthesizer (FluidSynth) or the system's MIDI ports (ALSA
sequencer, JACK), in a small window with a tray icon, a playlist and a
tempo from 10 to 200 per cent. Without a window it plays to a device,
renders to WAV, FLAC or Ogg, or dumps the timed MIDI messages.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Velmar <tavik@velmar.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws the SVG window and tray icon through a plugin that no linked
# library names, so dpkg-shlibdeps cannot find it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS libqt6svg6)
# The built-in synthesizer is silent without a General MIDI soundfont.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "timgm6mb-soundfont | fluid-soundfont-gm")
include(CPack)
