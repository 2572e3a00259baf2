/*
 * Stores preferences as property-list dictionaries, one file per named domain under one folder,
 * read lazily into a cache of Domain records guarded by one mutex. Methods ending in Locked expect
 * that mutex to be held. Lookups read the application's own domain (named by the identifier) and
 * then the registered defaults, which are never written. A change marks its domain dirty and, when
 * an autosave delay is set, schedules one synchronize on the main run loop. synchronize writes
 * dirty domains and rereads clean ones whose file changed on disk, judged by inode, size and
 * modification time.
 */
#include "platform/basekit/user_defaults.h"

#include "platform/basekit/bundle.h"
#include "platform/basekit/error.h"
#include "platform/basekit/file_manager.h"
#include "platform/basekit/run_loop.h"
#include "platform/basekit/strings.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include <sys/stat.h>

// Cached state of one domain file.
struct HXUserDefaults::Domain {
    HXPropertyList::Dictionary values;
    // Set by every change and cleared only by a successful write; synchronize writes dirty domains
    // and rereads only clean ones.
    bool dirty = false;
    // False when the file exists but could not be read: it is then never replaced.
    bool writable = true;
    // The message a write reports when the domain is not writable.
    std::string readFailure;
    // Identity of the file as last read or written, to notice changes made by other processes.
    bool haveStamp = false;
    ino_t inode = 0;
    timespec modified {};
    off_t size = 0;
};

namespace {

struct Stamp {
    // False when stat fails for any reason, not only when the file is missing.
    bool exists = false;
    ino_t inode = 0;
    timespec modified {};
    off_t size = 0;
};

Stamp stampOf(const std::string& path)
{
    struct stat st{};
    Stamp s;
    if (::stat(path.c_str(), &st) == 0) {
        s.exists = true;
        s.inode = st.st_ino;
        s.modified = st.st_mtim;
        s.size = st.st_size;
    }
    return s;
}

// Moves a file that cannot be parsed out of the way, keeping it for the user. The name tells when.
bool setAside(const std::string& path)
{
    std::time_t now = std::time(nullptr);
    struct tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    // The suffix is the local time as year, month, day, hour, minute and second.
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string base = path + ".corrupt-" + stamp;
    std::string target = base;
    struct stat st{};
    // Tries the base name, then "-2", "-3" and so on up to "-999". lstat makes even a dangling
    // symbolic link count as taken.
    for (int n = 2; ::lstat(target.c_str(), &st) == 0 && n < 1000; ++n)
        target = base + "-" + std::to_string(n);
    // On failure the damaged file stays, and the caller makes the domain read-only.
    if (::rename(path.c_str(), target.c_str()) != 0) {
        HXLog("The preferences file " + path + " is damaged and could not be set aside: "
            + HXError::posix(errno).localizedDescription() + ". It is left as it is.");
        return false;
    }
    HXLog("The preferences file " + path + " is damaged; it was set aside as " + target
        + " and the defaults are used.");
    return true;
}

} // namespace

HXUserDefaults& HXUserDefaults::standardUserDefaults()
{
    // Never destroyed: other objects may still read preferences while the program exits. Pending
    // changes are written by an exit handler instead.
    static HXUserDefaults* defaults = [] {
        std::string identifier;
        if (auto bundle = HXBundle::mainBundle())
            identifier = bundle->bundleIdentifier();
        // The fallback name when there is no main bundle or it has no identifier.
        if (identifier.empty())
            identifier = defaultIdentifier;
        auto* d = new HXUserDefaults(defaultsFolder(), identifier);
        // Registered once, inside the static initializer. The handler's call returns the same
        // object, whose pending changes are then written.
        std::atexit([] { standardUserDefaults().synchronize(); });
        return d;
    }();
    return *defaults;
}

std::string HXUserDefaults::defaultsFolder()
{
    return HXUserConfigDirectory();
}

HXUserDefaults::HXUserDefaults(std::string folder, std::string identifier)
    : _folder(std::move(folder))
    , _identifier(std::move(identifier))
{
}

