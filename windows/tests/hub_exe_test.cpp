// brindlecot-hub.exe as a process, from outside, as tests/app runs the Linux program: its start line,
// the hand-over to a running Hub, the window's first frame, closing the window and the session's end,
// the self-update library's calls with a stand-in of it beside the program and the update check without
// it, and the version resource of the real program. The test program runs through window-run.sh: a
// display, a Wine and a network of its own (so the single-instance port is its own). Each Hub gets a
// temporary home: its local application data and temporary folders are the test's own.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "installed_apps/installed.h"
#include "installed_apps/uninstall_source.h"
#include "installed_apps/version_resource.h"
#include "sparkle/sparkle.h"
#include "support/temp_env.h"
#include "support/user_folders.h"
#include "win_test_support.h"

namespace hub {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScopedEnv;
using test::ScopedUserFolder;
using test::UserFolder;

constexpr char BUILT_IN_KEY[] = "ou0e2FSY6HtINgO/F/xBsPl8L/uwju+iejxol6hQ85I=";

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return cond();
}

fs::path built_hub() {
  return test::program_dir() / "brindlecot-hub.exe";
}

fs::path made(const fs::path& p) {
  fs::create_directories(p);
  return p;
}

// The Hub's folders for one test: the local application data and the temporary folder are folders of
// a temporary home.
class HubHome {
 public:
  HubHome()
      : local_(UserFolder::local_app_data, made(dir_.path() / "local")),
        temp_(UserFolder::temp, made(dir_.path() / "temp")) {}
  const fs::path& root() const { return dir_.path(); }
  fs::path logs() const { return root() / "local" / "BrindlecotHub" / "logs"; }
  // The day files, one after the other (the tests do not run across midnight UTC).
  std::string day_file_text() const {
    std::error_code ec;
    std::string all;
    for (const auto& e : fs::directory_iterator(logs(), ec)) all += test::read_file(e.path());
    return all;
  }
  bool logged(const std::string& text) const { return day_file_text().find(text) != std::string::npos; }
  std::string start_line() const { return "Brindlecot Hub v4.1.2 starting; logs at " + test::utf8(logs()); }

 private:
  test::TempDir dir_{"hub-exe-"};
  ScopedUserFolder local_;
  ScopedUserFolder temp_;
};

// One run of a Hub program; ended (TerminateProcess) when the test lets it go still running.
class HubRun {
 public:
  HubRun(const HubHome& home, const fs::path& exe, const std::string& name) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    err_path_ = home.root() / (name + ".err");
    const fs::path out_path = home.root() / (name + ".out");
    out_ = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, 0, nullptr);
    err_ = ::CreateFileW(err_path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         CREATE_ALWAYS, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_;
    si.hStdError = err_;
    std::wstring command = L"\"" + exe.wstring() + L"\"";
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, home.root().c_str(),
                         &si, &pi) == FALSE) {
      ADD_FAILURE() << "cannot start " << test::utf8(exe) << ": error " << ::GetLastError();
      return;
    }
    ::CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    pid_ = pi.dwProcessId;
  }
  ~HubRun() {
    if (process_ != nullptr) {
      if (!code_) {
        ::TerminateProcess(process_, 255);
        ::WaitForSingleObject(process_, 10000);
      }
      ::CloseHandle(process_);
    }
    if (out_ != INVALID_HANDLE_VALUE) ::CloseHandle(out_);
    if (err_ != INVALID_HANDLE_VALUE) ::CloseHandle(err_);
  }
  HubRun(const HubRun&) = delete;
  HubRun& operator=(const HubRun&) = delete;

  DWORD pid() const { return pid_; }
  // The exit code, or nullopt while the process runs after the limit.
  std::optional<DWORD> wait(std::chrono::milliseconds limit = 30s) {
    if (!code_ && process_ != nullptr &&
        ::WaitForSingleObject(process_, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
      DWORD code = 0;
      if (::GetExitCodeProcess(process_, &code)) code_ = code;
    }
    return code_;
  }
  std::string stderr_text() const { return "stderr: " + test::read_file(err_path_); }

 private:
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  HANDLE err_ = INVALID_HANDLE_VALUE;
  fs::path err_path_;
  std::optional<DWORD> code_;
};

