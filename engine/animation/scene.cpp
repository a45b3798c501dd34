/*
 * Turns a scene file's text into keys and settings, then works out for a moment of the scene which
 * two keys surround it and how much of the way between them is done. Reading goes line by line,
 * each line split into words and handled by its first word, and stops at the first fault with an
 * IfsError. The checks made while reading carry the timing code: key times rise strictly past the
 * hold before them and a loop takes more than 0 seconds, so no move it divides by lasts 0. Maps,
 * views and shown keys at a time are found through one lookup, which points into the scene's own
 * keys.
 */
#include "scene.h"

#include "inputfile.h"
#include "plaintext.h"
#include "presetcatalogue.h"

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>

namespace {

constexpr TextFormat SceneFormat{"scene file", "a"};

// A word of a line, and whether it was quoted (a quoted word is never a keyword).
struct Word
{
    std::string text;
    bool quoted = false;
};

// Reads one scene. `m_line` is the line that fail() reports, so whoever moves to another line or
// reports on an earlier one sets it first. The finished scene is moved out of the reader, and
// `m_given` keeps the settings already seen, so a reader serves for a single read().
class SceneReader
{
public:
    SceneReader(const std::string &fileName, std::vector<std::string> &warnings)
        : m_fileName(fileName)
        , m_warnings(warnings)
    {
        // The folder keeps its trailing slash, so that a file name can be appended as it is:
        // "clips/a.scene" gives "clips/", and a name without a slash gives "", which leaves paths
        // relative to the working directory.
        const std::size_t slash = fileName.rfind('/');
        m_folder = slash == std::string::npos ? "" : fileName.substr(0, slash + 1);
    }

    // The lines are views into `text`, which must outlive the call. They are split up front
    // because the maps of a key span several lines, and keyMaps() must be able to move on through
    // them.
    Scene read(const std::string &text)
    {
        m_scene.file = m_fileName;
        std::vector<std::string_view> lines;
        // With `<=`, text that ends in a newline gives one more, empty line, which is skipped like
        // a blank one. Where no newline is left, find() gives npos and min() cuts it to the end of
        // the text; `start` then goes past the size and ends the loop.
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            lines.push_back(std::string_view(text).substr(start, end - start));
            start = end + 1;
        }
        for (std::size_t k = 0; k < lines.size(); ++k) {
            m_line = int(k + 1);
            const std::vector<Word> words = wordsOf(lines[k]);
            if (words.empty())
                continue;
            if (words[0].quoted)
                fail("a line starts with fps, interpolation, ease, loop or key, not " + quotedText(words[0].text));
            const std::string &verb = words[0].text;
            if (verb == "key") {
                SceneKey key = keyOf(words);
                // Empty maps are the sign that the source was "maps". keyMaps() takes `k` by
                // reference and leaves it on the "end" line, so the loop goes on with the line
                // after it.
                if (key.morph.maps.maps.empty())
                    key = keyMaps(std::move(key), lines, k);
                addKey(std::move(key));
            } else if (verb == "fps") {
                once(verb);
                m_scene.framesPerSecond = number(words, 1, "fps", 0, MaxFramesPerSecond);
                // number() lets its lower bound through, so 0 is turned away here; frame times are
                // divided by this rate.
                if (!(m_scene.framesPerSecond > 0))
                    fail("fps must be more than 0");
                last(words, 2);
            } else if (verb == "interpolation") {
                once(verb);
                m_scene.interpolation
                    = choice(words, 1, {"linear", "smooth"}) == 0 ? Interpolation::Linear : Interpolation::Smooth;
                last(words, 2);
            } else if (verb == "ease") {
                once(verb);
                // The order must match the names given to choice() on the next line, whose index
                // picks from this array: "in-out" is index 3, Ease::InOut.
                static constexpr Ease Eases[] = {Ease::None, Ease::In, Ease::Out, Ease::InOut};
                m_scene.ease = Eases[choice(words, 1, {"none", "in", "out", "in-out"})];
                last(words, 2);
            } else if (verb == "loop") {
                once(verb);
                m_scene.loop = number(words, 1, "loop", 0, MaxSeconds);
                // More than 0 keeps the length of a looped scene above 0, even with one key that
                // has no hold; placeAt() divides by that length and by the loop's seconds.
                if (!(*m_scene.loop > 0))
                    fail("loop: the way back to the first key must take more than 0 seconds");
                last(words, 2);
            } else if (verb == "end") {
                fail("\"end\" ends no maps: it follows the maps of a key \"key TIME maps\"");
            } else {
                fail(quotedText(verb) + " is none of fps, interpolation, ease, loop and key");
            }
        }
        if (m_scene.keys.empty())
            throw IfsError(m_fileName + ": the scene has no key");
        // The count fits its type easily: time, hold and loop are each at most 1e7 seconds and fps
        // at most 1000, so it stays near 3e10 at the most. These last two faults concern the whole
        // scene and so name no line.
        const std::uint64_t frames = m_scene.frameCount(m_scene.framesPerSecond);
        if (frames > MaxFrames)
            throw IfsError(m_fileName + ": the scene has " + std::to_string(frames) + " frames at "
                           + shortText(m_scene.framesPerSecond) + " a second, more than 10,000,000");
        return std::move(m_scene);
    }

private:
    // Longer than anybody watches: 10^7 frames at 1 a second.
    static constexpr double MaxSeconds = 1e7;
    // Also keeps the conversion of the number to int in keyOf() within range.
    static constexpr int MaxTurns = 1000;

