#pragma once
#include <functional>
#include <memory>
#include <random>

// Uniform random numbers, replaceable so a caller can fix the draws.
struct RandomSource {
  std::function<int(int, int)> integer;        // in [low, high], both included
  std::function<double(double, double)> real;  // in [low, high]

  static RandomSource system() {
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return {
        [engine](int low, int high) { return std::uniform_int_distribution<int>(low, high)(*engine); },
        [engine](double low, double high) {
          return std::uniform_real_distribution<double>(low, high)(*engine);
        },
    };
  }
};
