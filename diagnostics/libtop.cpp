/*
 * Samples system-wide and per-process statistics from /proc and /sys into one process-global
 * Sampler. libtop_init resets the sampler and records page size, memory size, clock ticks, the
 * starting CPU ticks and the time. Each libtop_sample raises the sequence number, refreshes a
 * record for every numeric /proc entry, then reads CPU ticks, load, virtual memory, memory,
 * totals, network and disks, shifting current values into the p_ fields and, on the first sample,
 * copying them into the b_ fields. A record whose seq lags the current sample belongs to a process
 * that has ended: totals and sorting skip it, and the pid walk erases it. The walk goes either by
 * pid or through the pointer list libtop_psort builds, which the next sample discards.
 */
#include "diagnostics/libtop.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <pwd.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The default print callback: it ignores its arguments, so the sampler can call s.print without
// checking for a caller's callback.
bool printNothing(void*, const char*, ...)
{
    return true;
}

// All of the library's state; sampler() hands out the single instance.
struct Sampler {
    bool initialized = false;
    libtop_print_t print = printNothing;
    void* user = nullptr;
    // The system-wide record handed out by libtop_tsamp; its seq counts samples from 1 after each
    // libtop_init.
    libtop_tsamp_t tsamp;
    // One record per pid, each on the heap, so pointers given to callers stay put while other
    // entries are added or erased.
    std::map<pid_t, std::unique_ptr<libtop_pinfo_t>> records;
    // The walk: by process id (the last id returned) or through the sorted list.
    bool walking = false;
    pid_t lastPid = 0;
    // True from libtop_psort until the next sample; it switches libtop_piterate to the sorted
    // list.
    bool sorted = false;
    std::vector<const libtop_pinfo_t*> order;
    size_t orderIndex = 0;
    // Shared libraries are totalled on samples 1, 1+n, 1+2n and so on; for example n = 5 gives
    // samples 1, 6 and 11.
    uint32_t interval = 1;
    // Misses are cached too, as empty names, so each uid is looked up once until libtop_fini.
    std::map<uid_t, std::string> userNames;
    // Replaced by sysconf(_SC_CLK_TCK) in libtop_init; libtop_parse_stat falls back to 100 when
    // this is not positive.
    long ticksPerSecond = 100;
};

// A function-local static, built on the first call and shared by every entry point.
Sampler& sampler()
{
    static Sampler state;
    return state;
}

