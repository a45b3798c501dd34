/*
 * Turns the words typed for options into values, and output names into checked file names,
 * throwing RenderError::BadInput for a word that is refused. The number readers rest on
 * std::from_chars and require it to stop exactly at the end of the text, so trailing characters
 * are refused instead of ignored. parseDouble underlies the readers that take fractions, while
 * parseWhole serves parseFrameRange. The three frame name functions share frameField, the one
 * place that decides what a pattern is, so a name that checkFramePattern accepts is one that
 * frameFileName can fill in. Nothing is kept between calls.
 */
#include "optionvalues.h"

#include "pixelfilter.h"
#include "plaintext.h"
#include "presetcatalogue.h"
#include "scene.h"
#include "videofile.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

// Returns false unless the whole text is one finite number. `value` may have been overwritten even
// then, as with "1e9x", so a caller must look at the result or reset the value.
bool parseDouble(std::string_view text, double &value)
{
    // from_chars takes a leading minus but no plus, so the plus is dropped here.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // from_chars does not depend on the locale, so the decimal point is a dot everywhere. It also
    // reads "inf" and "nan", which is why isfinite is asked below; without it a NaN would pass
    // range checks written as `value < least`.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

} // namespace

// A number from `least` to `most`, else bad usage naming the option.
double parseNumber(const std::string &option, const std::string &text, double least, double most)
{
    double value = 0;
    if (!parseDouble(text, value) || value < least || value > most) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", least, most);
        throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not a number from " + range);
    }
    return value;
}

// A whole number in decimal digits from `least` to `most`, else bad usage naming the option.
std::uint64_t parseWhole(const std::string &option, const std::string &text, std::uint64_t least, std::uint64_t most)
{
    // For an unsigned type from_chars takes no sign and no leading space, so "-1", "+5" and " 5"
    // are all refused. A number too large for 64 bits comes back as an error, not wrapped round.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not a number from "
                                                     + std::to_string(least) + " to " + std::to_string(most));
    return value;
}

// One of `words`, else bad usage naming the option and the words it takes.
std::string parseWord(const std::string &option, const std::string &text, std::initializer_list<const char *> words)
{
    // The comparison is exact, case included. The choices gathered on the way are used only when
    // no word matches: "a", "b" and "c" read "a or b or c" in the message.
    std::string choices;
    for (const char *word : words) {
        if (text == word)
            return text;
        choices += std::string(choices.empty() ? "" : " or ") + word;
    }
    throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not " + choices);
}

// "R[,MIN[,CURVE]]" or "maps".
EstimatorSettings parseEstimator(const std::string &text)
{
    if (asciiLower(text) == "maps")
        return FromTheMaps;
    // Starts from the defaults, so that a MIN or CURVE left out keeps its default value.
    EstimatorSettings settings = DefaultKernel;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        // An empty piece is kept as a part, so "9,,0.4" gives three parts and fails on the empty
        // MIN instead of shifting CURVE into its place. Empty text gives one empty part, so
        // parts[0] exists in every case.
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // A text that starts with a letter is taken for a misspelt "maps" and gets the message naming
    // both forms, rather than one about RADIUS.
    if (parts.size() > 3 || (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))))
        throw RenderError(RenderError::BadInput,
                          "--estimator: '" + text + "' is neither RADIUS[,MIN[,CURVE]] nor maps");
    settings.radius = parseNumber("--estimator: RADIUS", parts[0], 0, Estimator::MaxRadius);
    if (parts.size() > 1) {
        // MIN has its own check instead of parseNumber because its upper limit is the radius just
        // read, and the message says so.
        double minimum = -1;
        if (!parseDouble(parts[1], minimum) || minimum < 0 || minimum > settings.radius) {
            char range[64];
            std::snprintf(range, sizeof range, "%g", settings.radius);
            throw RenderError(RenderError::BadInput,
                              "--estimator: MIN: '" + parts[1] + "' is not a number from 0 to RADIUS, " + range);
        }
        settings.minimum = minimum;
    } else {
        // The default minimum may lie above a small radius typed by the user. Lowering it keeps
        // the rule that the minimum is never above the radius, which a typed MIN has to meet as
        // well.
        settings.minimum = std::min(settings.minimum, settings.radius);
    }
    if (parts.size() > 2)
        settings.curve = parseNumber("--estimator: CURVE", parts[2], 0, Estimator::MaxCurve);
    return settings;
}

