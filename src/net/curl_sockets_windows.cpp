// Connection sockets on Windows: made non-inheritable by WSASocketW itself (overlapped, as libcurl's
// own sockets are).

#include <winsock2.h>

#include "net/curl_setup.h"

namespace hub::net {
namespace {

curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::WSASocketW(address->family, address->socktype, address->protocol, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

bool keep_sockets_from_children(CURL* easy) {
  return curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket) == CURLE_OK;
}

}  // namespace hub::net