// Reads until the end of the stream rather than by the file's size; returns false only when the
// file cannot be opened.
bool readText(const std::string& path, std::string& out)
{
    std::ifstream in(path);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

timeval now()
{
    timeval tv {};
    gettimeofday(&tv, nullptr);
    return tv;
}

// Maps a state letter from /proc stat to an index into libtop_state_str's names: 'S' gives 3,
// "sleeping", and any letter not listed gives 7, "unknown".
int stateIndex(char state)
{
    switch (state) {
    case 'Z':
        return 0;
    case 'R':
        return 1;
    case 'D':
        return 2;
    case 'S':
        return 3;
    case 'I':
        return 4;
    case 'T':
    case 't':
        return 5;
    case 'X':
    case 'x':
        return 6;
    default:
        return 7;
    }
}

// "Key:  value ..." lines: the number after the key, or 0.
uint64_t fieldValue(const std::string& text, const char* key)
{
    size_t keyLength = std::strlen(key);
    size_t at = 0;
    // Only a match at the start of a line counts: in smaps_rollup the key "Pss:" also appears
    // inside "SwapPss:", and that occurrence is skipped. strtoull skips the spaces after the key
    // and stops at " kB".
    while ((at = text.find(key, at)) != std::string::npos) {
        if (at == 0 || text[at - 1] == '\n')
            return std::strtoull(text.c_str() + at + keyLength, nullptr, 10);
        at += keyLength;
    }
    return 0;
}

// The first line of /proc/stat holds the totals of all processors as "cpu user nice system idle
// ..."; only the first four counters are kept, and any other first word fails.
bool readCPUTicks(uint64_t ticks[4])
{
    std::ifstream in("/proc/stat");
    std::string cpu;
    unsigned long long user = 0, nice = 0, system = 0, idle = 0;
    if (!(in >> cpu >> user >> nice >> system >> idle) || cpu != "cpu")
        return false;
    ticks[0] = user;
    ticks[1] = nice;
    ticks[2] = system;
    ticks[3] = idle;
    return true;
}

void readMemory(libtop_tsamp_t& t)
{
    std::string meminfo;
    if (!readText("/proc/meminfo", meminfo))
        return;
    // /proc/meminfo gives kibibytes, hence the multiplication by 1024.
    t.mem_free = fieldValue(meminfo, "MemFree:") * 1024u;
    // What the kernel cannot page out, and what the hardware keeps for itself.
    t.mem_wired = fieldValue(meminfo, "Unevictable:") * 1024u
        + libtop_hardware_reserved("/sys/devices/system/memory", fieldValue(meminfo, "MemTotal:") * 1024u);
    t.swap_total = fieldValue(meminfo, "SwapTotal:") * 1024u;
    uint64_t swapFree = fieldValue(meminfo, "SwapFree:") * 1024u;
    // Clamped, so a SwapFree larger than SwapTotal gives 0 rather than an unsigned wrap to a huge
    // number.
    t.swap_used = t.swap_total > swapFree ? t.swap_total - swapFree : 0;
}

// Sums every interface listed in /proc/net/dev; the two header lines have no colon and are
// skipped.
void readNetwork(libtop_tsamp_t& t)
{
    std::ifstream in("/proc/net/dev");
    std::string line;
    uint64_t ibytes = 0, ipackets = 0, obytes = 0, opackets = 0;
    while (std::getline(in, line)) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        unsigned long long v[10] = {};
        for (auto& x : v)
            fields >> x;
        // After the colon come eight receive columns (bytes and packets first), so the transmit
        // bytes and packets are columns 8 and 9.
        ibytes += v[0];
        ipackets += v[1];
        obytes += v[8];
        opackets += v[9];
    }
    // The previous sample's values move to the p_ fields before they are overwritten, so callers
    // can take the difference.
    t.p_net_ibytes = t.net_ibytes;
    t.p_net_obytes = t.net_obytes;
    t.p_net_ipackets = t.net_ipackets;
    t.p_net_opackets = t.net_opackets;
    t.net_ibytes = ibytes;
    t.net_ipackets = ipackets;
    t.net_obytes = obytes;
    t.net_opackets = opackets;
    // seq is 1 only on the first sample after libtop_init, because libtop_sample raises it before
    // the readers run.
    if (t.seq == 1) {
        t.b_net_ibytes = ibytes;
        t.b_net_ipackets = ipackets;
        t.b_net_obytes = obytes;
        t.b_net_opackets = opackets;
    }
}

// Sums reads, writes and transferred bytes over the whole disks in /proc/diskstats; its sector
// counts are 512-byte units.
void readDisks(libtop_tsamp_t& t)
{
    std::ifstream in("/proc/diskstats");
    std::string line;
    uint64_t rops = 0, rbytes = 0, wops = 0, wbytes = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        unsigned major = 0, minor = 0;
        std::string name;
        unsigned long long reads = 0, readsMerged = 0, sectorsRead = 0, readTime = 0, writes = 0,
                           writesMerged = 0, sectorsWritten = 0;
        if (!(fields >> major >> minor >> name >> reads >> readsMerged >> sectorsRead >> readTime >> writes
                >> writesMerged >> sectorsWritten))
            continue;
        // Whole devices only: their partitions would count the same transfers again.
        struct stat st { };
        // /sys/block has an entry for each whole device but none for a partition, so a partition's
        // line stops here.
        if (stat(("/sys/block/" + name).c_str(), &st) != 0)
            continue;
        rops += reads;
        rbytes += sectorsRead * 512u;
        wops += writes;
        wbytes += sectorsWritten * 512u;
    }
    t.p_disk_rbytes = t.disk_rbytes;
    t.p_disk_wbytes = t.disk_wbytes;
    t.p_disk_rops = t.disk_rops;
    t.p_disk_wops = t.disk_wops;
    t.disk_rops = rops;
    t.disk_rbytes = rbytes;
    t.disk_wops = wops;
    t.disk_wbytes = wbytes;
    if (t.seq == 1) {
        t.b_disk_rops = rops;
        t.b_disk_rbytes = rbytes;
        t.b_disk_wops = wops;
        t.b_disk_wbytes = wbytes;
    }
}

