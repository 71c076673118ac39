// Host stub (see ../../../../README.md): SDL's activity with its default library list and nothing
// else. The app builds against SDL's own SDLActivity.java from the SDL2 source folder.
package org.libsdl.app;

public class SDLActivity {
    protected String[] getLibraries() {
        return new String[] {"SDL2", "main"};
    }
}
