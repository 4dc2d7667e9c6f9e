// SPDX-License-Identifier: MIT
// Records every instruction a program executes in a stretch it marks, on the
// real processor, by single-stepping it under ptrace.
//
//   step_trace [--timeout SECONDS] OUTPUT -- PROGRAM [ARGUMENTS...]
//
// PROGRAM runs with address-space randomisation off (so two runs place the
// library and the buffers alike) and marks its stretch with a SIGUSR1 at
// each end (trace_driver.c). Every program counter between the two is
// written to OUTPUT as a 64-bit word in this machine's byte order, in the
// order executed; check_control_flow.py compares the runs. PROGRAM's own
// output passes through.
//
// Exit status: 0 when PROGRAM ran to its end with status 0; 77 when ptrace is
// unavailable here (a container that forbids it, an emulator that does not
// implement it, or no stop within the timeout), with the reason printed;
// 1 for anything else (PROGRAM failed, or stepping ran out of time).
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <elf.h>
#include <fcntl.h>
#include <sys/personality.h>
#include <sys/ptrace.h>
#include <sys/uio.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kSkip = 77;
constexpr std::size_t kMaxSteps = 50'000'000;

volatile sig_atomic_t g_timed_out = 0;
void on_alarm(int) { g_timed_out = 1; }

[[noreturn]] void finish(int status, const std::string &message) {
    std::fprintf(stderr, "step_trace: %s\n", message.c_str());
    std::exit(status);
}

[[noreturn]] void unavailable(const std::string &why) {
    finish(kSkip, "SKIPPED: ptrace is unavailable here (" + why + "); nothing was traced");
}

user_regs_struct registers(pid_t pid) {
    user_regs_struct regs{};
    iovec io{&regs, sizeof regs};
    if (ptrace(PTRACE_GETREGSET, pid, reinterpret_cast<void *>(NT_PRSTATUS), &io) != 0)
        finish(1, std::string("PTRACE_GETREGSET: ") + std::strerror(errno));
    return regs;
}

// A 32-bit x86 program single-stepped into a system call keeps the trap flag
// set once stepping stops, and would trap after every instruction to its
// end; the flag is cleared when the stretch ends.
void stop_stepping(pid_t pid) {
#if defined(__i386__) || defined(__x86_64__)
    user_regs_struct regs = registers(pid);
    regs.eflags &= ~static_cast<decltype(regs.eflags)>(0x100);
    iovec io{&regs, sizeof regs};
    if (ptrace(PTRACE_SETREGSET, pid, reinterpret_cast<void *>(NT_PRSTATUS), &io) != 0)
        finish(1, std::string("PTRACE_SETREGSET: ") + std::strerror(errno));
#else
    (void)pid;
#endif
}

uint64_t program_counter(pid_t pid) {
    const user_regs_struct regs = registers(pid);
#if defined(__x86_64__)
    return regs.rip;
#elif defined(__i386__)
    return static_cast<uint32_t>(regs.eip);
#elif defined(__aarch64__)
    return regs.pc;
#else
#error "step_trace: no program counter known for this processor"
#endif
}

// What the child reports through a close-on-exec pipe when it cannot start
// the program; an exec that succeeds closes the pipe with nothing written.
struct StartFailure {
    int stage;  // 1: PTRACE_TRACEME, 2: personality, 3: exec
    int error;
};

pid_t start(char **program) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) finish(1, std::string("pipe2: ") + std::strerror(errno));
    const pid_t pid = fork();
    if (pid < 0) finish(1, std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        close(fds[0]);
        StartFailure failure{0, 0};
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            failure = {1, errno};
        } else if (const int persona = personality(0xffffffff);
                   persona == -1 || personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) == -1) {
            failure = {2, errno};
        } else {
            execvp(program[0], program);
            failure = {3, errno};
        }
        (void)!write(fds[1], &failure, sizeof failure);
        _exit(127);
    }
    close(fds[1]);
    StartFailure failure{0, 0};
    ssize_t got;
    do {
        got = read(fds[0], &failure, sizeof failure);
    } while (got < 0 && errno == EINTR && !g_timed_out);
    close(fds[0]);
    if (g_timed_out) {
        kill(pid, SIGKILL);
        unavailable("the traced program did not start within the timeout");
    }
    if (got == static_cast<ssize_t>(sizeof failure)) {
        waitpid(pid, nullptr, 0);
        const std::string error = std::strerror(failure.error);
        if (failure.stage == 1) unavailable("PTRACE_TRACEME: " + error);
        if (failure.stage == 2) finish(1, "personality(ADDR_NO_RANDOMIZE): " + error);
        finish(1, std::string("cannot run ") + program[0] + ": " + error);
    }
    return pid;
}

