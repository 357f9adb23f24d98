// An HTTP server on 127.0.0.1 for the network tests, on a port of its own, running until the test ends; and
// throw-away minisign keys and signatures made with the `minisign` tool.
#pragma once

#include <sodium.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "support/fs_fixtures.h"

namespace lorvex::testing {

/// A request as the server saw it.
struct Seen {
  std::string path, query, accept, user_agent;
};

class LoopbackServer {
 public:
  /// Plain http; with `cert` and `key` files an https server.
  LoopbackServer(const std::string& cert = "", const std::string& key = "") {
    if (cert.empty()) server_ = std::make_unique<httplib::Server>();
    else server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
    // Noted before the answer is sent: a client that has its answer finds its request among those seen (the logger
    // runs only after the answer is written).
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      std::lock_guard lock(mu_);
      std::string query;
      for (const auto& [k, v] : req.params) query += (query.empty() ? "" : "&") + k + "=" + v;
      seen_.push_back(Seen{req.path, query, req.get_header_value("Accept"), req.get_header_value("User-Agent")});
      return httplib::Server::HandlerResponse::Unhandled;
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the loop runs would be lost and the join would wait forever.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackServer() {
    server_->stop();
    thread_.join();
  }

  httplib::Server& routes() { return *server_; }
  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<Seen> seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }

 private:
  std::unique_ptr<httplib::Server> server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mu_;
  std::vector<Seen> seen_;
};

inline std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void write_all_to(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

/// A throw-away minisign key pair (no password) in a folder of its own.
class MinisignKey {
 public:
  MinisignKey() {
    const std::string cmd = "minisign -G -W -p '" + dir_ / "key.pub" + "' -s '" + dir_ / "key.sec" + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
  }
  /// Base64 of the public-key file, as the build setting holds it.
  std::string pubkey() const { return base64(read_all(dir_ / "key.pub")); }
  /// Base64 of the signature file of `bytes`: "ED" (hashed) by default, "Ed" with `legacy`.
  std::string sign(const std::string& bytes, bool legacy = false, const std::string& comment = "lorvex 9.9.9") const {
    write_all_to(dir_ / "package", bytes);
    const std::string cmd = "minisign -S " + std::string(legacy ? "-l " : "") + "-s '" + dir_ / "key.sec" +
                            "' -m '" + dir_ / "package" + "' -t '" + comment + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) std::abort();
    return base64(read_all(dir_ / "package.minisig"));
  }

 private:
  TempDir dir_;
};

}  // namespace lorvex::testing