    // The words that show keyMaps() that a key's "end" was forgotten. A new statement in read()
    // belongs here too, or it would be reported as a bad map instead.
    static bool isStatement(const std::string &word)
    {
        return word == "fps" || word == "interpolation" || word == "ease" || word == "loop" || word == "key";
    }

    // Since it does not return, callers go on after a check as if it held, without a return or an
    // else.
    [[noreturn]] void fail(const std::string &message) const
    {
        throw IfsError(m_fileName + ":" + std::to_string(m_line) + ": " + message);
    }

    // The stream's default of six significant digits keeps messages short, so a limit of 1e7 reads
    // 1e+07. It is meant for messages alone, as longer numbers come out rounded.
    static std::string shortText(double value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    // The words of a line, to a # that starts one.
    std::vector<Word> wordsOf(std::string_view line) const
    {
        std::vector<Word> words;
        std::size_t pos = 0;
        while (true) {
            while (pos < line.size() && isBlank(line[pos]))
                ++pos;
            // A # counts as a comment only here, where a word would start: a#b is one word, and a
            // # within quotes is part of the text.
            if (pos == line.size() || line[pos] == '#')
                return words;
            Word word;
            if (line[pos] == '"') {
                word.quoted = true;
                for (++pos;; ++pos) {
                    if (pos == line.size())
                        fail("the quotes opened are not closed");
                    if (line[pos] == '"')
                        break;
                    if (line[pos] == '\\' && pos + 1 < line.size() && (line[pos + 1] == '"' || line[pos + 1] == '\\'))
                        ++pos;
                    word.text += line[pos];
                }
                ++pos;
                if (pos < line.size() && !isBlank(line[pos]))
                    fail("a blank must follow the closing quote");
            } else {
                while (pos < line.size() && !isBlank(line[pos]))
                    word.text += line[pos++];
            }
            // A pair of quotes with nothing between them still gives a word, an empty one, so the
            // checks for empty text are left to those who use it.
            words.push_back(std::move(word));
        }
    }

    // emplace() leaves an entry that is already there as it was, so the message can name the line
    // of the first one.
    void once(const std::string &verb)
    {
        if (!m_given.emplace(verb, m_line).second)
            fail(verb + " is given twice (first on line " + std::to_string(m_given[verb]) + ")");
    }

    // Words are looked up through here wherever the line may be too short, so that `what` names
    // the missing part in the message.
    const Word &wordAt(const std::vector<Word> &words, std::size_t k, const std::string &what) const
    {
        if (k >= words.size())
            fail(what + " is missing");
        return words[k];
    }

    // Takes the number at word `k`, both bounds included. Quotes make no difference to it: "5" in
    // quotes is a number as well.
    double number(const std::vector<Word> &words, std::size_t k, const std::string &what, double least,
                  double most) const
    {
        const std::string &text = wordAt(words, k, what + ": the number").text;
        double value = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole word must be used up, so 12s fails. from_chars() takes no leading + or blank,
        // whatever the locale, but it does read inf and nan, which isfinite() turns away.
        if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
            fail(what + ": " + quotedText(text) + " is not a number");
        if (value < least || value > most)
            fail(what + ": " + quotedText(text) + " is not from " + shortText(least) + " to " + shortText(most));
        return value;
    }

    // Gives the index of the word in `choices`, so callers depend on the order they list them in.
    // Case matters.
    std::size_t choice(const std::vector<Word> &words, std::size_t k, std::initializer_list<const char *> choices) const
    {
        const std::string &verb = words[0].text;
        std::string names;
        for (const char *name : choices)
            names += (names.empty() ? "" : ", ") + std::string(name);
        const std::string &text = wordAt(words, k, verb + ": one of " + names).text;
        std::size_t index = 0;
        for (const char *name : choices) {
            if (text == name)
                return index;
            ++index;
        }
        fail(verb + ": " + quotedText(text) + " is none of " + names);
    }

    // `count` is how many words the statement takes, its verb included, so words[count] is the
    // first one too many.
    void last(const std::vector<Word> &words, std::size_t count) const
    {
        if (words.size() > count)
            fail(quotedText(words[count].text) + " is more than the line takes");
    }

    // A key's line, with its maps unless they follow it.
    SceneKey keyOf(const std::vector<Word> &words)
    {
        SceneKey key;
        key.line = m_line;
        key.time = number(words, 1, "key: the time", 0, MaxSeconds);
        const Word &source = wordAt(words, 2, "key: what it shows (preset, ifs or maps)");
        std::size_t next = 3;
        if (source.text == "preset" && !source.quoted) {
            const std::string &name = wordAt(words, 3, "key: the preset").text;
            const std::optional<int> position = presetPosition(name);
            if (!position)
                fail("key: preset " + quotedText(name)
                     + " is none of 0-6, the list's texts, triangle, fern, tree, square, snail, pug, leaf");
            key.name = PresetListTexts[std::size_t(*position)];
            key.morph.maps = presetIfs(*position);
            next = 4;
        } else if (source.text == "ifs" && !source.quoted) {
            next = entryOf(words, key);
        } else if (source.text == "maps" && !source.quoted) {
            key.name = "maps";
        } else {
            fail("key: " + quotedText(source.text) + " is none of preset, ifs and maps");
        }
        std::map<std::string, bool> given;
        // The options may come in any order, each a word and its value, hence the step by two. An
        // option at the end of the line without its value is caught by wordAt().
        while (next < words.size()) {
            const Word &option = words[next];
            if (option.quoted || (option.text != "view" && option.text != "hold" && option.text != "turns"))
                fail("key: " + quotedText(option.text) + " is none of view, hold and turns");
            if (given[option.text])
                fail("key: " + option.text + " is given twice");
            given[option.text] = true;
            if (option.text == "hold") {
                key.hold = number(words, next + 1, "key: hold", 0, MaxSeconds);
            } else if (option.text == "turns") {
                key.morph.turns = int(number(words, next + 1, "key: turns", -MaxTurns, MaxTurns));
                // The conversion to int cuts off the fraction, so comparing it with the number
                // again finds one: 1.5 becomes 1, and 1 is not 1.5.
                if (double(key.morph.turns) != number(words, next + 1, "key: turns", -MaxTurns, MaxTurns))
                    fail("key: turns: " + quotedText(words[next + 1].text) + " is not a whole number");
            } else {
                key.morph.view = viewOf(wordAt(words, next + 1, "key: view: XMIN,YMIN,XMAX,YMAX").text);
            }
            next += 2;
        }
        return key;
    }

    std::array<double, 4> viewOf(const std::string &text) const
    {
        std::array<double, 4> view{};
        std::size_t start = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // The fourth number runs to the end of the text, so a fifth one, as in 0,0,1,1,2,
            // leaves characters unread and fails below.
            const std::size_t comma = k < 3 ? text.find(',', start) : text.size();
            const auto bad = [&] {
                fail("key: view: " + quotedText(text) + " is not XMIN,YMIN,XMAX,YMAX, four numbers apart by commas");
            };
            // Must come before from_chars(), which would otherwise be given an end made from npos.
            if (comma == std::string::npos)
                bad();
            const auto [end, error] = std::from_chars(text.data() + start, text.data() + comma, view[k]);
            // `comma == start` is an empty number, as in 0,,1,1.
            if (comma == start || error != std::errc() || end != text.data() + comma || !std::isfinite(view[k]))
                bad();
            start = comma + 1;
        }
        // Strictly below, so that a view has a width and a height above 0, as a zoom by equal
        // factors needs. Written as a negated test, like the other order checks here.
        if (!(view[0] < view[2] && view[1] < view[3]))
            fail("key: view: " + quotedText(text) + ": XMIN must be below XMAX, and YMIN below YMAX");
        return view;
    }

