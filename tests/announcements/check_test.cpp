// The announcements check end to end: the feed over real HTTP from the local test server, the state
// file in a temporary data folder, and notifications to a recording server on a private session bus.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "announcements/announcements.h"
#include "announcements/state.h"
#include "core/hub_info.h"
#include "platform/notify.h"
#include "runtime/runtime.h"
#include "session_bus.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_env.h"

namespace hub::announcements {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::HttpResponse;
using test::NotificationService;
using test::NotifyCall;
using test::read_file;

// Sunday 2024-03-10, 12:00 UTC; the machine's zone is one hour ahead of UTC.
constexpr std::int64_t NOW = 1710072000;
// POSIX TZ strings give the offset with the sign reversed, so "HUB-1" puts local time at UTC+1.
// Every local calendar date in these tests changes at 23:00 UTC.
const char* const LOCAL_ZONE = "HUB-1";
// 09:00 UTC is 10:00 local on the 10th, the same local date as NOW (13:00 local on the 10th).
const char* const TODAY = "Sun, 10 Mar 2024 09:00:00 +0000";
// 12:00 UTC on the 9th is 13:00 local on the 9th, one local date before NOW.
const char* const YESTERDAY = "Sat, 09 Mar 2024 12:00:00 +0000";

// One <item> of a test feed. An empty pub_date writes no <pubDate> element at all, which differs
// from an empty one.
struct FeedItem {
  std::string guid;
  std::optional<std::string> pub_date;
  std::string title;
  std::string description;
};

// Fields are pasted in without escaping, so tests can put entities or CDATA into the XML on
// purpose, such as "A &amp; B".
std::string feed(const std::vector<FeedItem>& items) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rss version=\"2.0\"><channel><title>News</title>\n";
  // Items are written in vector order. The expected notifications below follow this order.
  for (const FeedItem& i : items) {
    xml += "<item><title>" + i.title + "</title><guid>" + i.guid + "</guid>";
    if (i.pub_date) xml += "<pubDate>" + *i.pub_date + "</pubDate>";
    xml += "<description>" + i.description + "</description></item>\n";
  }
  return xml + "</channel></rss>\n";
}

// n undated items "k1".."kn" titled "Title k1" ...
std::vector<FeedItem> numbered(int from, int to) {
  std::vector<FeedItem> items;
  for (int k = from; k <= to; ++k) {
    const std::string id = "k" + std::to_string(k);
    // numbered(1, 3) gives k1..k3 with bodies "Text k1".."Text k3". It gives an empty list when
    // from > to.
    items.push_back({id, std::nullopt, "Title " + id, "Text " + id});
  }
  return items;
}

// Pairs the summary and body of every call the server recorded, in recorded order, so a test can
// compare all texts in one EXPECT.
std::vector<std::pair<std::string, std::string>> shown(const NotificationService& server) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const NotifyCall& c : server.calls()) out.emplace_back(c.summary, c.body);
  return out;
}

using Shown = std::vector<std::pair<std::string, std::string>>;

