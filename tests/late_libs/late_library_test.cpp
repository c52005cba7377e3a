// Libraries opened on first use: nothing of libcurl or libarchive is in the process until the first
// call, that call opens the library, and a library that is not there fails the way the library would.

#include "late_libs/late_library.h"

#include <archive.h>
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace hub::late_libs {
namespace {

// Whether a file whose name holds `part` is mapped into this process.
bool mapped(const std::string& part) {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(LateLibrary, TheFirstCallOpensTheLibraryAndLaterCallsGoStraightToIt) {
  // The test program links the forwarders and the libraries' headers only.
  ASSERT_FALSE(mapped("libcurl")) << "libcurl was loaded before its first call";
  ASSERT_FALSE(mapped("libarchive")) << "libarchive was loaded before its first call";

  CURL* easy = curl_easy_init();
  ASSERT_NE(easy, nullptr);
  EXPECT_TRUE(mapped("libcurl"));
  EXPECT_FALSE(mapped("libarchive"));
  // Options of each value type pass through the forwarder as that type: a long, a string, a function
  // and a 64-bit size; an unknown option is refused by libcurl itself.
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 1234L), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_URL, "http://127.0.0.1:9/"), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(
                easy, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; }),
            CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(1) << 40), CURLE_OK);
  EXPECT_EQ(curl_easy_setopt(easy, static_cast<CURLoption>(9999), 1L), CURLE_UNKNOWN_OPTION);
  char* url = nullptr;
  ASSERT_EQ(curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url), CURLE_OK);
  EXPECT_STREQ(url, "http://127.0.0.1:9/");
  EXPECT_STREQ(curl_easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
  curl_easy_cleanup(easy);

  archive* a = archive_write_new();
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(mapped("libarchive"));
  EXPECT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  EXPECT_EQ(archive_write_free(a), ARCHIVE_OK);
}

TEST(LateLibrary, ALibraryThatIsNotThereGivesNoFunctionsAndSaysWhy) {
  LateLibrary missing("libhub-no-such-library.so.1");
  EXPECT_EQ(missing.error(), "");
  EXPECT_FALSE(missing.open());
  EXPECT_EQ(missing.symbol("anything"), nullptr);
  EXPECT_NE(missing.error().find("libhub-no-such-library.so.1"), std::string::npos) << missing.error();

  LateLibrary present("libcurl.so.4");
  EXPECT_TRUE(present.open());
  EXPECT_NE(present.symbol("curl_easy_init"), nullptr);
  EXPECT_EQ(present.symbol("no_such_function_in_libcurl"), nullptr);
  EXPECT_EQ(present.error(), "");
}

}  // namespace
}  // namespace hub::late_libs
