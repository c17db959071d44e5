#include "terminal.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    ~Descriptor() { reset(); }
    void reset()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

std::string failed(const char *call)
{
    return std::string(call) + ": " + ::strerror(errno);
}

void make_literal(termios &settings)
{
    for (int special : {VINTR, VQUIT, VERASE, VKILL, VEOF, VEOL, VEOL2, VSTART, VSTOP, VSUSP,
                        VREPRINT, VDISCARD, VWERASE, VLNEXT, VSWTC})
        settings.c_cc[special] = _POSIX_VDISABLE;
    settings.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON | ISTRIP | IUTF8 | IUCLC | PARMRK | INPCK);
}

int remaining_ms(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends what one read gives; false once the other side is gone. A pty
// master reports the last slave closing as EIO.
bool drain_once(int fd, std::string &into)
{
    char buffer[4096];
    ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
        into.append(buffer, static_cast<std::size_t>(count));
        return true;
    }
    return count < 0 && (errno == EINTR || errno == EAGAIN);
}

bool write_all(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t count = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        done += static_cast<std::size_t>(count);
    }
    return true;
}

std::vector<std::string> child_environment(const std::string &preload)
{
    std::vector<std::string> entries;
    for (char **entry = environ; *entry != nullptr; ++entry)
        if (::strncmp(*entry, "LD_PRELOAD=", 11) != 0)
            entries.emplace_back(*entry);
    if (!preload.empty())
        entries.push_back("LD_PRELOAD=" + preload);
    return entries;
}

// Runs between fork and exec, so only async-signal-safe calls.
[[noreturn]] void start_child(const char *slave_name, int out_write, int err_write,
                              bool stdout_closed, char *const argv[], char *const envp[])
{
    // A new session has no controlling terminal; the first terminal that its
    // leader opens becomes it, and TIOCSCTTY makes sure of it.
    if (::setsid() < 0)
        ::_exit(126);
    int terminal = ::open(slave_name, O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) < 0)
        ::_exit(126);
    if (::dup2(terminal, 0) < 0 || ::dup2(err_write, 2) < 0)
        ::_exit(126);
    if (stdout_closed)
        ::close(1);
    else if (::dup2(out_write, 1) < 0)
        ::_exit(126);
    if (terminal > 2)
        ::close(terminal);
    // Every other descriptor of the parent is close-on-exec.
    ::execve(argv[0], argv, envp);
    ::_exit(127);
}

bool reap(pid_t child, Clock::time_point deadline, int &wait_status)
{
    for (;;) {
        pid_t done = ::waitpid(child, &wait_status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            return false;
        if (Clock::now() >= deadline)
            return false;
        ::usleep(1000);
    }
}

}  // namespace

Outcome run_on_terminal(const Launch &launch)
{
    Outcome outcome;
    Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (master.fd < 0 || ::grantpt(master.fd) < 0 || ::unlockpt(master.fd) < 0) {
        outcome.failure = failed("posix_openpt");
        return outcome;
    }
    char slave_name[128];
    if (::ptsname_r(master.fd, slave_name, sizeof slave_name) != 0) {
        outcome.failure = failed("ptsname_r");
        return outcome;
    }
    // The parent holds the slave open until the program has its own hold on
    // it: before that the master would report a hang-up, after it the last
    // close (the program's) is what tells that the terminal is done.
    Descriptor slave(::open(slave_name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (slave.fd < 0) {
        outcome.failure = failed("open slave");
        return outcome;
    }
    if (launch.mode == TerminalMode::literal) {
        termios settings{};
        if (::tcgetattr(slave.fd, &settings) < 0) {
            outcome.failure = failed("tcgetattr");
            return outcome;
        }
        make_literal(settings);
        if (::tcsetattr(slave.fd, TCSANOW, &settings) < 0) {
            outcome.failure = failed("tcsetattr");
            return outcome;
        }
    }
    int out_pipe[2], err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) < 0) {
        outcome.failure = failed("pipe2");
        return outcome;
    }
    Descriptor out_read(out_pipe[0]), out_write(out_pipe[1]);
    if (::pipe2(err_pipe, O_CLOEXEC) < 0) {
        outcome.failure = failed("pipe2");
        return outcome;
    }
    Descriptor err_read(err_pipe[0]), err_write(err_pipe[1]);

    std::vector<std::string> environment = child_environment(launch.preload);
    std::vector<char *> envp;
    for (std::string &entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = launch.program;
    char *argv[] = {program.data(), nullptr};

    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(launch.timeout_ms);
    pid_t child = ::fork();
    if (child < 0) {
        outcome.failure = failed("fork");
        return outcome;
    }
    if (child == 0)
        start_child(slave_name, out_write.fd, err_write.fd, launch.stdout_closed, argv,
                    envp.data());
    out_write.reset();
    err_write.reset();

    bool out_open = true, err_open = true, terminal_open = true;
    while ((out_open || err_open || terminal_open) && !outcome.timed_out) {
        // Both pipes at their end: the program is gone (or never showed the
        // prompt), so let go of the slave and read the terminal to its end.
        if (!out_open && !err_open)
            slave.reset();
        pollfd watched[3];
        int count = 0;
        if (terminal_open)
            watched[count++] = {master.fd, POLLIN, 0};
        if (out_open)
            watched[count++] = {out_read.fd, POLLIN, 0};
        if (err_open)
            watched[count++] = {err_read.fd, POLLIN, 0};
        int ready = ::poll(watched, static_cast<nfds_t>(count), remaining_ms(deadline));
        if (ready < 0 && errno != EINTR) {
            outcome.failure = failed("poll");
            break;
        }
        if (ready == 0) {
            outcome.timed_out = true;
            break;
        }
        for (int i = 0; i < count; ++i) {
            if (watched[i].revents == 0)
                continue;
            int fd = watched[i].fd;
            if (fd == master.fd) {
                terminal_open = drain_once(fd, outcome.terminal);
                if (!outcome.typed && outcome.terminal.find(launch.prompt) != std::string::npos) {
                    // The reader has set up the terminal by the time the
                    // prompt shows. One write, so no byte arrives after the
                    // reader has put echo back on.
                    if (!write_all(master.fd, launch.typed))
                        outcome.failure = failed("write to terminal");
                    outcome.typed = true;
                    slave.reset();
                }
            } else if (fd == out_read.fd) {
                out_open = drain_once(fd, outcome.out);
            } else {
                err_open = drain_once(fd, outcome.err);
            }
        }
    }

    if (outcome.timed_out)
        ::kill(child, SIGKILL);
    int wait_status = 0;
    if (!reap(child, outcome.timed_out ? Clock::now() + std::chrono::seconds(5) : deadline,
              wait_status)) {
        // Still there although it closed everything: end it rather than hang.
        ::kill(child, SIGKILL);
        ::waitpid(child, &wait_status, 0);
        outcome.timed_out = true;
        return outcome;
    }
    if (WIFEXITED(wait_status)) {
        outcome.exited = true;
        outcome.status = WEXITSTATUS(wait_status);
    } else if (WIFSIGNALED(wait_status)) {
        outcome.status = WTERMSIG(wait_status);
    }
    return outcome;
}