// Each test gets a fresh temporary folder as XDG_DATA_HOME, TZ set to LOCAL_ZONE, and proxies
// bypassed for the local HTTP server.
class AnnouncementsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    test::session_bus();
    // The log is shared by the whole process. Remembering its length here lets warn_lines count
    // only what this test wrote.
    log_start_ = test::LogCapture::get().text().size();
    ::tzset();
    auto rt = Runtime::create(4);
    ASSERT_TRUE(rt.ok()) << rt.error();
    runtime_ = rt.value();
    auto client =
        http::Client::create(runtime_->io(), {std::string("BrindlecotHub/") + std::string(HUB_RELEASE)});
    ASSERT_TRUE(client.ok()) << client.error();
    // client_ is an optional so TearDown can destroy the client before the runtime whose io
    // context it was built on.
    client_.emplace(client.value());
  }
  void TearDown() override {
    // The client goes first because it was created from runtime_->io().
    client_.reset();
    // runtime_ stays empty when Runtime::create failed and the ASSERT in SetUp ended the test
    // early.
    if (runtime_) runtime_->release();
  }

  // All tests serve their feed at one path. Tests call this again between checks to change what
  // the next check reads.
  void serve(std::string body) {
    server_.route("/feed/notifications.xml", HttpResponse{200, std::move(body)});
  }
  // Serves a full response, for non-200 statuses, delays or a dropped connection.
  void serve(HttpResponse response) { server_.route("/feed/notifications.xml", std::move(response)); }

  // Starts one whole check on the runtime's workers; the flag is set when it has finished.
  std::shared_ptr<std::atomic<bool>> start_check(std::chrono::milliseconds timeout = FEED_TIMEOUT) {
    // The feed URL points at the local server. A fixed clock makes the first run's "today" always
    // the 10th of March, whatever the real date.
    CheckOptions options;
    options.feed_url = server_.url("/feed/notifications.xml");
    options.timeout = timeout;
    options.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(NOW)); };
    // The flag is shared so it stays valid if the coroutine finishes after the calling test
    // function has returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is set only after the check's coroutine has run to its end. A check abandoned at
    // shutdown leaves it false.
    auto run = [](asio::awaitable<void> task,
                  std::shared_ptr<std::atomic<bool>> flag) -> asio::awaitable<void> {
      co_await std::move(task);
      flag->store(true);
    };
    // spawn returns at once. The check runs on the runtime's workers while the test thread polls
    // the flag.
    runtime_->spawn(run(check_announcements_with(*client_, std::move(options)), done));
    return done;
  }
  // One whole check; `unblock` runs when it has not finished in 30 s, before the test fails.
  void check(
      std::chrono::milliseconds timeout = FEED_TIMEOUT, const std::function<void()>& unblock = [] {}) {
    const auto done = start_check(timeout);
    // Polls every 2 ms for up to 30 s.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (!done->load() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
    // unblock runs only when the wait timed out, so the FIFO test can free a blocked open before
    // the ASSERT fails.
    if (!done->load()) unblock();
    ASSERT_TRUE(done->load()) << "the check did not finish";
  }

  // The path lies under the folder that data_ puts into XDG_DATA_HOME, so each test has its own
  // state file.
  fs::path state_file() const { return home_.path() / "data" / "BrindlecotHub" / "announcements.json"; }
  void write_state(const std::string& text) const {
    // The data folder does not exist until a test or the check creates it.
    fs::create_directories(state_file().parent_path());
    // The text is written byte for byte in binary mode, so tests can also store malformed JSON.
    std::ofstream(state_file(), std::ios::binary) << text;
  }
  std::optional<State> stored_state() const {
    // nullopt here means no file. Tests use it to tell "never saved" apart from a saved state.
    if (!fs::exists(state_file())) return std::nullopt;
    return parse_announcements_state(read_file(state_file()));
  }
  // WARN lines of this test (the log is the process's).
  std::size_t warn_lines() const {
    // Counts every occurrence of the "[announce]" tag since SetUp, whatever the level of the line
    // it is on.
    const std::string log = test::LogCapture::get().text().substr(log_start_);
    std::size_t n = 0;
    for (std::size_t at = log.find("[announce]"); at != std::string::npos;
         at = log.find("[announce]", at + 1))
      ++n;
    return n;
  }

  // Member order matters. home_ exists before data_ reads its path, and in reverse destruction the
  // environment is restored before the folder is removed.
  test::TempDir home_{"hub-announce-check-"};
  test::ScopedEnv data_{"XDG_DATA_HOME", (home_.path() / "data").string()};
  test::ScopedEnv tz_{"TZ", std::string(LOCAL_ZONE)};
  // Both spellings are set, so a proxy configured in the environment never sees requests to
  // 127.0.0.1.
  test::ScopedEnv no_proxy_{"no_proxy", std::string("127.0.0.1,localhost")};
  test::ScopedEnv no_proxy_upper_{"NO_PROXY", std::string("127.0.0.1,localhost")};
  test::HttpTestServer server_;
  RuntimeHandle runtime_;
  std::optional<http::Client> client_;
  std::size_t log_start_ = 0;
};