// When /proc/vmstat cannot be read, vm_stat and p_vm_stat keep their old values, so a difference
// between them shows the last change that was read.
void readVirtualMemory(libtop_tsamp_t& t)
{
    std::string vmstat;
    if (!readText("/proc/vmstat", vmstat))
        return; // the statistics stay as they were
    t.p_vm_stat = t.vm_stat;
    t.vm_stat = libtop_parse_vmstat(vmstat);
    if (t.seq == 1)
        t.b_vm_stat = t.vm_stat;
}

// Counts the entries of a folder, skipping "." and ".." and any other name starting with a dot; it
// gives 0 when the folder cannot be opened, as for another user's /proc/<pid>/fd.
uint32_t countEntries(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    uint32_t count = 0;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.')
            ++count;
    closedir(dir);
    return count;
}

// The threads of a process that run or are ready to run now.
uint32_t countRunningThreads(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return 0;
    uint32_t count = 0;
    while (dirent* entry = readdir(dir)) {
        std::string stat;
        // Each subfolder of task is one thread with its own stat line.
        if (entry->d_name[0] != '.' && readText(folder + "/" + entry->d_name + "/stat", stat)
            && libtop_thread_runs(stat))
            ++count;
    }
    closedir(dir);
    return count;
}

// Region count and private virtual size (private anonymous mappings) from the map.
void readMaps(const std::string& base, libtop_pinfo_t& p)
{
    std::ifstream in(base + "/maps");
    std::string line;
    uint32_t regions = 0;
    uint64_t privateVirtual = 0;
    while (std::getline(in, line)) {
        // Every line counts as a region, even one that the sscanf below cannot parse.
        ++regions;
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char perms[8] = {}, device[16] = {};
        // A private anonymous region has 'p' as its fourth permission letter and inode 0. For
        // "7f00-7f10 rw-p 00000000 00:00 0" it adds 0x10, that is 16 bytes.
        if (std::sscanf(
                line.c_str(), "%llx-%llx %7s %llx %15s %llu", &start, &end, perms, &offset, device, &inode)
                == 6
            && perms[3] == 'p' && inode == 0)
            privateVirtual += end - start;
    }
    p.p_reg = p.reg;
    p.reg = regions;
    p.vprvt = privateVirtual;
}

