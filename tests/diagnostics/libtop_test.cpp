// The process sampler: its /proc readers, its counters, and samples of a child process this test starts
// and ends.
#include "diagnostics/libtop.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Declared here so posix_spawnp can hand the child this process's own environment.
extern char** environ;

using movara::test::TempDir;
using movara::test::writeFile;

namespace {

// A child that sleeps until it is ended.
class SleepingChild {
public:
    // If spawning fails, the pid stays 0: the wait loop below is skipped and end() kills nothing.
    SleepingChild()
    {
        char sleep[] = "sleep";
        char seconds[] = "60";
        char* argv[] = { sleep, seconds, nullptr };
        if (posix_spawnp(&_pid, "sleep", nullptr, nullptr, argv, environ) != 0)
            _pid = 0;
        // Wait until the child runs the sleep program (not the fork of this test any more).
        for (int i = 0; i < 200 && _pid; ++i) {
            char name[64] = {};
            std::string path = "/proc/" + std::to_string(_pid) + "/comm";
            if (FILE* f = std::fopen(path.c_str(), "r")) {
                // The comm file ends in a newline, so "sleep\n" is what is compared. fgets stops
                // within the 64-byte buffer.
                bool sleeping = std::fgets(name, sizeof name, f) && std::string(name) == "sleep\n";
                std::fclose(f);
                if (sleeping)
                    break;
            }
            usleep(10000);
        }
    }
    ~SleepingChild() { end(); }
    // Kills with SIGKILL and reaps the child with waitpid, so it leaves no zombie. Zeroing the pid
    // makes a second call, such as the destructor's after an explicit end(), do nothing.
    void end()
    {
        if (_pid > 0) {
            kill(_pid, SIGKILL);
            waitpid(_pid, nullptr, 0);
        }
        _pid = 0;
    }
    pid_t pid() const { return _pid; }

private:
    pid_t _pid = 0;
};

// Calls libtop_piterate until it returns null, so every call runs the walk to its end.
std::vector<const libtop_pinfo_t*> walk()
{
    std::vector<const libtop_pinfo_t*> all;
    while (const libtop_pinfo_t* p = libtop_piterate())
        all.push_back(p);
    return all;
}

// A linear search by pid; nullptr when the process is not in the walk.
const libtop_pinfo_t* find(const std::vector<const libtop_pinfo_t*>& all, pid_t pid)
{
    for (auto* p : all)
        if (p->pid == pid)
            return p;
    return nullptr;
}

TEST(ProcessSampler, StatLinesAreReadEvenWithAwkwardCommandNames)
{
    // The command name holds parentheses, so the parser must take the name up to the last ')'.
    // Then 250 minor plus 3 major faults give 253. 150 + 60 ticks at 100 per second give 2.1 s.
    // 2560 resident pages of 4096 bytes give rsize.
    const std::string stat = "4242 (my (odd) name) S 100 4242 4242 0 -1 4194560 250 0 3 0 150 60 0 0 20 0 "
                             "5 0 12345 104857600 2560 18446744073709551615";
    libtop_pinfo_t p;
    ASSERT_TRUE(libtop_parse_stat(stat, &p, 100, 4096));
    EXPECT_EQ(p.command, "my (odd) name");
    EXPECT_STREQ(libtop_state_str(uint32_t(p.state)), "sleeping");
    EXPECT_EQ(p.ppid, 100);
    EXPECT_EQ(p.pgrp, 4242);
    EXPECT_EQ(p.faults, 253u);
    EXPECT_EQ(p.pageins, 3u);
    EXPECT_EQ(p.total_time.tv_sec, 2);
    EXPECT_EQ(p.total_time.tv_usec, 100000);
    EXPECT_EQ(p.th, 5u);
    EXPECT_EQ(p.vsize, 104857600u);
    EXPECT_EQ(p.rsize, 2560u * 4096);

    // Rejected: an empty line, a name with no closing parenthesis, and too few fields after the
    // state.
    const char* broken[] = { "", "4242 (name S 1 2", "4242 (name) S 1 2 3" };
    for (const char* text : broken)
        EXPECT_FALSE(libtop_parse_stat(text, &p, 100, 4096)) << text;
}

TEST(ProcessSampler, RollupsGiveResidentPrivateAndShared)
{
    // Sizes are in kB. rprvt is 512 + 512 private, rshrd is 768 + 256 shared, and pss_shrd is Pss
    // less the private part: 1536 − 1024 = 512.
    const std::string rollup = "55d0c0000000-7ffd4b3fe000 ---p 00000000 00:00 0    [rollup]\n"
                               "Rss:                2048 kB\n"
                               "Pss:                1536 kB\n"
                               "Shared_Clean:        768 kB\n"
                               "Shared_Dirty:        256 kB\n"
                               "Private_Clean:       512 kB\n"
                               "Private_Dirty:       512 kB\n";
    libtop_pinfo_t p;
    libtop_parse_rollup(rollup, &p);
    EXPECT_EQ(p.rprvt, 1024u * 1024);
    EXPECT_EQ(p.rshrd, 1024u * 1024);
    EXPECT_EQ(p.pss_shrd, 512u * 1024) << "its share of the shared pages";
    EXPECT_EQ(p.rsize, 2048u * 1024);
}

TEST(ProcessSampler, SharedLibrariesProcessorTypeAndHardwareReserve)
{
    // Two mappings of a library (one partly resident), an anonymous one and a data file.
    const std::string smaps = "7f0000000000-7f0000004000 r--p 00000000 08:01 12 /usr/lib/libz.so.1.2.13\n"
                              "Size:                 16 kB\n"
                              "Rss:                  12 kB\n"
                              "Private_Clean:         4 kB\n"
                              "Private_Dirty:         0 kB\n"
                              "7f0000004000-7f0000006000 rw-p 00004000 08:01 12 /usr/lib/libz.so.1.2.13\n"
                              "Size:                  8 kB\n"
                              "Rss:                   8 kB\n"
                              "Private_Clean:         0 kB\n"
                              "Private_Dirty:         8 kB\n"
                              "7f0000006000-7f0000016000 rw-p 00000000 00:00 0\n"
                              "Size:                 64 kB\n"
                              "Rss:                   4 kB\n"
                              "Private_Dirty:         4 kB\n"
                              "7f0000016000-7f0000017000 r--p 00000000 08:01 13 /tmp/notes.solo/data\n"
                              "Size:                  4 kB\n"
                              "Rss:                   0 kB\n";
    // Only the libz mappings count. Private bytes are 4 + 0 + 0 + 8 = 12 kB. Empty bytes are the
    // unresident part, 16 − 12 = 4 kB. Counting the anonymous 64 kB or the unresident data file
    // would break both numbers.
    auto libraries = libtop_parse_library_smaps(smaps);
    EXPECT_EQ(libraries.privateBytes, 12u * 1024);
    EXPECT_EQ(libraries.emptyBytes, 4u * 1024);

    // The processor of a program's header, either byte order; nothing for what is no program.
    struct Header {
        std::string bytes;
        int machine;
    };
    // Byte 5 gives the byte order (1 little, 2 big). The 12 zeros pad to offset 18, where the two
    // machine bytes are read in that order: 3e 00 gives 62, 00 14 gives 20.
    std::string little = "\x7f" "ELF" + std::string("\x02\x01", 2) + std::string(12, '\0') + std::string("\x3e\x00", 2);
    std::string big = "\x7f" "ELF" + std::string("\x01\x02", 2) + std::string(12, '\0') + std::string("\x00\x14", 2);
    for (const auto& h : { Header { little, 62 }, Header { big, 20 }, Header { "#!/bin/sh\n echo", 0 } })
        EXPECT_EQ(libtop_elf_machine(h.bytes), h.machine);
    // The first 64 bytes of this test's own executable: any real program's header gives a positive
    // machine.
    std::ifstream self("/proc/self/exe", std::ios::binary);
    std::string header(64, '\0');
    self.read(header.data(), 64);
    EXPECT_GT(libtop_elf_machine(header), 0);

    // Blocks online less what the kernel manages.
    TempDir memory;
    // The block size is read as hexadecimal. Four online blocks give 512 MiB, and 512 − 500 leaves
    // 12 MiB reserved. A total above what is online gives 0, not a negative value, as does a
    // missing folder.
    writeFile(memory / "block_size_bytes", "8000000\n"); // 128 MiB
    for (int i = 0; i < 5; ++i) {
        std::filesystem::create_directories(memory / ("memory" + std::to_string(i)));
        writeFile(memory / ("memory" + std::to_string(i)) / "state", i < 4 ? "online\n" : "offline\n");
    }
    const uint64_t mib = 1024 * 1024;
    EXPECT_EQ(libtop_hardware_reserved(memory.path().string(), 500 * mib), 12 * mib);
    EXPECT_EQ(libtop_hardware_reserved(memory.path().string(), 600 * mib), 0u);
    EXPECT_EQ(libtop_hardware_reserved((memory / "none").string(), 500 * mib), 0u);
}

TEST(ProcessSampler, VirtualMemoryCountersAndRunningThreads)
{
    // Only exact key names count: pgmajfault_extra is not pgmajfault. pswpin is read by no
    // assertion here.
    const std::string vmstat = "nr_free_pages 12345\n"
                               "pgmajfault_extra 7\n"
                               "pgfault 900\n"
                               "pgmajfault 40\n"
                               "pswpin 3\n"
                               "pswpout 11\n";
    auto vm = libtop_parse_vmstat(vmstat);
    EXPECT_EQ(vm.faults, 900u);
    EXPECT_EQ(vm.pageins, 40u);
    EXPECT_EQ(vm.pageouts, 11u);

    struct Case {
        const char* stat;
        bool runs;
    };
    // Only state R counts as running. D, a state hidden inside the name, and lines with no full
    // name all give false.
    const Case cases[] = {
        { "42 (worker) R 1 42 42 0 -1", true },
        { "42 (worker) S 1 42 42 0 -1", false },
        { "42 (a) R (b) S 1 42", false }, // the state follows the last parenthesis
        { "42 (x) D 1", false },
        { "broken", false },
        { "42 (", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(libtop_thread_runs(c.stat), c.runs) << c.stat;
}

TEST(ProcessSampler, ASpinningThreadCountsAsRunningAndSamplesKeepTheirFirstValues)
{
    // Busy-loops on the atomic flag, so at least one thread is in state R when the sample is
    // taken.
    std::atomic<bool> stop { false };
    std::thread spinner([&] {
        while (!stop)
            ;
    });
    ASSERT_EQ(libtop_init(nullptr, nullptr), 0);
    ASSERT_EQ(libtop_sample(true, false), 0);
    // Copied by value, so it keeps the first sample's numbers whatever later samples do to the
    // object libtop_tsamp points at.
    const auto first = *libtop_tsamp();
    const libtop_pinfo_t* self = find(walk(), getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_GE(self->run_th, 1u) << "the spinning thread";
    EXPECT_GE(self->th, 2u);
    EXPECT_GT(first.vm_stat.faults, 0u);
    // As the assertions check, the b_ fields hold the first sample's values and the p_ fields the
    // previous sample's. In the first sample, b_ equals the current value.
    EXPECT_EQ(first.b_vm_stat.faults, first.vm_stat.faults);
    EXPECT_GT(self->pss_shrd, 0u) << "its share of the libraries it maps";
    EXPECT_LE(self->pss_shrd, self->rshrd);
    EXPECT_GE(first.rshrd, self->pss_shrd) << "shared pages charged once over all processes";
    // Touching fresh memory faults; the first values stay those of the first sample.
    std::vector<char> pages(8 << 20);
    for (size_t i = 0; i < pages.size(); i += 4096)
        pages[i] = 1;
    ASSERT_EQ(libtop_sample(false, false), 0);
    const auto second = *libtop_tsamp();
    EXPECT_GT(second.vm_stat.faults, first.vm_stat.faults);
    EXPECT_EQ(second.p_vm_stat.faults, first.vm_stat.faults);
    EXPECT_EQ(second.b_vm_stat.faults, first.vm_stat.faults);
    EXPECT_EQ(second.b_net_ibytes, first.net_ibytes);
    EXPECT_EQ(second.p_disk_rops, first.disk_rops);
    self = find(walk(), getpid());
    ASSERT_NE(self, nullptr);
    EXPECT_GT(self->faults, self->p_faults);
    // The spinner is stopped and joined before libtop_fini. A joinable std::thread left at scope
    // end would terminate the program.
    stop = true;
    spinner.join();
    libtop_fini();
}

TEST(ProcessSampler, CountersAndNames)
{
    struct Step {
        uint32_t reading;
        uint64_t total;
    };
    // Starting at 0xFFFFFFF0: a reading of 0xFFFFFFFF adds 15. 0x10 wraps and adds 0x11 = 17,
    // making 32. A repeated 0x10 adds nothing.
    const Step steps[] = { { 0xFFFFFFF0u, 0 }, { 0xFFFFFFFFu, 15 }, { 0x10u, 32 }, { 0x10u, 32 } };
    libtop_i64_t counter;
    libtop_i64_init(&counter, 0xFFFFFFF0u);
    uint64_t start = libtop_i64_value(&counter);
    for (const auto& step : steps) {
        libtop_i64_update(&counter, step.reading);
        EXPECT_EQ(libtop_i64_value(&counter) - start, step.total) << "a wrap-around counts once";
    }

    // States are indexed 0 to 7. Any larger index, such as 99, gives "unknown".
    const char* states[]
        = { "zombie", "running", "stuck", "sleeping", "idle", "stopped", "halted", "unknown" };
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_STREQ(libtop_state_str(i), states[i]);
    EXPECT_STREQ(libtop_state_str(99), "unknown");

    // Intervals from 1 to 100 are accepted; 0 and 101 return -1.
    EXPECT_EQ(libtop_set_interval(1), 0);
    EXPECT_EQ(libtop_set_interval(100), 0);
    EXPECT_EQ(libtop_set_interval(101), -1);
    EXPECT_EQ(libtop_set_interval(0), -1);
    EXPECT_STREQ(libtop_username(0), "root");
}

TEST(ProcessSampler, ChildrenAreSampledAndEndedOnesLeaveTheWalk)
{
    // The child is started before libtop_init so that it exists at the first sample, whose seq is
    // 1.
    SleepingChild child;
    ASSERT_GT(child.pid(), 0);
    ASSERT_EQ(libtop_init(nullptr, nullptr), 0);
    ASSERT_EQ(libtop_sample(true, true), 0);
    EXPECT_EQ(libtop_tsamp()->seq, 1u);
    auto all = walk();
    const libtop_pinfo_t* sampled = find(all, child.pid());
    ASSERT_NE(sampled, nullptr);
    EXPECT_EQ(sampled->ppid, getpid());
    EXPECT_EQ(sampled->command, "sleep");
    EXPECT_EQ(sampled->th, 1u);
    EXPECT_GT(sampled->rsize, 0u);
    EXPECT_GT(sampled->vsize, sampled->rsize);
    EXPECT_GT(sampled->reg, 0u) << "regions were scanned";
    EXPECT_GE(sampled->prt, 3u) << "its open files";
    // libtop_preg returns 0 for a sampled child and -1 for a negative pid.
    EXPECT_EQ(libtop_preg(child.pid(), 1), 0);
    EXPECT_EQ(libtop_preg(-5, 1), -1);
    EXPECT_NE(find(all, getpid()), nullptr);
    EXPECT_GE(libtop_tsamp()->nprocs, 2u);
    EXPECT_GT(libtop_tsamp()->memsize, 0u);

    pid_t ended = child.pid();
    // The child is killed and reaped before the next sample, so that sample cannot find it.
    child.end();
    ASSERT_EQ(libtop_sample(true, false), 0);
    all = walk();
    EXPECT_EQ(find(all, ended), nullptr) << "an ended child is gone from the next walk";
    // A pid that appears twice makes insert return false and fails the test.
    std::set<pid_t> seen;
    for (auto* p : all)
        EXPECT_TRUE(seen.insert(p->pid).second) << "each process once: " << p->pid;
    EXPECT_EQ(walk().size(), all.size()) << "a walk that reached its end starts over";
    libtop_fini();
}

TEST(ProcessSampler, ASortedWalkFollowsTheCallersOrder)
{
    ASSERT_EQ(libtop_init(nullptr, nullptr), 0);
    ASSERT_EQ(libtop_sample(false, false), 0);
    // b's pid minus a's sorts by falling pid; the first argument is the context passed as nullptr.
    libtop_psort(
        [](void*, const libtop_pinfo_t* a, const libtop_pinfo_t* b) { return b->pid - a->pid; }, nullptr);
    auto all = walk();
    ASSERT_GE(all.size(), 2u);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i - 1]->pid, all[i]->pid);
    libtop_fini();
    // After libtop_fini, sampling fails with -1 until libtop_init is called again.
    EXPECT_EQ(libtop_sample(false, false), -1) << "no sample before the sampler is set up";
}

} // namespace
