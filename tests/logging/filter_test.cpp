/*
 * Checks how the log filter decides whether an event passes. A table of rows feeds
 * Filter::from_env_value, which treats a null value as unset and falls back to info for text it
 * cannot read, then asks enabled about one level and target. FilterParse checks that parse itself
 * rejects such text instead of falling back.
 */
#include "logging/filter.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace hub::log {
namespace {

// One row: the environment value, the event's level and target, and whether enabled must return
// true.
struct FilterCase {
  std::optional<std::string> value;  // nullopt: the variable is unset
  Level level;
  std::string target;
  bool passes;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, DecidesEvent) {
  const auto& c = GetParam();
  // A null pointer stands for the unset variable; the table shows that it behaves differently from
  // a variable that is set but empty.
  const Filter f = Filter::from_env_value(c.value ? c.value->c_str() : nullptr);
  // On failure the message prints the filter text and the level as its integer value.
  EXPECT_EQ(f.enabled(c.level, c.target), c.passes)
      << "filter=" << (c.value ? "\"" + *c.value + "\"" : "<unset>") << " target=" << c.target
      << " level=" << static_cast<int>(c.level);
}

// The hub's own root target and one of its children, reused by most rows.
const std::string hub = "BrindlecotHub";
const std::string manifest = "BrindlecotHub::manifest";

// Rows with an invalid item pass at info but not at debug, which shows that the whole value was
// discarded rather than just the bad item; for example "debug,a=b=c" still blocks a debug event.
INSTANTIATE_TEST_SUITE_P(
    Directives, FilterTable,
    ::testing::Values(
        // Unset: info for everything.
        FilterCase{std::nullopt, Level::Info, hub, true}, FilterCase{std::nullopt, Level::Debug, hub, false},
        FilterCase{std::nullopt, Level::Error, "libcurl", true},
        // Set but empty: no directive, nothing passes.
        FilterCase{"", Level::Error, hub, false}, FilterCase{"", Level::Error, "qt.qpa", false},
        FilterCase{",", Level::Error, hub, false},
        // Unparsable values fall back to info.
        FilterCase{"loud", Level::Info, hub, true}, FilterCase{"loud", Level::Debug, hub, false},
        FilterCase{"BrindlecotHub=loud", Level::Debug, hub, false},
        FilterCase{"BrindlecotHub=loud", Level::Info, hub, true},
        FilterCase{"=debug", Level::Info, hub, true}, FilterCase{"=debug", Level::Debug, hub, false},
        FilterCase{"debug,BrindlecotHub", Level::Debug, hub, false},
        FilterCase{"debug, BrindlecotHub=trace", Level::Debug, hub, false},
        FilterCase{"debug,a=b=c", Level::Debug, hub, false},
        // Plain levels, any letter case, empty items ignored.
        FilterCase{"trace", Level::Trace, "anything", true}, FilterCase{"WARN", Level::Info, hub, false},
        FilterCase{"Warn", Level::Warn, hub, true}, FilterCase{"error,,", Level::Warn, hub, false},
        FilterCase{"off", Level::Error, hub, false},
        // Own target at debug, everything else at warn.
        FilterCase{"warn,BrindlecotHub=debug", Level::Info, hub, true},
        FilterCase{"warn,BrindlecotHub=debug", Level::Info, manifest, true},
        FilterCase{"warn,BrindlecotHub=debug", Level::Debug, manifest, true},
        FilterCase{"warn,BrindlecotHub=debug", Level::Trace, manifest, false},
        FilterCase{"warn,BrindlecotHub=debug", Level::Info, "libcurl", false},
        FilterCase{"warn,BrindlecotHub=debug", Level::Warn, "libcurl", true},
        // A target covers its "::" children only, not longer names.
        FilterCase{"warn,BrindlecotHub=debug", Level::Info, "BrindlecotHubX", false},
        FilterCase{"warn,BrindlecotHub=debug", Level::Info, "BrindlecotHub:x", false},
        FilterCase{"BrindlecotHub::manifest=trace", Level::Trace, "BrindlecotHub::manifest::feed", true},
        FilterCase{"BrindlecotHub::manifest=trace", Level::Error, hub, false},
        // The most specific target wins, whatever the order.
        FilterCase{"BrindlecotHub::manifest=error,BrindlecotHub=debug", Level::Warn, manifest, false},
        FilterCase{"BrindlecotHub::manifest=error,BrindlecotHub=debug", Level::Debug,
                   "BrindlecotHub::installer", true},
        FilterCase{"BrindlecotHub=off,BrindlecotHub::signature=error", Level::Error,
                   "BrindlecotHub::signature", true},
        FilterCase{"BrindlecotHub=off,BrindlecotHub::signature=error", Level::Error, manifest, false},
        FilterCase{"debug,BrindlecotHub=off", Level::Debug, "qt.qpa", true},
        // Without a plain level, other targets get nothing.
        FilterCase{"BrindlecotHub=trace", Level::Error, "libcurl", false},
        // The same target twice: the later one counts.
        FilterCase{"BrindlecotHub=error,BrindlecotHub=info", Level::Info, hub, true}));

// parse returns an empty optional for text it cannot read, which from_env_value then replaces with
// info. An empty string parses to a filter with no directives, which passes nothing.
TEST(FilterParse, RejectsWhatIsNotADirective) {
  EXPECT_FALSE(Filter::parse("verbose"));
  EXPECT_FALSE(Filter::parse("BrindlecotHub=warning"));
  // One bad item, here an empty target, rejects the whole value even next to a valid level.
  EXPECT_FALSE(Filter::parse("info,=info"));
  EXPECT_TRUE(Filter::parse(""));
  EXPECT_TRUE(Filter::parse("info,BrindlecotHub::manifest=trace"));
}

}  // namespace
}  // namespace hub::log
