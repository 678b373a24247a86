// The map tile server of tests/support/tile_server.py, run on 127.0.0.1 for one test or
// benchmark: tiles of a known ground colour with roads at given places, answers that fail in
// chosen ways, and a log of every request with its User-Agent and Host.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class TileServer {
public:
    // The ground and road colours of the served tiles, 0xRRGGBB.
    static constexpr uint32_t kGround = 0xC8DCB4;
    static constexpr uint32_t kRoad = 0x404040;
    // Roads are this many pixels wide at their tile's zoom.
    static constexpr int kRoadWidth = 6;

    struct Request {
        std::string path, userAgent, host;
    };

    // Starts the server, logging into `logPath`; port 0 lets the system choose one.
    // Started() is false when it could not be started.
    explicit TileServer(std::string logPath, int port = 0) : m_log(std::move(logPath))
    {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0)
            return;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::string portText = std::to_string(port);
        std::vector<char*> argv = {const_cast<char*>(KV_PYTHON), const_cast<char*>(KV_TILE_SERVER),
                                   m_log.data(), portText.data(), nullptr};
        if (posix_spawnp(&m_pid, KV_PYTHON, &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        std::string line = ReadLine();
        if (std::sscanf(line.c_str(), "port %d", &m_port) != 1)
            m_port = 0;
    }
    ~TileServer() { Stop(); }
    TileServer(const TileServer&) = delete;
    TileServer& operator=(const TileServer&) = delete;

    bool Started() const { return m_pid > 0 && m_port > 0; }
    int Port() const { return m_port; }

    // A page's tile template for the mode ("ok", "404", "500", "garbage", "huge", "hang" or
    // "live") with roads along the world coordinates x and y (0..1, Web Mercator); a negative
    // one leaves that road out.
    std::string Template(const std::string& mode, double roadX = -1, double roadY = -1) const
    {
        auto road = [](double v) {
            if (v < 0)
                return std::string("-");
            char text[32];
            std::snprintf(text, sizeof text, "%.10f", v);
            return std::string(text);
        };
        return "http://127.0.0.1:" + std::to_string(m_port) + "/" + mode + "/" + road(roadX) + "/" +
               road(roadY) + "/{z}/{x}/{y}.png";
    }

    // A map page's text with its tile template (the quoted text after "url: ") replaced by
    // `tiles`; false, changing nothing, for a page without one.
    static bool ReplaceTemplate(std::string* page, const std::string& tiles)
    {
        const std::string key = "url: '";
        size_t begin = page->find(key);
        if (begin == std::string::npos)
            return false;
        begin += key.size();
        size_t end = page->find('\'', begin);
        if (end == std::string::npos)
            return false;
        page->replace(begin, end - begin, tiles);
        return true;
    }

    // Switches the answers of the "live" mode; returns once the server has taken it.
    bool SetLiveMode(const std::string& mode)
    {
        std::string command = "mode " + mode + "\n";
        if (m_in < 0 || write(m_in, command.data(), command.size()) != ssize_t(command.size()))
            return false;
        return ReadLine() == "mode " + mode;
    }

    // Every request the server has received so far, in order.
    std::vector<Request> Requests() const
    {
        std::vector<Request> requests;
        std::ifstream log(m_log);
        std::string line;
        while (std::getline(log, line)) {
            Request r;
            std::istringstream fields(line);
            std::getline(fields, r.path, '\t');
            std::getline(fields, r.userAgent, '\t');
            std::getline(fields, r.host, '\t');
            requests.push_back(r);
        }
        return requests;
    }

    // Stops the server (a connection it never answers ends with it).
    void Stop()
    {
        if (m_in >= 0) {
            (void)!write(m_in, "stop\n", 5);
            close(m_in);
            m_in = -1;
        }
        if (m_pid > 0) {
            // A handler that never answers keeps no process alive: its thread is a daemon.
            int status = 0;
            if (waitpid(m_pid, &status, 0) < 0)
                kill(m_pid, SIGKILL);
            m_pid = -1;
        }
        if (m_out >= 0) {
            close(m_out);
            m_out = -1;
        }
    }

private:
    // One line of the server's output, within a minute (it starts a Python interpreter on a
    // machine that may be busy).
    std::string ReadLine()
    {
        std::string line;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_out >= 0 && std::chrono::steady_clock::now() < end) {
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0)
                continue;
            char c;
            if (read(m_out, &c, 1) != 1)
                break;
            if (c == '\n')
                return line;
            line += c;
        }
        return line;
    }

    std::string m_log;
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_port = 0;
};

}  // namespace testsupport