// With no state file, the first run shows only items dated on NOW's local date. Every later check
// shows any key it has not seen.
TEST_F(AnnouncementsCheck, FirstRunShowsOnlyTodaysItemsThenNewItemsWhateverTheirDate) {
  NotificationService server;
  // Local times: a is 10:00 on the 10th and shown. b is the 9th. c has no date. d is 07:00 UTC, so
  // 08:00 on the 10th, and shown. e cannot be read, and neither undated nor unreadable items pass
  // the first run.
  const std::vector<FeedItem> first{{"a", TODAY, "Today", "Shown"},
                                    {"b", YESTERDAY, "Yesterday", "Not shown"},
                                    {"c", std::nullopt, "Undated", "Not shown"},
                                    {"d", "2024-03-10T08:00:00+01:00", "Also today", "Shown too"},
                                    {"e", "last Tuesday", "Unreadable date", "Not shown"}};
  serve(feed(first));
  check();
  EXPECT_EQ(shown(server), (Shown{{"Today", "Shown"}, {"Also today", "Shown too"}}));
  // Every key is recorded, shown or not, in feed order, and the first run is marked done.
  EXPECT_EQ(stored_state(), (State{{"a", "b", "c", "d", "e"}, true}));

  // The same feed again: nothing is new.
  check();
  // The same server records across checks, so 2 means the second check sent nothing.
  EXPECT_EQ(server.calls().size(), 2u);

  // Two new items: shown though one is undated and the other a year old.
  std::vector<FeedItem> second = first;
  // f goes first in the feed. It is still notified before g because both are new and notifications
  // follow feed order.
  second.insert(second.begin(), FeedItem{"f", std::nullopt, "New undated", "f"});
  second.push_back({"g", "Fri, 10 Mar 2023 09:00:00 +0000", "New but old", "g"});
  serve(feed(second));
  check();
  EXPECT_EQ(
      shown(server),
      (Shown{{"Today", "Shown"}, {"Also today", "Shown too"}, {"New undated", "f"}, {"New but old", "g"}}));
  // Known keys keep their places and new keys are appended, so f follows e in the stored list even
  // though it leads the feed.
  EXPECT_EQ(stored_state(), (State{{"a", "b", "c", "d", "e", "f", "g"}, true}));
  EXPECT_EQ(warn_lines(), 0u);
}

TEST_F(AnnouncementsCheck, TheFirstRunComparesLocalCalendarDates) {
  struct Case {
    const char* pub_date;
    bool shown;
  };
  const std::vector<Case> cases{
      {"Sat, 09 Mar 2024 23:30:00 +0000", true},   // 00:30 on the 10th here
      {"Sat, 09 Mar 2024 22:59:59 +0000", false},  // 23:59:59 on the 9th here
      {"Sun, 10 Mar 2024 22:59:59 +0000", true},
      {"Sun, 10 Mar 2024 23:00:00 +0000", false},  // already the
                                                   // 11th here
      {"Sun, 10 Mar 2024 01:00:00 +1000", false},  // 15:00 on the 9th in UTC
      {"Sunday, 10 Mar 2024 10:00:00 GMT", true},  // a full weekday name
      {"2024-03-10T00:00:00+01:00", true},
      {"  Sun, 10 Mar 2024 09:00:00 +0000  ", true},
      {"", false},
  };
  for (const Case& c : cases) {
    // Removing the state makes every case a first run.
    fs::remove(state_file());
    NotificationService server;
    serve(feed({{"only", std::string(c.pub_date), "T", "B"}}));
    check();
    EXPECT_EQ(server.calls().size(), c.shown ? 1u : 0u) << c.pub_date;
    // The key is recorded in every case, shown or not, and even when the date is empty.
    EXPECT_EQ(stored_state(), (State{{"only"}, true})) << c.pub_date;
  }
}