// Waits for the next stop or the end of pid; on a timeout the program is
// killed and the run reported as unavailable (before the first stop) or
// failed (later).
int wait_for(pid_t pid, bool stopped_before, std::size_t steps) {
    int status;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) finish(1, std::string("waitpid: ") + std::strerror(errno));
        if (g_timed_out) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            if (!stopped_before) unavailable("no ptrace stop within the timeout");
            finish(1, "timed out after " + std::to_string(steps) + " steps");
        }
    }
    return status;
}

void resume(enum __ptrace_request request, pid_t pid, int signal) {
    if (ptrace(request, pid, nullptr, reinterpret_cast<void *>(static_cast<intptr_t>(signal))) != 0)
        finish(1, std::string("ptrace resume: ") + std::strerror(errno));
}

std::string describe(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    return "stopped";
}

} // namespace

int main(int argc, char **argv) {
    unsigned timeout = 300;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--timeout") == 0) {
        timeout = static_cast<unsigned>(std::strtoul(argv[arg + 1], nullptr, 10));
        arg += 2;
    }
    if (argc - arg < 3 || std::strcmp(argv[arg + 1], "--") != 0 || timeout == 0)
        finish(2, "usage: step_trace [--timeout SECONDS] OUTPUT -- PROGRAM [ARGUMENTS...]");
    const char *output = argv[arg];
    char **program = argv + arg + 2;

    struct sigaction alarm_action {};
    alarm_action.sa_handler = on_alarm;  // no SA_RESTART: a blocked wait returns EINTR
    sigaction(SIGALRM, &alarm_action, nullptr);
    alarm(timeout);

    const pid_t pid = start(program);
    int status = wait_for(pid, false, 0);
    if (!WIFSTOPPED(status)) finish(1, std::string(program[0]) + " " + describe(status) + " before its first instruction");
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void *>(PTRACE_O_EXITKILL)) != 0)
        finish(1, std::string("PTRACE_SETOPTIONS: ") + std::strerror(errno));

    // Phase 0 runs to the first marker, phase 1 steps to the second, phase 2
    // runs to the end. Any other signal is passed on to the program, except
    // SIGTRAP, which it never raises itself: outside phase 1 that is a step
    // left over (32-bit x86 reports one after the marker's system call).
    std::vector<uint64_t> pcs;
    pcs.reserve(1 << 20);
    timespec begin{}, end{};
    int phase = 0, deliver = 0;
    for (;;) {
        resume(phase == 1 ? PTRACE_SINGLESTEP : PTRACE_CONT, pid, deliver);
        deliver = 0;
        status = wait_for(pid, true, pcs.size());
        if (!WIFSTOPPED(status)) break;
        const int signal = WSTOPSIG(status);
        if (signal == SIGUSR1 && phase < 2) {
            clock_gettime(CLOCK_MONOTONIC, phase == 0 ? &begin : &end);
            if (phase == 1) stop_stepping(pid);
            ++phase;
        } else if (signal == SIGTRAP && phase == 1) {
            pcs.push_back(program_counter(pid));
            if (pcs.size() > kMaxSteps) {
                kill(pid, SIGKILL);
                finish(1, "more than " + std::to_string(kMaxSteps) + " steps: the stretch does not end");
            }
        } else if (signal != SIGTRAP) {
            deliver = signal;
        }
    }
    if (phase != 2) finish(1, std::string(program[0]) + " " + describe(status) + " without marking both ends of its stretch");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) finish(1, std::string(program[0]) + " " + describe(status));

    FILE *out = std::fopen(output, "wb");
    if (!out || std::fwrite(pcs.data(), sizeof pcs[0], pcs.size(), out) != pcs.size() || std::fclose(out) != 0)
        finish(1, std::string("cannot write ") + output);
    const double seconds = static_cast<double>(end.tv_sec - begin.tv_sec) + 1e-9 * static_cast<double>(end.tv_nsec - begin.tv_nsec);
    std::fprintf(stderr, "step_trace: %zu steps in %.3f s (%.2f us per step)\n", pcs.size(), seconds,
                 pcs.empty() ? 0.0 : 1e6 * seconds / static_cast<double>(pcs.size()));
    return 0;
}
