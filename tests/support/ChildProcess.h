#pragma once
// A program started by a test, with its standard error captured in a file,
// ended only by this object and only by its own PID.
#include "tests/support/HostFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class ChildProcess {
public:
    // Starts program with arguments in directory (empty: the current one);
    // environment entries "NAME=value" are added to the test's own.
    // Standard output goes to stdout_file, or nowhere when it is empty.
    ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& stderr_file, const std::string& directory = "",
                 const std::vector<std::string>& environment = {}, const std::string& stdout_file = "")
        : stderr_path(stderr_file)
    {
        pid = fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            // As from a shell, whatever this test process ignores: a program
            // must itself keep SIGPIPE from ending it.
            signal(SIGPIPE, SIG_DFL);
            int err = open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(stdout_file.empty() ? null : open(stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            if (!directory.empty() && chdir(directory.c_str()) != 0)
                _exit(126);
            for (const std::string& entry : environment)
                putenv(const_cast<char*>(entry.c_str()));
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
    }

    ~ChildProcess()
    {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void Signal(int number) { kill(pid, number); }

    // The exit code (0-255), 128 + the signal for a killed process, or -1
    // when it did not end within timeout_ms.
    int Wait(int timeout_ms = 10000)
    {
        for (int waited = 0; waited <= timeout_ms; waited += 10) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::string Stderr() const
    {
        return ReadHostFile(stderr_path);
    }

    // Waits up to timeout_ms for text to appear on standard error.
    bool WaitForStderr(const std::string& text, int timeout_ms = 10000) const
    {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            if (Stderr().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    pid_t id() const { return pid; }

private:
    pid_t pid = -1;
    bool exited = false;
    std::string stderr_path;
};
