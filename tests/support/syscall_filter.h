// Makes the system refuse some calls of the calling process from now on,
// as a limit, a missing file system or a kill would: a seccomp filter that
// fails the calls named with an error, ends the process at them, or holds
// them until a listener lets them go. It cannot be undone: install it in a
// child process, such as a death test's.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

struct SyscallRule {
    long number;          // __NR_*
    int error = 0;        // the errno the call fails with; 0 ends the process instead
    int argument = -1;    // with `bits`: only when this argument has one of them set
    std::uint32_t bits = 0;
    bool notify = false;  // the call waits for the filter's listener instead
};

// Installs the filter; the listener's descriptor when a rule notifies, else
// 0; -1 when it could not be installed (no seccomp, or not x86-64).
inline int InstallSyscallFilter(std::initializer_list<SyscallRule> rules) {
#if defined(__x86_64__)
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    bool notifies = false;
    for (const SyscallRule& rule : rules) {
        const bool onBits = rule.argument >= 0;
        notifies = notifies || rule.notify;
        const std::uint32_t action = rule.notify       ? SECCOMP_RET_USER_NOTIF
                                     : rule.error != 0 ? SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(rule.error)
                                                       : SECCOMP_RET_KILL_PROCESS;
        const std::uint8_t toNext = onBits ? 3 : 1;
        program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(rule.number), 0, toNext));
        if (onBits) {
            program.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                       static_cast<std::uint32_t>(offsetof(seccomp_data, args) + 8 * rule.argument)));
            program.push_back(BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, rule.bits, 0, 1));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, action));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    sock_fprog filter = {static_cast<unsigned short>(program.size()), program.data()};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return -1;
    const long installed = syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER,
                                   notifies ? SECCOMP_FILTER_FLAG_NEW_LISTENER : 0, &filter);
    return installed < 0 ? -1 : static_cast<int>(installed);
#else
    (void)rules;
    return -1;
#endif
}

// False when the filter could not be installed.
inline bool FilterSyscalls(std::initializer_list<SyscallRule> rules) { return InstallSyscallFilter(rules) >= 0; }

// Every new thread refused, as the system refuses one when a limit on
// threads, or on memory for their stacks, is reached: clone with
// CLONE_THREAD fails with EAGAIN, and clone3 with ENOSYS so that the C
// library falls back to clone.
inline bool RefuseNewThreads() {
#if defined(__NR_clone3)
    return FilterSyscalls({{__NR_clone3, ENOSYS}, {__NR_clone, EAGAIN, 0, CLONE_THREAD}});
#else
    return FilterSyscalls({{__NR_clone, EAGAIN, 0, CLONE_THREAD}});
#endif
}
