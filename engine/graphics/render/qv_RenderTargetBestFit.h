// The compositor's choice of a pooled render target for a request of a given size.
//
// Rule: an image of exactly the requested size is taken at once; otherwise, among images at least as
// wide and as high as requested, the one that wastes least (highest requested area / image area) wins,
// the earlier one on a tie. The chosen image leaves the pool (later ones move up); null when the pool is
// empty or nothing fits, and the pool is unchanged.
//
// An image of the pool whose size is not known yet (still loading) is waited for before the walk uses it;
// the wait happens outside the pool's lock, holding a reference on the image, and the walk starts again
// afterwards, so callers that put images back are never held up by a load.
//
// The compositor owns the pool (QV::Compositor::TakeBestFitRenderTarget); the rule is kept apart so that
// its tests need no compositor.
#pragma once

#include <vector>

#include "engine/system/locks/qv_Mutex.h"

class qvImage;

// Picks and removes the best fit; the caller holds the pool's lock and every image is sized.
qvImage* qv_RenderTargets_PickBestFit(std::vector<qvImage*>& pool, int width, int height);
// Takes the pool's lock, waits (outside it) for images whose size is not known yet, then picks.
qvImage* qv_RenderTargets_TakeBestFit(qvMutex& lock, std::vector<qvImage*>& pool, int width, int height);
