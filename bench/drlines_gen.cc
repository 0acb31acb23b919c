// drlines_gen: the distance lines mapgap would print for a list of m maps
// that fall into camps: small distances within a camp, larger ones across.
// Deterministic for a given seed.
//
//   drlines_gen m [camps [seed]] > lines
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: drlines_gen m [camps [seed]]\n", stderr);
    return 1;
  }
  int m = std::atoi(argv[1]);
  int camps = argc > 2 ? std::atoi(argv[2]) : 6;
  unsigned seed = argc > 3 ? (unsigned)std::atoi(argv[3]) : 1;
  if (m < 2 || camps < 1) {
    std::fputs("drlines_gen: m must be 2 or more, camps 1 or more\n", stderr);
    return 1;
  }
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> pick(0, camps - 1);
  std::uniform_real_distribution<double> near(0.05, 0.3), far(0.35, 0.8);
  std::vector<int> camp((size_t)m);
  for (int& c : camp) c = pick(gen);
  static char buf[1 << 16];
  std::setvbuf(stdout, buf, _IOFBF, sizeof buf);
  for (int i = 0; i < m; i++)
    for (int j = i + 1; j < m; j++)
      std::printf("DR(r%d, r%d) = %.4f\n", i + 1, j + 1,
                  camp[(size_t)i] == camp[(size_t)j] ? near(gen) : far(gen));
  return 0;
}
