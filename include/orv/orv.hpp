#pragma once

/// @file
///
/// orv: the whole library in one include.

#include <orv/ecs.hpp>
#include <orv/geodesic.hpp>
#include <orv/kernel.hpp>
#include <orv/scene.hpp>
#include <orv/version.hpp>