// Refreshes one process's record; a process whose stat or status can no longer be read keeps its
// old seq and so counts as ended.
void updateProcess(Sampler& s, pid_t pid, bool regions)
{
    std::string base = "/proc/" + std::to_string(pid);
    std::string stat, status;
    if (!readText(base + "/stat", stat) || !readText(base + "/status", status))
        return; // ended meanwhile
    // operator[] adds an empty slot for a pid seen for the first time; it is filled just below.
    auto& slot = s.records[pid];
    if (!slot)
        slot = std::make_unique<libtop_pinfo_t>();
    libtop_pinfo_t& p = *slot;
    // The previous values are saved before libtop_parse_stat overwrites the current ones.
    p.p_rsize = p.rsize;
    p.p_vsize = p.vsize;
    p.p_rprvt = p.rprvt;
    p.p_rshrd = p.rshrd;
    p.p_faults = p.faults;
    p.p_pageins = p.pageins;
    p.p_csw = p.csw;
    p.p_total_time = p.total_time;
    p.pid = pid;
    if (!libtop_parse_stat(stat, &p, s.ticksPerSecond, s.tsamp.pagesize)) {
        // An unparsable stat line drops the record altogether rather than leaving half of it
        // filled.
        s.records.erase(pid);
        return;
    }
    // The Uid line lists the real, effective, saved and filesystem ids; strtoull reads only the
    // first, the real uid.
    p.uid = uid_t(fieldValue(status, "Uid:"));
    p.csw
        = fieldValue(status, "voluntary_ctxt_switches:") + fieldValue(status, "nonvoluntary_ctxt_switches:");
    std::string io;
    // When io cannot be read, as is usual for another user's process, syscalls keeps its last
    // value.
    if (readText(base + "/io", io))
        p.syscalls = fieldValue(io, "syscr:") + fieldValue(io, "syscw:");
    p.prt = countEntries(base + "/fd");
    p.run_th = countRunningThreads(base + "/task");
    // Read only while the machine is unknown (0), so each process's executable header is normally
    // read once.
    if (p.cputype == 0) {
        std::ifstream exe(base + "/exe", std::ios::binary);
        std::string header(64, '\0');
        exe.read(header.data(), std::streamsize(header.size()));
        // gcount trims the buffer to the bytes actually read, so a short or unreadable file gives
        // a short header, and libtop_elf_machine then returns 0.
        header.resize(size_t(std::max<std::streamsize>(0, exe.gcount())));
        p.cputype = libtop_elf_machine(header);
    }
    // preg 2 always scans regions and 1 never does; 0 follows the sample's regions argument.
    if ((regions && p.preg != 1) || p.preg == 2) {
        std::string rollup;
        if (readText(base + "/smaps_rollup", rollup))
            libtop_parse_rollup(rollup, &p);
        std::string smaps;
        if (readText(base + "/smaps", smaps)) {
            auto libraries = libtop_parse_library_smaps(smaps);
            p.fw_private = libraries.privateBytes;
            p.empty = libraries.emptyBytes;
        }
        readMaps(base, p);
    }
    // Marks the record as seen by this sample; updateTotals, libtop_psort and libtop_piterate rely
    // on it.
    p.seq = s.tsamp.seq;
}

void updateTotals(Sampler& s)
{
    auto& t = s.tsamp;
    t.nprocs = 0;
    t.threads = 0;
    t.reg = 0;
    t.rprvt = 0;
    t.vprvt = 0;
    t.rshrd = 0;
    // Only records that this sample refreshed are summed. The region and private figures hold the
    // values of their last region scan, or 0 if the process was never scanned.
    for (auto& [pid, p] : s.records) {
        if (p->seq != t.seq)
            continue;
        ++t.nprocs;
        t.threads += p->th;
        t.reg += p->reg;
        t.rprvt += p->rprvt;
        t.vprvt += p->vprvt;
        t.rshrd += p->pss_shrd;
    }
}

// The resident private bytes of the own process's shared-library mappings.
uint64_t sharedLibraryPrivateBytes()
{
    std::string smaps;
    return readText("/proc/self/smaps", smaps) ? libtop_parse_library_smaps(smaps).privateBytes : 0;
}

} // namespace

// ---- Counters ----

void libtop_i64_init(libtop_i64_t* counter, uint32_t value)
{
    if (counter)
        *counter = { value, value };
}

void libtop_i64_update(libtop_i64_t* counter, uint32_t value)
{
    if (!counter)
        return;
    // For example, last 0xFFFFFFF0 and value 0x10 give a 32-bit difference of 0x20, so 32 is
    // added.
    counter->accum += uint32_t(value - counter->last); // a wrap-around counts once
    counter->last = value;
}

uint64_t libtop_i64_value(const libtop_i64_t* counter)
{
    return counter ? counter->accum : 0;
}

// ---- Parsers ----

