#pragma once

// An animation's keys and how the frames go between them, as a scene file gives them.
//
// A scene file is UTF-8 text read as IFS files are (the same bounds and checks), one statement a
// line; a # starts a comment, blank lines are skipped, and a word with blanks in it is written in
// double quotes ("Barnsley fern"; \" and \\ within them stand for " and \):
//
//   fps 30                    frames a second (default 30; --fps gives another)
//   interpolation smooth      smooth (default): the Catmull-Rom curve through the keys; linear
//   ease in-out               none (default), in, out or in-out: every move from a key to the next
//                             starts from rest, ends at rest, or both
//   loop 2                    the last key flows back into the first in 2 seconds, so that the
//                             clip repeats without a seam
//   key TIME SOURCE [view XMIN,YMIN,XMAX,YMAX] [hold SECONDS] [turns N]
//
// A key is reached TIME seconds into the scene (the first key's time is the start; each key's
// after the key before and its hold), shows SOURCE, and stays HOLD seconds before it moves on.
// SOURCE is one of
//   preset NAME               a fractal of the window's list: 0-6, its text or triangle, fern, ...
//   ifs FILE [name NAME | entry K]
//                             an entry of an IFS file (its path from the scene file's folder), by
//                             name or number; a file of one entry needs neither
//   maps                      maps written in the lines after it, "a b c d e f [probability]" as
//                             in an IFS file (every map with a probability, or none), up to "end"
// Every key has a view, or none: the frames' view is then the keys' views on their way (the zoom
// even in scale), else one view fitted to the attractors of the whole scene. TURNS whole turns
// counter-clockwise (clockwise below 0) are added to every map's turn on the way to the next key,
// which is otherwise the short way round.

#include "morph.h"

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

inline constexpr double DefaultFramesPerSecond = 30;
inline constexpr double MaxFramesPerSecond = 1000;
// The most frames a scene may have: five and a half days at 30 frames a second.
inline constexpr std::uint64_t MaxFrames = 10'000'000;

struct SceneKey
{
    // The line that gives it.
    int line = 0;
    double time = 0;
    double hold = 0;
    // As frames' names tell it: the entry's name, the preset's list text, or "maps".
    std::string name;
    MorphKey morph;
};

struct Scene
{
    // As messages name it.
    std::string file;
    double framesPerSecond = DefaultFramesPerSecond;
    Interpolation interpolation = Interpolation::Smooth;
    Ease ease = Ease::None;
    // The seconds the last key takes to flow back into the first, where the scene loops.
    std::optional<double> loop;
    std::vector<SceneKey> keys;

    // The seconds from the first key to the last one's end (its hold), and with a loop back to
    // the first: a looped scene's frames repeat after this.
    double length() const;
    // How many frames the scene has at `fps`: one at each 1/fps seconds from the first key, up to
    // the last key's end, or short of the length where the scene loops.
    std::uint64_t frameCount(double fps) const;
    // The seconds from the first key at which frame `frame` (from 0) falls.
    static double frameTime(std::uint64_t frame, double fps) { return double(frame) / fps; }
    // Whether the keys give the views.
    bool hasViews() const { return !keys.empty() && keys.front().morph.view.has_value(); }

    // The maps at `seconds` from the first key (taken modulo the length where the scene loops): a
    // key's own maps while it is shown or held, else the maps between two keys on their way.
    IfsMaps mapsAt(double seconds) const;
    // The view at `seconds`, where the keys give views.
    std::array<double, 4> viewAt(double seconds) const;
    // The key shown at `seconds`, where one is (reached and not yet left), else nullptr.
    const SceneKey *keyAt(double seconds) const;

private:
    // The span of keys about `seconds`, and the share of its way.
    struct Place
    {
        MorphSpan span;
        double u = 0;
    };
    Place placeAt(double seconds) const;
};

// Reads a scene from `in`; `fileName` names it in messages and is the folder IFS files are found
// from. Throws IfsError, "FILE:LINE: message", at the first fault: of the text as for IFS files,
// of syntax, an unknown preset or entry, an IFS file that cannot be read (its own message after
// the scene's line), times out of order, views on some keys only, no key. Each warning of an IFS
// file or of a key's maps goes into `warnings`, a line each.
Scene parseScene(std::istream &in, const std::string &fileName, std::vector<std::string> &warnings);
// Reads the scene file at `path` with parseScene().
Scene readSceneFile(const std::string &path, std::vector<std::string> &warnings);
