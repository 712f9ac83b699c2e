#pragma once

/// @file
///
/// orv: the whole library in one include.

#include "orv_ecs.hpp"
#include "orv_geodesic.hpp"
#include "orv_kernel.hpp"
#include "orv_scene.hpp"
#include "orv_version.hpp"