bool libtop_parse_stat(
    const std::string& text, libtop_pinfo_t* record, long ticksPerSecond, uint64_t pageSize)
{
    // The command sits in parentheses and may itself contain spaces or ')', so the last ')' ends
    // it.
    auto open = text.find('(');
    auto close = text.rfind(')');
    if (!record || open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::istringstream fields(text.substr(close + 1));
    std::vector<std::string> f;
    for (std::string word; fields >> word;)
        f.push_back(word);
    // f[0] is the state, the third field of the line, so f[i] is field i+3. Field 24, the resident
    // pages, is f[21], so at least 22 words are needed.
    if (f.size() < 22)
        return false;
    auto number = [&](size_t i) { return std::strtoull(f[i].c_str(), nullptr, 10); };
    record->command = text.substr(open + 1, close - open - 1);
    record->state = stateIndex(f[0].empty() ? '?' : f[0][0]);
    record->ppid = pid_t(std::strtol(f[1].c_str(), nullptr, 10));
    record->pgrp = pid_t(std::strtol(f[2].c_str(), nullptr, 10));
    // Minor faults (f[7]) plus major faults (f[9]); page-ins are the major faults alone.
    record->faults = number(7) + number(9);
    record->pageins = number(9);
    // User plus system ticks. At 100 ticks a second, 250 ticks give 2 s and 50 ticks' worth of
    // microseconds, 500000.
    uint64_t ticks = number(11) + number(12);
    long perSecond = ticksPerSecond > 0 ? ticksPerSecond : 100;
    record->total_time.tv_sec = time_t(ticks / uint64_t(perSecond));
    record->total_time.tv_usec = suseconds_t((ticks % uint64_t(perSecond)) * 1000000u / uint64_t(perSecond));
    record->th = uint32_t(number(17));
    record->vsize = number(20);
    record->rsize = number(21) * pageSize;
    return true;
}

// Walks smaps as a header line for each mapping followed by "Key: N kB" lines, adding up only the
// mappings of ".so" files.
libtop_library_bytes_t libtop_parse_library_smaps(const std::string& text)
{
    libtop_library_bytes_t bytes;
    std::istringstream in(text);
    bool inLibrary = false;
    uint64_t size = 0, resident = 0;
    // Adds a library mapping's non-resident part, Size less Rss, then clears both for the next
    // mapping.
    auto closeMapping = [&] {
        if (inLibrary && size > resident)
            bytes.emptyBytes += size - resident;
        size = resident = 0;
    };
    auto kilobytes = [](const std::string& line) {
        return std::strtoull(line.c_str() + line.find(':') + 1, nullptr, 10) * 1024u;
    };
    for (std::string line; std::getline(in, line);) {
        // A header starts with a hex digit and has '-' before its first space, as in "7f3a-7f3b
        // r-xp ...". The dash test keeps key lines that start with a hex letter, such as
        // "AnonHugePages:", from being taken as headers.
        if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < line.find(' ')) {
            closeMapping();
            // The path is the last field; a library is a ".so" file, versioned or not.
            auto slash = line.rfind('/');
            // Only ".so" after the last slash counts, so "libc.so.6" is a library and a folder
            // named ".so" is not.
            inLibrary = slash != std::string::npos && line.find(".so", slash) != std::string::npos;
        } else if (!inLibrary) {
            continue;
        } else if (line.rfind("Private_", 0) == 0) {
            bytes.privateBytes += kilobytes(line);
        } else if (line.rfind("Size:", 0) == 0) {
            size = kilobytes(line);
        } else if (line.rfind("Rss:", 0) == 0) {
            resident = kilobytes(line);
        }
    }
    // The last mapping has no header after it, so it is closed here.
    closeMapping();
    return bytes;
}

int libtop_elf_machine(const std::string& header)
{
    // At least 20 bytes are needed to reach the half-word at offsets 18 and 19.
    if (header.size() < 20 || header.compare(0, 4, "\x7f" "ELF") != 0)
        return 0;
    auto byte = [&](size_t i) { return unsigned(static_cast<unsigned char>(header[i])); };
    // EI_DATA: 1 little-endian, 2 big-endian; e_machine is the half-word at 18.
    return byte(5) == 2 ? int((byte(18) << 8) | byte(19)) : int(byte(18) | (byte(19) << 8));
}

uint64_t libtop_hardware_reserved(const std::string& memoryFolder, uint64_t memTotal)
{
    std::string blockSize;
    // block_size_bytes holds the block size as hexadecimal text.
    if (memTotal == 0 || !readText(memoryFolder + "/block_size_bytes", blockSize))
        return 0;
    uint64_t block = std::strtoull(blockSize.c_str(), nullptr, 16);
    DIR* folder = ::opendir(memoryFolder.c_str());
    if (!folder || block == 0) {
        if (folder)
            ::closedir(folder);
        return 0;
    }
    uint64_t installed = 0;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        // Only entries named "memory" followed by a digit are memory blocks.
        if (name.rfind("memory", 0) != 0 || name.size() == 6 || !std::isdigit(static_cast<unsigned char>(name[6])))
            continue;
        std::string state;
        if (readText(memoryFolder + "/" + name + "/state", state) && state.rfind("online", 0) == 0)
            installed += block;
    }
    ::closedir(folder);
    // For example, 64 online blocks of 128 MiB give 8192 MiB; with a MemTotal of 7987 MiB, 205 MiB
    // is reserved. When the kernel manages more than the online blocks hold, the result is 0.
    return installed > memTotal ? installed - memTotal : 0;
}

