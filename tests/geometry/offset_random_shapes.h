// offset_random_shapes.h - seeded random dense outlines for the offset oracles: star-shaped
// polygons with jittered radii, bent bands whose width swells and narrows (a row of bulbs joined by
// necks, so that an inward offset falls apart into loops of every size down to specks), and stars
// with small round islands. Each comes with a distance drawn against its own scale, to both sides.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "offset_field.h"
#include "offset_shapes.h"

namespace offtest {

struct RandomCase {
  std::string what;          // the kind of outline and its size, for the failure message
  std::vector<Poly> region;  // outer polygon counter-clockwise first, then its islands clockwise
  double d = 0.0;            // > 0 grows the region, < 0 shrinks it
};

// A smooth random function of the angle: a few harmonics with random phases, amplitudes falling
// with the order, scaled to peak about 1.
class RandomWave {
 public:
  RandomWave(std::mt19937& rng, int harmonics) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int k = 1; k <= harmonics; ++k) {
      terms_.push_back({static_cast<double>(k + static_cast<int>(u(rng) * 3.0 * k)),
                        2.0 * kPi * u(rng), (0.3 + u(rng)) / k});
    }
    double sum = 0.0;
    for (const Term& t : terms_) sum += t.amp;
    for (Term& t : terms_) t.amp /= sum;
  }
  double operator()(double t) const {
    double v = 0.0;
    for (const Term& term : terms_) v += term.amp * std::sin(term.freq * t + term.phase);
    return v;
  }

 private:
  struct Term {
    double freq, phase, amp;
  };
  std::vector<Term> terms_;
};

// A star of n vertices about the origin: radius 10 (1 + a wave) with every vertex jittered, so
// that neighbouring vertices form spikes about as deep as the jitter.
inline Poly randomStar(std::mt19937& rng, int n, double wave, double jitter) {
  const RandomWave w(rng, 5);
  std::uniform_real_distribution<double> j(-jitter, jitter);
  return curve(n, 0.0, 0.0, false, [&](double t) { return 10.0 * (1.0 + wave * w(t)) + j(rng); });
}

// A band bent along an arc of `sweep` radians about the origin, centre line at radius 10 (wavy),
// width between wMin and wMax along it (wavy, jittered per vertex), capped by straight ends:
// n vertices on each side. Not star-shaped once the sweep passes pi; where the width dips below
// twice the distance an inward offset splits into separate loops.
inline Poly randomBand(std::mt19937& rng, int n, double sweep, double wMin, double wMax,
                       double jitter) {
  const RandomWave centre(rng, 3), width(rng, 6);
  std::uniform_real_distribution<double> j(-jitter, jitter);
  auto at = [&](double t, double r) { return Pt{r * std::cos(t), r * std::sin(t)}; };
  std::vector<double> rc(static_cast<std::size_t>(n)), half(rc.size());
  for (int i = 0; i < n; ++i) {
    const double t = sweep * i / (n - 1);
    rc[i] = 10.0 + 0.8 * centre(t);
    half[i] = 0.5 * (wMin + (wMax - wMin) * 0.5 * (1.0 + width(t * 6.0 / sweep)));
  }
  Poly p;
  for (int i = 0; i < n; ++i)
    p.push_back(at(sweep * i / (n - 1), rc[i] + half[i] + (i > 0 && i < n - 1 ? j(rng) : 0.0)));
  for (int i = n - 1; i >= 0; --i)
    p.push_back(at(sweep * i / (n - 1), rc[i] - half[i] + (i > 0 && i < n - 1 ? j(rng) : 0.0)));
  return p;
}

// A round island of radius r about c, clockwise, m vertices with jittered radii.
inline Poly randomIsland(std::mt19937& rng, Pt c, double r, int m, double jitter) {
  std::uniform_real_distribution<double> j(-jitter, jitter);
  return curve(m, c.x, c.y, true, [&](double) { return r + j(rng); });
}

// The cases of one seed: `count` outlines of the three kinds in turn, each with a distance to one
// side drawn against its scale.
inline std::vector<RandomCase> randomCases(unsigned seed, int count, int nMin, int nMax) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int> size(nMin, nMax);
  std::vector<RandomCase> cases;
  for (int k = 0; k < count; ++k) {
    RandomCase c;
    const int n = size(rng);
    const bool grow = u(rng) < 0.4;
    switch (k % 3) {
      case 0: {
        const double jitter = 0.05 + 1.2 * u(rng);
        c.region = {randomStar(rng, n, 0.1 + 0.3 * u(rng), jitter)};
        c.d = (grow ? 1.0 : -1.0) * (0.05 + 1.5 * u(rng));
        c.what = "star of " + std::to_string(n) + " jitter " + std::to_string(jitter);
        break;
      }
      case 1: {
        const double sweep = kPi * (0.8 + 0.9 * u(rng));
        const double wMin = 0.3 + 0.8 * u(rng), wMax = wMin + 0.5 + 2.0 * u(rng);
        c.region = {randomBand(rng, n / 2, sweep, wMin, wMax, 0.02 * u(rng))};
        // Shrinking by a little under half the width of a bulb leaves a speck of it.
        c.d = grow ? 0.1 + 1.5 * u(rng) : -(0.2 + 0.5 * u(rng)) * wMax;
        c.what = "band of " + std::to_string(n) + " width " + std::to_string(wMin) + ".." +
                 std::to_string(wMax);
        break;
      }
      default: {
        c.region = {randomStar(rng, n, 0.1 + 0.1 * u(rng), 0.05 + 0.3 * u(rng))};
        const int islands = 1 + static_cast<int>(u(rng) * 5.0);
        for (int i = 0; i < islands; ++i) {
          const double a = 2.0 * kPi * i / islands + u(rng);
          const double r = 0.3 + 0.8 * u(rng);
          c.region.push_back(randomIsland(rng, {4.5 * std::cos(a), 4.5 * std::sin(a)}, r,
                                          std::max(8, n / 10), 0.1 * r * u(rng)));
        }
        c.d = (grow ? 1.0 : -1.0) * (0.05 + 1.2 * u(rng));
        c.what = "star of " + std::to_string(n) + " with " + std::to_string(islands) + " islands";
        break;
      }
    }
    cases.push_back(c);
  }
  return cases;
}

}  // namespace offtest