// The process's visible top-level window titled "Brindlecot Hub", or null.
HWND main_window_of(DWORD pid) {
  struct Search {
    DWORD pid;
    HWND found;
  } search{pid, nullptr};
  ::EnumWindows(
      [](HWND w, LPARAM p) -> BOOL {
        auto* s = reinterpret_cast<Search*>(p);
        DWORD owner = 0;
        ::GetWindowThreadProcessId(w, &owner);
        if (owner != s->pid || !::IsWindowVisible(w)) return TRUE;
        wchar_t title[64] = {};
        ::GetWindowTextW(w, title, 64);
        if (std::wstring(title) != L"Brindlecot Hub") return TRUE;
        s->found = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// What the screen shows of a window's client area, as 0xRRGGBB values, row by row from the top.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::size_t count(const std::function<bool(std::uint32_t)>& pred) const {
    std::size_t n = 0;
    for (const auto p : pixels) n += pred(p) ? 1 : 0;
    return n;
  }
  std::size_t count(std::uint32_t rgb) const {
    return count([rgb](std::uint32_t p) { return p == rgb; });
  }
  void save_bmp(const fs::path& file) const {
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    info.biHeight = -height;  // top-down
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;  // "BM"
    head.bfOffBits = sizeof head + sizeof info;
    head.bfSize = static_cast<DWORD>(head.bfOffBits + pixels.size() * 4);
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof head);
    out.write(reinterpret_cast<const char*>(&info), sizeof info);
    out.write(reinterpret_cast<const char*>(pixels.data()), static_cast<std::streamsize>(pixels.size() * 4));
  }
};

std::optional<Picture> capture_client(HWND window) {
  RECT client{};
  POINT origin{0, 0};
  if (!::GetClientRect(window, &client) || !::ClientToScreen(window, &origin)) return std::nullopt;
  Picture pic;
  pic.width = client.right;
  pic.height = client.bottom;
  if (pic.width <= 0 || pic.height <= 0) return std::nullopt;
  HDC screen = ::GetDC(nullptr);
  HDC memory = ::CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = pic.width;
  info.bmiHeader.biHeight = -pic.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  std::optional<Picture> result;
  if (bitmap != nullptr) {
    HGDIOBJ old = ::SelectObject(memory, bitmap);
    if (::BitBlt(memory, 0, 0, pic.width, pic.height, screen, origin.x, origin.y, SRCCOPY)) {
      ::GdiFlush();
      const auto* p = static_cast<const std::uint32_t*>(bits);
      pic.pixels.assign(p, p + static_cast<std::size_t>(pic.width) * static_cast<std::size_t>(pic.height));
      for (auto& px : pic.pixels) px &= 0xFFFFFFu;
      result = std::move(pic);
    }
    ::SelectObject(memory, old);
    ::DeleteObject(bitmap);
  }
  ::DeleteDC(memory);
  ::ReleaseDC(nullptr, screen);
  return result;
}

// The main window as its first frame draws it: the dark bars (the window's own colour, the header and
// the footer), the cards of the built-in catalogue, and light text.
bool drawn_as_the_main_window(const Picture& pic) {
  const std::size_t all = pic.pixels.size();
  const std::size_t bar = pic.count(0x141414);
  const std::size_t cards = pic.count(0x1F1F1F);
  const std::size_t light = pic.count([](std::uint32_t p) {
    return (p >> 16 & 0xFF) >= 0xD0 && (p >> 8 & 0xFF) >= 0xD0 && (p & 0xFF) >= 0xD0;
  });
  return bar * 5 >= all && cards * 20 >= all && light >= 30;
}

// The main window once its first frame is on the screen; the frame is saved for a person to look at.
HWND wait_for_first_frame(HubRun& hub, const std::string& name) {
  HWND window = nullptr;
  std::optional<Picture> last;
  const bool drawn = wait_for([&] {
    if (window == nullptr) window = main_window_of(hub.pid());
    if (window == nullptr) return false;
    last = capture_client(window);
    return last && drawn_as_the_main_window(*last);
  });
  if (last) {
    std::error_code ec;
    fs::create_directories(HUB_SCREENSHOT_DIR, ec);
    last->save_bmp(fs::path(HUB_SCREENSHOT_DIR) / (name + ".bmp"));
  }
  if (window == nullptr) {
    ADD_FAILURE() << "no window \"Brindlecot Hub\" appeared; " << hub.stderr_text();
  } else if (!drawn) {
    ADD_FAILURE() << "the window was not drawn as the main window: " << (last ? "" : "nothing captured; ")
                  << "the last capture is in " << HUB_SCREENSHOT_DIR << "/" << name << ".bmp";
  }
  return drawn ? window : nullptr;
}

// A left click at a point of the window's client area, as the mouse gives it.
void click(HWND window, int x, int y) {
  POINT screen{x, y};
  ::ClientToScreen(window, &screen);
  ::SetCursorPos(screen.x, screen.y);
  const LPARAM at = MAKELPARAM(x, y);
  ::PostMessageW(window, WM_MOUSEMOVE, 0, at);
  ::PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
  ::PostMessageW(window, WM_LBUTTONUP, 0, at);
}

