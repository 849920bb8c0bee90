// Gives a static library whose content is only compiled resources the one source CMake requires.
