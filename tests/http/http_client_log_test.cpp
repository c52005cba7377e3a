// libcurl's own messages in the Hub's log: only when the "curl" target is enabled, credentials hidden.
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "http/http_client.h"
#include "logging/pipeline.h"
#include "support/http_test_server.h"
#include "support/temp_env.h"

namespace hub::http {
namespace {

using namespace std::chrono_literals;
using test::read_file;

asio::awaitable<void> fetch(Client client, std::string url,
                            std::shared_ptr<std::promise<Result<std::string>>> out) {
  auto r = co_await client.get_text(url, std::chrono::milliseconds(5000));
  out->set_value(std::move(r));
}

TEST(HttpClientLog, CurlMessagesEnterTheLogWithCredentialsHidden) {
  const test::TempDir dir("hub-http-log-");
  const std::filesystem::path path = dir.path() / "log.txt";
  std::FILE* file = std::fopen(path.string().c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const int fd = fileno(file);
  auto filter = log::Filter::parse("curl=trace");
  ASSERT_TRUE(filter.has_value());
  ASSERT_TRUE(log::install_pipeline(std::make_unique<log::Pipeline>(
      *filter, std::make_unique<log::ConsoleOutput>(fd, false), nullptr, nullptr)));

  test::HttpTestServer origin;
  origin.route("/x", test::HttpResponse{.body = "x"});
  test::HttpTestServer proxy;
  proxy.route("http://origin.hub-test.example/x", test::HttpResponse{.body = "proxied"});

  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::thread worker([&] { io.run(); });
  auto made = Client::create(io, ClientOptions{.user_agent = "BrindlecotHub/v4.1.2"});
  ASSERT_TRUE(made.ok()) << made.error();

  auto get = [&](const std::string& url) {
    auto out = std::make_shared<std::promise<Result<std::string>>>();
    auto fut = out->get_future();
    auto task = fetch(*made, url, out);
    asio::co_spawn(io, std::move(task), asio::detached);
    EXPECT_EQ(fut.wait_for(30s), std::future_status::ready);
    return fut.get();
  };
  auto direct = get(origin.url("/x"));
  EXPECT_TRUE(direct.ok()) << direct.error();
  std::string proxy_url = "http://hubuser:hubsecret@127.0.0.1:" + std::to_string(proxy.port());
  test::set_env("HTTP_PROXY", proxy_url);
  auto proxied = get("http://origin.hub-test.example/x");
  test::set_env("HTTP_PROXY", std::nullopt);
  EXPECT_TRUE(proxied.ok()) << proxied.error();
  ASSERT_EQ(proxy.requests().size(), 1u);
  EXPECT_NE(proxy.requests()[0].header("proxy-authorization"), "");  // the proxy did get them

  work.reset();
  io.stop();
  worker.join();

  std::string logged = read_file(path);
  std::fclose(file);
  EXPECT_NE(logged.find("curl: > GET /x HTTP/1.1"), std::string::npos) << logged;  // TRACE: headers sent
  EXPECT_NE(logged.find("curl: < HTTP/1.1 200 OK"), std::string::npos) << logged;  // TRACE: headers received
  EXPECT_NE(logged.find("DEBUG curl: "), std::string::npos) << logged;             // libcurl's own texts
  EXPECT_NE(logged.find("curl: > Proxy-Authorization: [redacted]"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("aHVidXNlcjpodWJzZWNyZXQ"), std::string::npos) << logged;  // base64 of user:secret
  EXPECT_EQ(logged.find("hubsecret"), std::string::npos) << logged;
}

}  // namespace
}  // namespace hub::http
