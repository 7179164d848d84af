// Child-process runner: fork, capture both output streams through pipes,
// collect them with one poll loop so neither pipe can fill up and block.
#include "support/child.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zt {
namespace {

void apply_env(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        auto eq = e.find('=');
        // The split is at the first equals sign, so A=b=c sets A to b=c, and A= sets an empty
        // value instead of removing A.
        if (eq == std::string::npos)
            unsetenv(e.c_str());
        else
            setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
    }
}

ChildResult run(const std::function<void()>& child_body, const std::string& input) {
    int out_pipe[2], err_pipe[2], in_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0 || pipe(in_pipe) != 0) {
        perror("pipe");
        std::abort();
    }
    // Text still in the stdio buffers would be copied by fork, and the child's own flush would
    // then write it into the captured output.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        std::abort();
    }
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child must not keep the write end of its input pipe, or it would never see the end
        // of its standard input.
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], in_pipe[0], in_pipe[1]})
            close(fd);
        child_body();
        fflush(stdout);
        fflush(stderr);
        // _exit skips the exit handlers and static destructors inherited from the parent. It does
        // not flush stdio either, hence the two calls before it.
        _exit(0);
    }
    // While the parent held these write ends, read would never return 0 and the loop below would
    // not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    close(in_pipe[0]);
    // A child that ends without reading its input makes write fail instead of killing this
    // process. The setting stays in force after the call.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t n = write(in_pipe[1], input.data(), input.size());
        (void)n;
    }
    close(in_pipe[1]);

    ChildResult r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    while (open_count > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also leads to a read, since data may still be in the pipe; only a read
            // without data closes it.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                // poll ignores entries with a negative descriptor, so the other stream can go on
                // alone.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        r.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        // exit_code keeps its initial -1 here.
        r.signal = WTERMSIG(status);
    }
    return r;
}

}  // namespace

ChildResult run_in_child(const std::function<void()>& body, const std::vector<std::string>& env) {
    return run([&] {
        apply_env(env);
        body();
    }, {});
}

ChildResult run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                        const std::string& cwd, const std::string& input) {
    return run([&] {
        apply_env(env);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) {
            perror("chdir");
            _exit(127);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // execv returns only on failure, and it does not search PATH. The message lands in the
        // captured error text, with exit status 127.
        execv(args[0], args.data());
        fprintf(stderr, "exec %s: %s\n", args[0], strerror(errno));
        _exit(127);
    }, input);
}

}  // namespace zt
