// Entry point of zelvanor.
#include <cstdio>
int main() { std::puts("zelvanor"); return 0; }
