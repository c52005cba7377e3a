// Parsing the built-in catalogue manifest and a 200-item release feed, each next to pugixml's own parse
// of the same bytes with the options the record layer uses (the floor the readers are measured against).
// After the table one line per document gives the reader's time, the pugixml time and their ratio.
//
// Freed heap memory is kept mapped for the run (mallopt): otherwise every iteration over a document
// larger than the trim threshold gives its pages back and faults them in again, and on a virtual
// machine those faults cost more than the parse itself, on either side of the comparison.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <malloc.h>
#include <map>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "appcast/appcast.h"
#include "manifest/builtin_manifest.h"
#include "manifest/parse_manifest.h"

namespace {

std::string make_appcast(int items) {
  std::string s =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      "<rss version=\"2.0\" xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">\n"
      "<channel>\n<title>Brindlecot Anvil</title>\n<language>en</language>\n";
  for (int i = items; i > 0; --i) {
    const std::string v = "4." + std::to_string(i / 10) + "." + std::to_string(i % 10);
    s += "<item>\n  <title>Version " + v + "</title>\n  <pubDate>Tue, 01 Dec 2026 10:00:00 +0000</pubDate>\n";
    s += "  <description><![CDATA[<h2>Changes</h2><ul><li>Fixes &amp; improvements</li></ul>]]></description>\n";
    s += "  <sparkle:version>" + v + "</sparkle:version>\n";
    s += "  <sparkle:shortVersionString>" + v + "</sparkle:shortVersionString>\n";
    s += "  <sparkle:releaseNotesLink>https://www.brindlecot.example/notes/" + v + ".html</sparkle:releaseNotesLink>\n";
    s += "  <enclosure url=\"https://download.brindlecot.example/anvil/Anvil-" + v +
         ".exe\" sparkle:version=\"" + v +
         "\" sparkle:edSignature=\"7cLALFUHSwvEJWSkV8aMreoBe4fhRa4FncC5NoThKxwThL6FDR7hTiPJh1fo2uagnPogisnQsgFgq6mGkt2RBw==\""
         " sparkle:installerArguments=\"/SILENT\" length=\"34567890\" type=\"application/octet-stream\"/>\n</item>\n";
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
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

void BM_PugixmlBuiltinManifest(benchmark::State& state) { pugixml_parse(state, hub::BUILTIN_MANIFEST); }
BENCHMARK(BM_PugixmlBuiltinManifest);

void BM_ReadReleaseFeed200(benchmark::State& state) {
  const std::string& feed = appcast200();
  for (auto _ : state) {
    auto r = hub::read_release_feed(feed);
    if (!r) state.SkipWithError("no release");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(feed.size()));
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(feed.size()));
}
BENCHMARK(BM_ReadAppcast200);

void BM_PugixmlReleaseFeed200(benchmark::State& state) { pugixml_parse(state, appcast200()); }
BENCHMARK(BM_PugixmlReleaseFeed200);

// The console table, then each reader's time against pugixml's parse of the same document. With
// repetitions the medians are compared, otherwise the single runs. CPU time: the machine may be shared.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (single || median) ns_[run.run_name.function_name] = run.GetAdjustedCPUTime() * to_ns(run.time_unit);
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void Finalize() override {
    ratio("built-in manifest", "parse_manifest", "BM_ParseBuiltinManifest", "BM_PugixmlBuiltinManifest");
    ratio("200-item appcast", "read_release_feed", "BM_ReadReleaseFeed200", "BM_PugixmlReleaseFeed200");
    ratio("200-item appcast", "read_appcast", "BM_ReadAppcast200", "BM_PugixmlReleaseFeed200");
    ConsoleReporter::Finalize();
  }

 private:
  static double to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      case benchmark::kNanosecond: break;
    }
    return 1.0;
  }

  void ratio(const char* document, const char* reader, const std::string& reader_bench, const std::string& base) {
    const auto r = ns_.find(reader_bench);
    const auto b = ns_.find(base);
    if (r == ns_.end() || b == ns_.end() || b->second <= 0) return;
    std::printf("%s (CPU time): %s %.2f us, pugixml parse %.2f us, ratio %.2fx\n", document, reader, r->second / 1e3,
                b->second / 1e3, r->second / b->second);
  }

  std::map<std::string, double> ns_;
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