// "WxH", each side 1 to the largest the density takes.
std::pair<int, int> parseSize(const std::string &text)
{
    // The text is split at the first x, so in "800x600x2" the second part is "600x2", which is not
    // a whole number and is refused.
    const std::size_t x = text.find_first_of("xX");
    int width = 0;
    int height = 0;
    // A side too large for an int is an error here, while zero or a negative side is read and then
    // refused by the range check below, with its own message.
    const auto whole = [](std::string_view part, int &value) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return !part.empty() && error == std::errc() && end == part.data() + part.size();
    };
    const std::string_view all(text);
    if (x == std::string::npos || !whole(all.substr(0, x), width) || !whole(all.substr(x + 1), height))
        throw RenderError(RenderError::BadInput, "--size: '" + text + "' is not WIDTHxHEIGHT, for example 1920x1080");
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        throw RenderError(RenderError::BadInput,
                          "--size: each side must be 1 to " + std::to_string(MaxSide) + " pixels, not " + text);
    return {width, height};
}

// The corners come back in the order typed: XMIN, YMIN, XMAX, YMAX.
std::array<double, 4> parseView(const std::string &text)
{
    std::array<double, 4> corners{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        // The first three numbers must end at a comma and the last one takes all the rest. With
        // "0,0,1,1,5" the last piece is "1,5", which is no number, so a fifth value is refused.
        const std::size_t comma = i + 1 < corners.size() ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parseDouble(std::string_view(text).substr(start, comma - start), corners[i]))
            throw RenderError(RenderError::BadInput, "--view: '" + text + "' is not four numbers XMIN,YMIN,XMAX,YMAX");
        start = comma + 1;
    }
    if (!(corners[0] < corners[2]) || !(corners[1] < corners[3]))
        throw RenderError(RenderError::BadInput,
                          "--view: the rectangle " + text + " is empty: XMIN must be below XMAX and YMIN below YMAX");
    return corners;
}

// A whole number of points from 0 to MaxPoints, in digits or as a power of ten such as 1e9 or
// 2.5e8.
std::uint64_t parsePoints(const std::string &text)
{
    // Digits are read as an integer first, so they never pass through a double on their way to the
    // result. For "1e9" this reading stops at the e with `whole` at 1, `digits` is false, and the
    // text is read again as a double, 1000000000.
    std::uint64_t whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    double value = -1;
    const bool digits = !text.empty() && error == std::errc() && end == text.data() + text.size();
    if (digits)
        value = double(whole);
    else if (text.find_first_of("eE") != std::string::npos && !parseDouble(text, value))
        value = -1;
    // -1 stands for a text that could not be read. "2.5e8" is whole and passes, "25e-1" is 2.5 and
    // fails the floor test, and "1.5" has no exponent, so it stays at -1. The limit is checked
    // before the conversion back to an integer, which would be undefined for a double out of
    // range.
    if ((!digits && (value < 0 || value != std::floor(value))) || value > double(MaxPoints) || whole > MaxPoints)
        throw RenderError(RenderError::BadInput,
                          "--points: must be a whole number from 0 to 1000000000000 (1e12), not '" + text + "'");
    return digits ? whole : std::uint64_t(value);
}

