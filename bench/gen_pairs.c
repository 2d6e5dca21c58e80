// Random 32-bit pairs "a b\n", a <= b except for one pair in ten, with a
// fixed seed (xorshift64*): the input of bench/throughput.sh and
// bench/stages.sh. Usage: gen_pairs COUNT > pairs.txt
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
int main(int argc, char **argv) {
    long n = atol(argv[1]);
    uint64_t s = 0x9E3779B97F4A7C15u;
    for (long i = 0; i < n; ++i) {
        s ^= s >> 12; s ^= s << 25; s ^= s >> 27;
        uint64_t r = s * 0x2545F4914F6CDD1Du;
        int32_t x = (int32_t)(uint32_t)r, y = (int32_t)(uint32_t)(r >> 32);
        int reversed = (r % 10) == 0;
        int32_t lo = x < y ? x : y, hi = x < y ? y : x;
        printf("%d %d\n", reversed ? hi : lo, reversed ? lo : hi);
    }
    return 0;
}