    // "ifs FILE [name NAME | entry K]": the entry's maps into `key`; the index of the word after.
    std::size_t entryOf(const std::vector<Word> &words, SceneKey &key)
    {
        const std::string &file = wordAt(words, 3, "key: ifs: the IFS file").text;
        if (file.empty())
            fail("key: ifs: the file's name is empty");
        const std::string path = file.front() == '/' ? file : m_folder + file;
        // Each path is read once for a scene, however many keys take entries from it. The key is
        // the path as put together, so two spellings of one file are read separately.
        auto found = m_files.find(path);
        if (found == m_files.end()) {
            try {
                found = m_files.emplace(path, readIfsFile(path)).first;
            } catch (const IfsError &error) {
                // The file's own message is put after the scene's name and line, so that the
                // reader learns which key asked for it.
                fail(error.what());
            }
        }
        // References into a std::map stay valid when others are added, so this one holds while
        // later files are cached.
        const std::vector<IfsEntry> &entries = found->second;
        std::size_t next = 4;
        std::size_t index = 0;
        // Looked for only where the next word is unquoted. If it is neither keyword, `next` stays
        // at 4 and keyOf() takes that word as an option, as in "ifs a.ifs hold 2".
        const bool named = next < words.size() && !words[next].quoted && words[next].text == "name";
        const bool numbered = next < words.size() && !words[next].quoted && words[next].text == "entry";
        if (named) {
            const std::string &name = wordAt(words, next + 1, "key: ifs: the entry's name").text;
            const std::vector<std::size_t> matches = findEntries(entries, name);
            if (matches.empty())
                fail("key: " + path + " has no entry named " + quotedText(name));
            if (matches.size() > 1)
                fail("key: " + path + " has " + std::to_string(matches.size()) + " entries named " + quotedText(name)
                     + "; choose one with entry K");
            index = matches.front();
            next += 2;
        } else if (numbered) {
            // Entries are counted from 1 in a scene file and from 0 in the vector: entry 1 is
            // index 0. `this->` is needed because the local variable hides the method of the same
            // name.
            const double number = this->number(words, next + 1, "key: ifs: entry", 1, double(entries.size()));
            if (number != std::floor(number))
                fail("key: ifs: entry " + quotedText(words[next + 1].text) + " is not a whole number");
            index = std::size_t(number) - 1;
            next += 2;
        } else if (entries.size() != 1) {
            fail("key: " + path + " holds " + std::to_string(entries.size())
                 + " entries; choose one with name NAME or entry K");
        }
        const IfsEntry &entry = entries[index];
        // A morph works on maps of the plane, so an entry in three dimensions has no shape to hand
        // it.
        if (entry.threeD)
            fail("key: entry " + quotedText(entry.name) + " of " + path + " is 3-D");
        try {
            key.morph.maps = ifsMaps(entry, path, m_warnings);
        } catch (const IfsError &error) {
            fail(error.what());
        }
        key.name = entry.name;
        return next;
    }

