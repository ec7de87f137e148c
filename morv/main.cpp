// Placeholder until the stand-in product lands.
#include <cstdio>
int main() {
  std::fputs("usage: morv <command> ...\n", stderr);
  return 2;
}
