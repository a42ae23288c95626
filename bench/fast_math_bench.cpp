// qm_math_bench: nanoseconds per call of the fast float log10/pow10 against the exact composites
// they replace. "Throughput" feeds independent arguments; "Latency" makes each argument depend on
// the previous result, as the limiter's step chain does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/fast_math.h"

namespace {

constexpr size_t kCount = 4096;

// Gains and magnitudes spread over [1/16, 1], and pow10 arguments over [-2, 0]: where the
// limiter's release and attack spend their calls.
const std::vector<float>& gains() {
    static const std::vector<float> v = [] {
        std::mt19937 rng(1);
        std::uniform_real_distribution<float> d(0.0625f, 1.0f);
        std::vector<float> out(kCount);
        for (float& x : out)
            x = d(rng);
        return out;
    }();
    return v;
}
const std::vector<double>& exponents() {
    static const std::vector<double> v = [] {
        std::mt19937 rng(2);
        std::uniform_real_distribution<double> d(-2.0, 0.0);
        std::vector<double> out(kCount);
        for (double& x : out)
            x = d(rng);
        return out;
    }();
    return v;
}

float exactPow10ToFloat(double x) {
    return float(qm::exactPow10(x));
}
float exactReductionDb(float g) {
    return float(-20.0 * qm::exactLog10(double(g)));
}

// The loops, for float (log) and double (pow10) arguments alike.
template <class Arg, float (*F)(Arg), const std::vector<Arg>& (*In)()>
void throughput(benchmark::State& state) {
    const std::vector<Arg>& in = In();
    for (auto _ : state) {
        for (Arg x : in) {
            benchmark::DoNotOptimize(F(x));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

template <class Arg, float (*F)(Arg), const std::vector<Arg>& (*In)()>
void latency(benchmark::State& state) {
    const std::vector<Arg>& in = In();
    float r = 0.0f;
    for (auto _ : state) {
        for (Arg x : in) {
            r = F(x +
                  Arg(r) * Arg(0));  // r * 0 is not foldable under IEEE rules: a true dependency
        }
    }
    benchmark::DoNotOptimize(r);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

BENCHMARK(throughput<float, qm::reductionDbOfGain, gains>)->Name("ReductionDb/fast/throughput");
BENCHMARK(throughput<float, exactReductionDb, gains>)->Name("ReductionDb/exact/throughput");
BENCHMARK(latency<float, qm::reductionDbOfGain, gains>)->Name("ReductionDb/fast/latency");
BENCHMARK(latency<float, exactReductionDb, gains>)->Name("ReductionDb/exact/latency");
BENCHMARK(throughput<double, qm::pow10ToFloat, exponents>)->Name("Pow10ToFloat/fast/throughput");
BENCHMARK(throughput<double, exactPow10ToFloat, exponents>)->Name("Pow10ToFloat/exact/throughput");
BENCHMARK(latency<double, qm::pow10ToFloat, exponents>)->Name("Pow10ToFloat/fast/latency");
BENCHMARK(latency<double, exactPow10ToFloat, exponents>)->Name("Pow10ToFloat/exact/latency");

}  // namespace

BENCHMARK_MAIN();