    // The maps in the lines after a key's line, up to "end"; `k` is the key's line's index, moved
    // to the index of the "end" line.
    SceneKey keyMaps(SceneKey key, const std::vector<std::string_view> &lines, std::size_t &k)
    {
        IfsEntry entry;
        entry.name = "the maps of the key on line " + std::to_string(key.line);
        entry.line = key.line;
        bool someProbabilities = false;
        while (true) {
            ++k;
            m_line = int(k + 1);
            // Tested before lines[k] is read. A missing "end" is reported on the key's line, since
            // the end of the file says nothing about which key is open.
            if (k == lines.size()) {
                m_line = key.line;
                fail("key: its maps are not ended by a line \"end\"");
            }
            const std::vector<Word> words = wordsOf(lines[k]);
            if (words.empty())
                continue;
            if (words.size() == 1 && words[0].text == "end" && !words[0].quoted)
                break;
            if (!words[0].quoted && isStatement(words[0].text)) {
                const int statement = m_line;
                m_line = key.line;
                fail("key: its maps are not ended by a line \"end\" before line " + std::to_string(statement));
            }
            if (words.size() != 6 && words.size() != 7)
                fail("a map is six numbers, a b c d e f, and maybe its probability; this line has "
                     + std::to_string(words.size()) + " words");
            std::array<double, 7> values{};
            for (std::size_t v = 0; v < words.size(); ++v)
                values[v] = number(words, v, "the map", -1e300, 1e300);
            const bool probability = words.size() == 7;
            // The first map settles whether there are probabilities; each later one must agree, so
            // the list is either empty or as long as the maps.
            if (!entry.maps.empty() && probability != someProbabilities)
                fail("give every map of the key a probability, or none");
            someProbabilities = probability;
            entry.maps.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
            entry.mapLines.push_back(m_line);
            if (probability)
                entry.probabilities.push_back(values[6]);
        }
        if (entry.maps.empty()) {
            m_line = key.line;
            fail("key: no map is given before \"end\"");
        }
        // An IfsError from here goes out without fail(), unlike in entryOf(): the entry's lines
        // are lines of this same scene file, so no second place has to be put in front.
        key.morph.maps = ifsMaps(entry, m_fileName, m_warnings);
        return key;
    }

