/*
 * Turns the options of an animated run into a scene, a frame count and, where neither the options
 * nor the keys give a view, one fitted view, then cuts single pictures out of them.
 * loadAnimation() comes first, with the scene read from a file or built from the --morph entries;
 * frameOf() works from its arguments alone, so frames can be made in any order. askedFrame() joins
 * the two for a single frame. frameArguments() goes the other way, from options to command words,
 * and needs the frame number and rate that frameOf() sets.
 */
#include "animation.h"

#include "lcgrandom.h"
#include "planeview.h"
#include "recipe.h"

#include <algorithm>
#include <sstream>

namespace {

// --morph's scene: the entries, or presets, apart by equal times over --seconds, as a scene file
// would give them; its messages without the lines of a file that is not there.
Scene morphScene(const RenderOptions &options, std::vector<std::string> &warnings)
{
    // The scene is built as text, one key line an entry, and handed to parseScene(), so that no
    // second way of making keys is needed here.
    std::string text;
    // Puts a backslash before a quote or backslash, so that a name holding either stays one word:
    // a"b becomes "a\"b".
    const auto quoted = [](const std::string &word) {
        std::string result = "\"";
        for (const char c : word) {
            if (c == '"' || c == '\\')
                result += '\\';
            result += c;
        }
        return result + "\"";
    };
    const std::size_t count = options.morph.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::ostringstream time;
        // 17 significant digits bring a double back exactly when it is read from text.
        time.precision(17);
        // Four entries over 6 seconds get keys at 0, 2, 4 and 6. At least two entries are needed,
        // as one would make this 0 / 0.
        time << *options.seconds * double(k) / double(count - 1);
        text += "key " + time.str()
                + (options.ifsFile.empty() ? " preset " + quoted(options.morph[k])
                                           : " ifs " + quoted(options.ifsFile) + " name " + quoted(options.morph[k]))
                + "\n";
    }
    std::istringstream in(text);
    try {
        return parseScene(in, "--morph", warnings);
    } catch (const IfsError &error) {
        // "--morph:LINE: key: MESSAGE": the line is the entry's place, which the message names.
        const std::string message = error.what();
        // The mark is 7 characters long: "--morph:2: key: MESSAGE" becomes "--morph: MESSAGE". A
        // message without the mark is kept whole.
        const std::size_t key = message.find(": key: ");
        throw RenderError(RenderError::BadInput,
                          "--morph: " + (key == std::string::npos ? message : message.substr(key + 7)));
    }
}

// The box of the attractors of every frame, each found as a still's is.
PlaneBox framesBox(const Animation &animation, std::uint64_t seed)
{
    // Starts from frame 0's own box, so that no made-up empty box can widen the result.
    PlaneBox all = attractorBox(animation.scene.mapsAt(0), seed);
    for (std::uint64_t frame = 1; frame < animation.frames; ++frame) {
        const PlaneBox box
            = attractorBox(animation.scene.mapsAt(Scene::frameTime(frame, animation.framesPerSecond)), seed);
        // Takes the outer edge on each side: x from 0 to 2 and x from -1 to 1 give -1 to 2.
        all = {std::min(all.xMin, box.xMin), std::min(all.yMin, box.yMin), std::max(all.xMax, box.xMax),
               std::max(all.yMax, box.yMax)};
    }
    return all;
}

} // namespace