// A number of bytes: a number, alone or followed by a unit of 2^10, 2^20, 2^30 or 2^40 bytes,
// spelt as people spell it: K, KB, KiB, M, MB, MiB, G, GB, GiB, T, TB, TiB in any case, or B
// for bytes. A fraction is taken (1.5G) and the bytes rounded down.
std::uint64_t parseMemory(const std::string &text)
{
    // Splits the text at the first character that is neither digit nor dot: "1.5G" gives "1.5" and
    // "g". A sign or an exponent therefore lands in the unit and is refused there, as in "-5" or
    // "1e9".
    const std::size_t unitStart = text.find_first_not_of("0123456789.");
    const std::string_view number = std::string_view(text).substr(0, unitStart);
    const std::string unit = asciiLower(unitStart == std::string::npos ? std::string() : text.substr(unitStart));
    // -1 means that the unit is not known; bare bytes have shift 0.
    int shift = -1;
    constexpr std::array<std::pair<char, int>, 4> Prefixes{{{'k', 10}, {'m', 20}, {'g', 30}, {'t', 40}}};
    if (unit.empty() || unit == "b")
        shift = 0;
    for (const auto &[prefix, bits] : Prefixes)
        if (!unit.empty() && unit[0] == prefix && (unit.size() == 1 || unit.substr(1) == "b" || unit.substr(1) == "ib"))
            shift = bits;
    double value = -1;
    if (!number.empty() && number.find_first_not_of("0123456789.") == std::string_view::npos
        && std::count(number.begin(), number.end(), '.') <= 1 && number != ".")
        parseDouble(number, value);
    // Multiplies by 2^shift: 1.5 with shift 30 is 1610612736 bytes. The result must be below 2^64
    // before it is cast, since converting a larger double to a 64-bit integer is undefined. An
    // unread number is still -1 here and is refused.
    const double bytes = std::ldexp(value, std::max(shift, 0));
    if (shift < 0 || value < 0 || !(bytes < 0x1p64))
        throw RenderError(RenderError::BadInput, "--memory: '" + text
                                                     + "' is not a size such as 512M, 4GB or 2GiB (bytes, or K, M, G "
                                                       "or T of 1024, 1024^2, 1024^3 or 1024^4 bytes)");
    return std::uint64_t(bytes);
}

namespace {

// The formats people name a file by that zarnik1-render does not write, by the extension in lower
// case.
constexpr std::array<std::pair<const char *, const char *>, 22> OtherFormats{
    {{"jpg", "JPEG"},       {"jpeg", "JPEG"},     {"jpe", "JPEG"},      {"gif", "GIF"},   {"bmp", "BMP"},
     {"tif", "TIFF"},       {"tiff", "TIFF"},     {"webp", "WebP"},     {"avif", "AVIF"}, {"heic", "HEIF"},
     {"heif", "HEIF"},      {"jxl", "JPEG XL"},   {"jp2", "JPEG 2000"}, {"svg", "SVG"},   {"pdf", "PDF"},
     {"eps", "PostScript"}, {"ps", "PostScript"}, {"ppm", "PPM"},       {"pgm", "PGM"},   {"pnm", "PNM"},
     {"exr", "OpenEXR"},    {"tga", "TGA"}}};

} // namespace

// Throws for a name to be refused and returns quietly for one to be let through.
void checkOutputFormat(const std::string &output)
{
    // Only the last component of the path is looked at, so a dot in a directory's name is not
    // taken for an extension. Without a slash, npos + 1 is 0 and the whole output is the name.
    const std::string name = output.substr(output.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    // A dot at the very start marks a hidden file such as ".fern", not an extension.
    if (dot == std::string::npos || dot == 0)
        return;
    const std::string extension = asciiLower(name.substr(dot + 1));
    // The suggested name keeps everything up to and including the dot: "a/fern.JPG" becomes
    // "a/fern.png". "gif" is in this table, so it is answered here before the video check is
    // reached.
    for (const auto &[known, format] : OtherFormats)
        if (extension == known)
            throw RenderError(RenderError::BadInput, "-o: " + output + " names a " + format
                                                         + " file, and zarnik1-render writes PNG: name it "
                                                         + output.substr(0, output.size() - extension.size()) + "png");
    if (VideoFile::formatOf(output))
        throw RenderError(
            RenderError::BadInput,
            "-o: " + output + " names a video, and a picture is written as PNG: name it "
                + output.substr(0, output.size() - extension.size())
                + "png (an animation, of --scene or --morph, goes into .mp4, .webm, .mkv, .apng or .gif)");
}

std::vector<std::string> splitMorph(const std::string &text)
{
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        // The end of the text counts as a last comma. After a trailing comma, as in "A,", one more
        // round finds an empty name and refuses it, and so does an empty text in its first round.
        const std::size_t comma = std::min(text.find(',', start), text.size());
        names.push_back(text.substr(start, comma - start));
        if (names.back().empty())
            throw RenderError(RenderError::BadInput,
                              "--morph: '" + text
                                  + "' names an empty entry; give names apart by commas, such as "
                                    "'Barnsley fern,Fern 2'");
        if (comma == text.size())
            break;
        start = comma + 1;
    }
    if (names.size() < 2)
        throw RenderError(RenderError::BadInput,
                          "--morph: '" + text + "' names one entry; an animation goes from one to another");
    return names;
}

