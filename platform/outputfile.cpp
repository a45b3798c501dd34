#include "outputfile.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Named temporary files to remove when a signal ends the program: a picture and the checkpoint of
// its drawing may be written at the same time.
constexpr int TemporarySlots = 2;
char g_temporary[TemporarySlots][PATH_MAX];
volatile std::sig_atomic_t g_haveTemporary[TemporarySlots] = {};

// The signals whose default action ends the program and that a handler may catch, less those of a
// fault in the program itself (SIGSEGV and the like), which belong to the debugger or sanitizer.
constexpr std::array TerminatingSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2, SIGPIPE, SIGALRM,
                                        SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT};

extern "C" void removeTemporaryAndDie(int signal)
{
    for (int slot = 0; slot < TemporarySlots; ++slot)
        if (g_haveTemporary[slot])
            unlink(g_temporary[slot]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Sets the handler once, for the signals the program was not started with ignored: under nohup a
// hang-up must go on being ignored.
void catchTerminatingSignalsOnce()
{
    static bool caught = false;
    if (caught)
        return;
    caught = true;
    for (int signal : TerminatingSignals) {
        struct sigaction current
        {
        };
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = removeTemporaryAndDie;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

// Returns the slot that holds the name, or -1 when every slot is taken.
int registerTemporary(const std::string &path)
{
    catchTerminatingSignalsOnce();
    for (int slot = 0; slot < TemporarySlots; ++slot) {
        if (g_haveTemporary[slot])
            continue;
        std::memcpy(g_temporary[slot], path.c_str(), path.size() + 1);
        g_haveTemporary[slot] = 1;
        return slot;
    }
    return -1;
}

void forgetTemporary(int slot)
{
    if (slot >= 0)
        g_haveTemporary[slot] = 0;
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseNameOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// `path` with every symbolic link along its last component followed; a link to nowhere gives the
// name it points to, which is then created, as a shell's redirection would.
std::string followLinks(const std::string &path)
{
    std::string current = path;
    for (int depth = 0; depth < 40; ++depth) {
        struct stat status;
        if (lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return current;
        std::string link(PATH_MAX, '\0');
        const ssize_t length = readlink(current.c_str(), link.data(), link.size());
        if (length < 0 || std::size_t(length) >= link.size())
            return current;
        link.resize(std::size_t(length));
        current = link.front() == '/' ? link : folderOf(current) + "/" + link;
    }
    errno = ELOOP;
    return {};
}

// A name for a temporary file in `folder` that no file has yet. Returns an empty string, with
// errno set, when none can be had.
std::string unusedName(const std::string &folder)
{
    static std::minstd_rand random(std::random_device{}());
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + "/" + OutputFile::TemporaryPattern;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = Letters[random() % (sizeof Letters - 1)];
        struct stat status;
        if (lstat(name.c_str(), &status) != 0 && errno == ENOENT)
            return name;
    }
    errno = EEXIST;
    return {};
}

// The descriptor a name stands for: "-" and /dev/stdout for standard output, /dev/fd/N and
// /proc/self/fd/N for N; -1 for any other name. The bytes go to the open descriptor as it is, so
// that "-o /dev/stdout >> pictures" appends and a file the shell opened is not replaced by name.
int openDescriptorNamed(const std::string &path)
{
    if (path == "-" || path == "/dev/stdout")
        return STDOUT_FILENO;
    if (path == "/dev/stderr")
        return STDERR_FILENO;
    for (const std::string prefix : {"/dev/fd/", "/proc/self/fd/"}) {
        if (path.compare(0, prefix.size(), prefix) != 0 || path.size() == prefix.size())
            continue;
        int descriptor = 0;
        const char *digits = path.c_str() + prefix.size();
        const auto [end, error] = std::from_chars(digits, path.c_str() + path.size(), descriptor);
        if (error == std::errc() && end == path.c_str() + path.size())
            return descriptor;
    }
    return -1;
}

} // namespace

OutputFile::OutputFile(const std::string &path, Temporary temporary)
    : m_name(path)
{
    // A file size limit makes write() fail with EFBIG rather than end the program.
    std::signal(SIGXFSZ, SIG_IGN);

    if (path.empty())
        throw Error(Error::BadName, "the output file's name is empty");
    if (const int descriptor = openDescriptorNamed(path); descriptor >= 0) {
        if (path == "-" || descriptor == STDOUT_FILENO)
            m_name = "standard output";
        const int flags = fcntl(descriptor, F_GETFL);
        if (flags < 0)
            throw Error(Error::BadName, m_name + ": " + std::strerror(errno));
        if ((flags & O_ACCMODE) == O_RDONLY)
            throw Error(Error::BadName, m_name + ": not open for writing");
        if (isatty(descriptor))
            throw Error(Error::BadName, m_name + " is a terminal: send it to a file or a pipe");
        m_descriptor = descriptor;
        m_ownsDescriptor = false;
        m_inPlace = true;
        return;
    }

    struct stat status;
    const bool exists = stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) {
        const int error = errno;
        if (error == ENAMETOOLONG || error == ELOOP)
            fail(Error::BadName, error);
        throw Error(Error::BadName, "cannot write in " + folderOf(path) + ": " + std::strerror(error));
    }
    if (exists && S_ISDIR(status.st_mode))
        throw Error(Error::BadName, path + ": is a directory");
    if (exists && !S_ISREG(status.st_mode)) {
        m_descriptor = open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (m_descriptor < 0)
            fail(isSystemFailure(errno) ? Error::Failed : Error::BadName, errno);
        m_inPlace = true;
        return;
    }

    m_target = followLinks(path);
    if (m_target.empty())
        fail(Error::BadName, errno);
    const std::string folder = folderOf(m_target);
    const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
    if (baseNameOf(m_target).size() > std::size_t(nameMax > 0 ? nameMax : NAME_MAX)
        || m_target.size() + 1 > std::size_t(PATH_MAX))
        fail(Error::BadName, ENAMETOOLONG);
    if (exists && faccessat(AT_FDCWD, m_target.c_str(), W_OK, AT_EACCESS) != 0)
        fail(isSystemFailure(errno) ? Error::Failed : Error::BadName, errno);

    errno = EOPNOTSUPP;
    if (temporary == Temporary::UnnamedIfPossible)
        m_descriptor = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // An unnamed file is linked into place through /proc; without either, a named one is used.
    if (m_descriptor >= 0 && access(("/proc/self/fd/" + std::to_string(m_descriptor)).c_str(), F_OK) != 0) {
        close(m_descriptor);
        m_descriptor = -1;
        errno = EOPNOTSUPP;
    }
    if (m_descriptor < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // No signal may come between the file's making and its registration.
        std::string name = folder + "/" + TemporaryPattern;
        catchTerminatingSignalsOnce();
        sigset_t all, before;
        sigfillset(&all);
        sigprocmask(SIG_BLOCK, &all, &before);
        m_descriptor = mkostemp(name.data(), O_CLOEXEC);
        const int error = errno;
        if (m_descriptor >= 0) {
            m_temporary = name;
            m_slot = registerTemporary(m_temporary);
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        errno = error;
    }
    if (m_descriptor < 0) {
        const int error = errno;
        throw Error(isSystemFailure(error) ? Error::Failed : Error::BadName,
                    "cannot write in " + folder + ": " + std::strerror(error));
    }

    if (exists) {
        // The replacement is the same file to its owner: the same permission bits and owner. Only
        // the superuser may give a file away; anyone else keeps their own.
        if (fchown(m_descriptor, status.st_uid, status.st_gid) != 0)
            (void)fchown(m_descriptor, uid_t(-1), status.st_gid);
        fchmod(m_descriptor, status.st_mode & 07777);
    } else if (!m_temporary.empty()) {
        // mkstemp makes the file private; a new picture gets the permissions of any new file.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(m_descriptor, 0666 & ~mask);
    }
}

void OutputFile::catchTerminatingSignals()
{
    catchTerminatingSignalsOnce();
}

OutputFile::~OutputFile()
{
    discard();
}

void OutputFile::discard()
{
    if (m_descriptor >= 0 && m_ownsDescriptor)
        close(m_descriptor);
    m_descriptor = -1;
    if (!m_temporary.empty()) {
        unlink(m_temporary.c_str());
        m_temporary.clear();
        forgetTemporary(m_slot);
        m_slot = -1;
    }
}

void OutputFile::fail(Error::Kind kind, int error)
{
    discard();
    throw Error(kind, m_name + ": " + std::strerror(error));
}

void OutputFile::commit()
{
    if (m_descriptor < 0)
        throw Error(Error::Failed, m_name + ": already written");
    if (m_inPlace) {
        const int descriptor = m_descriptor;
        m_descriptor = -1;
        // A device or a pipe has nothing to make safe; a full disk behind it shows at close.
        if (m_ownsDescriptor && close(descriptor) != 0 && errno != EINTR)
            throw Error(Error::Failed, m_name + ": " + std::strerror(errno));
        return;
    }
    if (fsync(m_descriptor) != 0)
        fail(Error::Failed, errno);

    if (m_temporary.empty()) {
        const std::string self = "/proc/self/fd/" + std::to_string(m_descriptor);
        if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno != EEXIST)
                fail(Error::Failed, errno);
            // An existing file is replaced in one step: the new one gets a name beside it first.
            const std::string name = unusedName(folderOf(m_target));
            if (name.empty())
                fail(Error::Failed, errno);
            m_slot = registerTemporary(name);
            // A signal here removes a name that may not exist yet: harmless.
            if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) {
                forgetTemporary(m_slot);
                m_slot = -1;
                fail(Error::Failed, errno);
            }
            m_temporary = name;
        }
    }
    if (!m_temporary.empty() && std::rename(m_temporary.c_str(), m_target.c_str()) != 0)
        fail(Error::Failed, errno);
    m_temporary.clear();
    forgetTemporary(m_slot);
    m_slot = -1;
    const int descriptor = m_descriptor;
    m_descriptor = -1;
    if (close(descriptor) != 0 && errno != EINTR)
        throw Error(Error::Failed, m_name + ": " + std::strerror(errno));
}

bool namesSameFile(const std::string &one, const std::string &other)
{
    struct stat first;
    struct stat second;
    if (stat(one.c_str(), &first) == 0 && stat(other.c_str(), &second) == 0)
        return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    bool failed = false;
    const auto resolved = [&failed](const std::string &name) {
        std::error_code error;
        std::filesystem::path path = std::filesystem::absolute(name, error);
        if (!error)
            path = std::filesystem::weakly_canonical(path, error);
        failed = failed || bool(error);
        return path;
    };
    const std::filesystem::path a = resolved(one);
    const std::filesystem::path b = resolved(other);
    return failed ? one == other : a == b;
}

bool isSystemFailure(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EIO || error == ENOMEM || error == EMFILE || error == ENFILE
           || error == EFBIG;
}
