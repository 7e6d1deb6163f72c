#pragma once
// A caller's terminal on the far end of a socketpair, played by a thread on the host's
// clock: it answers the door's probe query, types its reply once it has seen a cue, and
// hangs up once it has seen the last text (without one, it reads until the line ends
// or stays quiet for 10 s). doorEnd goes to the machine as the line.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>

struct ScriptedCaller {
    struct Script {
        std::string query, answer;  // the answer goes out once the query was seen
        std::string cue, reply;     // likewise
        std::string last;           // seen: the caller hangs up
    };
    Script script;
    int doorEnd = -1;
    int callerEnd = -1;
    std::string received;
    std::thread thread;

    explicit ScriptedCaller(Script s) : script(std::move(s)) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) std::abort();
        doorEnd = ends[0];
        callerEnd = ends[1];
        thread = std::thread([this] { play(); });
    }
    void play() {
        bool answered = false, replied = false;
        char buffer[4096];
        for (int quietPolls = 0; quietPolls < 100;) {  // at most 10 s without a byte
            pollfd p{callerEnd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) {
                ++quietPolls;
                continue;
            }
            quietPolls = 0;
            ssize_t n = read(callerEnd, buffer, sizeof buffer);
            if (n <= 0) return;
            received.append(buffer, static_cast<size_t>(n));
            if (!answered && received.find(script.query) != std::string::npos) {
                answered = true;
                (void)!write(callerEnd, script.answer.data(), script.answer.size());
            }
            if (!replied && !script.cue.empty() && received.find(script.cue) != std::string::npos) {
                replied = true;
                (void)!write(callerEnd, script.reply.data(), script.reply.size());
            }
            if (!script.last.empty() && received.find(script.last) != std::string::npos) break;
        }
        shutdown(callerEnd, SHUT_RDWR);  // the caller hangs up
    }
};