// Why the test program shares the machine's network (window-run.sh could not give it its own), or empty.
std::string shared_network() {
  const char* why = std::getenv("HUB_SHARED_NETWORK");
  return why != nullptr ? why : "";
}

// True when 127.0.0.1:port can be bound now, as the Hub binds it.
bool port_is_free(std::uint16_t port) {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = ::htons(port);
  a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  BOOL exclusive = TRUE;
  ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
               sizeof exclusive);
  const bool bound = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  ::closesocket(s);
  ::WSACleanup();
  return bound;
}

// Every Hub of these tests draws with Qt's software back-end (Wine's Direct3D 11 cannot compile Qt's
// shaders), logs as a user's Hub does, and reaches no server (its requests go to a closed port).
class HubExe : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!shared_network().empty() && !port_is_free(3661)) {
      GTEST_FAIL() << "127.0.0.1:3661, the Hub's single-instance port, is taken (a Brindlecot Hub running "
                      "on this machine?), and these tests could not get a network of their own ("
                   << shared_network() << ")";
    }
  }

  ScopedEnv backend_{"QT_QUICK_BACKEND", "software"};
  ScopedEnv no_color_{"NO_COLOR", "1"};
  ScopedEnv log_level_{"BRINDLECOT_LOG", std::nullopt};
  ScopedEnv http_proxy_{"HTTP_PROXY", "http://127.0.0.1:9"};
  ScopedEnv https_proxy_{"HTTPS_PROXY", "http://127.0.0.1:9"};
  ScopedEnv all_proxy_{"ALL_PROXY", "http://127.0.0.1:9"};
  ScopedEnv no_proxy_{"NO_PROXY", std::nullopt};
  ScopedEnv sparkle_log_{"HUB_STUB_WINSPARKLE_LOG", std::nullopt};
};

TEST_F(HubExe, WritesTheStartLineDrawsItsWindowAndEndsWithCodeZeroWhenTheWindowIsClosed) {
  HubHome home;
  HubRun hub(home, built_hub(), "first");
  ASSERT_TRUE(wait_for([&] { return home.logged(home.start_line()); }))
      << home.day_file_text() << hub.stderr_text();
  const std::string text = home.day_file_text();
  const std::string first_line = text.substr(0, text.find('\n'));
  EXPECT_EQ(first_line.size(), 27 + std::string("  INFO BrindlecotHub: ").size() + home.start_line().size())
      << first_line;
  EXPECT_NE(first_line.find("Z  INFO BrindlecotHub: " + home.start_line()), std::string::npos) << first_line;

  HWND window = wait_for_first_frame(hub, "hub-window");
  ASSERT_NE(window, nullptr);
  // The window's close box: the normal shut-down, exit code 0.
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(hub.wait(), std::optional<DWORD>(0)) << hub.stderr_text();
}

TEST_F(HubExe, ASecondStartHandsOverToTheRunningHubAndExitsWithCodeZero) {
  HubHome home;
  HubRun first(home, built_hub(), "first");
  // The guard listens before the window is created.
  HWND window = wait_for_first_frame(first, "hub-first");
  ASSERT_NE(window, nullptr);

  HubRun second(home, built_hub(), "second");
  EXPECT_EQ(second.wait(), std::optional<DWORD>(0)) << second.stderr_text();
  EXPECT_TRUE(wait_for([&] {
    return home.logged(
        " INFO BrindlecotHub::background: another Brindlecot Hub is running; asked it to show its "
        "window\n");
  })) << home.day_file_text();
  // Both start lines are in the one day file; the first Hub runs on, with its window.
  const std::string text = home.day_file_text();
  const auto first_start = text.find(home.start_line());
  ASSERT_NE(first_start, std::string::npos);
  EXPECT_NE(text.find(home.start_line(), first_start + 1), std::string::npos);
  EXPECT_EQ(first.wait(300ms), std::nullopt);
  EXPECT_EQ(main_window_of(first.pid()), window);

  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(first.wait(), std::optional<DWORD>(0)) << first.stderr_text();
}

