#pragma once

/// @file
///
/// orv: the whole library in one include.
///
/// Threads: orv starts no thread, takes no lock and keeps no state outside the objects its
/// callers hold. Distinct objects share nothing; const operations on one object may run
/// concurrently from any number of threads; a non-const operation needs exclusive access to its
/// object. A container allocates from its resource only inside its own non-const operations, on
/// the calling thread, and an EventBus calls its handler on the dispatching thread.

#include <orv/ecs.hpp>
#include <orv/geodesic.hpp>
#include <orv/kernel.hpp>
#include <orv/scene.hpp>
#include <orv/version.hpp>
