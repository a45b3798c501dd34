#pragma once

#include <stdexcept>
#include <string>
#include <sys/types.h>

// Where a program's output file goes, and how it appears there.
//
// A regular file, or a name that does not exist yet, is replaced whole or not at all. The bytes go
// into an unnamed file in the target's folder (O_TMPFILE), which the kernel throws away on any
// death, and commit() links it into place. Where the file system has no unnamed files they go into
// a hidden temporary file instead, which every catchable terminating signal removes. A symbolic
// link is followed: the file it points to is replaced and the link stays. An existing file keeps
// its permission bits (and its owner, where the program may set it); a file the user may not write
// is refused, as cp refuses it. The replacement is a new file: hard links to the old one keep the
// old contents.
//
// "-" and /dev/stdout are standard output, /dev/fd/N the open descriptor N, written as they are
// (appended to, when the shell opened them so), but never a terminal. Anything else that is not a
// regular file (a character device, a FIFO) is opened and written in place, never replaced.
//
// Everything that can be checked is checked by the constructor, before the caller has spent time
// on what it writes: a missing or unwritable folder, a directory, a name too long for its file
// system.
class OutputFile
{
public:
    class Error : public std::runtime_error
    {
    public:
        // BadName: the name given cannot be written (exit status 2); Failed: the system failed
        // (no space, an input/output error; exit status 1).
        enum Kind { BadName, Failed };
        Error(Kind kind, const std::string &message)
            : std::runtime_error(message)
            , m_kind(kind)
        {
        }
        Kind kind() const { return m_kind; }

    private:
        Kind m_kind;
    };

    // How a replaced file is written before it is put in place: unnamed where the file system
    // allows it, or always named (what other file systems get; tests try that way with it).
    enum class Temporary { UnnamedIfPossible, Named };

    // Throws Error. The message names the path: "PATH: reason".
    explicit OutputFile(const std::string &path, Temporary temporary = Temporary::UnnamedIfPossible);
    // Discards what was written, unless committed.
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    // Where to write the bytes.
    int descriptor() const { return m_descriptor; }
    // The name for messages: the path as given, or "standard output".
    const std::string &name() const { return m_name; }
    // Whether the bytes go straight to their place (standard output, a device, a FIFO).
    bool inPlace() const { return m_inPlace; }

    // Puts the written bytes in place and closes the file. Throws Error (Failed) when they cannot
    // be made safe on disk or linked into place; nothing is then left behind.
    void commit();

    // Sets the handler that removes named temporary files to the terminating signals, as the
    // first named temporary file does; a caller that handles some of them itself calls this first,
    // so that its own handlers stay.
    static void catchTerminatingSignals();

    // The name of a temporary file in a folder: short and of fixed length, so that it fits
    // wherever the target's own name fits.
    static constexpr const char *TemporaryPattern = ".zarnik1-XXXXXX";

private:
    void discard();
    [[noreturn]] void fail(Error::Kind kind, int error);

    std::string m_name;
    // The regular file that is replaced, symbolic links followed.
    std::string m_target;
    int m_descriptor = -1;
    bool m_inPlace = false;
    bool m_ownsDescriptor = true;
    // Set when the bytes go to a named temporary file rather than an unnamed one.
    std::string m_temporary;
    // Where the signal handler finds that name, or -1.
    int m_slot = -1;
};

// Whether two names lead to one file: the same file when both are there, else the same path once
// made absolute with "." and ".." and the links of the folders above it resolved. What a program
// writes must not replace what it reads.
bool namesSameFile(const std::string &one, const std::string &other);

// Whether an errno is a failure of the system (a full disk, a quota, an input or output error, no
// memory or files left) rather than of the name the user gave: what tells OutputFile::Error's
// Failed from BadName.
bool isSystemFailure(int error);
