// Keeps a source folder without sources buildable as a static library.
