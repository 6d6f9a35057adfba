/*
 * Keeps metrics in memory and writes them as Prometheus text. Counters and histograms record into
 * atomics striped by thread, and reading adds the stripes up, so a value read during recording may
 * lack the latest adds. The registry owns the families and writes them in order, holding its lock;
 * a family writes its help and type lines, then its samples through a shared line builder.
 * Computed families store no values and ask their reader at each write.
 */
#include "server/transport/metrics.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cmpserver::Internal {

std::string metricValue(double v)
{
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    // Plain decimals where they stay short ("0.0005", not "5e-04"): bucket bounds are label
    // values, compared as texts.
    char buf[400];
    // Both formats give the shortest digits that read back as the same double: 250 is written
    // "250", while 2.5e-7 falls outside the range and becomes "2.5e-07".
    const double a = std::fabs(v);
    const auto format = a == 0 || (a >= 1e-6 && a < 1e15) ? std::chars_format::fixed
                                                          : std::chars_format::general;
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format);
    return ec == std::errc() ? std::string(buf, end) : "NaN";
}

std::string labelValue(const std::string& v)
{
    std::string out;
    out.reserve(v.size());
    // One pass over the input, so a backslash added by an escape is not escaped again.
    for (char ch : v) {
        if (ch == '\\')
            out += "\\\\";
        else if (ch == '"')
            out += "\\\"";
        else if (ch == '\n')
            out += "\\n";
        else
            out += ch;
    }
    return out;
}

namespace {

// Quotes stay as they are, since help text is not written between quotes as label values are.
std::string helpText(const std::string& v)
{
    std::string out;
    for (char ch : v)
        out += ch == '\\' ? std::string("\\\\") : ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
}

} // namespace

std::size_t metricStripe()
{
    static std::atomic<std::size_t> next{0};
    // Threads get stripes in turn at their first call: the ninth gets 8 % 8 = 0 and shares with
    // the first. Sharing costs speed but no counts, as the adds are atomic.
    thread_local const std::size_t mine = next.fetch_add(1) % metricStripes;
    return mine;
}

Histogram::Histogram(const std::vector<double>* bounds)
    : m_bounds(bounds), m_stripes(new Stripe[metricStripes])
{
}

void Histogram::observe(double v)
{
    // Finds the first bound not below v. With bounds 0.1, 0.5 and 1, the value 0.5 goes to bucket
    // 1 and 2 goes to bucket 3, the one past the last bound.
    const auto at = std::lower_bound(m_bounds->begin(), m_bounds->end(), v) - m_bounds->begin();
    Stripe& s = m_stripes[metricStripe()];
    s.buckets[static_cast<std::size_t>(at)].fetch_add(1, std::memory_order_relaxed);
    s.sum.fetch_add(v, std::memory_order_relaxed);
}

Histogram::Snapshot Histogram::snapshot() const
{
    Snapshot s;
    // Carried from bucket to bucket, never reset: buckets 2, 3, 1 give 2, 5, 6. The count is that
    // last total, so it agrees with the "+Inf" bucket even while others record; the sum is read
    // separately and may be slightly apart.
    std::uint64_t running = 0;
    for (std::size_t i = 0; i <= m_bounds->size(); ++i) {
        for (std::size_t k = 0; k < metricStripes; ++k)
            running += m_stripes[k].buckets[i].load(std::memory_order_relaxed);
        s.cumulative.push_back(running);
    }
    s.count = running;
    for (std::size_t k = 0; k < metricStripes; ++k)
        s.sum += m_stripes[k].sum.load(std::memory_order_relaxed);
    return s;
}

FamilyBase::FamilyBase(std::string name, std::string help, std::string type,
                       std::vector<std::string> labelNames)
    : m_name(std::move(name)), m_help(std::move(help)), m_type(std::move(type)),
      m_labelNames(std::move(labelNames)), m_serial([] {
          static std::atomic<std::uint64_t> serial{0};
          return ++serial;
      }())
{
}

void FamilyBase::write(std::string& out) const
{
    out += "# HELP " + m_name + " " + helpText(m_help) + "\n";
    out += "# TYPE " + m_name + " " + m_type + "\n";
    writeSamples(out);
}

void FamilyBase::sample(std::string& out, const std::string& suffix, const LabelValues& values,
                        const std::string& extra, const std::string& value) const
{
    out += m_name;
    out += suffix;
    // Without labels the braces are left out. A bucket line comes out as
    // name_bucket{method="GET",le="0.5"} 5.
    if (!values.empty() || !extra.empty()) {
        out += '{';
        for (std::size_t i = 0; i < values.size() && i < m_labelNames.size(); ++i) {
            if (i > 0)
                out += ',';
            out += m_labelNames[i] + "=\"" + labelValue(values[i]) + '"';
        }
        if (!extra.empty())
            out += (values.empty() ? "" : ",") + extra;
        out += '}';
    }
    out += ' ';
    out += value;
    out += '\n';
}

