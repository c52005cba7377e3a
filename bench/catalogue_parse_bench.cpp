// Parsing the built-in catalogue manifest and a 200-item release feed, each next to pugixml's own parse
// of the same bytes with the options the record layer uses (the floor the readers are measured against).
// After the table one line per reader, and one for the least the manifest reader can cost, gives its
// time, the pugixml time and their ratio.
//
// Freed heap memory is kept mapped for the run (mallopt): otherwise every iteration over a document
// larger than the trim threshold gives its pages back and faults them in again, and on a virtual
// machine those faults cost more than the parse itself, on either side of the comparison.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "appcast/appcast.h"
#include "manifest/builtin_manifest.h"
#include "manifest/manifest_forms.h"
#include "manifest/parse_manifest.h"
#include "xml/record_reader.h"

namespace {

std::string make_appcast(int items) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
      "<channel>\n<title>Brindlecot Anvil</title>\n<language>en</language>\n";
  for (int i = items; i > 0; --i) {
    const std::string v = "4." + std::to_string(i / 10) + "." + std::to_string(i % 10);
    s += "<item>\n  <title>Version " + v + "</title>\n  <pubDate>Tue, 01 Dec 2026 10:00:00 +0000</pubDate>\n";
    s += "  <description><![CDATA[<h2>Changes</h2><ul><li>Fixes &amp; "
         "improvements</li></ul>]]></description>\n";
    s += "  <sparkle:version>" + v + "</sparkle:version>\n";
    s += "  <sparkle:shortVersionString>" + v + "</sparkle:shortVersionString>\n";
    s += "  <sparkle:releaseNotesLink>https://www.brindlecot.example/notes/" + v +
         ".html</sparkle:releaseNotesLink>\n";
    s += "  <enclosure url=\"https://download.brindlecot.example/anvil/Anvil-" + v +
         ".exe\" sparkle:version=\"" + v +
         "\" "
         "sparkle:edSignature="
         "\"7cLALFUHSwvEJWSkV8aMreoBe4fhRa4FncC5NoThKxwThL6FDR7hTiPJh1fo2uagnPogisnQsgFgq6mGkt2RBw==\""
         " sparkle:installerArguments=\"/SILENT\" length=\"34567890\" "
         "type=\"application/octet-stream\"/>\n</item>\n";
  }
  s += "</channel>\n</rss>\n";
  return s;
}

const std::string& appcast200() {
  static const std::string feed = make_appcast(200);
  return feed;
}

// The parse the record layer builds on: raw values (no entity or line-end handling), CDATA and
// whitespace-only text kept, a fragment allowed.
void pugixml_parse(benchmark::State& state, std::string_view text) {
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;
  for (auto _ : state) {
    pugi::xml_document doc;
    const auto r = doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
    if (!r) state.SkipWithError(r.description());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(text.size()));
}

void BM_ParseBuiltinManifest(benchmark::State& state) {
  for (auto _ : state) {
    auto r = hub::parse_manifest(hub::BUILTIN_MANIFEST);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(hub::BUILTIN_MANIFEST.size()));
}
BENCHMARK(BM_ParseBuiltinManifest);

void BM_PugixmlBuiltinManifest(benchmark::State& state) {
  pugixml_parse(state, hub::BUILTIN_MANIFEST);
}
BENCHMARK(BM_PugixmlBuiltinManifest);

void BM_ReadReleaseFeed200(benchmark::State& state) {
  const std::string& feed = appcast200();
  for (auto _ : state) {
    auto r = hub::read_release_feed(feed);
    if (!r) state.SkipWithError("no release");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(feed.size()));
}
BENCHMARK(BM_ReadReleaseFeed200);

// The whole feed as records (every item kept), as opposed to the first release only.
void BM_ReadAppcast200(benchmark::State& state) {
  const std::string& feed = appcast200();
  for (auto _ : state) {
    auto r = hub::appcast::read_appcast(feed);
    if (!r) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(feed.size()));
}
BENCHMARK(BM_ReadAppcast200);

void BM_PugixmlReleaseFeed200(benchmark::State& state) {
  pugixml_parse(state, appcast200());
}
BENCHMARK(BM_PugixmlReleaseFeed200);

