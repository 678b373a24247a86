/* Preloaded into ffplay by the engine benchmark: ends the program at the moment its first
 * picture is presented, so that the time from starting ffplay to its exit is the time to its
 * first picture. A picture counts once a texture has been filled from a decoded frame and the
 * renderer presents it; presents before that (a cleared window) do not. */
#define _GNU_SOURCE
#include <unistd.h>

#include "ffplay_textures.h"

void SDL_RenderPresent(SDL_Renderer* renderer)
{
    PresentOnward(renderer);
    if (g_filled)
        _exit(0);
}
