// The headers that most of the logic's sources include, compiled once into the precompiled header of
// every module in the Windows build (windows/CMakeLists.txt). There, reading headers is most of a
// source's compile time: Asio brings in the Windows and Winsock headers. Only standard, Asio and fmt
// headers: nothing here may depend on the Hub's own definitions.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
