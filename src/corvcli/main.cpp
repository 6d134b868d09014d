#include <cstdio>

#include "build_info.hpp"

int main() {
    std::printf("corvcli %s (%s)\n", build_info::release, build_info::revision);
    return 0;
}
