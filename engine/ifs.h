#pragma once

// Iterated function systems of any size, as IFS files hold them.
//
// parseIfs() reads the text format that IFS programs share into IfsEntry values, one an entry of
// the file. ifsMaps() turns the chosen entry into what the chain renderer iterates: its maps and
// the normalised probability of each, by the rules of the format (weights from the determinants
// when the file gives none). presetIfs() gives a catalogue preset in the same form.

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

// The map (x, y) -> ((a·x + b·y) + e, (c·x + d·y) + f).
struct AffineMap
{
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

    friend bool operator==(const AffineMap &, const AffineMap &) = default;
};

struct IfsEntry
{
    std::string name;
    // The line of the file that opens the entry, and the line of each map.
    int line = 0;
    std::vector<int> mapLines;
    // A 3-D entry keeps no maps: it is listed but cannot be drawn.
    bool threeD = false;
    std::vector<AffineMap> maps;
    // One for each map when the file gives them, else empty.
    std::vector<double> probabilities;
};

// A malformed file. what() is the whole message, "FILE:LINE: message".
class IfsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads every entry of an IFS file; `fileName` names it in messages. Throws IfsError at the first
// fault, naming its line.
std::vector<IfsEntry> parseIfs(std::istream &in, const std::string &fileName);

// The entry called `name`: the first whose name matches exactly, else the first that matches
// ignoring the case of ASCII letters; nullptr when none does.
const IfsEntry *findEntry(const std::vector<IfsEntry> &entries, const std::string &name);

// What the renderer iterates: at least one map, each with its probability; the probabilities
// are at least 0 and sum to 1 up to rounding.
struct IfsMaps
{
    std::vector<AffineMap> maps;
    std::vector<double> probabilities;
};

// The maps of a 2-D entry with their probabilities. Given probabilities are normalised; without
// them each map weighs |a·d - b·c|, a map whose determinant is 0 weighing 1% of the largest one
// (all equal when every determinant is 0). Throws IfsError for a probability below 0 or a sum of
// 0. Each message in `warnings` (a sum off 1 by more than 0.001, a map that does not contract)
// is a whole line, "FILE:LINE: warning: ...".
IfsMaps ifsMaps(const IfsEntry &entry, const std::string &fileName, std::vector<std::string> &warnings);

// The largest factor by which the linear part of `map` stretches a vector (its largest singular
// value). A map contracts when this is below 1.
double stretchFactor(const AffineMap &map);

// The catalogue preset at `position` (0 to 6) as an IFS of four maps.
IfsMaps presetIfs(int position);