void libtop_parse_rollup(const std::string& text, libtop_pinfo_t* record)
{
    if (!record)
        return;
    record->rprvt = (fieldValue(text, "Private_Clean:") + fieldValue(text, "Private_Dirty:")) * 1024u;
    record->rshrd = (fieldValue(text, "Shared_Clean:") + fieldValue(text, "Shared_Dirty:")) * 1024u;
    // The proportional set: private pages whole, each shared page divided among those mapping it.
    const uint64_t pss = fieldValue(text, "Pss:") * 1024u;
    // Pss counts private pages whole, so removing them leaves this process's share of the shared
    // pages: a Pss of 300 kB with 200 kB private leaves 100 kB.
    record->pss_shrd = pss > record->rprvt ? pss - record->rprvt : 0;
    // Without an Rss line, or with Rss 0, rsize keeps the value libtop_parse_stat derived from the
    // stat line.
    if (uint64_t rss = fieldValue(text, "Rss:"))
        record->rsize = rss * 1024u;
}

libtop_tsamp_t::vm_stats_t libtop_parse_vmstat(const std::string& text)
{
    // Lines of "name value".
    libtop_tsamp_t::vm_stats_t vm;
    // The trailing space means only the whole name matches, not a longer name that starts with the
    // same letters.
    vm.faults = fieldValue(text, "pgfault ");
    vm.pageins = fieldValue(text, "pgmajfault ");
    vm.pageouts = fieldValue(text, "pswpout ");
    return vm;
}

bool libtop_thread_runs(const std::string& statText)
{
    auto close = statText.rfind(')');
    if (close == std::string::npos || close + 2 >= statText.size())
        return false;
    // The state letter stands two characters after the last ')', as in "(name) R ...".
    return statText[close + 2] == 'R';
}

// ---- The sampler ----

int libtop_init(libtop_print_t print, void* user)
{
    // Tearing down first lets a second init start again from no records.
    libtop_fini();
    Sampler& s = sampler();
    s.print = print ? print : printNothing;
    s.user = user;
    // Resetting seq to 0 makes the next sample number 1, which fills the b_ baseline fields.
    s.tsamp = {};
    long pageSize = sysconf(_SC_PAGESIZE);
    long pages = sysconf(_SC_PHYS_PAGES);
    if (pageSize <= 0 || pages <= 0) {
        s.print(s.user, "%s(): Error in sysconf(): %s", "libtop_init", std::strerror(errno));
        return -1;
    }
    s.tsamp.pagesize = uint64_t(pageSize);
    s.tsamp.memsize = uint64_t(pages) * uint64_t(pageSize);
    s.ticksPerSecond = sysconf(_SC_CLK_TCK);
    // The starting ticks and time let the first sample's p_ values measure from init.
    if (!readCPUTicks(s.tsamp.cpu_ticks)) {
        s.print(s.user, "%s(): Error reading %s: %s", "libtop_init", "/proc/stat", std::strerror(errno));
        return -1;
    }
    s.tsamp.time = now();
    s.interval = 1;
    s.initialized = true;
    return 0;
}

void libtop_fini()
{
    Sampler& s = sampler();
    s.records.clear();
    s.order.clear();
    s.userNames.clear();
    s.walking = false;
    s.sorted = false;
    s.initialized = false;
}

