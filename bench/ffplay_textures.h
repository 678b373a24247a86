/* The texture hooks that ffplay's preloaded libraries share: each of SDL's calls that fills a
 * texture from a decoded frame sets g_filled, then goes on to SDL's own. A library's own
 * SDL_RenderPresent hook tells by it whether a present shows a new picture (it clears the flag
 * itself when that suits it), and passes the present on with PresentOnward.
 *
 * The header defines the hooks, so it is included by the one source file of each library, which
 * defines _GNU_SOURCE before its first system header (for RTLD_NEXT). */
#pragma once

#include <SDL.h>
#include <dlfcn.h>

/* A texture was filled from a decoded frame. ffplay fills and presents from its one display
 * thread, so the flag needs no lock. */
static int g_filled;

int SDL_UpdateYUVTexture(SDL_Texture* texture, const SDL_Rect* rect, const Uint8* y, int yPitch,
                         const Uint8* u, int uPitch, const Uint8* v, int vPitch)
{
    typedef int (*Next)(SDL_Texture*, const SDL_Rect*, const Uint8*, int, const Uint8*, int,
                        const Uint8*, int);
    static Next next;
    if (!next)
        next = (Next)dlsym(RTLD_NEXT, "SDL_UpdateYUVTexture");
    g_filled = 1;
    return next ? next(texture, rect, y, yPitch, u, uPitch, v, vPitch) : -1;
}

int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels, int pitch)
{
    typedef int (*Next)(SDL_Texture*, const SDL_Rect*, const void*, int);
    static Next next;
    if (!next)
        next = (Next)dlsym(RTLD_NEXT, "SDL_UpdateTexture");
    g_filled = 1;
    return next ? next(texture, rect, pixels, pitch) : -1;
}

/* SDL's own SDL_RenderPresent, which a library's present hook calls first. */
static void PresentOnward(SDL_Renderer* renderer)
{
    typedef void (*Next)(SDL_Renderer*);
    static Next next;
    if (!next)
        next = (Next)dlsym(RTLD_NEXT, "SDL_RenderPresent");
    if (next)
        next(renderer);
}
