/*
 * Runs a program as a child through posix_spawn, with its standard input, output and error
 * redirected to files, and follows it until it ends. The constructor builds the argument and
 * environment arrays. Ended polls without blocking and keeps the exit status and resource usage,
 * and Exit repeats that poll through WaitUntil. Kill, which the destructor also runs, forces the
 * end and reaps the child. m_pid is -1 once the child is reaped or spawning failed, so later
 * signals, polls and kills do nothing.
 */
#include "support/child_process.h"

#include "support/file_contents.h"
#include "support/wait_until.h"

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

namespace {

// The parent's environment with `changes` applied.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& changes) {
    // A parent entry is dropped when any change has the same name, whether that change sets or
    // removes it; afterwards only changes containing '=' are added. Example: changes {"HOME",
    // "LANG=C"} drop the parent's HOME and LANG and add LANG=C.
    std::vector<std::string> result;
    // For a bare name find returns npos, so substr takes the whole string as the name.
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& change : changes) {
            replaced = replaced || nameOf(change) == nameOf(text);
        }
        if (!replaced) {
            result.push_back(text);
        }
    }
    for (const std::string& change : changes) {
        if (change.find('=') != std::string::npos) {
            result.push_back(change);
        }
    }
    return result;
}

} // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           std::string outPath, std::string errPath, const ChildOptions& options)
    : m_out(std::move(outPath)), m_err(std::move(errPath)) {
    // argv holds pointers into `all`, so `all` must stay alive until posix_spawn has returned;
    // argv[0] is the program itself.
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : all) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, options.inPath.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, m_out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, m_err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // envp points into `environment` in the same way and relies on the same lifetime.
    std::vector<std::string> environment = ChildEnvironment(options.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        // m_ended stays false here, so Started reports false for a child that never ran.
        m_pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
    Kill();
}

bool ChildProcess::Ended() {
    if (m_pid > 0 && wait4(m_pid, &m_status, WNOHANG, &m_usage) == m_pid) {
        m_pid = -1;
        m_ended = true;
    }
    return m_ended;
}

int ChildProcess::Exit(std::chrono::milliseconds deadline) {
    if (!WaitUntil([this] { return Ended(); }, deadline)) {
        return -1;
    }
    // A child killed by signal 9 gives 128 + 9 = 137.
    return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : 128 + WTERMSIG(m_status);
}

int ChildProcess::TermSignal() const {
    return m_ended && WIFSIGNALED(m_status) ? WTERMSIG(m_status) : 0;
}

void ChildProcess::Signal(int signal) const {
    if (m_pid > 0) {
        kill(m_pid, signal);
    }
}

void ChildProcess::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // A blocking wait reaps the child, so no zombie is left, and it fills the status and usage
        // that TermSignal and PeakMemoryKiB read.
        wait4(m_pid, &m_status, 0, &m_usage);
        m_pid = -1;
        m_ended = true;
    }
}

std::string ChildProcess::Out() const {
    return ReadFile(m_out);
}

std::string ChildProcess::Err() const {
    return ReadFile(m_err);
}

} // namespace testing_support
