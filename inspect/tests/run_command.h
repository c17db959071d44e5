// Running a command of the project from a test, as a person would in a shell.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

struct Outcome {
    int status = -1;  // the exit status, -1 when the command did not exit
    std::string out;  // standard output, where the findings go
};

// Runs `command` through the shell; its standard error is dropped.
inline Outcome run_command(const std::string &command)
{
    Outcome outcome;
    FILE *pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return outcome;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        outcome.out.append(buffer, n);
    const int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}