HXUserDefaults::~HXUserDefaults()
{
    // Cancels the pending autosave only on the main thread. The queued blocks check a weak copy of
    // `_alive` before touching the store.
    if (_autosaveScheduled && HXRunLoop::isMainThread())
        HXRunLoop::main().cancelPerformRequests(this);
}

void HXUserDefaults::setAutosaveDelay(double seconds)
{
    std::lock_guard lock(_mutex);
    // Zero, negative and NaN all become 0, which turns autosave off.
    _autosaveDelay = seconds > 0 ? seconds : 0;
}

double HXUserDefaults::autosaveDelay() const
{
    std::lock_guard lock(_mutex);
    return _autosaveDelay;
}

void HXUserDefaults::noteChangeLocked()
{
    if (_autosaveDelay <= 0 || _autosaveScheduled)
        return;
    // The first change waiting for the disk sets the date; later ones ride along, so a steady stream of
    // changes is still written every delay.
    _autosaveScheduled = true;
    double delay = _autosaveDelay;
    // The autosave is timed on the main run loop, so other threads hop there first. The hop is
    // checked against `_alive` like the timer.
    if (HXRunLoop::isMainThread()) {
        scheduleAutosave(delay);
        return;
    }
    std::weak_ptr<int> alive = _alive;
    HXRunLoop::performOnMainThread([this, alive, delay] {
        if (!alive.expired())
            scheduleAutosave(delay);
    });
}

// Called with the store unlocked or with its lock held: it does not take the lock itself.
void HXUserDefaults::scheduleAutosave(double delay)
{
    std::weak_ptr<int> alive = _alive;
    // The "autosave" tag and the store pointer let the destructor cancel the request; common modes
    // keep it firing during tracking loops.
    HXRunLoop::main().performAfterDelay(this, "autosave", delay,
        [this, alive] {
            if (alive.expired())
                return;
            {
                // The flag is cleared before writing, so a change made during the write schedules
                // a new autosave. The lock is released first because synchronize takes it itself.
                std::lock_guard lock(_mutex);
                _autosaveScheduled = false;
            }
            HXError error;
            if (!synchronize(&error))
                HXLog("The preferences could not be saved: " + error.localizedDescription());
        },
        { HXRunLoopCommonModes });
}

std::string HXUserDefaults::pathForDomain(const std::string& name) const
{
    // A name is one file name: no folders, no hidden files.
    std::string safe = name;
    // Example: "a/b" becomes "a_b.plist", ".x" becomes "_.x.plist" and an empty name becomes
    // "_.plist".
    for (char& c : safe)
        if (c == '/' || c == '\0')
            c = '_';
    if (safe.empty() || safe.front() == '.')
        safe = "_" + safe;
    return _folder + "/" + safe + ".plist";
}

HXUserDefaults::Domain& HXUserDefaults::domainLocked(const std::string& name) const
{
    auto it = _domains.find(name);
    // A cached domain is returned without touching the disk; only synchronize rereads files.
    if (it != _domains.end())
        return *it->second;
    auto domain = std::make_unique<Domain>();
    std::string path = pathForDomain(name);
    // The stamp is taken before the read, so a change that lands during the read looks new at the
    // next synchronize.
    Stamp stamp = stampOf(path);
    HXError error;
    auto value = HXPropertyList::readFromFile(path, &error);
    // A dictionary loads. A non-dictionary value or a parse error counts as damage: the file is
    // set aside and the domain starts empty. A missing file gives an empty writable domain; any
    // other read error makes the domain read-only.
    if (value && value->isDictionary()) {
        domain->values = value->dictionaryValue();
    } else if (value || error.code() == HXPropertyListReadCorruptError) {
        if (!setAside(path)) {
            domain->writable = false;
            domain->readFailure = "The preferences file " + path + " is damaged and could not be set aside.";
        }
        // The file was moved away or is not to be trusted, so no stamp is kept for it.
        stamp = Stamp {};
    } else if (error.code() != HXFileNoSuchFileError) {
        domain->writable = false;
        domain->readFailure = error.localizedDescription();
        HXLog("The preferences file " + path + " could not be read (" + error.localizedDescription()
            + "); it will not be replaced.");
    }
    if (stamp.exists) {
        domain->haveStamp = true;
        domain->inode = stamp.inode;
        domain->modified = stamp.modified;
        domain->size = stamp.size;
    }
    // The Domain sits behind a unique_ptr, so the returned reference stays valid when the map
    // later gains entries.
    return *(_domains[name] = std::move(domain));
}

