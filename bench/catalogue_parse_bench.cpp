// Parsing the built-in catalogue manifest and a 200-item release feed.

#include <benchmark/benchmark.h>

#include <string>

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

void BM_ParseBuiltinManifest(benchmark::State& state) {
  for (auto _ : state) {
    auto r = hub::parse_manifest(hub::BUILTIN_MANIFEST);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(hub::BUILTIN_MANIFEST.size()));
}
BENCHMARK(BM_ParseBuiltinManifest);

void BM_ReadReleaseFeed200(benchmark::State& state) {
  const std::string feed = make_appcast(200);
  for (auto _ : state) {
    auto r = hub::read_release_feed(feed);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(feed.size()));
}
BENCHMARK(BM_ReadReleaseFeed200);

}  // namespace

BENCHMARK_MAIN();
