// The surfaces' effect records at the race's set-up: once the level has defined its substances, each
// substance's record gets what its names give. The effects it names are loaded before a hit or a slide
// asks for them, and its driving, scrape and skid sounds are found among the loaded sound buffers.
//
// Threads: the race's set-up (one step at a time; the effects manager and the audio system lock their own
// state).
#pragma once

// For every used substance slot that carries a record: the effects manager asked for its impact effect
// ("VehicleScrapeEffect"), its hit effect ("VehicleEffect", asked twice) and its tyre effect ("Effect"),
// each with hint 1, so that they are loaded; then its sounds resolved (qv_Audio_ResolveSurfaceSounds). An
// empty or unknown effect name loads nothing; without an effects manager only the sounds are resolved.
void SurfaceEffects_ResolveAll();