TEST_F(AnnouncementsCheck, AtMostThreeNotificationsThenOneSummary) {
  // A state without "seen" is read as an empty list: all five keys end up stored below.
  write_state(R"({"baseline_done": true})");
  {
    NotificationService server;
    serve(feed(numbered(1, 5)));
    check();
    // Three items are shown one by one. The remaining 5 - 3 = 2 are reported in one summary
    // notification.
    EXPECT_EQ(shown(server), (Shown{{"Title k1", "Text k1"},
                                    {"Title k2", "Text k2"},
                                    {"Title k3", "Text k3"},
                                    {"Brindlecot", "2 more new announcements"}}));
    // The summary carries the same application name as the item notifications.
    for (const NotifyCall& c : server.calls()) EXPECT_EQ(c.app_name, "Brindlecot Hub");
    EXPECT_EQ(stored_state()->seen.size(), 5u);
  }
  {
    // One more item after that: one notification, no summary.
    NotificationService server;
    serve(feed(numbered(1, 6)));
    check();
    // k1..k5 are already recorded, so only k6 is new. One new item needs no summary.
    EXPECT_EQ(shown(server), (Shown{{"Title k6", "Text k6"}}));
  }
  struct Case {
    int n;
    std::optional<std::string> summary;
  };
  // Exactly three new items give no summary. Four give the singular wording, and seven give 7 - 3
  // = 4.
  for (const Case& c :
       {Case{3, std::nullopt}, Case{4, "1 more new announcement"}, Case{7, "4 more new announcements"}}) {
    // The state is rewritten on each pass, so all n items are new every time.
    write_state(R"({"seen": [], "baseline_done": true})");
    NotificationService server;
    serve(feed(numbered(1, c.n)));
    check();
    const auto calls = shown(server);
    ASSERT_EQ(calls.size(), c.summary ? 4u : 3u) << c.n;
    // Whatever n is, the third notification is still the third item.
    EXPECT_EQ(calls[2], (std::pair<std::string, std::string>{"Title k3", "Text k3"}));
    if (c.summary) {
      EXPECT_EQ(calls[3], (std::pair<std::string, std::string>{"Brindlecot", *c.summary}));
    }
  }
}

TEST_F(AnnouncementsCheck, ItemKeys) {
  auto with = [](std::optional<std::string> guid, std::string link, std::string title,
                 std::optional<std::string> pub_date) {
    Item i;
    if (guid) i.guid = Guid{*guid};
    i.link = std::move(link);
    i.title = std::move(title);
    i.pubDate = std::move(pub_date);
    return i;
  };
  // The key is the guid with surrounding white space trimmed, when the guid is not blank.
  EXPECT_EQ(announcement_key(with(" g-1\n", "https://x/1", "T", "D")), "g-1");
  // A guid of only white space falls through to the link, which is trimmed too.
  EXPECT_EQ(announcement_key(with(" \t", " https://x/1 ", "T", "D")), "https://x/1");
  EXPECT_EQ(announcement_key(with(std::nullopt, "https://x/1", "T", "D")), "https://x/1");
  // Here both guid and link count as blank, so the key falls back to title|pubDate. The title is
  // trimmed, while the pubDate " Mon " keeps its spaces.
  EXPECT_EQ(announcement_key(with("\xC2\xA0", "\xE3\x80\x80", " Title\xE2\x80\xA8", " Mon ")), "Title| Mon ");
  // An absent pubDate adds nothing after the bar.
  EXPECT_EQ(announcement_key(with(std::nullopt, "", "Title", std::nullopt)), "Title|");
  EXPECT_EQ(announcement_key(Item{}), "|");

  // End to end: the keys recorded, a duplicate key shown once, a changed guid shown again.
  write_state(R"({"seen": [], "baseline_done": true})");
  NotificationService server;
  // One and Dup share the key "same", so Dup is dropped. The blank guid falls back to the trimmed
  // link. Titled has no guid or link, so its key keeps the CDATA spaces of its date. The empty
  // item gets "|". That makes four keys: three notifications and one in the summary. Bodies are
  // empty because no item has a description.
  serve(R"(<rss><channel>
    <item><title>One</title><guid>same</guid></item>
    <item><title>Dup</title><link>same</link></item>
    <item><title>Blank guid</title><guid>  </guid><link> https://x/news/2 </link></item>
    <item><title> Titled </title><pubDate><![CDATA[ Sun, 10 Mar 2024 ]]></pubDate></item>
    <item/>
  </channel></rss>)");
  check();
  EXPECT_EQ(
      shown(server),
      (Shown{{"One", ""}, {"Blank guid", ""}, {"Titled", ""}, {"Brindlecot", "1 more new announcement"}}));
  EXPECT_EQ(stored_state(), (State{{"same", "https://x/news/2", "Titled| Sun, 10 Mar 2024 ", "|"}, true}));

  // A new guid is a new key, so the item is shown again.
  serve(R"(<rss><channel><item><title>One again</title><guid>same-v2</guid></item></channel></rss>)");
  check();
  EXPECT_EQ(server.calls().back().summary, "One again");
}

