#include "orv_ecs.hpp"