Animation loadAnimation(const RenderOptions &options, std::vector<std::string> &warnings)
{
    Animation animation;
    if (!options.sceneFile.empty()) {
        try {
            animation.scene = readSceneFile(options.sceneFile, warnings);
        } catch (const IfsError &error) {
            // Callers are promised RenderError, so the parser's own error is turned into one here,
            // as morphScene() does for its entries.
            throw RenderError(RenderError::BadInput, error.what());
        }
    } else {
        animation.scene = morphScene(options, warnings);
    }
    // The rate must be settled before the frames are counted; the option goes before the scene's
    // own.
    animation.framesPerSecond = options.framesPerSecond.value_or(animation.scene.framesPerSecond);
    animation.frames = animation.scene.frameCount(animation.framesPerSecond);
    // Checked before the view is fitted, because framesBox() finds an attractor for each frame.
    if (animation.frames > MaxFrames)
        throw RenderError(RenderError::BadInput,
                          "the animation has " + std::to_string(animation.frames) + " frames, more than 10,000,000");
    if (!options.view && !animation.scene.hasViews()) {
        const PixelView view = boxView(framesBox(animation, options.seed.value_or(LcgRandom::StartState)),
                                       options.width, options.height);
        // boxView() gives the top left corner and pixels per unit, while the options hold left,
        // bottom, right and top. With a height of 600, 200 pixels per unit and a top of 2, the
        // bottom is 2 - 3 = -1.
        animation.view = {view.left, view.top - options.height / view.perUnitY,
                          view.left + options.width / view.perUnitX, view.top};
    }
    return animation;
}

// Works on a copy of the options, so the caller's stay as they are for the next frame.
Frame frameOf(const RenderOptions &options, const Animation &animation, std::uint64_t frame)
{
    Frame result{options, {}};
    const double seconds = Scene::frameTime(frame, animation.framesPerSecond);
    result.options.frame = frame;
    // The copy stands for one picture, named by `frame`, so it must not hold `frames` as well.
    result.options.frames.reset();
    result.options.framesPerSecond = animation.framesPerSecond;
    // A view in the options is already in the copy. Otherwise the fitted one goes first;
    // loadAnimation() leaves it unset only when the options or the keys give a view, so viewAt()
    // is reached only with keys that have them.
    if (!options.view)
        result.options.view = animation.view ? *animation.view : animation.scene.viewAt(seconds);
    result.subject.name = "frame " + std::to_string(frame);
    result.subject.maps = animation.scene.mapsAt(seconds);
    // The instants evenly within the shutter, about the frame's time.
    const int samples = options.motionSamples;
    // Four samples sit at -0.375, -0.125, 0.125 and 0.375 of the shutter's time, evenly about the
    // frame's. With one sample `instants` stays empty and `maps` alone describes the frame.
    if (samples > 1)
        for (int k = 0; k < samples; ++k)
            result.subject.instants.push_back(animation.scene.mapsAt(
                seconds + options.shutter / animation.framesPerSecond * ((k + 0.5) / samples - 0.5)));
    return result;
}

// The text begins with a space, to be appended to a command. The rate, the frame and, for a morph,
// the seconds must be set, as value() throws on an empty optional.
std::string frameArguments(const RenderOptions &options)
{
    std::string text;
    if (!options.sceneFile.empty()) {
        text = " --scene " + shellWord(options.sceneFile);
    } else {
        if (!options.ifsFile.empty())
            text = " --ifs " + shellWord(options.ifsFile);
        // The names are joined by commas first and quoted as one word after, since --morph takes
        // them as a single argument.
        std::string names;
        for (const std::string &name : options.morph)
            names += (names.empty() ? "" : ",") + name;
        text += " --morph " + shellWord(names) + " --seconds " + shortestNumber(options.seconds.value());
    }
    text += " --fps " + shortestNumber(options.framesPerSecond.value());
    if (options.motionSamples > 1)
        text += " --motion-blur " + std::to_string(options.motionSamples) + "," + shortestNumber(options.shutter);
    return text + " --frame " + std::to_string(options.frame.value());
}

Frame askedFrame(const RenderOptions &options, std::vector<std::string> &warnings)
{
    const Animation animation = loadAnimation(options, warnings);
    // Frames count from 0, so an animation of 100 takes 0 to 99. The caller must have set `frame`,
    // which is read here without a test.
    if (*options.frame >= animation.frames)
        throw RenderError(RenderError::BadInput, "--frame: the animation has " + std::to_string(animation.frames)
                                                     + " frames, 0 to " + std::to_string(animation.frames - 1));
    return frameOf(options, animation, *options.frame);
}
