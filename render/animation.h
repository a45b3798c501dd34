#pragma once

// An animation as the options give it (a scene file, or --morph's entries over --seconds), and each
// of its frames as the options and subject of one picture: the frame's maps, the animation's view
// and the options that name the frame, which its recipe holds so that the frame is drawn again
// alone from its PNG file.

#include "options.h"
#include "scene.h"
#include "subject.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Animation
{
    Scene scene;
    double framesPerSecond = DefaultFramesPerSecond;
    std::uint64_t frames = 0;
    // The view of every frame where neither --view nor the keys give one: fitted to the attractors
    // of all the frames, so that the picture does not jump from frame to frame.
    std::optional<std::array<double, 4>> view;
};

// Reads --scene's file, or makes --morph's scene; finds the view where it is fitted. Throws
// RenderError, bad input, for a scene that cannot be read or an entry that is not there; adds each
// warning of the files to `warnings`.
Animation loadAnimation(const RenderOptions &options, std::vector<std::string> &warnings);

// Frame `frame` as one picture: the options with the frame's number, the frames a second and the
// view, and the subject of the frame's maps.
struct Frame
{
    RenderOptions options;
    Subject subject;
};
Frame frameOf(const RenderOptions &options, const Animation &animation, std::uint64_t frame);

// The frame that --frame asks for, of the animation the options give. Throws RenderError, bad
// input, as loadAnimation() does and for a frame past the last; adds the files' warnings to
// `warnings`.
Frame askedFrame(const RenderOptions &options, std::vector<std::string> &warnings);

// The arguments that name the frame of `options` in a recipe's command: " --scene FILE --fps F
// --frame K", or the same with --morph's options in place of --scene's.
std::string frameArguments(const RenderOptions &options);
