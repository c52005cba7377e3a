// Which proxy the environment names for a URL (the requests themselves are tested with the HTTP client
// and the crash-report client).
#include "net/curl_setup.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "support/temp_env.h"

namespace hub::net {
namespace {

// All six proxy variables the cases use. Each case first unsets every one of them, so a proxy set
// in the environment the tests run in cannot reach the result.
const char* const PROXY_VARS[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                  "HTTPS_PROXY", "all_proxy",  "ALL_PROXY"};

TEST(ProxyFor, ChoosesByTheUrlsSchemeLowerCaseFirst) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    const char* url;
    const char* proxy;
  } cases[] = {
      {"none set", {}, "http://a.example/", ""},
      {"http, lower case", {{"http_proxy", "http://l:1"}}, "http://a.example/", "http://l:1"},
      {"http, upper case", {{"HTTP_PROXY", "http://u:1"}}, "http://a.example/", "http://u:1"},
      {"http, both",
       {{"http_proxy", "http://l:1"}, {"HTTP_PROXY", "http://u:1"}},
       "http://a.example/",
       "http://l:1"},
      {"http, empty lower case",
       {{"http_proxy", ""}, {"HTTP_PROXY", "http://u:1"}},
       "http://a.example/",
       "http://u:1"},
      {"https, upper case", {{"HTTPS_PROXY", "http://s:1"}}, "https://a.example/", "http://s:1"},
      {"https ignores the http proxy", {{"HTTP_PROXY", "http://u:1"}}, "https://a.example/", ""},
      {"http ignores the https proxy", {{"https_proxy", "http://s:1"}}, "http://a.example/", ""},
      {"scheme in capitals", {{"https_proxy", "http://s:1"}}, "HTTPS://a.example/", "http://s:1"},
      {"all_proxy as the fallback", {{"ALL_PROXY", "http://all:1"}}, "https://a.example/", "http://all:1"},
      {"the scheme's own wins over all_proxy",
       {{"all_proxy", "http://all:1"}, {"HTTP_PROXY", "http://u:1"}},
       "http://a.example/",
       "http://u:1"},
      {"another scheme gets none", {{"all_proxy", "http://all:1"}}, "ftp://a.example/", ""},
      {"no scheme gets none", {{"all_proxy", "http://all:1"}}, "a.example/", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::unique_ptr<test::ScopedEnv>> env;
    // The unsets come first and the case's own values after, so any name a case sets ends up with
    // its value. The guards stay in the vector until the end of this iteration.
    for (const char* name : PROXY_VARS) env.push_back(std::make_unique<test::ScopedEnv>(name, std::nullopt));
    for (const auto& [name, value] : c.env) env.push_back(std::make_unique<test::ScopedEnv>(name, value));
    // Where variable names ignore case (Windows), http_proxy and HTTP_PROXY are one variable: a case
    // that gives them different values cannot be set up there.
    bool set_up = true;
    for (const auto& [name, value] : c.env) set_up = set_up && platform::env_value(name) == value;
    if (!set_up) continue;
    // The case's name goes with any failure, to tell the rows apart.
    EXPECT_EQ(proxy_for(c.url), c.proxy) << c.name;
  }
}

}  // namespace
}  // namespace hub::net