TEST_F(AnnouncementsCheck, ARefusedNotificationCostsOneWarnLineAndTheOthersAreStillShown) {
  write_state(R"({"seen": ["old"], "baseline_done": true})");
  NotificationService::Options options;
  // One call is made to fail with the message below.
  options.failing_calls = {1};
  options.error_message = "Do not disturb is on";
  // The state must already be saved when the first notification goes out.
  std::optional<State> state_at_first_notify;
  // Runs as the server receives each notification. Only the first call captures the file, which
  // proves the state was written before anything was sent.
  options.on_notify = [&] {
    if (!state_at_first_notify) state_at_first_notify = stored_state();
  };
  NotificationService server(options);
  serve(feed(numbered(1, 3)));
  check();

  // The refused call is recorded too, so all three reached the server.
  EXPECT_EQ(shown(server).size(), 3u);
  EXPECT_TRUE(test::LogCapture::get().has_line("WARN", "BrindlecotHub::announcements",
                                               "[announce] notification failed: Do not disturb is on"));
  EXPECT_EQ(warn_lines(), 1u);
  const State expected{{"old", "k1", "k2", "k3"}, true};
  EXPECT_EQ(state_at_first_notify, expected);
  EXPECT_EQ(stored_state(), expected);

  // The refused item is not offered again.
  check();
  EXPECT_EQ(shown(server).size(), 3u);
}

// No NotificationService exists in this test. Each of the two notifications fails with one WARN
// line, and the state is still saved.
TEST_F(AnnouncementsCheck, WithoutANotificationServerEachNotificationIsOneWarnLine) {
  write_state(R"({"baseline_done": true})");
  serve(feed(numbered(1, 2)));
  check();
  EXPECT_EQ(warn_lines(), 2u);
  EXPECT_EQ(stored_state(), (State{{"k1", "k2"}, true}));
}

TEST_F(AnnouncementsCheck, HtmlInADescriptionReachesAMarkupServerAsText) {
  write_state(R"({"baseline_done": true})");
  NotificationService::Options options;
  // The server claims markup support. The body must still arrive escaped, so the description's
  // HTML is shown as text and not rendered.
  options.capabilities = {"body", "body-markup", "body-images"};
  NotificationService server(options);
  serve(feed({{"h", std::nullopt, "A &amp; B",
               "<![CDATA[<img src=\"https://tracker/x.png\"> <a href=\"y\">more</a>]]>"}}));
  check();
  EXPECT_EQ(
      shown(server),
      (Shown{{"A & B", "&lt;img src=\"https://tracker/x.png\"&gt; &lt;a href=\"y\"&gt;more&lt;/a&gt;"}}));
}