// Each reader and pugixml's parse of the same text in alternation, a few calls of each at a time:
// counters give the median time of one call of each and their ratio. Alternating in short rounds
// keeps a changing machine load (the machine may be shared) from falling on one side only, and the
// median drops the rounds that were interrupted.
template <class Reader>
void reader_vs_pugixml(benchmark::State& state, std::string_view text, Reader reader) {
  using Clock = std::chrono::steady_clock;
  constexpr int CALLS = 4;
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_fragment;
  std::vector<double> reader_ns;
  std::vector<double> pugixml_ns;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < CALLS; ++i) {
      auto r = reader(text);
      benchmark::DoNotOptimize(r);
    }
    const auto t1 = Clock::now();
    for (int i = 0; i < CALLS; ++i) {
      pugi::xml_document doc;
      auto r = doc.load_buffer(text.data(), text.size(), flags, pugi::encoding_utf8);
      benchmark::DoNotOptimize(r);
      benchmark::DoNotOptimize(doc);
    }
    const auto t2 = Clock::now();
    reader_ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / CALLS);
    pugixml_ns.push_back(std::chrono::duration<double, std::nano>(t2 - t1).count() / CALLS);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  const double r = median(reader_ns);
  const double p = median(pugixml_ns);
  state.counters["reader_us"] = r / 1e3;
  state.counters["pugixml_us"] = p / 1e3;
  state.counters["ratio"] = r / p;
}

void BM_RatioBuiltinManifest(benchmark::State& state) {
  reader_vs_pugixml(state, hub::BUILTIN_MANIFEST, [](std::string_view t) { return hub::parse_manifest(t); });
}
BENCHMARK(BM_RatioBuiltinManifest);

// Records read and dropped: the reader's own pass over the text, without building anything.
class DroppingSink final : public hub::xml::Sink {
 public:
  void begin_record(const hub::xml::Form&, std::size_t) override {}
  void text(const hub::xml::Form&, std::size_t, std::string_view value) override { bytes += value.size(); }
  void end_record(const hub::xml::Form&) override {}
  void restart() override {}

  std::size_t bytes = 0;
};

// The least any reader of the manifest into its list of entries can cost: the record reader's own
// pass, and then one copy of the finished list (every entry's texts allocated and copied, as a list
// of owned strings needs), with none of the work of turning records into entries.
void BM_RatioManifestLeastCost(benchmark::State& state) {
  const std::vector<hub::AppEntry> list = hub::parse_manifest(hub::BUILTIN_MANIFEST).value();
  reader_vs_pugixml(state, hub::BUILTIN_MANIFEST, [&list](std::string_view t) {
    DroppingSink sink;
    if (hub::xml::read_document(t, hub::manifest_forms::DOC_FORM, sink)) std::abort();
    benchmark::DoNotOptimize(sink.bytes);
    return std::vector<hub::AppEntry>(list);
  });
}
BENCHMARK(BM_RatioManifestLeastCost);

void BM_RatioReleaseFeed200(benchmark::State& state) {
  reader_vs_pugixml(state, appcast200(), [](std::string_view t) { return hub::read_release_feed(t); });
}
BENCHMARK(BM_RatioReleaseFeed200);

void BM_RatioAppcast200(benchmark::State& state) {
  reader_vs_pugixml(state, appcast200(), [](std::string_view t) { return hub::appcast::read_appcast(t); });
}
BENCHMARK(BM_RatioAppcast200);

// The console table, then one line per reader from the counters above (with repetitions, from their
// medians).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || !run.counters.contains("ratio")) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (single || median) lines_[run.run_name.function_name] = run.counters;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    line("built-in manifest", "parse_manifest", "BM_RatioBuiltinManifest");
    line("built-in manifest", "reader pass + a copy of its list", "BM_RatioManifestLeastCost");
    line("200-item appcast", "read_release_feed", "BM_RatioReleaseFeed200");
    line("200-item appcast", "read_appcast", "BM_RatioAppcast200");
    ConsoleReporter::Finalize();
  }

 private:
  void line(const char* document, const char* reader, const std::string& bench) {
    const auto found = lines_.find(bench);
    if (found == lines_.end()) return;
    const benchmark::UserCounters& c = found->second;
    std::printf("%s: %s %.2f us, pugixml parse %.2f us, ratio %.2fx\n", document, reader,
                c.at("reader_us").value, c.at("pugixml_us").value, c.at("ratio").value);
  }

  std::map<std::string, benchmark::UserCounters> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
