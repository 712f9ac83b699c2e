#include "orv_geodesic.hpp"
