// The sounds of the substances' surface records: the names the track's scripts gave (driving, the two
// scrape sounds, skidding) looked up among the loaded sound buffers, at the race's set-up once the
// level's substances and sounds are in.
//
// Threads: the race's set-up (main thread).
#pragma once

// Every used substance slot's record gets its buffers: a set name found by name (qv_Audio_FindSoundBuffer),
// the skid sound by its own name or "skid_tarmac"; null for a name no loaded buffer has, and for an unset
// driving or scrape name.
void qv_Audio_ResolveSurfaceSounds();
