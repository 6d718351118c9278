// A display socket that lets one client through to the real server and drops every later
// connection at once: a display that passes a first check and then fails whoever connects next.
#pragma once
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fcntl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

namespace mw::test {

class OneConnectionProxy {
 public:
  OneConnectionProxy(std::string listenPath, std::string serverPath)
      : listenPath_(std::move(listenPath)), serverPath_(std::move(serverPath)) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = addressOf(listenPath_);
    // No unlink first: a socket already at that path may be another run's proxy or display, and
    // taking its name would send its clients here. A taken path leaves the proxy not ok.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
      return;
    ok_ = true;
    thread_ = std::thread([this] { serve(); });
  }
  ~OneConnectionProxy() {
    if (thread_.joinable()) {
      char byte = 0;
      (void)!::write(wake_[1], &byte, 1);
      thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
      if (fd >= 0) ::close(fd);
    if (ok_) ::unlink(listenPath_.c_str());
  }
  bool ok() const { return ok_; }
  int connections() const { return connections_; }

 private:
  static sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
  }
  void serve() {
    int client = -1, server = -1;
    for (;;) {
      pollfd both[4] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {client, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(both, client >= 0 ? 4 : 2, -1) < 0) continue;
      if (both[0].revents) break;
      if (both[1].revents & POLLIN) {
        int accepted = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted >= 0 && ++connections_ == 1) {
          sockaddr_un address = addressOf(serverPath_);
          server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
          if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            client = accepted;
          } else {
            ::close(accepted);
          }
        } else if (accepted >= 0) {
          ::close(accepted);
        }
      }
      if (client >= 0) {
        if (!pass(both[2], client, server) || !pass(both[3], server, client)) {
          ::close(client);
          ::close(server);
          client = server = -1;
        }
      }
    }
    if (client >= 0) ::close(client);
    if (server >= 0) ::close(server);
  }
  // Moves what arrived from one side to the other (with any descriptors a Wayland client passes).
  static bool pass(const pollfd& from, int in, int out) {
    if (!(from.revents & (POLLIN | POLLHUP | POLLERR))) return true;
    char buffer[65536];
    char control[CMSG_SPACE(sizeof(int) * 28)];
    iovec io{buffer, sizeof buffer};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(in, &message, MSG_CMSG_CLOEXEC);
    if (n <= 0) return false;
    io.iov_len = static_cast<size_t>(n);
    if (message.msg_controllen == 0) message.msg_control = nullptr;
    bool sent = ::sendmsg(out, &message, MSG_NOSIGNAL) == n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
        for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i)
          ::close(reinterpret_cast<int*>(CMSG_DATA(c))[i]);
    return sent;
  }

  std::string listenPath_, serverPath_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  bool ok_ = false;
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace mw::test
