// Connection sockets on Linux: made close-on-exec by socket() itself, so that no child started by any
// thread in the meantime gets a copy.

#include <sys/socket.h>

#include "net/curl_setup.h"

namespace hub::net {
namespace {

curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* address) {
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

}  // namespace

bool keep_sockets_from_children(CURL* easy) {
  return curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &open_socket) == CURLE_OK;
}

}  // namespace hub::net