// Each failure below must send nothing, leave the state file byte for byte as it was, and write no
// WARN line.
TEST_F(AnnouncementsCheck, FailuresEndTheCheckWithoutATrace) {
  const std::string state = R"({"seen": ["old"], "baseline_done": true})";
  const std::string good = feed(numbered(1, 1));
  HttpResponse slow{200, good};
  // Three seconds is longer than the 1 s limit given to check below.
  slow.delay = 3s;
  HttpResponse dropped;
  dropped.close_without_reply = true;
  struct Case {
    const char* what;
    HttpResponse response;
  };
  const std::vector<Case> cases{
      {"status 404", {404, good}},
      {"status 503", {503, good}},
      {"status 204", {204, ""}},
      {"no answer", dropped},
      {"the time limit", slow},
      {"not XML", {200, "<html><body>" + good.substr(good.find("<channel>")) + "</body></html>"}},
      {"a byte-order mark before <?xml and no <rss",
       {200, "\xEF\xBB\xBF<?xml version=\"1.0\"?><feed><channel><item/></channel></feed>"}},
      {"an unreadable feed", {200, "<rss><channel><item/>junk</channel></rss>"}},
      // Past the sniff test (white space by Unicode) but text before the root for the reader.
      {"a no-break space before <?xml",
       {200, "\xC2\xA0<?xml version=\"1.0\"?><feed><channel><item/></channel></feed>"}},
      {"a body over the size limit", {200, good + std::string(FEED_MAX_BYTES, ' ')}},
  };
  for (const Case& c : cases) {
    write_state(state);
    NotificationService server;
    serve(c.response);
    // A 1 s limit keeps the slow case short.
    check(1s);
    EXPECT_TRUE(server.calls().empty()) << c.what;
    // Compared as text, so even a rewrite with equal content would count as a trace.
    EXPECT_EQ(read_file(state_file()), state) << c.what;
  }
  EXPECT_EQ(warn_lines(), 0u);

  // The same item in feeds that pass: the check runs when the text begins with "<?xml" after white
  // space, or holds "<rss" anywhere.
  struct Passing {
    const char* what;
    std::string body;
  };
  // Each passing body holds one new guid, so the stored list grows from ["old"] to two keys.
  const std::vector<Passing> passing{
      {"white space before <?xml",
       " \n\t<?xml version=\"1.0\"?><feed><channel><item><guid>p1</guid></item></channel></feed>"},
      {"a byte-order mark before <rss",
       "\xEF\xBB\xBF<rss><channel><item><guid>p2</guid></item></channel></rss>"},
      {"<rss after a comment", "<!-- feed --><rss><channel><item><guid>p3</guid></item></channel></rss>"},
  };
  for (const Passing& p : passing) {
    write_state(state);
    NotificationService server;
    serve(p.body);
    check();
    EXPECT_EQ(stored_state()->seen.size(), 2u) << p.what;
  }
}

// A channel without items writes no state file, so the next check is still a first run:
// yesterday's a is not shown, today's b is.
TEST_F(AnnouncementsCheck, AnEmptyChannelLeavesTheFirstRunPending) {
  NotificationService server;
  serve("<rss><channel><title>Nothing yet</title></channel></rss>");
  check();
  EXPECT_FALSE(fs::exists(state_file()));

  serve(feed({{"a", YESTERDAY, "Old", ""}, {"b", TODAY, "New", ""}}));
  check();
  EXPECT_EQ(shown(server), (Shown{{"New", ""}}));
  EXPECT_EQ(stored_state(), (State{{"a", "b"}, true}));
}

// The trailing comma makes the JSON unreadable. a and b are listed as seen, yet today's b is shown
// again as on a first run.
TEST_F(AnnouncementsCheck, AnUnreadableStateFileMeansAFirstRun) {
  write_state("{\"seen\": [\"a\", \"b\"], \"baseline_done\": true,}");
  NotificationService server;
  serve(feed({{"a", YESTERDAY, "Old", ""}, {"b", TODAY, "New", ""}, {"c", std::nullopt, "Undated", ""}}));
  check();
  EXPECT_EQ(shown(server), (Shown{{"New", ""}}));
  // The rewritten file uses two-space indentation, lists keys in feed order, and has no final
  // newline.
  EXPECT_EQ(read_file(state_file()),
            "{\n  \"seen\": [\n    \"a\",\n    \"b\",\n    \"c\"\n  ],\n  \"baseline_done\": true\n}");
}

