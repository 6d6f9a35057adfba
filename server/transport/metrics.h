#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

namespace cmpserver::Internal {

// A small metrics registry written out in Prometheus' text exposition format (0.0.4).
// Recording is an atomic add on a series found under a shared lock; a new label set takes
// the lock once. Families and their series live as long as the registry. Thread-safe.

// Label values, in the order of the family's label names.
using LabelValues = std::vector<std::string>;

// Counts that every request adds to are kept in stripes, one cache line each, a thread
// always adding to its own: threads on other cores do not take the line from each other.
inline constexpr std::size_t metricStripes = 8;
std::size_t metricStripe(); // this thread's

class Counter {
public:
    void add(std::uint64_t n = 1)
    {
        m_cells[metricStripe()].value.fetch_add(n, std::memory_order_relaxed);
    }
    std::uint64_t value() const
    {
        std::uint64_t sum = 0;
        for (const Cell& c : m_cells)
            sum += c.value.load(std::memory_order_relaxed);
        return sum;
    }

private:
    struct alignas(64) Cell {
        std::atomic<std::uint64_t> value{0};
    };
    Cell m_cells[metricStripes];
};

class Gauge {
public:
    void set(double v) { m_value.store(v, std::memory_order_relaxed); }
    void add(double v) { m_value.fetch_add(v, std::memory_order_relaxed); }
    double value() const { return m_value.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_value{0};
};

// Counts of observations at or under each bound (ascending), their sum and their count.
class Histogram {
public:
    static constexpr std::size_t maxBounds = 31;
    explicit Histogram(const std::vector<double>* bounds); // outlives the histogram
    void observe(double v);

    struct Snapshot {
        std::vector<std::uint64_t> cumulative; // one per bound, then +Inf
        double sum = 0;
        std::uint64_t count = 0;
    };
    Snapshot snapshot() const;
    const std::vector<double>& bounds() const { return *m_bounds; }

private:
    const std::vector<double>* m_bounds;
    struct alignas(64) Stripe {
        std::atomic<double> sum{0};
        std::atomic<std::uint64_t> buckets[maxBounds + 1]{}; // not cumulative
    };
    std::unique_ptr<Stripe[]> m_stripes;
};

// One metric's name, help and label names, and its series by label values. A family stops
// taking new label sets at maxSeries: what would be more is recorded on a series that is not
// written out, so a caller can never grow the registry without bound.
class FamilyBase {
public:
    FamilyBase(std::string name, std::string help, std::string type,
               std::vector<std::string> labelNames);
    virtual ~FamilyBase() = default;
    const std::string& name() const { return m_name; }
    // "# HELP", "# TYPE" and the samples.
    void write(std::string& out) const;

    static constexpr std::size_t maxSeries = 2000;

protected:
    virtual void writeSamples(std::string& out) const = 0;
    // `name{labels}` with `extra` (`le="…"`) added last when given.
    void sample(std::string& out, const std::string& suffix, const LabelValues& values,
                const std::string& extra, const std::string& value) const;

    std::string m_name;
    std::string m_help;
    std::string m_type;
    std::vector<std::string> m_labelNames;
    const std::uint64_t m_serial; // unique in the process
};

template <class Series>
class Family : public FamilyBase {
public:
    template <class... SeriesArgs>
    Family(std::string name, std::string help, std::string type,
           std::vector<std::string> labelNames, SeriesArgs&&... args)
        : FamilyBase(std::move(name), std::move(help), std::move(type), std::move(labelNames)),
          m_make([args...] { return std::make_unique<Series>(args...); }),
          m_overflow(m_make())
    {
    }

    // The series of these label values (as many as the family has names), made at its
    // first use.
    Series& with(const LabelValues& values)
    {
        // Each thread keeps the series it has found: a request's lookup takes no lock that
        // the other threads take too. Keyed by the family's serial, never its address, which
        // a later family may have.
        thread_local std::map<std::pair<std::uint64_t, LabelValues>, Series*> found;
        auto key = std::make_pair(m_serial, values);
        if (auto it = found.find(key); it != found.end())
            return *it->second;
        Series& s = lookUp(values);
        if (found.size() >= 4096)
            found.clear();
        found.emplace(std::move(key), &s);
        return s;
    }

protected:
    template <class Fn>
    void each(Fn&& fn) const
    {
        std::shared_lock lock(m_mutex);
        for (const auto& [values, series] : m_series)
            fn(values, *series);
    }

private:
    Series& lookUp(const LabelValues& values)
    {
        {
            std::shared_lock lock(m_mutex);
            if (auto it = m_series.find(values); it != m_series.end())
                return *it->second;
        }
        std::unique_lock lock(m_mutex);
        if (auto it = m_series.find(values); it != m_series.end())
            return *it->second;
        if (values.size() != m_labelNames.size() || m_series.size() >= maxSeries)
            return *m_overflow;
        return *m_series.emplace(values, m_make()).first->second;
    }

    void writeSamples(std::string& out) const override;

    std::function<std::unique_ptr<Series>()> m_make;
    std::unique_ptr<Series> m_overflow;
    mutable std::shared_mutex m_mutex;
    std::map<LabelValues, std::unique_ptr<Series>> m_series;
};

template <>
void Family<Counter>::writeSamples(std::string& out) const;
template <>
void Family<Gauge>::writeSamples(std::string& out) const;
template <>
void Family<Histogram>::writeSamples(std::string& out) const;

using CounterFamily = Family<Counter>;
using GaugeFamily = Family<Gauge>;
using HistogramFamily = Family<Histogram>;

class MetricsRegistry {
public:
    MetricsRegistry() = default;
    MetricsRegistry(const MetricsRegistry&) = delete;
    MetricsRegistry& operator=(const MetricsRegistry&) = delete;

    // A counter's name ends in "_total". Names and label names are the registrant's own
    // (never outside input); label values may be anything and are escaped.
    CounterFamily& counter(const std::string& name, const std::string& help,
                           std::vector<std::string> labelNames = {});
    GaugeFamily& gauge(const std::string& name, const std::string& help,
                       std::vector<std::string> labelNames = {});
    HistogramFamily& histogram(const std::string& name, const std::string& help,
                               std::vector<std::string> labelNames, std::vector<double> bounds);

    // A metric read when scraped (the state of a queue, of a pool): `read` gives its samples.
    using Samples = std::vector<std::pair<LabelValues, double>>;
    void computed(const std::string& name, const std::string& help, const std::string& type,
                  std::vector<std::string> labelNames, std::function<Samples()> read);

    // Every family in the order registered, in the text exposition format.
    std::string text() const;

    static constexpr const char* contentType = "text/plain; version=0.0.4; charset=utf-8";

private:
    template <class F, class... Args>
    F& add(Args&&... args);

    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<FamilyBase>> m_families;
    std::vector<std::unique_ptr<std::vector<double>>> m_bounds; // the histograms' bounds
};

// A sample value as the format writes it: integers without a fraction, "+Inf", "NaN".
std::string metricValue(double v);
// A label value between its quotes: backslash, double quote and newline escaped.
std::string labelValue(const std::string& v);

} // namespace cmpserver::Internal