HXPropertyList HXUserDefaults::lookupLocked(const std::string& key) const
{
    // Only the application's domain and the registration domain are searched; other persistent
    // domains are not. A miss gives a null value.
    const Domain& app = domainLocked(_identifier);
    if (auto it = app.values.find(key); it != app.values.end())
        return it->second;
    if (auto it = _registration.find(key); it != _registration.end())
        return it->second;
    return {};
}

HXPropertyList HXUserDefaults::objectForKey(const std::string& key) const
{
    std::lock_guard lock(_mutex);
    return lookupLocked(key);
}

std::string HXUserDefaults::stringForKey(const std::string& key) const
{
    HXPropertyList value = objectForKey(key);
    if (value.isString())
        return value.stringValue();
    // A number is turned into its text; any other type gives an empty string.
    if (value.isNumber())
        return HXString::description(value);
    return {};
}

int64_t HXUserDefaults::integerForKey(const std::string& key) const
{
    return objectForKey(key).integerValue();
}

double HXUserDefaults::doubleForKey(const std::string& key) const
{
    return objectForKey(key).realValue();
}

float HXUserDefaults::floatForKey(const std::string& key) const
{
    return float(objectForKey(key).realValue());
}

bool HXUserDefaults::boolForKey(const std::string& key) const
{
    return objectForKey(key).boolValue();
}

HXData HXUserDefaults::dataForKey(const std::string& key) const
{
    return objectForKey(key).dataValue();
}

HXPropertyList::Array HXUserDefaults::arrayForKey(const std::string& key) const
{
    return objectForKey(key).arrayValue();
}

HXPropertyList::Dictionary HXUserDefaults::dictionaryForKey(const std::string& key) const
{
    return objectForKey(key).dictionaryValue();
}

void HXUserDefaults::setObject(const HXPropertyList& value, const std::string& key)
{
    // Setting a null value means removal.
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    std::lock_guard lock(_mutex);
    Domain& app = domainLocked(_identifier);
    app.values[key] = value;
    app.dirty = true;
    noteChangeLocked();
}

void HXUserDefaults::removeObjectForKey(const std::string& key)
{
    std::lock_guard lock(_mutex);
    Domain& app = domainLocked(_identifier);
    // Only an actual removal marks the domain dirty, so removing an absent key schedules nothing.
    if (app.values.erase(key)) {
        app.dirty = true;
        noteChangeLocked();
    }
}

void HXUserDefaults::registerDefaults(const HXPropertyList::Dictionary& defaults)
{
    std::lock_guard lock(_mutex);
    // A key registered again replaces the earlier default; this domain lives only in memory.
    for (const auto& [key, value] : defaults)
        _registration[key] = value;
}

HXPropertyList::Dictionary HXUserDefaults::registrationDomain() const
{
    std::lock_guard lock(_mutex);
    return _registration;
}

HXPropertyList::Dictionary HXUserDefaults::dictionaryRepresentation() const
{
    std::lock_guard lock(_mutex);
    HXPropertyList::Dictionary all = _registration;
    // Saved values overwrite registered ones: a key in both gives the saved value.
    for (const auto& [key, value] : domainLocked(_identifier).values)
        all[key] = value;
    return all;
}

