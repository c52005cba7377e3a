// Certificates on Windows come from the system's store (Schannel): OpenSSL's variables, which a machine
// may well have set (ports of Unix tools set them), change nothing, and a request can still be made.
#include <gtest/gtest.h>

#include "net/curl_setup.h"
#include "support/temp_env.h"

namespace hub::net {
namespace {

TEST(Trust, OpenSslsVariablesLeaveTheSystemStore) {
  const test::ScopedEnv file("SSL_CERT_FILE", "C:\\nowhere\\ca.pem"),
      dir("SSL_CERT_DIR", "C:\\nowhere\\certs");
  ASSERT_TRUE(init_curl());
  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_TRUE(apply_tls_and_proxy(easy, "https://127.0.0.1/"));
  curl_easy_cleanup(easy);
}

}  // namespace
}  // namespace hub::net
