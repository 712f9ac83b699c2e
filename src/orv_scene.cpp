#include "orv_scene.hpp"
