#include "orv_kernel.hpp"

#include <cstdio>

int main() {
    const orv::HomVec4 p = orv::HomVec4::fromCartesian(3, 4, 0).normalize();
    std::printf("p = (%.6f, %.6f, %.6f, %.6f)\n", p.x, p.y, p.z, p.w);
    return 0;
}