bool HXUserDefaults::writeDomainLocked(const std::string& name, Domain& domain, HXError* error)
{
    std::string path = pathForDomain(name);
    // A read-only domain is never written; the error carries the failure found when reading it.
    if (!domain.writable) {
        if (error)
            *error = HXError::withDescription(HXBaseKitErrorDomain, HXFileWriteUnknownError,
                domain.readFailure.empty() ? "The preferences file " + path + " cannot be replaced."
                                           : domain.readFailure);
        return false;
    }
    if (!HXFileManager::defaultManager().createDirectoryAtPath(_folder, true, error))
        return false;
    if (!HXPropertyList(domain.values).writeToFile(path, error))
        return false;
    // Cleared only after success, so a failed write is retried at the next synchronize. The new
    // stamp keeps this write from being taken for an outside change.
    domain.dirty = false;
    Stamp stamp = stampOf(path);
    domain.haveStamp = stamp.exists;
    domain.inode = stamp.inode;
    domain.modified = stamp.modified;
    domain.size = stamp.size;
    return true;
}

bool HXUserDefaults::synchronize(HXError* error)
{
    std::lock_guard lock(_mutex);
    bool ok = true;
    for (auto& [name, domain] : _domains) {
        if (domain->dirty) {
            HXError failure;
            if (!writeDomainLocked(name, *domain, &failure)) {
                // Only the first failure is reported in `error`; later ones just make the result
                // false.
                if (ok && error)
                    *error = failure;
                ok = false;
            }
            continue;
        }
        // Unchanged here: take in what another process wrote since.
        std::string path = pathForDomain(name);
        Stamp stamp = stampOf(path);
        // The file is unchanged when both stamps say it is missing, or when inode, size and
        // modification time (down to nanoseconds) all match.
        bool same = stamp.exists == domain->haveStamp
            && (!stamp.exists
                || (stamp.inode == domain->inode && stamp.size == domain->size
                    && stamp.modified.tv_sec == domain->modified.tv_sec
                    && stamp.modified.tv_nsec == domain->modified.tv_nsec));
        // Read-only domains are never reread.
        if (same || !domain->writable)
            continue;
        HXError readError;
        auto value = HXPropertyList::readFromFile(path, &readError);
        if (value && value->isDictionary()) {
            domain->values = value->dictionaryValue();
        } else if (!stamp.exists || readError.code() == HXFileNoSuchFileError) {
            // Another process removed the file, so its values are gone here too.
            domain->values.clear();
        } else if (value || readError.code() == HXPropertyListReadCorruptError) {
            // Damaged by someone else: keep it aside and write back what we hold.
            if (setAside(path)) {
                domain->dirty = true;
                HXError failure;
                if (!writeDomainLocked(name, *domain, &failure)) {
                    if (ok && error)
                        *error = failure;
                    ok = false;
                }
            }
            continue;
        } else {
            continue; // unreadable for now; try again next time
        }
        // The new stamp is recorded only after a successful reread or a disappearance.
        domain->haveStamp = stamp.exists;
        domain->inode = stamp.inode;
        domain->modified = stamp.modified;
        domain->size = stamp.size;
    }
    return ok;
}

HXPropertyList::Dictionary HXUserDefaults::persistentDomainForName(const std::string& name) const
{
    std::lock_guard lock(_mutex);
    // Reads the domain from disk if it is not cached yet.
    return domainLocked(name).values;
}

void HXUserDefaults::setPersistentDomain(const HXPropertyList::Dictionary& domain, const std::string& name)
{
    std::lock_guard lock(_mutex);
    Domain& d = domainLocked(name);
    // Replaces the whole contents; null values are left out.
    d.values.clear();
    for (const auto& [key, value] : domain)
        if (!value.isNull())
            d.values[key] = value;
    d.dirty = true;
    noteChangeLocked();
}

void HXUserDefaults::removePersistentDomainForName(const std::string& name)
{
    std::lock_guard lock(_mutex);
    Domain& d = domainLocked(name);
    // The file is not deleted: the next save writes an empty dictionary.
    d.values.clear();
    d.dirty = true;
    noteChangeLocked();
}