int libtop_sample(bool regions, bool sharedLibraries)
{
    Sampler& s = sampler();
    if (!s.initialized)
        return -1;
    auto& t = s.tsamp;
    ++t.seq;
    // The sorted list holds pointers into records that the walk may erase, so each new sample
    // drops it.
    s.sorted = false;
    s.order.clear();
    s.walking = false;
    t.p_time = t.time;
    t.time = now();

    DIR* proc = opendir("/proc");
    if (!proc) {
        s.print(s.user, "Error in opendir(/proc): %s", std::strerror(errno));
        return -1;
    }
    while (dirent* entry = readdir(proc)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        // Only names made entirely of digits are process folders.
        if (pid > 0 && end && *end == '\0')
            updateProcess(s, pid_t(pid), regions);
    }
    closedir(proc);

    // On failure the saved ticks are put back, so cpu_ticks is unchanged; on success they become
    // p_cpu_ticks.
    uint64_t previousTicks[4];
    std::copy(std::begin(t.cpu_ticks), std::end(t.cpu_ticks), previousTicks);
    if (getloadavg(t.loadavg, 3) < 0 || !readCPUTicks(t.cpu_ticks)) {
        std::copy(std::begin(previousTicks), std::end(previousTicks), t.cpu_ticks);
        s.print(s.user, "Error in getloadavg(): %s", std::strerror(errno));
        return -1;
    }
    std::copy(std::begin(previousTicks), std::end(previousTicks), t.p_cpu_ticks);
    if (sharedLibraries && (t.seq - 1) % s.interval == 0)
        t.fw_private = sharedLibraryPrivateBytes();
    readVirtualMemory(t);
    readMemory(t);
    // Must follow the process loop, since it sums the records that loop refreshed.
    updateTotals(s);
    readNetwork(t);
    readDisks(t);
    return 0;
}

const libtop_tsamp_t* libtop_tsamp()
{
    return &sampler().tsamp;
}

const libtop_pinfo_t* libtop_piterate()
{
    Sampler& s = sampler();
    if (s.sorted) {
        if (s.orderIndex < s.order.size())
            return s.order[s.orderIndex++];
        // Resetting the index lets the next call start the sorted walk over.
        s.orderIndex = 0;
        return nullptr;
    }
    // upper_bound finds the next pid even when the last one returned has since been erased.
    auto it = s.walking ? s.records.upper_bound(s.lastPid) : s.records.begin();
    while (it != s.records.end() && it->second->seq != s.tsamp.seq)
        it = s.records.erase(it); // its process has ended
    if (it == s.records.end()) {
        s.walking = false;
        return nullptr;
    }
    s.walking = true;
    s.lastPid = it->first;
    return it->second.get();
}

void libtop_psort(libtop_sort_t compare, void* data)
{
    Sampler& s = sampler();
    s.order.clear();
    for (auto& [pid, p] : s.records)
        if (p->seq == s.tsamp.seq)
            s.order.push_back(p.get());
    if (compare)
        std::stable_sort(s.order.begin(), s.order.end(),
            [&](const libtop_pinfo_t* a, const libtop_pinfo_t* b) { return compare(data, a, b) < 0; });
    s.orderIndex = 0;
    s.sorted = true;
}

// The choice stays on the record across samples; -1 for an unknown pid or a choice outside 0 to 2.
int libtop_preg(pid_t pid, int choice)
{
    auto& records = sampler().records;
    auto it = records.find(pid);
    if (it == records.end() || choice < 0 || choice > 2)
        return -1;
    it->second->preg = choice;
    return 0;
}

int libtop_set_interval(uint32_t n)
{
    if (n < 1 || n > 100)
        return -1;
    sampler().interval = n;
    return 0;
}

const char* libtop_state_str(uint32_t state)
{
    static const char* names[]
        = { "zombie", "running", "stuck", "sleeping", "idle", "stopped", "halted", "unknown" };
    // Out-of-range indexes clamp to 7, "unknown".
    return names[state < 8 ? state : 7];
}

const char* libtop_username(uid_t uid)
{
    auto& names = sampler().userNames;
    auto it = names.find(uid);
    if (it == names.end()) {
        passwd entry {};
        passwd* found = nullptr;
        char buffer[4096];
        std::string name;
        if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
            name = found->pw_name;
        it = names.emplace(uid, name).first;
    }
    // A uid with no entry is cached as an empty name and returned as null. The string stays in the
    // cache until libtop_fini clears it.
    return it->second.empty() ? nullptr : it->second.c_str();
}