TEST_F(AnnouncementsCheck, WithoutADataFolderTodaysItemsAreShownAtEveryCheck) {
  // blocker is a regular file, so a data folder under it can never be created.
  const fs::path blocker = home_.path() / "blocker";
  std::ofstream(blocker) << "x";
  // This overrides data_ for this test only and is restored when the test ends.
  test::ScopedEnv data("XDG_DATA_HOME", (blocker / "data").string());
  NotificationService server;
  serve(feed({{"a", TODAY, "Today", ""}, {"b", YESTERDAY, "Yesterday", ""}}));
  check();
  check();
  // Nothing can be saved, so both checks are first runs and show today's item, with no WARN line.
  EXPECT_EQ(shown(server), (Shown{{"Today", ""}, {"Today", ""}}));
  EXPECT_EQ(warn_lines(), 0u);
}

TEST_F(AnnouncementsCheck, AStateFileThatIsNotARegularFileMeansAFirstRun) {
  fs::create_directories(state_file().parent_path());
  // Opening a FIFO for reading blocks until a writer opens it, so a check that opened it could
  // hang.
  ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0);
  NotificationService server;
  serve(feed({{"a", YESTERDAY, "Old", ""}, {"b", TODAY, "New", ""}}));
  ASSERT_NO_FATAL_FAILURE(check(FEED_TIMEOUT, [&] {
    // Let a reader stuck opening the FIFO go on.
    const int fd = ::open(state_file().c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }));
  EXPECT_EQ(shown(server), (Shown{{"New", ""}}));
  // The path ends up holding a readable saved state.
  EXPECT_EQ(stored_state(), (State{{"a", "b"}, true}));
}

// A notification service that owns its name but never answers (a hung desktop service).
class HungNotifications : public AnnouncementsCheck {
 protected:
  // Five new items mean three notifications plus the summary.
  void SetUp() override {
    AnnouncementsCheck::SetUp();
    write_state(R"({"baseline_done": true})");
    serve(feed(numbered(1, 5)));  // three items and the summary: four notifications
  }
  // Waits (up to 20 s) until every notification of the check has been given up with a WARN line.
  void expect_four_warn_lines() const {
    // The WARN lines can arrive after check has returned, so this polls every 10 ms.
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (warn_lines() < 4 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(warn_lines(), 4u);
  }
  NotificationService::Options hung() const {
    NotificationService::Options o;
    // The server owns its name on the bus but never replies.
    o.hung = true;
    return o;
  }
};

TEST_F(HungNotifications, TheNotificationsOfOneCheckShareOneTimeLimit) {
  NotificationService server(hung());
  const auto start = std::chrono::steady_clock::now();
  check();
  const auto took = std::chrono::steady_clock::now() - start;
  // Four hung notifications must together fit in about one NOTIFICATION_TIMEOUT, with 2 s to
  // spare, not four of them.
  EXPECT_LT(took, platform::NOTIFICATION_TIMEOUT + 2s);
  expect_four_warn_lines();
  // All five keys are saved even though no notification got through.
  EXPECT_EQ(stored_state()->seen.size(), 5u);
}

TEST_F(HungNotifications, ShutDownDoesNotWaitForThem) {
  NotificationService server(hung());
  const auto done = start_check();
  // The first notification is on its way: the server has been asked what it can do.
  const auto until = std::chrono::steady_clock::now() + 10s;
  // The first capability query shows the check is already inside its first notification.
  while (server.capability_queries() == 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(2ms);
  ASSERT_EQ(server.capability_queries(), 1u);
  // Gives the notification call time to be waiting on the hung server.
  std::this_thread::sleep_for(100ms);

  const auto start = std::chrono::steady_clock::now();
  // Same order as TearDown: the client goes before the runtime it was built on.
  client_.reset();
  runtime_->release();
  const auto took = std::chrono::steady_clock::now() - start;
  // Release must not wait for the hung calls.
  EXPECT_LT(took, 500ms);
  // The check coroutine never ran to its end, so its flag stayed false.
  EXPECT_FALSE(done->load());
  // The notifications still end, each with its WARN line.
  expect_four_warn_lines();
}

}  // namespace
}  // namespace hub::announcements