std::pair<std::uint64_t, std::uint64_t> parseFrameRange(const std::string &text)
{
    // Both ends belong to the range, and frames count from 0, hence the limit of MaxFrames - 1.
    // "5" gives {5, 5} and "3-7" gives {3, 7}; "-5" has an empty first number and is refused.
    const std::size_t dash = text.find('-');
    const std::uint64_t first = parseWhole("--frames", text.substr(0, dash), 0, MaxFrames - 1);
    if (dash == std::string::npos)
        return {first, first};
    const std::uint64_t last = parseWhole("--frames", text.substr(dash + 1), 0, MaxFrames - 1);
    if (last < first)
        throw RenderError(RenderError::BadInput, "--frames: '" + text + "' ends before it starts");
    return {first, last};
}

namespace {

// Where the frame's number goes in the pattern, and how many digits it takes at least; nullopt
// where the pattern holds no such place, or another %.
struct FrameField
{
    // The field covers the characters from `start` up to, but not including, `end`.
    std::size_t start = 0;
    std::size_t end = 0;
    int digits = 1;
};

// "%d" gives a field of two characters and one digit, "%05d" one of four characters and five
// digits. "%5d", "%00d" and "%012d" are refused, as is a second field.
std::optional<FrameField> frameField(const std::string &pattern)
{
    std::optional<FrameField> field;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        // Both characters of "%%" are stepped over, so that the second is not read as the start of
        // a field: "%%d" is a percent sign and a d.
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        FrameField found{i, i + 2, 1};
        if (i + 3 < pattern.size() && pattern[i + 1] == '0' && pattern[i + 2] >= '1' && pattern[i + 2] <= '9'
            && pattern[i + 3] == 'd')
            found = {i, i + 4, pattern[i + 2] - '0'};
        else if (i + 1 >= pattern.size() || pattern[i + 1] != 'd')
            return std::nullopt;
        if (field)
            return std::nullopt;
        field = found;
        // Goes to the field's last character; the loop's own step then moves past it.
        i = found.end - 1;
    }
    return field;
}

} // namespace

void checkFramePattern(const std::string &output)
{
    if (!frameField(output))
        throw RenderError(RenderError::BadInput,
                          "-o: an animation goes into a PNG file a frame, named with one %d or %05d for the frame's "
                          "number (such as 'frames/%05d.png'; %% is a %), or into a video: .mp4, .webm, .mkv, .apng "
                          "or .gif; --frame K draws one frame");
}

bool namesFrames(const std::string &output)
{
    return frameField(output).has_value();
}

// The pattern must be one that namesFrames accepts; for another, value() throws
// std::bad_optional_access.
std::string frameFileName(const std::string &pattern, std::uint64_t frame)
{
    const FrameField field = frameField(pattern).value();
    std::string number = std::to_string(frame);
    // The digits are a least width, not a limit: with "%05d" frame 42 gives 00042 and frame 123456
    // keeps all six digits, so that no two frames share a name.
    if (number.size() < std::size_t(field.digits))
        number.insert(0, std::size_t(field.digits) - number.size(), '0');
    std::string name;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (i == field.start) {
            name += number;
            i = field.end - 1;
        } else {
            name += pattern[i];
            // Any % outside the field is the first of a "%%", as frameField has made sure, so one
            // is written and the other skipped. "100%%/%03d.png" with frame 7 gives
            // "100%/007.png".
            if (pattern[i] == '%')
                ++i;
        }
    }
    return name;
}
