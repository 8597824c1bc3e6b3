#pragma once
// Starts tests/peers/http_peers.mjs for a test binary and hands out its ports
// and certificate paths. The peers live in a private temporary folder and end
// with the process (their stdin closes) or when the object is destroyed.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

extern char** environ;

namespace tivoro::testing {

class HttpPeers {
public:
    // Started on first use; one set of peers per test binary.
    static HttpPeers& shared() {
        static HttpPeers peers;
        return peers;
    }

    int port(const std::string& server) const { return info_.at("ports").at(server).get<int>(); }
    std::string cert(const std::string& name) const { return info_.at("certs").at(name).get<std::string>(); }

    // "http://127.0.0.1:PORT" + path, https for every server but http and raw.
    std::string url(const std::string& server, const std::string& path, const std::string& host = "127.0.0.1") const {
        bool plain = server == "http" || server == "raw";
        return std::string(plain ? "http://" : "https://") + host + ":" + std::to_string(port(server)) + path;
    }

    ~HttpPeers() {
        if (to_child_ >= 0) ::close(to_child_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

private:
    HttpPeers() {
        char tmpl[] = "/tmp/tivoro-peers-XXXXXX";
        if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
        dir_ = tmpl;
        std::string script = std::string(TIVORO_SOURCE_DIR) + "/tests/peers/http_peers.mjs";

        int in_pipe[2], out_pipe[2];
        if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
        std::string dir = dir_.string();
        const char* argv[] = {"node", script.c_str(), "--dir", dir.c_str(), nullptr};
        int rc = posix_spawnp(&pid_, "node", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(in_pipe[0]);
        ::close(out_pipe[1]);
        if (rc != 0) throw std::runtime_error("could not start node for the HTTP peers");
        to_child_ = in_pipe[1];

        std::string line;
        char c;
        while (::read(out_pipe[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out_pipe[0]);
        if (line.empty()) throw std::runtime_error("the HTTP peers did not start");
        info_ = nlohmann::json::parse(line);
    }

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    nlohmann::json info_;
};

}  // namespace tivoro::testing