// Without WinSparkle.dll the Hub starts (the hook checks the built-in key itself), and the footer's
// "Check for Hub updates" logs that self-update is not available.
TEST_F(HubExe, WithoutTheSelfUpdateLibraryTheUpdateCheckSaysItIsNotAvailable) {
  HubHome home;
  HubRun hub(home, built_hub(), "hub");
  HWND window = wait_for_first_frame(hub, "hub-without-winsparkle");
  ASSERT_NE(window, nullptr);
  // The button's right edge is 16 px from the window's, in the 52 px footer at the bottom, 10 px below
  // the footer's top and 32 px high.
  RECT client{};
  ASSERT_TRUE(::GetClientRect(window, &client));
  click(window, client.right - 16 - 8, client.bottom - 52 + 10 + 16);
  EXPECT_TRUE(wait_for([&] {
    return home.logged("  INFO BrindlecotHub: self-update is not available on this system\n");
  })) << home.day_file_text();
  ::PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(hub.wait(), std::optional<DWORD>(0)) << hub.stderr_text();
  EXPECT_EQ(::GetFileAttributesW((built_hub().parent_path() / "WinSparkle.dll").c_str()),
            INVALID_FILE_ATTRIBUTES);
}

// With the stand-in of WinSparkle.dll beside the program, which records its calls: the feed, the key and
// the start at start-up, in this order, and the clean-up at the normal shut-down, whether the window was
// closed or the user's session ended.
TEST_F(HubExe, TheSelfUpdateLibraryGetsItsCallsInOrderAndTheCleanUpAtTheEnd) {
  const struct {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
  } endings[] = {
      {"the window closed", WM_CLOSE, 0, 0},
      {"the session ended", WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF},
  };
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    HubHome home;
    const fs::path app = made(home.root() / "app");
    fs::copy_file(built_hub(), app / "brindlecot-hub.exe");
    fs::copy_file(test::program_dir() / "stand-ins" / "WinSparkle.dll", app / "WinSparkle.dll");
    const fs::path calls = home.root() / "winsparkle-calls.txt";
    ScopedEnv record("HUB_STUB_WINSPARKLE_LOG", test::utf8(calls));
    HubRun hub(home, app / "brindlecot-hub.exe", "hub");
    HWND window = wait_for_first_frame(hub, "hub-with-winsparkle");
    ASSERT_NE(window, nullptr);
    const std::string at_start = std::string("set_appcast_url(") + sparkle::HUB_APPCAST_URL +
                                 ");set_eddsa_public_key(" + BUILT_IN_KEY + ");init();";
    EXPECT_EQ(test::read_file(calls), at_start);
    if (ending.message == WM_ENDSESSION) {
      // As Windows sends it: to the window, which answers once it has handled it.
      DWORD_PTR answer = 0;
      ::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ending.lparam, SMTO_ABORTIFHUNG, 5000, &answer);
      ::SendMessageTimeoutW(window, ending.message, ending.wparam, ending.lparam, SMTO_ABORTIFHUNG, 5000,
                            &answer);
    } else {
      ::PostMessageW(window, ending.message, ending.wparam, ending.lparam);
    }
    EXPECT_EQ(hub.wait(), std::optional<DWORD>(0)) << hub.stderr_text();
    EXPECT_EQ(test::read_file(calls), at_start + "cleanup();");
  }
}

std::optional<std::string> text_piece(const VersionInfoBlock& block, const std::string& name) {
  auto raw = block.query("\\StringFileInfo\\040904b0\\" + name);
  if (!raw) return std::nullopt;
  return decode_reg_string(RegValue{REG_TYPE_SZ, *raw});
}

// The version resource of the built program, read back by the Hub's own readers: the system's
// (GetFileVersionInfoW) and the portable one.
TEST(HubExeResource, NamesTheHubItsMakerAndItsVersion) {
  const fs::path exe = built_hub();
  EXPECT_EQ(exe_version(exe), "4.1.2");
  EXPECT_EQ(exe_version(exe, pe_version_resource()), "4.1.2");
  for (VersionResource* reader : {&system_version_resource(), &pe_version_resource()}) {
    auto block = reader->load(exe);
    ASSERT_TRUE(block);
    EXPECT_EQ(text_piece(*block, "ProductName"), "Brindlecot Hub");
    EXPECT_EQ(text_piece(*block, "FileDescription"), "Brindlecot Hub");
    EXPECT_EQ(text_piece(*block, "CompanyName"), "Brindlecot");
    EXPECT_EQ(text_piece(*block, "FileVersion"), "4.1.2");
    EXPECT_EQ(text_piece(*block, "ProductVersion"), "4.1.2");
    const std::string fixed = *block->query("\\");
    ASSERT_EQ(fixed.size(), 52u);
    // File and product version 4.1.2.0: most significant then least significant half of each.
    const std::string v412 = std::string("\x01\x00\x04\x00\x00\x00\x02\x00", 8);
    EXPECT_EQ(fixed.substr(8, 16), v412 + v412);
  }
}

}  // namespace
}  // namespace hub
