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

template <float (*F)(float)>
void logThroughput(benchmark::State& state) {
    const std::vector<float>& in = gains();
    for (auto _ : state) {
        for (float g : in) {
            benchmark::DoNotOptimize(F(g));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

template <float (*F)(float)>
void logLatency(benchmark::State& state) {
    const std::vector<float>& in = gains();
    float r = 0.0f;
    for (auto _ : state) {
        for (float g : in) {
            r = F(g + r * 0.0f);  // r * 0 is not foldable under IEEE rules: a true dependency
        }
    }
    benchmark::DoNotOptimize(r);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

template <float (*F)(double)>
void pow10Throughput(benchmark::State& state) {
    const std::vector<double>& in = exponents();
    for (auto _ : state) {
        for (double x : in) {
            benchmark::DoNotOptimize(F(x));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

template <float (*F)(double)>
void pow10Latency(benchmark::State& state) {
    const std::vector<double>& in = exponents();
    float r = 0.0f;
    for (auto _ : state) {
        for (double x : in) {
            r = F(x + double(r) * 0.0);
        }
    }
    benchmark::DoNotOptimize(r);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kCount));
}

BENCHMARK(logThroughput<qm::reductionDbOfGain>)->Name("ReductionDb/fast/throughput");
BENCHMARK(logThroughput<exactReductionDb>)->Name("ReductionDb/exact/throughput");
BENCHMARK(logLatency<qm::reductionDbOfGain>)->Name("ReductionDb/fast/latency");
BENCHMARK(logLatency<exactReductionDb>)->Name("ReductionDb/exact/latency");
BENCHMARK(pow10Throughput<qm::pow10ToFloat>)->Name("Pow10ToFloat/fast/throughput");
BENCHMARK(pow10Throughput<exactPow10ToFloat>)->Name("Pow10ToFloat/exact/throughput");
BENCHMARK(pow10Latency<qm::pow10ToFloat>)->Name("Pow10ToFloat/fast/latency");
BENCHMARK(pow10Latency<exactPow10ToFloat>)->Name("Pow10ToFloat/exact/latency");

}  // namespace

BENCHMARK_MAIN();