    // Keys must be added in the order of the file, as each is checked against the one before it
    // alone.
    void addKey(SceneKey key)
    {
        if (!m_scene.keys.empty()) {
            const SceneKey &before = m_scene.keys.back();
            // After the lines of its maps, the reader stands on "end"; the faults below are those
            // of the key's own line.
            m_line = key.line;
            // A key at 2 with a hold of 3 lets the next one come only after 5, not at 5. This
            // leaves each move more than 0 seconds, which placeAt() divides by.
            if (!(key.time > before.time + before.hold))
                fail("key: its time, " + shortText(key.time) + ", must come after the key before it"
                     + (before.hold > 0 ? " and its hold (" + shortText(before.time + before.hold) + ")"
                                        : " (" + shortText(before.time) + ")"));
            // Comparing neighbours is enough for the whole scene, and lets hasViews() ask the
            // first key alone.
            if (key.morph.view.has_value() != before.morph.view.has_value())
                fail("key: give every key a view, or none");
        }
        m_scene.keys.push_back(std::move(key));
    }

    // Both are references, so the name and the list of warnings must outlive the reader.
    const std::string &m_fileName;
    std::vector<std::string> &m_warnings;
    std::string m_folder;
    Scene m_scene;
    int m_line = 0;
    std::map<std::string, int> m_given;
    std::map<std::string, std::vector<IfsEntry>> m_files;
};

} // namespace

// Needs at least one key, which read() sees to. The first key need not be at 0: keys at 10 and 15,
// the last with a hold of 1, and a loop of 2 give 5 + 1 + 2 = 8 seconds.
double Scene::length() const
{
    const SceneKey &last = keys.back();
    return (last.time + last.hold - keys.front().time) + loop.value_or(0);
}

std::uint64_t Scene::frameCount(double fps) const
{
    // A frame that falls on the end within rounding is the end's.
    const double frames = length() * fps;
    // The end of a loop is its start again, so it gets no frame: 8 seconds at 30 are frames 0 to
    // 239. The small amount taken off keeps a product such as 0.07 * 100, slightly above 7, from
    // being rounded up to 8. A loop shorter than a frame still gets one.
    if (loop)
        return std::uint64_t(std::max(1.0, std::ceil(frames - 1e-9)));
    // Both ends have a frame, hence the 1 added: 6 seconds at 30 give 181, and a single key
    // without a hold gives 1. 0.29 * 100 comes out just below 29, and the small amount added keeps
    // its last frame.
    return std::uint64_t(std::floor(frames + 1e-9)) + 1;
}