template <>
void Family<Counter>::writeSamples(std::string& out) const
{
    each([&](const LabelValues& values, const Counter& c) {
        // Written straight from the integer, since a double loses single units above 2^53.
        sample(out, "", values, "", std::to_string(c.value()));
    });
}

template <>
void Family<Gauge>::writeSamples(std::string& out) const
{
    each([&](const LabelValues& values, const Gauge& g) {
        sample(out, "", values, "", metricValue(g.value()));
    });
}

template <>
void Family<Histogram>::writeSamples(std::string& out) const
{
    each([&](const LabelValues& values, const Histogram& h) {
        // One snapshot serves all the lines of a series, so buckets and count match. It has one
        // entry more than the bounds, which is written as "+Inf".
        const Histogram::Snapshot s = h.snapshot();
        const auto& bounds = h.bounds();
        for (std::size_t i = 0; i < s.cumulative.size(); ++i)
            sample(out, "_bucket", values,
                   "le=\"" + (i < bounds.size() ? metricValue(bounds[i]) : "+Inf") + '"',
                   std::to_string(s.cumulative[i]));
        sample(out, "_sum", values, "", metricValue(s.sum));
        sample(out, "_count", values, "", std::to_string(s.count));
    });
}

namespace {

// A family whose samples are read when it is written out.
class ComputedFamily : public FamilyBase {
public:
    ComputedFamily(std::string name, std::string help, std::string type,
                   std::vector<std::string> labelNames,
                   std::function<MetricsRegistry::Samples()> read)
        : FamilyBase(std::move(name), std::move(help), std::move(type), std::move(labelNames)),
          m_read(std::move(read))
    {
    }

private:
    void writeSamples(std::string& out) const override
    {
        // Runs under the registry's lock, taken by text(): a reader that registers a metric or
        // calls text() on the same registry would deadlock.
        for (const auto& [values, v] : m_read())
            sample(out, "", values, "", metricValue(v));
    }

    std::function<MetricsRegistry::Samples()> m_read;
};

} // namespace

template <class F, class... Args>
F& MetricsRegistry::add(Args&&... args)
{
    auto family = std::make_unique<F>(std::forward<Args>(args)...);
    // Stays valid as the vector grows, because the family itself lives on the heap and only its
    // pointer moves.
    F& ref = *family;
    std::lock_guard lock(m_mutex);
    m_families.push_back(std::move(family));
    return ref;
}

CounterFamily& MetricsRegistry::counter(const std::string& name, const std::string& help,
                                        std::vector<std::string> labelNames)
{
    return add<CounterFamily>(name, help, "counter", std::move(labelNames));
}

GaugeFamily& MetricsRegistry::gauge(const std::string& name, const std::string& help,
                                    std::vector<std::string> labelNames)
{
    return add<GaugeFamily>(name, help, "gauge", std::move(labelNames));
}

HistogramFamily& MetricsRegistry::histogram(const std::string& name, const std::string& help,
                                            std::vector<std::string> labelNames,
                                            std::vector<double> bounds)
{
    // observe() searches by halves and needs ascending bounds; a duplicate would write two samples
    // with the same "le".
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());
    // Keeps the smallest bounds, so the buckets array is not overrun; larger observations count
    // under "+Inf".
    if (bounds.size() > Histogram::maxBounds)
        bounds.resize(Histogram::maxBounds);
    const std::vector<double>* kept = nullptr;
    {
        // Released before add(), which locks the same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_bounds.push_back(std::make_unique<std::vector<double>>(std::move(bounds)));
        kept = m_bounds.back().get();
    }
    return add<HistogramFamily>(name, help, "histogram", std::move(labelNames), kept);
}

void MetricsRegistry::computed(const std::string& name, const std::string& help,
                               const std::string& type, std::vector<std::string> labelNames,
                               std::function<Samples()> read)
{
    add<ComputedFamily>(name, help, type, std::move(labelNames), std::move(read));
}

std::string MetricsRegistry::text() const
{
    std::string out;
    // Held for the whole text: registering waits meanwhile, but recording on existing series does
    // not take this lock.
    std::lock_guard lock(m_mutex);
    for (const auto& f : m_families)
        f->write(out);
    return out;
}

} // namespace cmpserver::Internal
