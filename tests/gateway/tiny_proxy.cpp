/*
 * Starts a tinyproxy process for tests that need an HTTP proxy with basic authentication, and
 * stops it again. The constructor writes a config that listens on a free loopback port into a
 * fresh temporary directory, spawns the proxy with its standard output and error going to a log
 * file there, and polls until the port accepts connections. The destructor sends SIGTERM, waits
 * for the child, falls back to SIGKILL, and then removes the directory. log() returns that log
 * text, which also explains a failed start.
 */
#include "tiny_proxy.h"

#include "fake_upstream.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace tkv::test {

namespace {

// Probes the port with a connect that is closed at once; success means the proxy's listener is up.
bool accepts(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

} // namespace

TinyProxy::TinyProxy(const std::string& user, const std::string& password) {
    char pattern[] = "/tmp/tkv-tinyproxy-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    port_ = freeLoopbackPort();
    const std::string config = dir_ + "/tinyproxy.conf";
    std::ofstream(config) << "Port " << port_ << "\n"
                          << "Listen 127.0.0.1\n"
                          << "Timeout 30\n"
                          << "MaxClients 20\n"
                          << "Allow 127.0.0.1\n"
                          << "BasicAuth " << user << " " << password << "\n"
                          << "LogLevel Connect\n";

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string logPath = dir_ + "/log.txt";
    posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT, 0600);
    // Standard error joins standard output in the same log file.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    const char* argv[] = {"/usr/bin/tinyproxy", "-d", "-c", config.c_str(), nullptr};
    const int rc =
        ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("tinyproxy could not be started");

    // Bounded wait for the listener.
    for (int i = 0; i < 100 && !accepts(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // After up to 100 × 50 ms = 5 s without a listener, the log goes into the error to show why.
    if (!accepts(port_)) throw std::runtime_error("tinyproxy does not listen: " + log());
}

TinyProxy::~TinyProxy() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        bool ended = false;
        // Gives the proxy up to 100 × 50 ms = 5 s to exit and be reaped before it is killed.
        for (int i = 0; i < 100 && !ended; ++i) {
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::string TinyProxy::log() const {
    std::ifstream in(dir_ + "/log.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace tkv::test