// Finds the key reached last, lays out the span of up to four keys about the move that leaves it,
// and then the eased share of that move. Needs at least one key. The span points into `keys`, so
// it holds only while they are not changed.
Scene::Place Scene::placeAt(double seconds) const
{
    const std::size_t count = keys.size();
    // Moves from seconds since the start to the keys' own times. floor() brings times before the
    // start into the loop as well: with a length of 8, -1 becomes 7.
    double time = keys.front().time + (loop ? seconds - length() * std::floor(seconds / length()) : seconds);
    // The key whose move is under way: the last one reached.
    std::size_t k = 0;
    while (k + 1 < count && keys[k + 1].time <= time)
        ++k;
    // A move lasts from the end of a key's hold to the next key. For the last key it reads `loop`,
    // so it may be asked for that one only where the scene loops; the conditions below see to
    // that.
    const auto moveSeconds = [&](std::size_t from) {
        return from + 1 < count ? keys[from + 1].time - (keys[from].time + keys[from].hold) : *loop;
    };
    Place place;
    // After the last key comes the first. Without a loop that is only a stand-by so that `to` is
    // not null, as `u` is then 0.
    const std::size_t next = k + 1 < count ? k + 1 : 0;
    place.span.from = &keys[k].morph;
    place.span.to = &keys[next].morph;
    place.span.fromHeld = keys[k].hold > 0;
    place.span.toHeld = keys[next].hold > 0;
    place.span.seconds = k + 1 < count || loop ? moveSeconds(k) : 1;
    // The first key of a loop has the last one before it, and its way there takes the loop's
    // seconds. Without a loop `before` stays null, which tells the morph that the curve starts
    // here.
    if (k > 0 || loop) {
        const std::size_t before = k > 0 ? k - 1 : count - 1;
        place.span.before = &keys[before].morph;
        place.span.beforeSeconds = moveSeconds(before);
    }
    if (k + 2 < count || (loop && count > 1)) {
        // The remainder wraps round the loop: with three keys, k = 1 gives 0 and k = 2 gives 1.
        // With two, the key after is the one being left. A single looped key gets none.
        const std::size_t after = (k + 2) % count;
        place.span.after = &keys[after].morph;
        place.span.afterSeconds = moveSeconds(next);
    }
    const double moving = time - (keys[k].time + keys[k].hold);
    // Shown or held, or the last key of a scene that does not loop.
    if (moving <= 0 || (k + 1 == count && !loop)) {
        place.u = 0;
        return place;
    }
    // A key at 0 with a hold of 1 and the next at 5 make a move of 4 seconds: at 2 seconds, 1 / 4
    // = 0.25 is done, which Ease::In turns into 0.0625. min() keeps rounding from carrying the
    // share past 1.
    place.u = eased(std::min(1.0, moving / place.span.seconds), ease);
    return place;
}

IfsMaps Scene::mapsAt(double seconds) const
{
    const Place place = placeAt(seconds);
    return morphedMaps(place.span, place.u, interpolation);
}

// To be asked only where hasViews() holds, since the keys' views are optional.
std::array<double, 4> Scene::viewAt(double seconds) const
{
    const Place place = placeAt(seconds);
    return morphedView(place.span, place.u, interpolation);
}

// A share of 0 means that the key is shown or held. The span knows only the MorphKey, so the
// SceneKey around it is found by its address, which tells apart even keys with equal maps.
const SceneKey *Scene::keyAt(double seconds) const
{
    const Place place = placeAt(seconds);
    if (place.u > 0)
        return nullptr;
    for (const SceneKey &key : keys)
        if (&key.morph == place.span.from)
            return &key;
    return nullptr;
}

// `text` lives until read() has returned, as the reader's lines are views into it.
Scene parseScene(std::istream &in, const std::string &fileName, std::vector<std::string> &warnings)
{
    const std::string text = readFormatText(in, fileName, SceneFormat);
    return SceneReader(fileName, warnings).read(text);
}

Scene readSceneFile(const std::string &path, std::vector<std::string> &warnings)
{
    std::ifstream in;
    try {
        in = openInputFile(path);
    } catch (const InputFileError &error) {
        // Changes the type of the error, so that callers have only IfsError to catch, whether the
        // file cannot be opened or its text is at fault.
        throw IfsError(error.what());
    }
    return parseScene(in, path, warnings);
}
